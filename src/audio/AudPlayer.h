#pragma once

#include "audio/AudMixRoutines.h"
#include "audio/AudServices.h"
#include "audio/AudTypes.h"
#include "core/NonCopyable.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace ZORBEL
{
class AudioDataSource;
class AudResource;

// A voice: plays one range of one sound resource through its own data source, with volume and
// pan ramps, straight into the output or into an emitter's submix. The main thread attaches,
// detaches and writes requests; the render thread applies them in mixdown at its next block.
class AudPlayer : public NonCopyable
{
public:
    // Called with (user word 3, user word 2, the voice identifier, user word 4).
    using Callback = void (*)(std::uintptr_t word3, std::uintptr_t word2, u32 voiceId, std::uintptr_t word4);
    enum ECallbackList : u32
    {
        CALLBACK_END_OF_DATA = 0,
        CALLBACK_STARVATION = 1,
        CALLBACK_LIST_COUNT = 2,
    };
    static constexpr u32 MAX_CALLBACKS = 4;

    AudPlayer();
    ~AudPlayer();

    void initialize(AudServices* services) { m_services = services; }

    // Codes 0, 2 (resource not loaded), 5 (range past the end), 6 (no decoder or routine).
    u32 attach(u32 ownId, AudResource* resource, u32 startFrame, u32 lengthFrames);
    // Main thread: waits until no block mixes the voice, then frees its source.
    void detach();
    // Fills the source's stock before playback; 7 unless stopped.
    u32 preroll(bool direct);
    u32 seekFrame(u32 frame);
    u32 setPlayState(MauxPlayState state);
    MauxPlayState getPlayState() const
    {
        return static_cast<MauxPlayState>(m_playState.load(std::memory_order_acquire));
    }
    u32 setLoopMode(bool loop);
    bool getLoopMode() const;
    // Relative to the start of the voice's range; 5 when end is past the resource or begin after end.
    u32 setLoopEndpoints(u32 begin, u32 end);
    void getLoopEndpoints(u32& begin, u32& end) const;
    void setVolume(f32 volume, u32 rampFrames);
    void setPanPosition(f32 pan, u32 rampFrames);
    f32 getVolume() const { return m_volumeRamp.current.load(std::memory_order_relaxed); }
    f32 getPanPosition() const { return m_panRamp.current.load(std::memory_order_relaxed); }
    f32 getFrameRate() const;
    u32 getFrameCount() const { return m_length; }
    u32 getPlayPosition() const;
    u32 setEmitterId(u32 emitterId, u32 type);
    u32 getEmitterId() const { return m_emitterId; }
    bool isEmitterCompatible(u32 type) const;
    u32 getResourceId() const { return m_resourceId; }
    u32 getId() const { return m_ownId; }
    u32 getStatus() const { return m_ownId != 0 ? MAUX_OK : MAUX_BAD_ID; }
    // Main thread, while no block mixes the voice. False when the list is full.
    bool addCallback(ECallbackList list, Callback function, std::uintptr_t word2, std::uintptr_t word3,
                     std::uintptr_t word4);
    AudioDataSource* getSource() const { return m_source.get(); }
    AudSubmixRoutine getActiveRoutine() const { return m_activeRoutine; }

    // Where the voice mixes and with which routine, handed to the render thread as one value so
    // that the buffer chosen and the routine writing it always agree.
    struct Routing
    {
        u32 emitterId = 0;
        AudSubmixRoutine routine = nullptr;
    };
    // Render thread: read once per block.
    Routing getRouting() const;

    // Render thread: adds frames frames into out (16-bit stereo, or four channels for a
    // four-channel submix) with the routing read now.
    void mixdown(u32 frames, void* out) { mixdown(frames, out, getRouting()); }
    // The same with a routing already read; out must be the buffer it names.
    void mixdown(u32 frames, void* out, const Routing& routing);

private:
    struct PlayerCallback
    {
        Callback function = nullptr;
        std::uintptr_t word2 = 0;
        std::uintptr_t word3 = 0;
        std::uintptr_t word4 = 0;
    };
    struct Ramp
    {
        std::atomic<f32> current{0.0f};
        std::atomic<f32> target{0.0f};
        std::atomic<f32> step{0.0f};
        std::atomic<u32> framesLeft{0};
        // The main thread's request, handed over by the flag.
        std::atomic<f32> requestedTarget{0.0f};
        std::atomic<u32> requestedFrames{0};
        std::atomic<u32> changeRequested{0};
    };

    void request(Ramp& ramp, f32 value, u32 rampFrames);
    void applyRequest(Ramp& ramp);
    static void advance(Ramp& ramp, u32 produced);
    void runCallbacks(ECallbackList list);
    void resetLevels();
    // Main thread: a loop change on a stopped voice re-primes its stock at once.
    void reprimeIfStopped();

    AudServices* m_services = nullptr; // not owned
    u32 m_ownId = 0;
    u32 m_resourceId = 0;
    u32 m_emitterId = 0;
    std::atomic<u32> m_inUse{0};
    std::unique_ptr<AudioDataSource> m_source;
    u32 m_frameCount = 0;
    u32 m_start = 0;
    u32 m_length = 0;
    u32 m_startSeconds = 0;
    u32 m_lengthSeconds = 0;
    u32 m_format = 0;
    u32 m_channels = 0;

    Ramp m_volumeRamp;
    Ramp m_panRamp;
    // Main thread: the last pan asked for, which a new request is compared with.
    f32 m_panAsked = 0.5f;
    std::atomic<u32> m_playState{MAUX_PLAYSTATE_STOPPED};

    PlayerCallback m_callbacks[CALLBACK_LIST_COUNT][MAX_CALLBACKS];
    u32 m_callbackCounts[CALLBACK_LIST_COUNT] = {};

    void publishRouting(u32 emitterId, bool fourChannelSubmix);

    AudSubmixRoutine m_activeRoutine = nullptr;
    std::atomic<AudSubmixRoutine> m_requestedRoutine{nullptr};
    // Emitter identifier in the low half; the high half is 1 for the four-channel submix routine.
    std::atomic<u64> m_routing{0};
    AudSubmixRoutine m_defaultRoutine = nullptr;
};
} // namespace ZORBEL
