/*
 * Stress tests that check JobQueue hands job data and results between threads with proper ordering
 * and without loss. One test pushes 20000 jobs through a single queue and collects results both
 * during enqueue and in a polling loop. Another test gives four threads a queue each and checks
 * that every owner sees its own completions in order on its own thread. The last test repeatedly
 * cancels a busy queue and checks that the jobs split into a prefix that ran once and a suffix
 * left queued.
 */
#include "core/IJob.h"
#include "core/JobQueue.h"
#include "core/JobQueueTestSupport.h"
#include "core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{

// Writes its data in onExecute; the owner checks it in onComplete. ThreadSanitizer sees any
// hand-off that lacks ordering between the two threads.
class CountingJob : public IJob
{
public:
    int onExecute(void* data) override
    {
        // Job i returns and later completes with i + 1, which is what the m_completedWith check
        // below expects.
        m_value = *static_cast<int*>(data) + 1;
        m_executions.fetch_add(1);
        return m_value;
    }
    void onComplete(int result) override
    {
        m_completedWith = result;
        ++m_completions;
    }

    int m_value = 0;
    std::atomic<int> m_executions{0};
    int m_completedWith = -1;
    int m_completions = 0;
};

} // namespace

TEST(JobQueueConcurrency, ManyJobsHandOffTheirDataSafely)
{
    constexpr int JOBS = 20000;
    // Passing true defers results until the owner collects them, so onComplete runs on this test
    // thread.
    JobQueue queue("jq_stress", true);
    std::vector<std::unique_ptr<CountingJob>> jobs(JOBS);
    // The queue gets raw pointers into inputs, so the vector is sized once and never grows while
    // jobs are outstanding.
    std::vector<int> inputs(JOBS);
    // This sums the counts from both enqueue and collectResults. The wait ends only when it
    // reaches JOBS, so each result must be counted on exactly one of the two paths.
    u32 collected = 0;
    for (int i = 0; i < JOBS; ++i)
    {
        inputs[i] = i;
        jobs[i] = std::make_unique<CountingJob>();
        // Every 64th job (i = 0, 64, 128, …) also collects during enqueue, so collection overlaps
        // with the worker still running later jobs.
        collected += queue.enqueue(jobs[i].get(), &inputs[i], false, (i % 64) == 0);
    }
    ASSERT_TRUE(eventually(
        [&]
        {
            // Results collected here complete on this thread, so the plain int fields read below
            // need no atomics.
            collected += queue.collectResults();
            return collected == static_cast<u32>(JOBS);
        }));
    for (int i = 0; i < JOBS; ++i)
    {
        ASSERT_EQ(jobs[i]->m_executions.load(), 1) << i;
        ASSERT_EQ(jobs[i]->m_completions, 1) << i;
        ASSERT_EQ(jobs[i]->m_completedWith, i + 1) << i;
        // A job reaches STATE_DONE only after its result has been collected and completed.
        ASSERT_EQ(jobs[i]->getState(), IJob::STATE_DONE) << i;
    }
}

TEST(JobQueueConcurrency, QueuesOwnedByDifferentThreadsRunIndependently)
{
    constexpr int OWNERS = 4;
    constexpr int JOBS = 2000;
    // Owner threads cannot stop the test directly, so they tally problems in this counter, which
    // is checked after every thread is joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> owners;
    for (int o = 0; o < OWNERS; ++o)
    {
        owners.emplace_back(
            [&, o]
            {
                const std::string name = "jq_owner" + std::to_string(o);
                // The queue is built inside the owner thread, so getOwnerThread should report that
                // thread.
                JobQueue queue(name.c_str(), true);
                if (queue.getOwnerThread() != Thread::currentId())
                    failures.fetch_add(1);
                std::vector<int> completions;
                std::vector<std::unique_ptr<RecordingJob>> jobs;
                for (int i = 0; i < JOBS; ++i)
                {
                    jobs.push_back(std::make_unique<RecordingJob>(i, &completions));
                    // Collecting on every enqueue interleaves completions with enqueues on this
                    // owner.
                    queue.enqueue(jobs[i].get(), nullptr, false, true);
                }
                if (!eventually(
                        [&]
                        {
                            queue.collectResults();
                            return completions.size() == static_cast<size_t>(JOBS);
                        }))
                    failures.fetch_add(1);
                // The bound on completions.size() keeps a timed-out wait from indexing past the
                // completions that were recorded.
                for (int i = 0; i < JOBS && i < static_cast<int>(completions.size()); ++i)
                {
                    // Completions must follow enqueue order and run on the thread that owns this
                    // queue.
                    if (completions[i] != i || jobs[i]->m_completeThread != Thread::currentId())
                        failures.fetch_add(1);
                }
            });
    }
    for (std::thread& owner : owners)
        owner.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(JobQueueConcurrency, CancelWhileBusyLeavesEveryJobEitherRunOnceOrUntouched)
{
    // One queue is reused for all 50 rounds, so each round after the first must start a fresh
    // worker after the previous cancel.
    JobQueue queue("jq_restart", true);
    for (int round = 0; round < 50; ++round)
    {
        constexpr int JOBS = 200;
        std::vector<std::unique_ptr<RecordingJob>> jobs;
        for (int i = 0; i < JOBS; ++i)
        {
            jobs.push_back(std::make_unique<RecordingJob>(i));
            // Nothing is collected here, so no job can reach onComplete before cancel.
            queue.enqueue(jobs[i].get(), nullptr, false, false);
        }
        // The worker is usually still busy at this point, so some jobs have run and the rest have
        // not.
        queue.cancel();
        bool sawUntouched = false;
        for (int i = 0; i < JOBS; ++i)
        {
            const RecordingJob& job = *jobs[i];
            // Cancel drops uncollected results, so no job may have completed.
            ASSERT_EQ(job.m_completionCount, 0);
            if (job.getState() == IJob::STATE_QUEUED)
            {
                ASSERT_EQ(job.m_executions, 0) << i;
                sawUntouched = true;
            }
            else
            {
                // Jobs run in order: none may have run after one that was left untouched.
                ASSERT_FALSE(sawUntouched) << i;
                ASSERT_EQ(job.getState(), IJob::STATE_FINISHED) << i;
                ASSERT_EQ(job.m_executions, 1) << i;
            }
        }
    }
}
