#pragma once

#include "audio/PlatformAudioDriver.h"

#include <atomic>

namespace ZORBEL
{
// The desktop's audio output through SDL2: SDL's audio callback runs the render body on SDL's
// audio thread. It asks for 16-bit stereo at the output rate in 256-frame buffers and lets SDL
// convert to whatever the back end (PipeWire, PulseAudio or ALSA; SDL_AUDIODRIVER overrides)
// takes. Only SDL's audio subsystem is started and quit here, so a host's window is left alone.
class SDLAudioDriver : public PlatformAudioDriver
{
public:
    // Frames per SDL buffer: the power of two nearest 5 ms at 48 kHz.
    static constexpr u32 DEVICE_FRAMES = 256;

    SDLAudioDriver() = default;
    ~SDLAudioDriver() override;

    // 0, or 3 when SDL has no audio or the device cannot be opened (logged).
    u32 initialize(const AudioDrvProps& props) override;
    void terminate() override;
    u32 start() override;
    u32 stop() override;
    bool getStopped() const override { return m_stopped.load(std::memory_order_acquire); }

private:
    static void onAudio(void* user, u8* stream, int length);

    u32 m_device = 0;
    bool m_subsystem = false;
    bool m_running = false;
    std::atomic<bool> m_stopped{true};
};

// For AudioHooks::createDriver.
PlatformAudioDriver* createSDLAudioDriver();
} // namespace ZORBEL
