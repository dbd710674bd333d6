#pragma once

#include "audio/AudServices.h"
#include "audio/AudTypes.h"
#include "core/Mutex.h"
#include "core/NonCopyable.h"

#include <atomic>
#include <memory>

namespace ZORBEL
{
class FileStream;
class SPSCCircularBuffer;
class Uri;

// Turns one sound resource into 16-bit frames at the mix rate for one voice. A decoder subclass
// reads the encoded bytes from a file or from memory; decoded frames wait in a lock-free stock
// ring that the render thread drains and that restock jobs on the decoding queue refill,
// resampling linearly on the way in when the resource's rate is not the mix rate. Sources of
// resources decoded whole at load (stock size 0, same rate) hand their memory out directly.
//
// Threads: the main thread attaches, detaches, seeks, sets loops and prerolls; the render thread
// calls getDecoded, releaseDecoded and getFlowStatus; the queue's worker restocks. The stock ring
// is written by the worker only, the intermediate ring belongs to it alone.
class AudioDataSource : public NonCopyable
{
public:
    explicit AudioDataSource(AudServices* services);
    virtual ~AudioDataSource();

    // Both detach first. Codes 0, 3 (memory), 6 (not a file location), 16 (cannot open).
    virtual u32 attachUri(const AUDIORESOURCEINFO& info, const Uri& uri);
    // data (not owned) holds the resource's bytes from its data offset and must outlive the source.
    virtual u32 attachData(const AUDIORESOURCEINFO& info, const void* data, u32 size, u32 reserved);
    virtual void detach();

    // Render thread: contiguous decoded frames and how many (may exceed wanted), or null.
    const void* getDecoded(u32 wanted, u32& available);
    void releaseDecoded(u32 frames);
    // 0, 18, 19 or 21.
    u32 getFlowStatus() const;
    // Render thread: posts a restock when the stock has fallen to half.
    void serviceStockBuffer();

    // Main thread. 0 or 5 (frame at or past the end); carried out by the next getDecoded.
    u32 seekToFrame(u32 frame);
    // Main thread, before any block is mixed: starts decoding and the play head at frame.
    u32 setStartFrame(u32 frame);
    void setLoopMode(bool loop);
    bool getLoopMode() const { return m_loopMode.load(std::memory_order_relaxed); }
    u32 setLoopPoints(u32 begin, u32 length);
    u32 getLoopBeginFrame() const { return m_loopBegin.load(std::memory_order_relaxed); }
    u32 getLoopDuration() const { return m_loopLength.load(std::memory_order_relaxed); }

    // Play head in resource frames.
    u32 getPlayheadPosDecoded() const;
    u32 getPlayhead() const { return m_playHead.load(std::memory_order_relaxed); }
    u32 getDecodePosition() const { return m_decodePos.load(std::memory_order_relaxed); }
    f32 getFrameRate() const { return m_info.sampleRate; }
    u32 getFrameCount() const { return m_info.frameCount; }
    const AUDIORESOURCEINFO& getResourceInfo() const { return m_info; }
    bool isAttached() const { return m_attached.load(std::memory_order_acquire); }
    bool hasStock() const { return m_stock != nullptr; }
    bool isJobPending() const { return m_jobPending.load(std::memory_order_acquire) != 0; }
    bool hasPendingSeek() const;

    // Fills the stock before playback: at once on this thread with direct, else through an
    // immediate job. 0 without a stock or while a job is pending.
    u32 preroll(bool direct);
    // The decoding queue's entry: 1 restocks as a preroll, 0 as a plain restock, else -1.
    int handleJobRequest(u32 type);

    // Raw byte access for the decoders. File positions are absolute; memory positions count from
    // the start of the memory data.
    bool seekRaw(u32 pos);
    bool seekRelativeRaw(i64 delta);
    u32 tellRaw() const { return m_rawPos; }
    u32 readRaw(void* out, u32 bytes);
    const u8* getDataRaw(u32& bytesLeft) const;
    u32 getDataSizeRaw() const { return m_dataSize; }

protected:
    // Decoder operations. decodeTo writes up to frames frames and returns 0 or a flow or error code.
    virtual const void* getDecoded_backend(u32 frames, u32& available) = 0;
    virtual void releaseDecoded_backend(u32 frames) = 0;
    virtual u32 seekToFrame_backend(u32 frame) = 0;
    virtual u32 getMinOutputBufferSize() const = 0;
    virtual u32 getOptimalOutputBufferSize() const = 0;
    virtual u32 decodeTo(u32 frames, void* out, u32& decoded) = 0;

