/*
 * Checks RunLoop behaviour on a single thread with a virtual clock: timer order and exact firing
 * times, runUntil deadlines, cancellation (including from inside a timer), posted functions
 * running before time moves, stop(), the per-thread current() and main() loops, and untilNextTimer
 * for outside pumping. The VirtualLoop fixture gives each test a fresh clock and records its
 * start, so tests compare clock->now() - start with whole virtual durations.
 */
#include "libbackend/base/RunLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZORBEL;
using namespace std::chrono_literals;

namespace
{
struct VirtualLoop : ::testing::Test
{
    // Members initialise in declaration order: the clock must exist before the loop that uses it,
    // and start is read after both.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    RunLoop loop{clock};
    TimePoint start = clock->now();
};
} // namespace

TEST_F(VirtualLoop, TimersFireInDueOrderThenCreationOrder)
{
    struct Case
    {
        Duration delay;
        const char* name;
    };
    // Both 1 s timers are due together; b is added before c, so creation order breaks the tie. The
    // 384 s timer shows the clock jumping far ahead.
    const Case cases[] = {{5s, "e"}, {1s, "b"}, {3s, "d"}, {1s, "c"}, {0s, "a"}, {384s, "f"}};
    std::vector<std::string> fired;
    std::vector<Duration> firedAt;
    for (const Case& c : cases)
    {
        loop.addTimer(c.delay,
                      [&, name = c.name]
                      {
                          fired.push_back(name);
                          firedAt.push_back(clock->now() - start);
                      });
    }
    // The 1 h bound costs no real time because the clock jumps between timers.
    EXPECT_TRUE(loop.runUntil([&] { return fired.size() == 6; }, 1h));
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    // Each fired exactly at its due time: the clock jumped to it instead of passing it.
    EXPECT_EQ(firedAt, (std::vector<Duration>{0s, 1s, 1s, 3s, 5s, 384s}));
    EXPECT_FALSE(loop.hasTimers());
}

TEST_F(VirtualLoop, RunUntilTimesOutAtItsDeadlineAndLeavesLaterTimers)
{
    int early = 0;
    int late = 0;
    loop.addTimer(4s, [&] { ++early; });
    loop.addTimer(11s, [&] { ++late; });
    // The predicate is never true, so this runs to the 10 s deadline: the 4 s timer fires and the
    // 11 s one stays.
    EXPECT_FALSE(loop.runUntil([] { return false; }, 10s));
    EXPECT_EQ(clock->now() - start, 10s);
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 0);
    EXPECT_TRUE(loop.hasTimers());
    // A predicate already true returns without running or moving anything.
    EXPECT_TRUE(loop.runUntil([] { return true; }, 10s));
    EXPECT_EQ(clock->now() - start, 10s);
}

TEST_F(VirtualLoop, CancelledTimersNeverFire)
{
    int fired = 0;
    RunLoop::TimerId repeating = 0;
    // A repeating timer that cancels itself on its third call.
    repeating = loop.addTimer(
        1s,
        [&]
        {
            if (++fired == 3)
            {
                // Calls come at 1 s, 3 s and 5 s. The repeating timer is still in the table during
                // its own call, so cancelling it succeeds.
                EXPECT_TRUE(loop.cancelTimer(repeating));
            }
        },
        2s);
    // A one-shot timer cancelling itself: it has already left the table.
    RunLoop::TimerId once = 0;
    bool onceCancelled = true;
    // A one-shot timer has left the table before its call runs, so this cancel reports false.
    once = loop.addTimer(2s, [&] { onceCancelled = loop.cancelTimer(once); });
    RunLoop::TimerId never = loop.addTimer(3s, [&] { ADD_FAILURE() << "cancelled timer fired"; });
    EXPECT_TRUE(loop.cancelTimer(never));
    // A second cancel of the same id finds nothing.
    EXPECT_FALSE(loop.cancelTimer(never));

    // The result is ignored: 60 s covers every timer that should fire.
    loop.runUntil([] { return false; }, 60s);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(onceCancelled);
    EXPECT_FALSE(loop.hasTimers());
}

TEST_F(VirtualLoop, PostedFunctionsRunInOrderBeforeTheClockMoves)
{
    std::vector<int> order;
    loop.addTimer(1s, [&] { order.push_back(3); });
    loop.post(
        [&]
        {
            order.push_back(1);
            // Posted from the loop itself: runs in a later step, still before waiting.
            loop.post([&] { order.push_back(2); });
        });
    loop.runUntil([&] { return order.size() == 3; }, 5s);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // Both posts ran before time moved, and runUntil stopped at 1 s once the predicate held
    // instead of running to 5 s.
    EXPECT_EQ(clock->now() - start, 1s);
}

TEST_F(VirtualLoop, RunStopsWhenAFunctionStopsIt)
{
    int ticks = 0;
    loop.addTimer(
        1s,
        [&]
        {
            if (++ticks == 5)
            {
                // The calls come at 1 s to 5 s; stopping from the fifth ends run() with the clock
                // at 5 s.
                loop.stop();
            }
        },
        1s);
    loop.run();
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(clock->now() - start, 5s);
}

TEST(RunLoopThreads, CurrentIsOnePerThreadAndMainIsTheMainThreads)
{
    RunLoop* here = &RunLoop::current();
    EXPECT_EQ(here, &RunLoop::current());
    // gtest runs tests on the process's main thread.
    EXPECT_EQ(here, &RunLoop::main());
}

TEST(RunLoopOutsidePump, UntilNextTimerFollowsTheEarliestTimer)
{
    auto clock = std::make_shared<VirtualClock>();
    RunLoop loop(clock);
    // No timers gives an empty optional.
    EXPECT_FALSE(loop.untilNextTimer());
    loop.addTimer(std::chrono::milliseconds(30), [] {});
    const auto early = loop.addTimer(std::chrono::milliseconds(10), [] {});
    EXPECT_EQ(loop.untilNextTimer(), std::chrono::milliseconds(10));
    clock->advance(std::chrono::milliseconds(15));
    // An overdue timer reports zero, not a negative duration.
    EXPECT_EQ(loop.untilNextTimer(), Duration::zero()); // overdue
    loop.cancelTimer(early);
    // After the cancel the 30 ms timer is earliest, and 15 ms of it remain.
    EXPECT_EQ(loop.untilNextTimer(), std::chrono::milliseconds(15));
}
