/*
 * Tests of a JobQueue's lifecycle as seen from its owner thread. The worker thread appears on the
 * first enqueue under the queue's name and disappears on cancel. Deferred jobs run on the worker
 * and complete in enqueue order when the owner collects them; immediate jobs run inline. The tests
 * also cover collect-on-enqueue, cancel dropping queued jobs and results, an uncollected backlog,
 * and a queue that completes jobs on its worker. Thread names are read from /proc so the worker
 * can be observed from outside.
 */
#include "core/IJob.h"
#include "core/JobQueue.h"
#include "core/JobQueueTestSupport.h"
#include "core/Thread.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{

// Names of the threads of this process, from /proc.
std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    // /proc/self/task holds one directory per thread on Linux. Without it the list is empty and
    // every count is zero.
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir))
    {
        // Skips "." and "..".
        if (entry->d_name[0] == '.')
            continue;
        // comm holds the thread name; Linux cuts it to 15 characters, and the names used here,
        // such as "jq_lifecycle" at 12, fit.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

int countThreadsNamed(const std::string& name)
{
    int n = 0;
    for (const std::string& thread : threadNames())
        n += thread == name ? 1 : 0;
    return n;
}

// Runs until its queue is being cancelled, so that cancel() finds it in the middle of a job.
class BlockingJob : public IJob
{
public:
    int onExecute(void*) override
    {
        // This signals the test that the worker is inside onExecute, so a job enqueued afterwards
        // is sure to be waiting behind it.
        m_running.store(true);
        // Spins until the queue reports it is quitting, which cancel() is expected to trigger;
        // without that, cancel would wait on this job forever.
        while (!getQueue()->isQuitting())
            std::this_thread::yield();
        return 1;
    }
    void onComplete(int) override { ++m_completions; }

    // Atomic because the worker writes it and the test thread polls it.
    std::atomic<bool> m_running{false};
    int m_completions = 0;
};

} // namespace

TEST(JobQueueTest, WorkerStartsWithTheFirstJobAndStopsOnCancel)
{
    const std::string name = "jq_lifecycle";
    {
        // Never given a job, so no worker exists, and both collectResults and cancel have nothing
        // to act on.
        JobQueue unused(name.c_str(), true);
        EXPECT_FALSE(unused.isStarted());
        EXPECT_EQ(unused.collectResults(), 0u);
        EXPECT_EQ(countThreadsNamed(name), 0);
        unused.cancel(); // nothing to stop
    }                    // destroying a queue that never started joins nothing

    JobQueue queue(name.c_str(), true);
    EXPECT_EQ(queue.getOwnerThread(), Thread::currentId());
    RecordingJob job;
    // The first enqueue starts the worker.
    queue.enqueue(&job, nullptr, false, false);
    EXPECT_TRUE(queue.isStarted());
    // The worker carries the queue's name.
    EXPECT_TRUE(eventually([&] { return countThreadsNamed(name) == 1; }));

    queue.cancel();
    EXPECT_FALSE(queue.isStarted());
    // cancel() has joined the worker, but the kernel may list an exited thread under
    // /proc/self/task for a moment after the join returns.
    EXPECT_TRUE(eventually([&] { return countThreadsNamed(name) == 0; }));
}

