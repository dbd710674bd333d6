/*
 * Checks the animation kit against TestAnimationClock, whose advanceBy moves time in milliseconds
 * while animate and MainQueue::after take their durations and delays in seconds. It covers steps,
 * delays and completion, and shows that real time passing between two clocks does not leak into a
 * later clock's animations. It also checks that MainQueue never runs work for an owner deleted
 * before the work is due, and that posts from another thread run on the main thread once Qt's
 * events are processed. Finally it checks that RunLoopPump runs the backend RunLoop's posts and
 * timers inside Qt's loop.
 */
#include "libbackend/base/RunLoop.h"
#include "shell/ui/kit/Animation.h"
#include "shell/ui/kit/MainQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace ZORBEL;

TEST(ShellAnimation, RunsToItsEndValueOnTheTestClockAndCompletesOnce)
{
    TestAnimationClock clock;
    QObject owner;
    std::vector<double> steps;
    int completed = 0;
    // The arguments are the owner, a 0.125 s duration, no delay, a step callback given the
    // progress, and a completion callback.
    animate(
        &owner, 0.125, 0.0, [&](double t) { steps.push_back(t); }, [&] { ++completed; });
    // After 60 of the 125 ms the linear progress would be 0.48; the 0.3 to 0.7 bounds leave room
    // for easing.
    clock.advanceBy(60);
    ASSERT_FALSE(steps.empty());
    EXPECT_GT(steps.back(), 0.3);
    EXPECT_LT(steps.back(), 0.7);
    EXPECT_EQ(completed, 0);
    // 60 + 65 makes exactly the 125 ms duration, so the last step must land on 1.0.
    clock.advanceBy(65);
    EXPECT_DOUBLE_EQ(steps.back(), 1.0);
    EXPECT_EQ(completed, 1);
    // Time past the end must not run the completion a second time.
    clock.advanceBy(200);
    EXPECT_EQ(completed, 1);
    for (std::size_t i = 1; i < steps.size(); ++i)
        EXPECT_GE(steps[i], steps[i - 1]);
}

TEST(ShellAnimation, ADelayHoldsTheFirstStep)
{
    TestAnimationClock clock;
    QObject owner;
    int stepCount = 0;
    bool done = false;
    // 0.1 s of animation held by a 0.05 s delay, so steps may start only after 50 ms and end by
    // 150 ms.
    animate(
        &owner, 0.1, 0.05, [&](double) { ++stepCount; }, [&] { done = true; });
    clock.advanceBy(45);
    EXPECT_EQ(stepCount, 0);
    // The clock is now at 155 ms, past the delay plus the duration, so the animation has both
    // stepped and finished.
    clock.advanceBy(110);
    EXPECT_GT(stepCount, 0);
    EXPECT_TRUE(done);
}

TEST(ShellAnimation, RealTimeBetweenTwoClocksNeverReachesTheLatersAnimations)
{
    // An earlier clock's animation deleted with its owner (Qt only queues its stop), or still
    // running when the clock goes (its owner outlives it).
    for (const bool stillRunning : {false, true})
    {
        auto keptOwner = std::make_unique<QObject>();
        {
            TestAnimationClock earlier;
            QObject owner;
            animate(stillRunning ? keptOwner.get() : &owner, 1.0, 0.0, [](double) {});
            earlier.advanceBy(10);
        }
        // Shorter than the 50 ms that Qt catches up by itself before it starts new animations.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // The new clock's animation has the same 50 ms delay as the test above. A step already at
        // 45 ms would mean the earlier clock's time or the real sleep had been counted.
        TestAnimationClock clock;
        QObject owner;
        int stepCount = 0;
        animate(&owner, 0.1, 0.05, [&](double) { ++stepCount; });
        clock.advanceBy(45);
        EXPECT_EQ(stepCount, 0) << (stillRunning ? "still running" : "deleted");
        clock.advanceBy(10);
        EXPECT_GT(stepCount, 0) << (stillRunning ? "still running" : "deleted");
        // The kept owner goes here, which ends its one-second animation before the next pass
        // builds new clocks.
        keptOwner.reset();
    }
}

TEST(ShellMainQueue, AfterRunsOnTheClockAndNeverForADeletedOwner)
{
    TestAnimationClock clock;
    auto kept = std::make_unique<QObject>();
    auto closed = std::make_unique<QObject>();
    int keptRuns = 0;
    int closedRuns = 0;
    // Both calls are due after 20 ms. The second owner is deleted at 10 ms, before its call is
    // due.
    MainQueue::after(kept.get(), 0.02, [&] { ++keptRuns; });
    MainQueue::after(closed.get(), 0.02, [&] { ++closedRuns; });
    clock.advanceBy(10);
    EXPECT_EQ(keptRuns, 0);
    closed.reset();
    clock.advanceBy(20);
    EXPECT_EQ(keptRuns, 1);
    EXPECT_EQ(closedRuns, 0);
}

TEST(ShellMainQueue, PostsFromAnotherThreadRunOnTheMainThreadUnlessTheOwnerWent)
{
    QObject owner;
    auto gone = std::make_unique<QObject>();
    std::atomic<int> ran{0};
    int goneRuns = 0;
    bool onMain = true;
    const auto mainThread = std::this_thread::get_id();
    std::thread poster(
        [&]
        {
            for (int i = 0; i < 100; ++i)
            {
                // Every post is queued from this thread. The join below means all 100 are waiting
                // before the main thread processes events.
                MainQueue::post(&owner,
                                [&]
                                {
                                    // Only main-thread callbacks write this flag, so a plain bool
                                    // is enough. ran is atomic because the poster thread and the
                                    // main thread both refer to it.
                                    onMain = onMain && std::this_thread::get_id() == mainThread;
                                    ++ran;
                                });
            }
        });
    poster.join();
    // Posted and then deleted before any event is processed, so the work finds its owner gone.
    MainQueue::post(gone.get(), [&] { ++goneRuns; });
    gone.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.load(), 100);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(goneRuns, 0);
}

TEST(ShellRunLoopPump, TheBackendsLoopRunsInsideQtsLoop)
{
    RunLoop loop;
    // The pump lets Qt's event loop drive the backend loop. Nothing below runs the RunLoop
    // directly.
    RunLoopPump pump(loop);
    std::atomic<int> posted{0};
    bool timerRan = false;
    std::thread poster(
        [&]
        {
            for (int i = 0; i < 50; ++i)
                loop.post([&] { ++posted; });
        });
    poster.join();
    loop.addTimer(std::chrono::milliseconds(5), [&] { timerRan = true; });
    QElapsedTimer guard;
    guard.start();
    // Bounded by a generous limit only so that a fault fails instead of hanging.
    while ((posted < 50 || !timerRan) && guard.elapsed() < 10000)
    {
        // Each wait lasts up to 50 ms for new events, so the loop ends soon after the last post
        // and the 5 ms timer have run.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(posted.load(), 50);
    EXPECT_TRUE(timerRan);
}
