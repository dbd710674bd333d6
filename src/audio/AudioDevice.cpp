/*
 * Puts the engine's audio device on top of the mixer (AudioSystem). create builds the platform
 * device and starts the mixer. Each data object reserves a streaming resource under a "FILE:" URI
 * when it is made, and prefetch loads that resource and takes the voice. createAudioPlayer refuses
 * data whose voice id is still 0, so prefetch must succeed before any player exists. Players look
 * up nothing themselves: they forward each call to the mixer by voice id, converting milliseconds
 * to frames at the voice's rate. Pausing keeps a bitmask of holders, and the mixer runs only while
 * that mask is 0.
 */
#include "audio/AudioDevice.h"

#include "audio/AudPlayer.h"
#include "audio/AudResource.h"
#include "capabilities/DeviceCapabilities.h"
#include "core/Log.h"
#include "core/Uri.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace ZORBEL
{
namespace
{
// setLooping takes this endMs to mean the voice's frame count rather than a time.
constexpr u32 LOOP_END_OF_SOUND = 0xFFFFFFFFu;
// getPlayer: preroll the voice and read directly from the resource.
constexpr u32 PLAYER_FLAGS = 12;

// The voice's frames per second, a whole number for every file the decoders read; 0 without.
u64 voiceRate(const AudioSystem* mixer, u32 voiceId)
{
    // An unknown voice id gives a null player and so a rate of 0, which turns every conversion
    // below into 0 frames or 0 ms.
    const AudPlayer* voice = mixer->findPlayer(voiceId);
    const f32 rate = voice ? voice->getFrameRate() : 0.0f;
    return rate > 0.0f ? static_cast<u64>(std::llround(rate)) : 0;
}

// Milliseconds and frames are converted in integers (ms x rate / 1000 and back): through seconds
// in a float, 700 ms is 0.69999999 s, lands a frame short and reads back as 699 ms.
u32 framesToMilliseconds(u64 frames, u64 rate)
{
    // Example: 33600 frames at 48000 is 33600000 / 48000 = 700 ms. The product cannot overflow u64
    // because frames start as a u32, and the result is clamped to the u32 range.
    return rate > 0 ? static_cast<u32>(std::min<u64>(frames * 1000 / rate, 0xFFFFFFFFull)) : 0;
}
} // namespace

bool AudioDevice::s_disabled = false;

AudioDevice::AudioDevice() = default;

AudioDevice::~AudioDevice() = default;

AudioDevice* AudioDevice::create()
{
    // This is checked before anything is built, so a disabled host never touches an output.
    if (s_disabled)
    {
        Log::message("Audio: sound is off");
        return nullptr;
    }
    // The unique_ptr frees the device when initialize fails; release hands it to the caller only
    // on success.
    auto device = std::make_unique<PlatformAudioDeviceMAUX>();
    if (!device->initialize())
    {
        Log::message("Audio: no audio device; going on without sound");
        return nullptr;
    }
    return device.release();
}

bool AudioDevice::isSoundFile(const char* path)
{
    AUDIORESOURCEINFO info;
    // A null path short-circuits to false; only the result code is used and info is thrown away.
    return path && AudResource::readFileInfo(path, info) == MAUX_OK;
}

PlatformAudioDeviceMAUX::PlatformAudioDeviceMAUX() = default;

PlatformAudioDeviceMAUX::~PlatformAudioDeviceMAUX()
{
    // terminate also runs here, not only in onShutdown, so a device destroyed without a shutdown
    // still stops its mixer.
    terminate();
}

bool PlatformAudioDeviceMAUX::onShutdown()
{
    terminate();
    return true;
}

bool PlatformAudioDeviceMAUX::initialize()
{
    AUDIOSYSTEMCONFIG config;
    config.mixSampleRate = MIX_RATE;
    config.outputSampleRate = MIX_RATE;
    if (const DeviceCapabilities* capabilities = DeviceCapabilities::get())
    {
        // A rate no output could take keeps the mix rate.
        const i32 rate = capabilities->getCapability<i32>(AUDIO_SAMPLE_RATE, static_cast<i32>(MIX_RATE));
        // With no capability the default is MIX_RATE; a value outside [MIN_SAMPLE_RATE,
        // MAX_SAMPLE_RATE] leaves 48000 for the output as well.
        if (rate >= static_cast<i32>(MIN_SAMPLE_RATE) && rate <= static_cast<i32>(MAX_SAMPLE_RATE))
            config.outputSampleRate = static_cast<u32>(rate);
    }
    config.resourceCount = RESOURCE_COUNT;
    config.playerCount = PLAYER_COUNT;
    config.blockFrames = BLOCK_FRAMES;
    // The mix always runs at 48000, while the output rate may differ from it.
    const u32 result = m_mixer.allInitialize(&config);
    if (result != MAUX_OK)
    {
        Log::message("Audio: the mixer did not start (code %u)", result);
        // This undoes whatever part of the mixer did start before the failure.
        terminate();
        return false;
    }
    m_pauseHolders = 0;
    return true;
}

void PlatformAudioDeviceMAUX::terminate()
{
    m_mixer.allTerminate();
    m_pauseHolders = 0;
}

AudioData* PlatformAudioDeviceMAUX::createAudioData(const char* path)
{
    // new with nothrow gives null when memory runs out; the constructor reserves the resource.
    return new (std::nothrow) AudioDataMaux(&m_mixer, path);
}

void PlatformAudioDeviceMAUX::destroyAudioData(AudioData* data)
{
    delete data;
}

bool PlatformAudioDeviceMAUX::prefetch(AudioData* data)
{
    return data && data->prefetch();
}

AudioPlayer* PlatformAudioDeviceMAUX::createAudioPlayer(AudioData* data)
{
    // Every data object this device makes is the mixer's.
    auto* maux = static_cast<AudioDataMaux*>(data);
    // A voice id of 0 means the data was never prefetched or its prefetch failed.
    if (!maux || maux->getVoiceId() == 0)
        return nullptr;
    return new (std::nothrow) AudioPlayerMaux(&m_mixer, maux);
}

void PlatformAudioDeviceMAUX::destroyAudioPlayer(AudioPlayer* player)
{
    delete player;
}

void PlatformAudioDeviceMAUX::pause(EAudioPauseHolder holder)
{
    // Only the step from no holders to some pauses the mixer. Example: host pauses (mask 0 to 1,
    // allPause), then script pauses (1 to 5, no call).
    const bool running = m_pauseHolders == 0;
    m_pauseHolders |= holder;
    if (running && m_pauseHolders != 0)
        m_mixer.allPause();
}

void PlatformAudioDeviceMAUX::resume(EAudioPauseHolder holder)
{
    // Example: with mask 5, resuming the host leaves 4 and the output stays paused; resuming the
    // script then reaches 0 and calls allResume.
    if ((m_pauseHolders & holder) == 0)
        return;
    m_pauseHolders &= ~static_cast<u32>(holder);
    if (m_pauseHolders == 0)
        m_mixer.allResume();
}

void PlatformAudioDeviceMAUX::setMediaRoot(const String&) {}

void PlatformAudioDeviceMAUX::setHRTF(const char* path)
{
    // A null path goes to the mixer as an empty string.
    const u32 result = m_mixer.setListenerHRTF(path ? path : "");
    if (result != MAUX_OK)
        Log::warning("Audio: the filter set \"%s\" did not load (code %u)", path ? path : "", result);
}

f32 PlatformAudioDeviceMAUX::getLatency() const
{
    return m_mixer.getLatency();
}

u32 PlatformAudioDeviceMAUX::getAudioTime() const
{
    return m_mixer.getAudioWorldTime();
}

AudioDataMaux::AudioDataMaux(AudioSystem* mixer, const char* path) : AudioData(path), m_mixer(mixer)
{
    // When the reservation fails the id stays 0, so the destructor skips the unload and
    // createAudioPlayer later refuses the data.
    String text("FILE:");
    text.append(getPath().c_str());
    const Uri uri(text.c_str());
    if (m_mixer->reserveResource(uri, 0, &m_resourceId) != MAUX_OK)
        m_resourceId = 0;
}

AudioDataMaux::~AudioDataMaux()
{
    if (m_resourceId != 0)
        m_mixer->unloadResource(m_resourceId);
}

bool AudioDataMaux::prefetch()
{
    const u32 loaded = m_mixer->loadResource(m_resourceId);
    // MAUX_NO_LOAD_PENDING is accepted like MAUX_OK, so prefetch goes on to take the voice.
    if (loaded != MAUX_OK && loaded != MAUX_NO_LOAD_PENDING)
        return false;
    // Without a voice the sound could never play: the load fails rather than succeed silently.
    u32 voice = 0;
    // The voice id is stored only when the mixer succeeds; on failure it keeps its earlier value.
    const u32 result = m_mixer->getPlayer(m_resourceId, PLAYER_FLAGS, 0, &voice);
    if (result != MAUX_OK)
    {
        Log::warning("Audio: no voice for \"%s\" (code %u)", getPath().c_str(), result);
        return false;
    }
    m_voiceId = voice;
    return true;
}

AudioPlayerMaux::AudioPlayerMaux(AudioSystem* mixer, AudioDataMaux* data)
    : m_mixer(mixer), m_data(data), m_voiceId(data->getVoiceId()), m_resourceId(data->getResourceId())
{
    m_data->addPlayer();
}

AudioPlayerMaux::~AudioPlayerMaux()
{
    // The emitter goes back to the mixer with the player that took it.
    if (m_emitterId != 0)
        m_mixer->releaseEmitter(m_emitterId);
    // removePlayer returns the players left, so only the last one to go rewinds the shared voice
    // to frame 0.
    if (m_data->removePlayer() == 0)
        m_mixer->setPlayerSamplePosition(m_voiceId, 0);
}

void AudioPlayerMaux::setPlayState(EPlayState state)
{
    // The cast relies on EPlayState using the mixer's numbers; any other value never reaches the
    // mixer.
    if (state == PLAY_STATE_STOPPED || state == PLAY_STATE_PAUSED || state == PLAY_STATE_PLAYING)
        m_mixer->setPlayerState(m_voiceId, static_cast<MauxPlayState>(state));
}

void AudioPlayerMaux::setLooping(bool loop, u32 beginMs, u32 endMs)
{
    const u64 rate = voiceRate(m_mixer, m_voiceId);
    const AudPlayer* voice = m_mixer->findPlayer(m_voiceId);
    // Example: 1500 ms at 48000 is 1500 * 48000 / 1000 = 72000 frames.
    const u64 begin = static_cast<u64>(beginMs) * rate / 1000;
    const u64 end = endMs == LOOP_END_OF_SOUND ? (voice ? voice->getFrameCount() : 0)
                                               : static_cast<u64>(endMs) * rate / 1000;
    // An end past the u32 range leaves the old loop points in place, yet looping is still
    // switched.
    if (end <= 0xFFFFFFFFull)
        m_mixer->setPlayerSampleLoopPoints(m_voiceId, static_cast<u32>(begin), static_cast<u32>(end));
    m_mixer->setPlayerLooping(m_voiceId, loop);
}

void AudioPlayerMaux::setSeekPosition(u32 ms)
{
    const u64 frame = static_cast<u64>(ms) * voiceRate(m_mixer, m_voiceId) / 1000;
    // A time whose frame would pass 0xFFFFFFFE is ignored and the position is left unchanged.
    if (frame <= 0xFFFFFFFEull)
        m_mixer->setPlayerSamplePosition(m_voiceId, static_cast<u32>(frame));
}

void AudioPlayerMaux::setVolume(f32 volume)
{
    m_mixer->setPlayerVolume(m_voiceId, volume);
}

void AudioPlayerMaux::setVolumeOverTime(f32 volume, u32 ms)
{
    // Example: 250 ms becomes 0.25 s; the division is done in double before narrowing to float.
    m_mixer->setPlayerVolumeTimed(m_voiceId, volume, static_cast<f32>(static_cast<f64>(ms) / 1000.0));
}

void AudioPlayerMaux::setPanBalance(f32 balance)
{
    // Maps -1..1 onto the mixer's 0..1: -1 gives 0, 0 gives 0.5, 1 gives 1.
    m_mixer->setPlayerPanPosition(m_voiceId, (balance + 1.0f) * 0.5f);
}

void AudioPlayerMaux::setAmbBinaural(bool on)
{
    // An emitter, once taken, stays routed until the destructor releases it; calling with off does
    // not detach it.
    if (!on || m_emitterId != 0)
        return;
    u32 emitter = 0;
    const u32 result = m_mixer->getEmitter(EMITTERTYPE_AMBISONIC, &emitter);
    if (result != MAUX_OK)
    {
        Log::warning("Audio: no ambisonic emitter left for \"%s\" (code %u)", m_data->getPath().c_str(),
                     result);
        return;
    }
    const u32 routed = m_mixer->setPlayerEmitter(m_voiceId, emitter);
    if (routed != MAUX_OK)
    {
        // A refused emitter is given back at once: kept, eight refusals would leave none.
        m_mixer->releaseEmitter(emitter);
        Log::warning("Audio: \"%s\" cannot play through an ambisonic emitter (code %u)",
                     m_data->getPath().c_str(), routed);
        return;
    }
    m_emitterId = emitter;
}

void AudioPlayerMaux::setAmbPan(const Quaternion& rotation)
{
    // Only the rotation matters, because the emitter always sits at the origin.
    m_mixer->setEmitter3dPosition(m_emitterId, Vector3(0.0f, 0.0f, 0.0f), rotation);
}

void AudioPlayerMaux::setRate(f32) {}

void AudioPlayerMaux::setMute(bool mute)
{
    m_mixer->setPlayerMuted(m_voiceId, mute);
}

EPlayState AudioPlayerMaux::getPlayState() const
{
    MauxPlayState state = MAUX_PLAYSTATE_STOPPED;
    // A failed query, or any state above playing, reads as stopped.
    if (m_mixer->getPlayerState(m_voiceId, &state) != MAUX_OK || state > MAUX_PLAYSTATE_PLAYING)
        return PLAY_STATE_STOPPED;
    return static_cast<EPlayState>(state);
}

bool AudioPlayerMaux::getLooping(u32* beginMs, u32* endMs) const
{
    bool loop = false;
    // The results of these getters are not checked, so on failure the defaults of false and 0 are
    // returned.
    m_mixer->getPlayerLooping(m_voiceId, &loop);
    u32 begin = 0;
    u32 end = 0;
    m_mixer->getPlayerSampleLoopPoints(m_voiceId, &begin, &end);
    const u64 rate = voiceRate(m_mixer, m_voiceId);
    if (beginMs)
        *beginMs = framesToMilliseconds(begin, rate);
    if (endMs)
        *endMs = framesToMilliseconds(end, rate);
    return loop;
}

u32 AudioPlayerMaux::getSeekPosition() const
{
    u32 frame = 0;
    m_mixer->getPlayerSamplePosition(m_voiceId, &frame);
    return frame;
}

int AudioPlayerMaux::getPlaybackTime() const
{
    u32 frame = 0;
    m_mixer->getPlayerSamplePosition(m_voiceId, &frame);
    const u32 ms = framesToMilliseconds(frame, voiceRate(m_mixer, m_voiceId));
    // The value is clamped so that it fits the int return type.
    return ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(ms);
}

f32 AudioPlayerMaux::getVolume() const
{
    f32 volume = 0.0f;
    m_mixer->getPlayerVolume(m_voiceId, &volume);
    return volume;
}

f32 AudioPlayerMaux::getPanBalance() const
{
    // The mixer does not report a voice's pan.
    return 0.0f;
}

f32 AudioPlayerMaux::getRate() const
{
    return 1.0f;
}

bool AudioPlayerMaux::getMute() const
{
    return false;
}

u32 AudioPlayerMaux::getDuration() const
{
    const AudPlayer* voice = m_mixer->findPlayer(m_voiceId);
    return voice ? framesToMilliseconds(voice->getFrameCount(), voiceRate(m_mixer, m_voiceId)) : 0;
}

u32 AudioPlayerMaux::getNumChannels() const
{
    // This is always 2, whatever the resource's channel count.
    return 2;
}
} // namespace ZORBEL