    AudServices* m_services;
    AUDIORESOURCEINFO m_info;

private:
    friend class AudResource;

    // The position is an exact fraction, numerator over the mix rate, so that restocks join
    // exactly wherever one ends; the weights are taken from it in single precision.
    struct ResamplerState
    {
        u32 stepNumerator = 1; // the resource's rate
        u32 denominator = 1;   // the mix rate
        i64 posNumerator = -1; // position of the next output frame; -denominator is frame -1
        f32 prev[8] = {};      // the frame at position -1
    };

    u32 finishAttach(bool memory);
    u32 restock(bool preroll, bool force);
    // Both give the frames they added to the stock in produced.
    u32 restockOneToOne(bool force, u32& produced);
    u32 restockResampled(bool force, u32& produced);
    // Worker, after a restock: whether the render thread would ask for another one now, watching
    // a little while for the voice to drain the stock (not when jobs run on the poster's thread)
    // and reading ahead in the file meanwhile.
    bool awaitNextRestock();
    void prepareRestock();
    void resetRings();
    // Worker, when the decoder reports the end of its stream at the decode position: a stream
    // that holds fewer frames than it declares ends there, and a loop reaching past it ends there.
    void noteStreamEnd();
    // Seeks the decoder back to the loop begin and refills the decode-side counter.
    u32 wrapDecoder();
    // Decodes up to frames into out, wrapping at the loop end in loop mode.
    u32 decodeSpan(u32 frames, u8* out, u32& decoded);
    // Resamples from src (available frames) into out (room frames); returns frames written.
    u32 resample(const i16* src, u32 available, i16* out, u32 room, u32& consumed);
    // Under m_mutex: both loop counters from the play head and decode position.
    void updateLoopCounters();
    // Under m_mutex: whether the stock must be primed again from the play head for the loop.
    void checkLoopAfterChange();
    u32 loopEnd() const
    {
        return m_loopBegin.load(std::memory_order_relaxed) + m_loopLength.load(std::memory_order_relaxed);
    }
    u32 toOutputFrames(u32 resourceFrames) const;
    u32 toResourceFrames(u32 outputFrames) const;
    void releaseJob() { m_jobPending.store(0, std::memory_order_release); }
    bool takeJob();
    // Under m_mutex: moves the play head at once; the next getDecoded (or preroll) seeks.
    void requestSeekLocked(u32 frame);

    bool m_resampled = false;
    u32 m_rawPos = 0;
    std::atomic<bool> m_attached{false};

    // Reads the file through the read-ahead buffer.
    u32 readFile(u8* out, u32 bytes);
    // Reads the next piece of the file into the read-ahead buffer once it is used up.
    void fillReadAhead();

    std::unique_ptr<FileStream> m_file;
    // The file's bytes [m_aheadStart, m_aheadStart + m_aheadLength), read ahead of m_rawPos.
    AudMemory<u8> m_readAhead;
    u32 m_aheadCapacity = 0;
    u32 m_aheadStart = 0;
    u32 m_aheadLength = 0;
    const u8* m_memData = nullptr; // not owned
    u32 m_dataSize = 0;

    AudMemory<u8> m_stockStorage;
    std::unique_ptr<SPSCCircularBuffer> m_stock;
    u32 m_refillThreshold = 0;
    AudMemory<u8> m_interStorage;
    std::unique_ptr<SPSCCircularBuffer> m_inter;
    std::unique_ptr<ResamplerState> m_resampler;

    std::atomic<u32> m_loopBegin{0};
    std::atomic<u32> m_loopLength{0};
    std::atomic<u32> m_loopLeftOutput{0}; // output frames to the loop end
    u32 m_loopLeftDecode = 0;             // resource frames to the loop end, decode side
    std::atomic<bool> m_loopMode{false};

    std::atomic<u32> m_playHead{0};  // output frames handed out and released
    std::atomic<u32> m_decodePos{0}; // resource frames decoded
    // Where the sound ends: the declared frame count, or where the stream ran out before it.
    std::atomic<u32> m_endFrame{0};

    std::atomic<u32> m_seekTarget{0};
    std::atomic<u32> m_seekRequested{0};
    std::atomic<u32> m_jobPending{0};
    Mutex m_mutex;
};
} // namespace ZORBEL
