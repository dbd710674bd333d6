#pragma once

#include "audio/AudEmitter.h"
#include "audio/AudPlayer.h"
#include "audio/AudResource.h"
#include "audio/AudServices.h"
#include "audio/AudTypes.h"
#include "audio/PlatformAudioDriver.h"
#include "core/JobQueue.h"
#include "core/Mutex.h"
#include "core/RTTI.h"
#include "core/SPSCCircularBuffer.h"
#include "core/Service.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <atomic>
#include <memory>

namespace ZORBEL
{
class Uri;

// The mixer's configuration; a field of 0 keeps the current value.
struct AUDIOSYSTEMCONFIG
{
    u32 mixSampleRate = 0;
    u32 outputSampleRate = 0;
    u32 resourceCount = 0;
    u32 playerCount = 0;
    u32 emitterCount = 0;
    u32 blockFrames = 0;
    u32 rolloffCurve = 0;
};

// The mixer: fixed tables of sound resources, voices and emitters, the "aud_stream" decoding
// queue and the output driver, whose render thread calls mixToOutput for every block. Resources,
// voices and emitters are named by slot index + 1 (0 names none); every operation returns a
// MauxResult code.
//
// Threads: the render thread only runs mixToOutput and takes no lock of the mixer's. Reserving,
// loading, taking voices and emitters, unloading and terminating are serialised by the mixer's
// lock, since resources load on a loading thread while scripts drive voices from the main thread.
class AudioSystem : public Service<AudioSystem>
{
    ZORBEL_RTTI(AudioSystem, IService)

public:
    AudioSystem();
    ~AudioSystem() override;

    // Codes 0, 3 (memory), 13 (the output driver failed); any failure leaves the mixer as built.
    u32 allInitialize(const AUDIOSYSTEMCONFIG* config);
    void allTerminate();
    void allUnload();
    // The driver's pause and resume.
    bool allPause();
    bool allResume();
    f32 getLatency() const;
    // The audio clock in whole milliseconds.
    u32 getAudioWorldTime() const;
    u32 setListenerHRTF(const char* path);

    u32 reserveResource(const Uri& uri, u32 flags, u32* outId);
    u32 loadResource(u32 id);
    u32 unloadResource(u32 id);
    u32 getPlayer(u32 resourceId, u32 flags, u32 reserved, u32* outPlayerId);

    u32 setPlayerState(u32 playerId, MauxPlayState state);
    u32 getPlayerState(u32 playerId, MauxPlayState* state);
    u32 setPlayerSamplePosition(u32 playerId, u32 frame);
    u32 getPlayerSamplePosition(u32 playerId, u32* frame);
    u32 setPlayerTimePosition(u32 playerId, f32 seconds);
    u32 getPlayerTimePosition(u32 playerId, f32* seconds);
    u32 getPlayerTimeDuration(u32 playerId, f32* seconds);
    u32 setPlayerLooping(u32 playerId, bool loop);
    u32 getPlayerLooping(u32 playerId, bool* loop);
    u32 setPlayerTimeLoopPoints(u32 playerId, f32 begin, f32 end);
    u32 getPlayerTimeLoopPoints(u32 playerId, f32* begin, f32* end);
    // The same in frames of the resource, as the voice keeps them.
    u32 setPlayerSampleLoopPoints(u32 playerId, u32 begin, u32 end);
    u32 getPlayerSampleLoopPoints(u32 playerId, u32* begin, u32* end);
    u32 setPlayerVolume(u32 playerId, f32 volume);
    u32 setPlayerVolumeTimed(u32 playerId, f32 volume, f32 seconds);
    u32 getPlayerVolume(u32 playerId, f32* volume);
    u32 setPlayerPanPosition(u32 playerId, f32 pan);
    u32 setPlayerMuted(u32 playerId, bool muted);
    u32 getPlayerMuted(u32 playerId, bool* muted);
    u32 getPlayerPanPosition(u32 playerId, f32* pan);
    u32 setPlayerEmitter(u32 playerId, u32 emitterId);

    u32 getEmitter(u32 type, u32* outId);
    // Gives an emitter back to the table; voices routed to it mix into the output again.
    u32 releaseEmitter(u32 emitterId);
    u32 setEmitter3dPosition(u32 emitterId, const Vector3& position, const Quaternion& direction);

    // The driver's output callback: frames of interleaved 16-bit stereo into out.
    void mixToOutput(void* out, u32 frames);
    static void audioSystemOutputCallback(void* user, void* out, u32 frames);

    const AUDIOSYSTEMCONFIG& getConfig() const { return m_config; }
    AudServices& getServices() { return m_services; }
    PlatformAudioDriver* getDriver() const { return m_driver.get(); }
    // The frames one mixing block makes at the mix rate.
    u32 getMixBlockFrames() const { return m_services.getMixFormat().blockFrames; }
    bool hasOutputRing() const { return m_ring != nullptr; }
    u32 getClockIncrement() const { return static_cast<u32>(m_clockIncrement); }
    AudPlayer* findPlayer(u32 playerId) const;
    AudEmitter* findEmitter(u32 emitterId) const;

private:
    // {step, previous left, previous right, position}: position of the next output frame in
    // source frames, the previous frame standing at -1.
    struct ResamplerState
    {
        f32 step = 1.0f;
        f32 prev[2] = {};
        f32 pos = -1.0f;
    };

    void teardown();
    void restoreDefaults();
    void mixBlock(i16* target);
    // Resamples into out; returns the frames produced and sets the source frames consumed.
    u32 resample(const i16* src, u32 available, i16* out, u32 frames, u32& consumed);
    AudResource* findResource(u32 id) const;
    static u64 secondsToFrames(f32 seconds, f32 rate);

    AUDIOSYSTEMCONFIG m_config;
    JobQueue m_queue{"aud_stream", true};
    AudServices m_services{&m_queue};
    Mutex m_lock;
    std::unique_ptr<AudResource[]> m_resources;
    u32 m_resourceCount = 0;
    std::unique_ptr<AudPlayer[]> m_players;
    u32 m_playerCount = 0;
    std::unique_ptr<AudEmitter[]> m_emitters;
    u32 m_emitterCount = 0;
    std::unique_ptr<PlatformAudioDriver> m_driver;
    AudMemory<char> m_ringStorage;
    std::unique_ptr<SPSCCircularBuffer> m_ring;
    std::unique_ptr<ResamplerState> m_resampler;
    std::atomic<u64> m_clock{0};
    u64 m_clockIncrement = 0;
};
} // namespace ZORBEL
