#pragma once

#include "audio/AudioData.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioSystem.h"
#include "core/RTTI.h"
#include "core/Service.h"
#include "core/String.h"

namespace ZORBEL
{
// Who holds the output paused. The output runs only while no holder pauses it, and each resume
// releases only its own holder, so that a host restoring its window cannot end a script's pause
// or the story manager's wait for its downloads.
enum EAudioPauseHolder : u32
{
    AUDIO_PAUSE_HOST = 1,
    AUDIO_PAUSE_STORY = 2,
    AUDIO_PAUSE_SCRIPT = 4,
};

// The engine's audio device: creating it starts the platform's output with the mixer behind it,
// so the mix runs before any script loads. It makes the mixer's data for sound files, prefetches
// them into a voice and makes the players that drive that voice. Main thread, except data made,
// prefetched and destroyed by resource loads on the "load" thread (the mixer serialises those).
class AudioDevice : public Service<AudioDevice>
{
    ZORBEL_RTTI(AudioDevice, IService)

public:
    AudioDevice();
    ~AudioDevice() override;

    // The platform's device with its output started; null when the mixer or the output cannot
    // start (the engine then runs without sound).
    static AudioDevice* create();
    static AudioDevice* instantiate() { return create(); }
    // A host that wants no sound at all: create() then gives null without trying an output.
    static void setDisabled(bool disabled) { s_disabled = disabled; }
    // Whether the file at path is a sound the mixer plays, read from its headers alone, each
    // refusal logged: with no device, a load can still tell a damaged file from a sound.
    static bool isSoundFile(const char* path);

    // The engine's pause does not reach the output: that goes through pause and resume.
    bool onPause() override { return false; }
    bool onResume() override { return false; }

    virtual bool initialize() = 0;
    virtual void terminate() = 0;
    // A new data object for the file at path (native path of the default file system); the
    // caller gives it back through destroyAudioData. Null only when memory runs out.
    virtual AudioData* createAudioData(const char* path) = 0;
    // Null is ignored.
    virtual void destroyAudioData(AudioData* data) = 0;
    // Loads the data and takes its voice; false for null data or when either fails.
    virtual bool prefetch(AudioData* data) = 0;
    // A player on the data's voice; null for data without one.
    virtual AudioPlayer* createAudioPlayer(AudioData* data) = 0;
    // Null is ignored.
    virtual void destroyAudioPlayer(AudioPlayer* player) = 0;
    virtual void pause(EAudioPauseHolder holder) = 0;
    // Resuming a holder that does not pause, or an output that runs, changes nothing.
    virtual void resume(EAudioPauseHolder holder) = 0;
    // Files reach the device as native paths already, so the root is not needed.
    virtual void setMediaRoot(const String& root) = 0;
    // Loads the head-related filter set of ambisonic emitters made afterwards.
    virtual void setHRTF(const char* path) = 0;
    // Seconds.
    virtual f32 getLatency() const = 0;
    // The mixer's clock in milliseconds.
    virtual u32 getAudioTime() const = 0;

private:
    static bool s_disabled;
};

// The device over the engine's mixer and the output its hooks give (headless when none).
class PlatformAudioDeviceMAUX : public AudioDevice
{
public:
    static constexpr u32 MIX_RATE = 48000;
    static constexpr u32 RESOURCE_COUNT = 128;
    static constexpr u32 PLAYER_COUNT = 128;
    static constexpr u32 BLOCK_FRAMES = 512;

    PlatformAudioDeviceMAUX();
    ~PlatformAudioDeviceMAUX() override;

    bool onShutdown() override;

    bool initialize() override;
    void terminate() override;
    AudioData* createAudioData(const char* path) override;
    void destroyAudioData(AudioData* data) override;
    bool prefetch(AudioData* data) override;
    AudioPlayer* createAudioPlayer(AudioData* data) override;
    void destroyAudioPlayer(AudioPlayer* player) override;
    void pause(EAudioPauseHolder holder) override;
    void resume(EAudioPauseHolder holder) override;
    void setMediaRoot(const String& root) override;
    void setHRTF(const char* path) override;
    f32 getLatency() const override;
    u32 getAudioTime() const override;

    AudioSystem& getMixer() { return m_mixer; }
    // The holders pausing the output now.
    u32 getPauseHolders() const { return m_pauseHolders; }

private:
    AudioSystem m_mixer;
    u32 m_pauseHolders = 0;
};

// A sound file in the mixer: one streaming resource, and once prefetched the one voice every
// player of it drives.
class AudioDataMaux : public AudioData
{
public:
    AudioDataMaux(AudioSystem* mixer, const char* path);
    // Unloads the resource, which frees its voice.
    ~AudioDataMaux() override;

    bool prefetch() override;

    u32 getResourceId() const { return m_resourceId; }
    u32 getVoiceId() const { return m_voiceId; }
    // Players made on the voice and not yet destroyed.
    u32 getPlayerCount() const { return m_players; }
    void addPlayer() { ++m_players; }
    // The players left.
    u32 removePlayer() { return m_players > 0 ? --m_players : 0; }

private:
    AudioSystem* m_mixer; // the device's
    u32 m_resourceId = 0;
    u32 m_voiceId = 0;
    u32 m_players = 0;
};

// One way of driving a data object's voice; every call forwards to the mixer.
class AudioPlayerMaux : public AudioPlayer
{
public:
    // data must outlive the player (a sound holds its resource while it has a player).
    AudioPlayerMaux(AudioSystem* mixer, AudioDataMaux* data);
    // Rewinds the voice once no other player of it is left, so a sound sharing the voice keeps
    // its place.
    ~AudioPlayerMaux() override;

    void setPlayState(EPlayState state) override;
    void setLooping(bool loop, u32 beginMs, u32 endMs) override;
    void setSeekPosition(u32 ms) override;
    void setVolume(f32 volume) override;
    void setVolumeOverTime(f32 volume, u32 ms) override;
    void setPanBalance(f32 balance) override;
    void setAmbBinaural(bool on) override;
    void setAmbPan(const Quaternion& rotation) override;
    void setRate(f32 rate) override;
    void setMute(bool mute) override;
    EPlayState getPlayState() const override;
    bool getLooping(u32* beginMs, u32* endMs) const override;
    u32 getSeekPosition() const override;
    int getPlaybackTime() const override;
    f32 getVolume() const override;
    f32 getPanBalance() const override;
    f32 getRate() const override;
    bool getMute() const override;
    u32 getDuration() const override;
    u32 getNumChannels() const override;

    u32 getVoiceId() const { return m_voiceId; }
    u32 getEmitterId() const { return m_emitterId; }

private:
    AudioSystem* m_mixer;
    AudioDataMaux* m_data;
    u32 m_voiceId;
    u32 m_resourceId;
    u32 m_emitterId = 0;
};
} // namespace ZORBEL