TEST(JobQueueTest, DeferredJobsRunOnTheWorkerAndCompleteWhereCollected)
{
    JobQueue queue("jq_deferred", true);
    std::vector<int> completions;
    std::vector<std::unique_ptr<RecordingJob>> jobs;
    // Each job gets a distinct address, so the m_data check shows each job received its own
    // pointer.
    int payload[5] = {};
    for (int i = 0; i < 5; ++i)
    {
        jobs.push_back(std::make_unique<RecordingJob>(i, &completions));
        EXPECT_EQ(jobs[i]->getState(), IJob::STATE_IDLE);
        // enqueue returns how many results it collected, which is 0 because collecting is off.
        EXPECT_EQ(queue.enqueue(jobs[i].get(), &payload[i], false, false), 0u);
        EXPECT_EQ(jobs[i]->getQueue(), &queue);
    }
    // A job reaches state 3 just before its result is posted; wait for the results themselves.
    ASSERT_TRUE(eventually([&] { return queue.getPendingResults() == 5u; }));

    // Finished but not collected: nothing has completed yet.
    for (const auto& job : jobs)
    {
        // Finished but uncollected jobs stay in STATE_FINISHED; STATE_DONE comes only from
        // collection.
        EXPECT_EQ(job->getState(), IJob::STATE_FINISHED);
        EXPECT_EQ(job->m_completionCount, 0);
    }
    EXPECT_EQ(queue.collectResults(), 5u);
    // Results are handed out once, so a second collect finds none.
    EXPECT_EQ(queue.collectResults(), 0u);
    EXPECT_EQ(completions, (std::vector<int>{0, 1, 2, 3, 4}));

    const u32 owner = Thread::currentId();
    for (int i = 0; i < 5; ++i)
    {
        const RecordingJob& job = *jobs[i];
        EXPECT_EQ(job.getState(), IJob::STATE_DONE);
        EXPECT_EQ(job.m_executions, 1);
        EXPECT_EQ(job.m_data, &payload[i]);
        // RecordingJob returns id * 10, so job 3 completes with 30.
        EXPECT_EQ(job.m_result, i * 10);
        EXPECT_EQ(job.m_stateDuringComplete, IJob::STATE_FINISHED);
        EXPECT_NE(job.m_executeThread, owner);
        EXPECT_EQ(job.m_completeThread, owner);
    }
}

TEST(JobQueueTest, ImmediateJobsCompleteBeforeEnqueueReturns)
{
    JobQueue queue("jq_immediate", true);
    RecordingJob job(7);
    int data = 0;
    // With immediate set, onExecute and onComplete both run on the caller before enqueue returns:
    // id 7 gives result 70.
    EXPECT_EQ(queue.enqueue(&job, &data, true, false), 0u);
    EXPECT_EQ(job.getState(), IJob::STATE_DONE);
    EXPECT_EQ(job.m_executions, 1);
    EXPECT_EQ(job.m_completionCount, 1);
    EXPECT_EQ(job.m_result, 70);
    EXPECT_EQ(job.m_data, &data);
    EXPECT_EQ(job.m_executeThread, Thread::currentId());
    EXPECT_EQ(job.m_completeThread, Thread::currentId());
    EXPECT_EQ(job.m_stateDuringComplete, IJob::STATE_FINISHED);
    // Nothing was queued, but the worker exists from the first job on.
    EXPECT_TRUE(queue.isStarted());
    EXPECT_EQ(queue.collectResults(), 0u);
    EXPECT_EQ(job.m_completionCount, 1);
}

TEST(JobQueueTest, CollectOnEnqueueCompletesFinishedJobs)
{
    JobQueue queue("jq_collect", true);
    RecordingJob first(1);
    queue.enqueue(&first, nullptr, false, false);
    // Waits until the first job's result is posted, so the next enqueue has something to collect.
    ASSERT_TRUE(eventually([&] { return queue.getPendingResults() == 1u; }));

    RecordingJob second(2);
    // The second job may also have finished by the time enqueue collects, so the count is 1 or 2.
    const u32 collected = queue.enqueue(&second, nullptr, false, true);
    EXPECT_GE(collected, 1u);
    EXPECT_EQ(first.getState(), IJob::STATE_DONE);
    EXPECT_EQ(first.m_completionCount, 1);

    // Either the second result was already collected or it is now pending; both paths must add up
    // to 2 below.
    ASSERT_TRUE(eventually([&] { return collected == 2u || queue.getPendingResults() == 1u; }));
    EXPECT_EQ(collected + queue.collectResults(), 2u);
    EXPECT_EQ(second.getState(), IJob::STATE_DONE);
}

