#pragma once

#include "core/Condition.h"
#include "core/IJob.h"
#include "core/JobQueue.h"
#include "core/Mutex.h"
#include "core/RTTI.h"
#include "core/Service.h"
#include "core/Types.h"
#include "engine/resources/ResourceHandle.h"

#include <atomic>
#include <deque>

namespace ZORBEL
{
class Flipbook;

// One requested decode. The handle keeps the flipbook's resource alive while the request waits;
// the first request of a flipbook, made while it loads, carries an empty one.
struct FlipbookDecodeInfo
{
    ResourceHandle handle;
    Flipbook* flipbook = nullptr;
    u32 frame = 0;
};

// Makes a context of the main share group current on the "flipbook" worker.
class FlipbookInitUpdateThreadJob : public IJob
{
public:
    int onExecute(void* data) override;
    void onComplete(int /*result*/) override {}
};

// Leaves the worker without that context before the worker ends.
class FlipbookReleaseUpdateThreadJob : public IJob
{
public:
    int onExecute(void* data) override;
    void onComplete(int /*result*/) override {}
};

// Decodes every queued request, then ends.
class FlipbookDecodeJob : public IJob
{
public:
    explicit FlipbookDecodeJob(class FlipbookManager* manager) : m_manager(manager) {}
    int onExecute(void* data) override;
    void onComplete(int /*result*/) override {}

private:
    class FlipbookManager* m_manager; // the owner
};

// Decodes flipbook frames ahead of use on its job queue "flipbook", whose worker uploads them
// through a context of its own in the main share group. Requests come from the thread that loads
// a flipbook ("load" when prefetched) and from samplers on the main thread; one lock serialises
// them, since the job queue has one producer. Main-thread callers that need a frame wait on it
// for the worker; nothing in here waits while holding a flipbook's own mutexes.
class FlipbookManager : public Service<FlipbookManager>
{
    ZORBEL_RTTI(FlipbookManager, IService)

public:
    FlipbookManager();
    ~FlipbookManager() override;

    void onUpdate() override;
    // Drops every request, releases the worker's context and stops the worker. Flipbooks keep
    // showing the texture they show.
    bool onShutdown() override;

    // Queues frame and the next one (the next only while the flipbook is not busy), each unless
    // it is queued or ready already. Nothing after shutdown.
    void prefetch(const ResourceHandle& handle, Flipbook* flipbook, u32 frame);
    // Removes every queued request of flipbook and waits for its decode that is running, unless
    // called from the worker itself.
    void cancel(Flipbook* flipbook);
    // Waits until frame is ready, queueing it again when its decode was dropped. False at once
    // after shutdown (or when the worker cannot run).
    bool waitForFrame(Flipbook* flipbook, u32 frame);

    // Takes one request for the worker and marks its flipbook as decoding; false when none.
    bool getJob(FlipbookDecodeInfo* out);
    // Ends the decode getJob began and wakes waiters.
    void finishJob();

    bool isShutDown();
    u32 getQueuedRequestCount();
    // Requests pushed since creation; for tests.
    u32 getPushedRequestCount() const { return m_pushed.load(); }

private:
    void pushLocked(const ResourceHandle& handle, Flipbook* flipbook, u32 frame);
    void startWorkerLocked();

    Mutex m_mutex;
    Condition m_changed; // a decode finished or the manager shut down
    JobQueue m_queue;
    FlipbookInitUpdateThreadJob m_initJob;
    FlipbookReleaseUpdateThreadJob m_releaseJob;
    FlipbookDecodeJob m_decodeJob;
    std::deque<FlipbookDecodeInfo> m_requests;
    bool m_initJobQueued = false;
    bool m_shutDown = false;
    Flipbook* m_decoding = nullptr; // the flipbook whose frame the worker decodes now
    u32 m_workerThread = 0;
    std::atomic<u32> m_pushed{0};
};
} // namespace ZORBEL
