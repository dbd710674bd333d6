// The install's progress watch that the desktop host and the shell share, on a run loop of a
// virtual clock: it gives up only when one step is later than the timeout, never for a long
// download that keeps reporting, and never once stopped.

#include "libcatalogue/ProgressWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace ZORBEL;

namespace
{
constexpr Duration SECOND = std::chrono::seconds(1);

struct ProgressWatchTest : ::testing::Test
{
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    RunLoop loop{clock};
    int stalls = 0;
    ProgressWatch watch{loop, 1.5, [this] { ++stalls; }};
};
} // namespace

TEST_F(ProgressWatchTest, GivesUpOnceWhenNoStepComesWithinTheTimeout)
{
    const TimePoint start = clock->now();
    watch.start();
    EXPECT_FALSE(watch.runUntil([] { return false; }));
    EXPECT_TRUE(watch.stalled());
    EXPECT_FALSE(watch.watching());
    EXPECT_EQ(stalls, 1);
    EXPECT_EQ(clock->now() - start, SECOND * 3 / 2);
    EXPECT_EQ(watch.failure(), "no progress within 1.5 seconds");
    // A stalled watch is not woken by a late step.
    watch.step();
    EXPECT_FALSE(loop.hasTimers());
}

TEST_F(ProgressWatchTest, StepsWithinTheTimeoutKeepALongDownloadGoing)
{
    // Ten steps a second apart: ten seconds in all, each step within the 1.5 allowed.
    int steps = 0;
    const RunLoop::TimerId stepping = loop.addTimer(
        SECOND,
        [&]
        {
            ++steps;
            watch.step();
        },
        SECOND);
    const TimePoint start = clock->now();
    watch.start();
    EXPECT_TRUE(watch.runUntil([&] { return steps == 10; }));
    EXPECT_EQ(clock->now() - start, SECOND * 10);
    EXPECT_FALSE(watch.stalled());
    EXPECT_EQ(stalls, 0);
    // Then the steps stop: it gives up the timeout after the last.
    loop.cancelTimer(stepping);
    EXPECT_FALSE(watch.runUntil([] { return false; }));
    EXPECT_EQ(stalls, 1);
    EXPECT_EQ(clock->now() - start, SECOND * 23 / 2);
}

TEST_F(ProgressWatchTest, AStoppedOrUnstartedWatchNeverGivesUp)
{
    watch.step();
    EXPECT_FALSE(watch.watching());
    EXPECT_FALSE(loop.hasTimers());
    // Nothing would end the wait: it returns at once rather than blocking.
    EXPECT_FALSE(watch.runUntil([] { return false; }));

    watch.start();
    EXPECT_TRUE(watch.watching());
    watch.stop();
    EXPECT_FALSE(loop.hasTimers());
    loop.runOnce(Duration::zero());
    EXPECT_FALSE(watch.stalled());
    EXPECT_EQ(stalls, 0);
}
