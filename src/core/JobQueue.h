#pragma once

#include "core/Condition.h"
#include "core/IJob.h"
#include "core/Mutex.h"
#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/Thread.h"
#include "core/TSPSCQueue.h"
#include "core/Types.h"

namespace ZORBEL
{

// Runs jobs one at a time, in the order queued, on one named worker thread, and hands their
// results back to the owner. The worker starts with the first queued job. The owner is the one
// producer of jobs and the one collector of results; both queues are lock-free, and the mutex
// only puts the idle worker to sleep and wakes it.
class JobQueue : public NonCopyable
{
public:
    JobQueue(const char* name, bool deferResults);
    ~JobQueue();

    // Queues job with data for the worker, or with immediate runs it at once on the calling
    // thread (onExecute, then onComplete). With collect the finished results are collected
    // afterwards and their count returned; otherwise the result is 0.
    u32 enqueue(IJob* job, void* data, bool immediate, bool collect);
    // Calls onComplete of every finished job, in the order they finished; returns how many.
    u32 collectResults();
    // Stops the worker after the job it is running, then drops every queued job and every
    // uncollected result without calling them. A later enqueue starts a fresh worker.
    void cancel();

    bool isStarted() const { return m_started; }
    // Whether cancel() has asked the worker to stop; a long job may poll it to end early.
    bool isQuitting();
    bool defersResults() const { return m_deferResults; }
    u32 getOwnerThread() const { return m_ownerThread; }
    const String& getName() const { return m_thread.getName(); }
    // Approximate numbers of jobs waiting for the worker and of results waiting for collection.
    u32 getPendingJobs() const { return m_jobs.count(); }
    u32 getPendingResults() const { return m_results.count(); }

private:
    struct JobInfo
    {
        IJob* job = nullptr;
        void* data = nullptr;
    };
    struct ResultInfo
    {
        IJob* job = nullptr;
        int result = 0;
    };

    void workerLoop();

    TSPSCQueue<JobInfo, 128, false> m_jobs;
    TSPSCQueue<ResultInfo, 128, false> m_results;
    bool m_deferResults;
    Thread m_thread;
    Mutex m_mutex;
    Condition m_condition;
    bool m_started = false;
    bool m_quit = false; // guarded by m_mutex while the worker runs
    u32 m_ownerThread;
};

} // namespace ZORBEL
