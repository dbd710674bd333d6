#include "core/JobQueue.h"

#include "core/Log.h"
#include "core/SpinWait.h"

#include <chrono>

namespace ZORBEL
{
namespace
{
// How long a worker that has just finished a job watches for the next one before it sleeps. A
// producer that hands jobs over back to back (a data source streaming a file through a small
// ring) then pays no sleep and wake-up in the kernel, which costs more than such a job itself;
// an idle queue spends this once per job.
constexpr std::chrono::microseconds IDLE_SPIN{20};

// Worker: polls the job queue for a short while, so that a job queued right after the last one
// is taken without sleeping on the condition.
template <typename Queue> void waitBrieflyForJob(const Queue& jobs)
{
    const auto deadline = std::chrono::steady_clock::now() + IDLE_SPIN;
    while (jobs.isEmpty())
    {
        for (u32 i = 0; i < SPIN_CHECKS_PER_CLOCK_READ && jobs.isEmpty(); ++i)
            cpuRelax();
        if (std::chrono::steady_clock::now() >= deadline)
            return;
    }
}
} // namespace

JobQueue::JobQueue(const char* name, bool deferResults)
    : m_deferResults(deferResults), m_thread(this, &JobQueue::workerLoop, String(name)), m_mutex(false),
      m_condition(&m_mutex), m_ownerThread(Thread::currentId())
{
}

JobQueue::~JobQueue()
{
    cancel();
}

u32 JobQueue::enqueue(IJob* job, void* data, bool immediate, bool collect)
{
    if (!job)
        return collect ? collectResults() : 0;

    if (!m_started)
    {
        // No worker runs now, so quit needs no lock here.
        m_quit = false;
        if (!m_thread.start())
        {
            Log::error("JobQueue: could not start the worker thread of \"%s\"", getName().c_str());
            return 0;
        }
        m_started = true;
    }

    job->m_queue = this;
    job->setState(IJob::STATE_QUEUED);

    if (immediate)
    {
        job->setState(IJob::STATE_RUNNING);
        const int result = job->onExecute(data);
        job->setState(IJob::STATE_FINISHED);
        job->onComplete(result);
        job->setState(IJob::STATE_DONE);
    }
    else
    {
        JobInfo info;
        info.job = job;
        info.data = data;
        m_mutex.lock();
        m_jobs.enqueue(info);
        m_mutex.unlock();
        // The job was appended under the mutex, so the worker cannot miss it; waking it after the
        // unlock saves it from waking only to block on the mutex still held here.
        m_condition.signal();
    }

    return collect ? collectResults() : 0;
}

u32 JobQueue::collectResults()
{
    if (!m_started)
        return 0;
    u32 completed = 0;
    ResultInfo info;
    while (m_results.dequeue(&info))
    {
        info.job->onComplete(info.result);
        info.job->setState(IJob::STATE_DONE);
        ++completed;
    }
    return completed;
}

void JobQueue::cancel()
{
    if (!m_started)
        return;
    {
        Mutex::Auto lock(m_mutex);
        m_quit = true;
        m_condition.signal();
    }
    m_thread.join();
    m_started = false;
    // The worker is gone, so this thread may consume the job queue too.
    while (m_jobs.dequeue(nullptr))
    {
    }
    while (m_results.dequeue(nullptr))
    {
    }
}

bool JobQueue::isQuitting()
{
    Mutex::Auto lock(m_mutex);
    return m_quit;
}

void JobQueue::workerLoop()
{
    for (bool ranJob = false;; ranJob = true)
    {
        if (ranJob)
            waitBrieflyForJob(m_jobs);
        m_mutex.lock();
        while (m_jobs.isEmpty())
        {
            if (m_quit)
            {
                m_mutex.unlock();
                return;
            }
            m_condition.wait();
        }
        const bool quit = m_quit;
        m_mutex.unlock();
        if (quit)
            return;

        JobInfo info;
        if (!m_jobs.dequeue(&info) || !info.job)
            continue;

        IJob* job = info.job;
        job->setState(IJob::STATE_RUNNING);
        const int result = job->onExecute(info.data);
        if (m_deferResults)
        {
            job->setState(IJob::STATE_FINISHED);
            ResultInfo done;
            done.job = job;
            done.result = result;
            m_results.enqueue(done);
        }
        else
        {
            // Nobody collects for this queue, so the job hears its result here, on the worker.
            job->onComplete(result);
            job->setState(IJob::STATE_DONE);
        }
    }
}

} // namespace ZORBEL
