/*
 * Opens SDL's default audio output for the platform driver and lets SDL's audio callback pull
 * rendered bytes through renderOutput. initialize sets up the base, the audio subsystem and a
 * paused device, undoing all of it on failure. start resets the ring and unpauses, and stop pauses
 * and then takes the device lock so no callback runs afterwards. terminate undoes everything in
 * reverse order.
 */
#include "libcommon/linux/SDLAudioDriver.h"

#include "audio/AudTypes.h"
#include "core/Log.h"

#include <SDL.h>

#include <new>

namespace ZORBEL
{
PlatformAudioDriver* createSDLAudioDriver()
{
    // Null when the allocation fails.
    return new (std::nothrow) SDLAudioDriver();
}

SDLAudioDriver::~SDLAudioDriver()
{
    terminate();
}

u32 SDLAudioDriver::initialize(const AudioDrvProps& props)
{
    // Reinitializing first closes any device already open.
    terminate();
    // Every failure, whatever its cause, returns this same code.
    if (PlatformAudioDriver::initialize(props) != MAUX_OK)
        return MAUX_OUT_OF_MEMORY;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    {
        Log::warning("Audio: no audio output (%s)", SDL_GetError());
        terminate();
        return MAUX_OUT_OF_MEMORY;
    }
    // Recorded so terminate quits the subsystem only when this driver started it.
    m_subsystem = true;
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = static_cast<int>(props.outputSampleRate);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(props.channels);
    wanted.samples = DEVICE_FRAMES;
    wanted.callback = &SDLAudioDriver::onAudio;
    wanted.userdata = this;
    SDL_AudioSpec obtained;
    // No changes allowed: SDL converts to what the device takes.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (m_device == 0)
    {
        Log::warning("Audio: cannot open the audio output (%s)", SDL_GetError());
        terminate();
        return MAUX_OUT_OF_MEMORY;
    }
    Log::message("Audio: output through SDL's \"%s\" driver", SDL_GetCurrentAudioDriver());
    return MAUX_OK;
}

void SDLAudioDriver::terminate()
{
    stop();
    if (m_device != 0)
    {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    if (m_subsystem)
    {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_subsystem = false;
    }
    PlatformAudioDriver::terminate();
}

u32 SDLAudioDriver::start()
{
    if (m_device == 0)
        return MAUX_OUT_OF_MEMORY;
    if (m_running)
        stop();
    // The device is paused and its callback has returned: nobody uses the ring.
    SDL_LockAudioDevice(m_device);
    resetRing();
    setRenderStopped(false);
    SDL_UnlockAudioDevice(m_device);
    m_running = true;
    // Cleared before unpausing, so getStopped already reads false when the first callback runs.
    m_stopped.store(false, std::memory_order_release);
    SDL_PauseAudioDevice(m_device, 0);
    return MAUX_OK;
}

u32 SDLAudioDriver::stop()
{
    if (!m_running || m_device == 0)
        return MAUX_OK;
    m_running = false;
    setRenderStopped(true);
    SDL_PauseAudioDevice(m_device, 1);
    // The callback runs with the device locked: once the lock is had, it has returned, and the
    // paused device does not call it again.
    SDL_LockAudioDevice(m_device);
    SDL_UnlockAudioDevice(m_device);
    // Set only once the callback has finished, so getStopped reading true means no render is
    // running.
    m_stopped.store(true, std::memory_order_release);
    return MAUX_OK;
}

void SDLAudioDriver::onAudio(void* user, u8* stream, int length)
{
    // A negative length renders nothing.
    static_cast<SDLAudioDriver*>(user)->renderOutput(stream, length > 0 ? static_cast<u32>(length) : 0);
}
} // namespace ZORBEL
