/*
 * Tests QRWThread, a worker that runs queued tasks: perform() queues a task and returns,
 * performAndWait() blocks until its task has run, shared() returns one worker for the whole
 * process, and loop() schedules timers on that worker. The tests check inline nesting, queue
 * order, the thread's name, that every caller gets the same thread, and where timers run.
 */
#include "libanalytics/QRWThread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

using namespace ZORBEL;

TEST(AnalyticsThreadConcurrency, PerformAndWaitFromTheWorkerRunsInline)
{
    // A deadlock would hang; the watchdog turns it into a failure.
    auto done = std::async(std::launch::async,
                           []
                           {
                               bool inner = false;
                               // A nested performAndWait issued from the worker must run inline;
                               // queueing it behind the running task would deadlock.
                               QRWThread::shared().performAndWait(
                                   [&]
                                   {
                                       EXPECT_TRUE(QRWThread::shared().isCurrent());
                                       QRWThread::shared().performAndWait([&] { inner = true; });
                                   });
                               return inner;
                           });
    // If nesting deadlocked, the future would never become ready, and this two-second wait turns
    // that into a failure.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_TRUE(done.get());
    EXPECT_FALSE(QRWThread::shared().isCurrent());
}

TEST(AnalyticsThreadConcurrency, TasksRunInQueueOrderOnANamedThread)
{
    QRWThread worker;
    std::vector<int> order;
    // Fifty tasks are queued without waiting, each capturing its own i.
    for (int i = 0; i < 50; ++i)
        worker.perform([&order, i] { order.push_back(i); });
    char name[32] = {};
    // This task is queued after the fifty, so once it returns they have all run and order can be
    // read without a lock.
    worker.performAndWait([&] { ::pthread_getname_np(::pthread_self(), name, sizeof(name)); });
    EXPECT_STREQ(name, "QRWThread");
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i)
        expected.push_back(i);
    EXPECT_EQ(order, expected);
}

TEST(AnalyticsThreadConcurrency, SharedWorkerIsOneThreadForEveryCaller)
{
    std::vector<std::thread> callers;
    std::mutex mutex;
    std::vector<QRWThread*> seen;
    std::vector<std::thread::id> ran;
    // Eight threads ask for shared() at the same time; each records the worker it got and the
    // thread its task ran on.
    for (int i = 0; i < 8; ++i)
        callers.emplace_back(
            [&]
            {
                QRWThread& worker = QRWThread::shared();
                worker.performAndWait(
                    [&]
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        ran.push_back(std::this_thread::get_id());
                    });
                std::lock_guard<std::mutex> lock(mutex);
                seen.push_back(&worker);
            });
    for (std::thread& caller : callers)
        caller.join();
    ASSERT_EQ(seen.size(), 8u);
    for (size_t i = 1; i < seen.size(); ++i)
    {
        EXPECT_EQ(seen[i], seen[0]);
        // Every task ran on one thread id, not just one object.
        EXPECT_EQ(ran[i], ran[0]);
    }
}

TEST(AnalyticsThreadConcurrency, TimersRunOnTheWorker)
{
    QRWThread worker;
    std::promise<bool> onWorker;
    // The callback runs on the worker, and the promise carries isCurrent() back to the test
    // thread.
    worker.loop().addTimer(std::chrono::milliseconds(1), [&] { onWorker.set_value(worker.isCurrent()); });
    auto result = onWorker.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(result.get());
}
