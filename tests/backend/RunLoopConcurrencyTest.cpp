/*
 * Exercises RunLoop and OperationQueue across threads. Other threads post functions, cancel
 * timers, finish background work or act as an outside poll loop, while the test thread drives the
 * loop with runUntil, runOnce or its wake descriptor. Afterwards the test checks what ran, how
 * often and on which thread. State touched only by posted functions on the loop thread is plain,
 * and state that another thread reads is atomic. The OperationQueue tests hold a mutex to fix when
 * operations run and are cancelled, and they rely on the queue's destructor joining its threads.
 */
#include "libbackend/base/OperationQueue.h"
#include "libbackend/base/RunLoop.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace ZORBEL;
using namespace std::chrono_literals;

TEST(RunLoopConcurrency, PostsFromEightThreadsEachRunOnceOnTheLoopThread)
{
    constexpr int THREADS = 8;
    constexpr int POSTS = 2000;
    RunLoop loop;
    // The test thread is the one that calls runUntil, so every posted function is expected to see
    // this id.
    std::thread::id loopThread = std::this_thread::get_id();
    // One slot per post, at index t * POSTS + i; for example, thread 3's post 5 lands in slot
    // 6005. A slot left at 0 shows a lost post, and 2 shows a duplicate.
    std::vector<int> counts(THREADS * POSTS, 0);
    // Not atomic: only the posted functions and the runUntil predicate touch these, both on this
    // thread.
    int total = 0;
    bool offThread = false;
    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t)
    {
        posters.emplace_back(
            [&, t]
            {
                for (int i = 0; i < POSTS; ++i)
                {
                    loop.post(
                        [&, index = t * POSTS + i]
                        {
                            ++counts[index];
                            ++total;
                            offThread |= std::this_thread::get_id() != loopThread;
                        });
                }
            });
    }
    // Returns once all 16000 posts have run; the 600 s bound only caps a hang.
    EXPECT_TRUE(loop.runUntil([&] { return total == THREADS * POSTS; }, 600s));
    for (std::thread& poster : posters)
    {
        poster.join();
    }
    // A last non-blocking pass after the joins runs anything still queued, so a duplicate would
    // push total past 16000 and fail the next check.
    loop.runOnce(0s);
    EXPECT_EQ(total, THREADS * POSTS);
    EXPECT_FALSE(offThread);
    for (int count : counts)
    {
        // ASSERT stops at the first bad slot instead of reporting up to 16000 failures.
        ASSERT_EQ(count, 1);
    }
}

TEST(RunLoopConcurrency, TimerCancelledFromAnotherThreadStopsFiring)
{
    RunLoop loop;
    std::atomic<int> fired{0};
    std::atomic<bool> done{false};
    // The trailing 1ms makes the timer repeat after its first call at 1 ms.
    RunLoop::TimerId id = loop.addTimer(
        1ms, [&] { ++fired; }, 1ms);
    // Written by the canceller and read only after join(), which orders the two accesses.
    int atCancel = 0;
    std::thread canceller(
        [&]
        {
            // Waiting for three calls makes the cancel hit a timer that is actively repeating.
            while (fired.load() < 3)
            {
                std::this_thread::yield();
            }
            // The timer is still in the table when this runs, so cancelling it from a thread other
            // than the loop's must report success.
            EXPECT_TRUE(loop.cancelTimer(id));
            atCancel = fired.load();
            // The post comes after the cancel, so runUntil ends only once the loop has seen both.
            loop.post([&] { done = true; });
        });
    EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, 600s));
    canceller.join();
    // At most the call that was already running when the cancel came.
    EXPECT_LE(fired.load(), atCancel + 1);
    // The cancel removed the repeating timer rather than leaving a rescheduled entry.
    EXPECT_FALSE(loop.hasTimers());
}

TEST(RunLoopConcurrency, VirtualClockWaitsForRealWorkInFlight)
{
    // With a VirtualClock an idle loop jumps time straight to the next timer instead of waiting.
    auto clock = std::make_shared<VirtualClock>();
    RunLoop loop(clock);
    TimePoint start = clock->now();
    bool timerFired = false;
    bool replyArrived = false;
    bool timerFiredBeforeReply = false;
    // On an idle loop the clock would jump to 1000 s at once.
    loop.addTimer(1000s, [&] { timerFired = true; });
    // Marks work in flight, which keeps the loop waiting in real time instead of jumping the
    // clock. endWork on the transfer thread closes it.
    loop.beginWork();
    std::thread transfer(
        [&]
        {
            // The real 20 ms pause gives the loop time in which it could wrongly jump ahead.
            std::this_thread::sleep_for(20ms);
            loop.post(
                [&]
                {
                    timerFiredBeforeReply = timerFired;
                    replyArrived = true;
                });
            // endWork comes after the post, so the reply is queued before the loop may jump again.
            loop.endWork();
        });
    EXPECT_TRUE(loop.runUntil([&] { return replyArrived; }, 2000s));
    transfer.join();
    EXPECT_FALSE(timerFiredBeforeReply);
    // Less than 1000 s passed, so the clock did not skip to the timer while the work was open.
    EXPECT_LT(clock->now() - start, 1000s);
    // With the work done the clock jumps again.
    EXPECT_TRUE(loop.runUntil([&] { return timerFired; }, 2000s));
    // Exactly 1000 s: the clock jumped to the due time, not past it.
    EXPECT_EQ(clock->now() - start, 1000s);
}