TEST(JobQueueTest, CancelDropsQueuedJobsAndUncollectedResults)
{
    JobQueue queue("jq_cancel", true);
    RecordingJob finished(1);
    BlockingJob blocking;
    RecordingJob waiting(2);

    queue.enqueue(&finished, nullptr, false, false);
    queue.enqueue(&blocking, nullptr, false, false);
    ASSERT_TRUE(eventually([&] { return blocking.m_running.load(); }));
    // Enqueued after the blocking job started, so it is certain to still be queued at cancel.
    queue.enqueue(&waiting, nullptr, false, false);

    // Cancel must set the quitting flag that releases BlockingJob before it joins the worker.
    queue.cancel();
    EXPECT_FALSE(queue.isStarted());
    // The running job was finished, the waiting one never started, and nothing was completed.
    EXPECT_EQ(finished.getState(), IJob::STATE_FINISHED);
    EXPECT_EQ(blocking.getState(), IJob::STATE_FINISHED);
    EXPECT_EQ(waiting.getState(), IJob::STATE_QUEUED);
    EXPECT_EQ(waiting.m_executions, 0);
    EXPECT_EQ(finished.m_completionCount, 0);
    EXPECT_EQ(blocking.m_completions, 0);
    // Results posted before the cancel were dropped, not kept for later.
    EXPECT_EQ(queue.collectResults(), 0u);

    // A later enqueue starts a fresh worker; dropped results stay dropped.
    waiting.reset();
    EXPECT_EQ(waiting.getState(), IJob::STATE_IDLE);
    // After reset the job is IDLE again and can be enqueued once more, which starts a new worker.
    queue.enqueue(&waiting, nullptr, false, false);
    EXPECT_TRUE(queue.isStarted());
    ASSERT_TRUE(eventually([&] { return queue.getPendingResults() == 1u; }));
    EXPECT_EQ(queue.collectResults(), 1u);
    EXPECT_EQ(waiting.m_executions, 1);
    EXPECT_EQ(waiting.m_completionCount, 1);
    // The dropped result of the first job is never delivered by the new worker.
    EXPECT_EQ(finished.m_completionCount, 0);
}

TEST(JobQueueTest, ResultsWaitUncollectedWithoutLimit)
{
    constexpr int JOBS = 1000;
    JobQueue queue("jq_backlog", true);
    std::vector<int> completions;
    std::vector<std::unique_ptr<RecordingJob>> jobs;
    for (int i = 0; i < JOBS; ++i)
    {
        jobs.push_back(std::make_unique<RecordingJob>(i, &completions));
        queue.enqueue(jobs[i].get(), nullptr, false, false);
    }
    // All 1000 results wait uncollected at once, so the pending results have no cap below this.
    ASSERT_TRUE(eventually([&] { return queue.getPendingResults() == static_cast<u32>(JOBS); }));
    for (const auto& job : jobs)
        ASSERT_EQ(job->getState(), IJob::STATE_FINISHED);
    EXPECT_EQ(queue.collectResults(), static_cast<u32>(JOBS));
    ASSERT_EQ(completions.size(), static_cast<size_t>(JOBS));
    for (int i = 0; i < JOBS; ++i)
        ASSERT_EQ(completions[i], i);
}

TEST(JobQueueTest, WithoutDeferredResultsTheWorkerCompletesJobs)
{
    // Passing false makes the worker call onComplete itself, right after onExecute.
    JobQueue queue("jq_direct", false);
    RecordingJob job(3);
    queue.enqueue(&job, nullptr, false, false);
    ASSERT_TRUE(eventually([&] { return job.getState() == IJob::STATE_DONE; }));
    EXPECT_EQ(job.m_executions, 1);
    EXPECT_EQ(job.m_completionCount, 1);
    EXPECT_EQ(job.m_result, 30);
    EXPECT_EQ(job.m_completeThread, job.m_executeThread);
    EXPECT_NE(job.m_completeThread, Thread::currentId());
    // Results are never queued for the owner, so there is nothing to collect.
    EXPECT_EQ(queue.collectResults(), 0u);
}
