#pragma once

#include "audio/AudTypes.h"
#include "audio/BiquadBinauralFilter.h"
#include "core/IJob.h"
#include "core/Mutex.h"
#include "core/NonCopyable.h"

#include <memory>

namespace ZORBEL
{
class JobQueue;

// One job slot of the decoding queue: runs a restock or a preroll of the data source it is given.
class MAUXJOB : public IJob
{
public:
    int onExecute(void* source) override;
    void onComplete(int result) override;

    AUDJOBTYPE m_type = AUDJOBTYPE_RESTOCK;
};

// Interleaved 16-bit format the voices are mixed in; written by whoever owns the mixer.
struct AUDIOMIXFORMAT
{
    u32 mixRate = 48000;
    u32 blockFrames = 512;
    u32 channels = 2;
    u32 bitsPerSample = 16;
    u32 bytesPerSample = 2;
    u32 bytesPerFrame = 4;
};

// The record the mixer's objects share: the decoding queue with its job slots, aligned
// allocation and the mix format.
class AudServices : public NonCopyable
{
public:
    static constexpr u32 JOB_SLOTS = 128;

    // queue (not owned) is the "aud_stream" queue; it must outlive every source posting to it.
    explicit AudServices(JobQueue* queue);

    // Aligned to the next power of two at or above alignment (at least 8); null on failure.
    static void* malloc(u32 size, u32 alignment);
    static void free(void* memory);

    // Takes the first idle or finished slot and queues a job of type for source (or runs it at
    // once on this thread with immediate), then collects finished jobs on this thread. False
    // when every slot was busy and nothing was posted.
    bool postJob(bool immediate, AUDJOBTYPE type, void* source);

    // Replaces the head-related filter set with the file's records: codes 0, 16 (cannot open or
    // read), 6 (size not a multiple of 260 bytes, or a value that is not finite; the previous set
    // stays), 3. An empty file loads an empty set. Main thread (the mixer serialises it).
    u32 setHRTF(const char* path);
    // True once a set (possibly empty) is loaded; the records stay owned here.
    bool getHRTF(const BiquadHRTFNode*& nodes, u32& count) const;

    // With immediate jobs (an output driver that renders on its caller's thread) every job runs
    // at once on the posting thread; otherwise restocks go to the queue's worker.
    void setImmediateJobs(bool immediate) { m_immediateJobs = immediate; }
    bool getImmediateJobs() const { return m_immediateJobs; }

    // Worker: whether no other job waits in the queue and the queue is not being cancelled, so
    // that a restock may go on with the next one of the same source.
    bool isQueueIdle() const;

    JobQueue* getJobQueue() const { return m_queue; }
    const AUDIOMIXFORMAT& getMixFormat() const { return m_mixFormat; }
    void setMixFormat(const AUDIOMIXFORMAT& format) { m_mixFormat = format; }

private:
    JobQueue* m_queue;
    MAUXJOB m_jobs[JOB_SLOTS];
    // The queue takes one producer and one collector: the render thread (restocks) and the main
    // thread (prerolls) both post, so posting and collecting are serialised here.
    Mutex m_mutex;
    AUDIOMIXFORMAT m_mixFormat;
    bool m_immediateJobs = false;
    std::unique_ptr<BiquadHRTFNode[]> m_hrtf;
    u32 m_hrtfCount = 0;
    bool m_hrtfLoaded = false;
};

// Owner of a block from AudServices::malloc.
struct AudFree
{
    void operator()(void* memory) const { AudServices::free(memory); }
};
template <typename T> using AudMemory = std::unique_ptr<T, AudFree>;
} // namespace ZORBEL
