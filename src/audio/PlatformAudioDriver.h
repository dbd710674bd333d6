#pragma once

#include "core/NonCopyable.h"
#include "core/SPSCCircularBuffer.h"
#include "core/Types.h"

#include <atomic>
#include <memory>

namespace ZORBEL
{
// What the mixer asks of an output and what an output reports.
struct AudioDrvProps
{
    f32 sampleRate = 0.0f;
    f32 outputSampleRate = 0.0f; // the stream handed to the output
    u32 count = 0;
    u32 channels = 0;
    u32 blockFrames = 0;
    u32 outputBlockFrames = 0; // frames per call of the output callback
    u32 flag = 0;
};
static_assert(sizeof(AudioDrvProps) == 28);

// Renders frames frames of interleaved 16-bit output into out.
using AudioOutputCallback = void (*)(void* user, void* out, u32 frames);

// The output behind the mixer. The render body mixes whole blocks through the registered
// callback into a byte ring while the ring has room, then copies what the output asks for out of
// it; stopped, or with no callback, it writes silence. Back ends run that body from their own
// audio thread (SDL) or from the caller's (headless).
class PlatformAudioDriver : public NonCopyable
{
public:
    // The ring holds at least this many frames, so that output buffers that are not a multiple
    // of the block never run it dry.
    static constexpr u32 MIN_RING_FRAMES = 1115;

    PlatformAudioDriver() = default;
    virtual ~PlatformAudioDriver();

    // Stores the properties and builds the ring: 0, or 3 (after terminate).
    virtual u32 initialize(const AudioDrvProps& props);
    virtual void terminate();
    virtual AudioDrvProps getDriverProperties() const { return m_props; }
    // 0, or 3 when the output cannot start or stop.
    virtual u32 start() = 0;
    virtual u32 stop() = 0;
    // True once no render body runs and none will until the next start.
    virtual bool getStopped() const = 0;
    virtual f32 getLatency() const { return m_latency; }
    // Stops a running output and marks it paused; false (not paused) when the stop fails.
    virtual bool pause();
    // Starts a paused output again; a resume without a pause does nothing.
    virtual bool resume();
    // Whether the render body runs on the thread that asks for output rather than an audio
    // thread of the driver's own: decoding jobs must then run at once on that thread too.
    virtual bool rendersOnCaller() const { return false; }

    u32 registerOutputCallback(AudioOutputCallback callback, void* user);
    bool isPaused() const { return m_paused; }

    u32 getRingFrames() const { return m_ringFrames; }
    u32 getRingBytes() const { return m_ringFrames * 4; }
    const SPSCCircularBuffer* getRing() const { return m_ring.get(); }
    // Blocks the callback has mixed since start (for tests and benchmarks).
    u64 getBlocksMixed() const { return m_blocksMixed.load(std::memory_order_relaxed); }

protected:
    // The render body: bytes of 16-bit stereo into out.
    void renderOutput(void* out, u32 bytes);
    // Empties the ring; only while no render body runs.
    void resetRing();
    void setRenderStopped(bool stopped) { m_renderStopped.store(stopped, std::memory_order_release); }

    AudioDrvProps m_props;
    bool m_paused = false;

private:
    AudioOutputCallback m_callback = nullptr;
    void* m_user = nullptr;
    std::atomic<bool> m_renderStopped{true};
    f32 m_latency = 0.0f;
    u32 m_ringFrames = 0;
    std::unique_ptr<SPSCCircularBuffer> m_ring;
    std::atomic<u64> m_blocksMixed{0};
};

// An output without a device: nothing plays by itself; render() runs the render body on the
// caller's thread for any frame count, so what comes out depends only on the voices, the commands
// between calls and the frames pulled.
class HeadlessAudioDriver : public PlatformAudioDriver
{
public:
    u32 start() override;
    u32 stop() override;
    bool getStopped() const override { return !m_running.load(std::memory_order_acquire); }
    bool rendersOnCaller() const override { return true; }

    // frames of 16-bit stereo into out.
    void render(void* out, u32 frames);

private:
    std::atomic<bool> m_running{false};
};
} // namespace ZORBEL