TEST(OperationQueueConcurrency, CancelledBeforeStartNeverRunsAndRunningSeesCancel)
{
    // With one thread, the second operation can start only after the first returns.
    OperationQueue queue(1);
    std::mutex gate;
    // The test holds gate, so the first operation blocks after setting firstStarted; both cancels
    // then land while it runs and the second still waits.
    std::unique_lock<std::mutex> hold(gate);
    std::atomic<bool> firstStarted{false};
    std::atomic<bool> sawCancel{false};
    auto first = queue.add(
        [&](Operation& self)
        {
            firstStarted = true;
            std::lock_guard<std::mutex> wait(gate);
            while (!self.isCancelled())
            {
                std::this_thread::yield();
            }
            sawCancel = true;
        });
    std::atomic<bool> secondRan{false};
    auto second = queue.add([&](Operation&) { secondRan = true; });
    while (!firstStarted.load())
    {
        std::this_thread::yield();
    }
    // The only thread is held by the first operation, so the second is cancelled before it can
    // start.
    second->cancel();
    first->cancel();
    hold.unlock();
    queue.waitUntilAllFinished();
    EXPECT_TRUE(sawCancel.load());
    // An operation cancelled while running returns normally and ends FINISHED, not SKIPPED.
    EXPECT_EQ(first->state(), Operation::STATE_FINISHED);
    EXPECT_FALSE(secondRan.load());
    EXPECT_EQ(second->state(), Operation::STATE_SKIPPED);
}

TEST(OperationQueueConcurrency, RunsOnItsThreadsAtOnceAndDestructorJoins)
{
    std::atomic<int> finished{0};
    std::mutex idsMutex;
    std::set<std::thread::id> ids;
    // Kept outside the block so their states can be read after the queue is destroyed.
    std::shared_ptr<Operation> sleeper;
    std::shared_ptr<Operation> last;
    {
        OperationQueue queue;
        // The default-constructed queue is checked to have two threads.
        EXPECT_EQ(queue.threadCount(), 2u);
        // Two operations that each wait for the other: they only finish if both run at once.
        std::atomic<int> arrived{0};
        for (int i = 0; i < 2; ++i)
        {
            queue.add(
                [&](Operation&)
                {
                    ++arrived;
                    while (arrived.load() < 2)
                    {
                        std::this_thread::yield();
                    }
                    std::lock_guard<std::mutex> lock(idsMutex);
                    ids.insert(std::this_thread::get_id());
                    ++finished;
                });
        }
        // The barrier operations are done before the sleeper and last are added.
        queue.waitUntilAllFinished();
        sleeper = queue.add(
            [&](Operation&)
            {
                std::this_thread::sleep_for(20ms);
                ++finished;
            });
        // The sleeper holds a thread for 20 ms, so last may still be unstarted when the destructor
        // runs; both outcomes are accepted below.
        last = queue.add([&](Operation&) { ++finished; });
    }
    // The destructor returned: nothing is still running, and what it did not start was skipped.
    int expected = 2;
    for (const auto& operation : {sleeper, last})
    {
        Operation::EState state = operation->state();
        EXPECT_TRUE(state == Operation::STATE_FINISHED || state == Operation::STATE_SKIPPED);
        expected += state == Operation::STATE_FINISHED ? 1 : 0;
    }
    EXPECT_EQ(finished.load(), expected);
    // Two distinct ids, neither of them the test thread's, show that the operations ran on the
    // queue's own threads.
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

// An outside event loop (the shell's Qt loop) drives a run loop by waiting on its wake descriptor
// and running what is ready: posts from another thread all arrive, and a timer added meanwhile
// is found through untilNextTimer().
TEST(RunLoopConcurrency, AnOutsideLoopPumpingTheWakeDescriptorRunsEveryPostAndTimer)
{
    constexpr int POSTS = 500;
    RunLoop loop;
    ASSERT_GE(loop.wakeFd(), 0);
    int ran = 0;
    bool timerRan = false;
    std::thread poster(
        [&]
        {
            for (int i = 0; i < POSTS; ++i)
            {
                loop.post([&] { ++ran; });
            }
            loop.addTimer(1ms, [&] { timerRan = true; });
        });
    while (ran < POSTS || !timerRan)
    {
        // An empty result means no timer. In that case the poll waits up to 1 s on the descriptor;
        // otherwise it waits no longer than the time to the earliest timer.
        const auto next = loop.untilNextTimer();
        const int timeoutMs =
            next ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*next).count()) : 1000;
        pollfd fd{loop.wakeFd(), POLLIN, 0};
        ASSERT_GE(::poll(&fd, 1, timeoutMs), 0);
        // Cleared before runOnce, so a post arriving during runOnce sets the descriptor again and
        // the next poll returns at once instead of missing it.
        loop.clearWake();
        // Zero duration runs only what is ready, without blocking, because poll already did the
        // waiting.
        loop.runOnce(Duration::zero());
    }
    poster.join();
    EXPECT_EQ(ran, POSTS);
    // Once everything ran the descriptor is quiet: the outside loop does not spin.
    loop.clearWake();
    pollfd fd{loop.wakeFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&fd, 1, 0), 0);
    EXPECT_FALSE(loop.untilNextTimer());
}
