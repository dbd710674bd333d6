#include "core/Time.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ZORBEL;

namespace
{
// A clock that moves only when the test says so.
struct FakeClock
{
    u64 now = 5000000;

    static u64 read(void* user) { return static_cast<FakeClock*>(user)->now; }
    void advance(u64 microseconds) { now += microseconds; }
};

class TimeTest : public ::testing::Test
{
protected:
    Time make(bool start, bool clamp) { return Time(start, clamp, &FakeClock::read, &m_clock); }

    // Advances the fake clock by one frame and ticks.
    i32 frame(Time& t, u64 microseconds)
    {
        m_clock.advance(microseconds);
        t.tick();
        return t.getElapsedMicroseconds();
    }

    FakeClock m_clock;
};
} // namespace

TEST_F(TimeTest, ConstructionStartsOnlyWhenAsked)
{
    Time stopped = make(false, false);
    EXPECT_EQ(stopped.getState(), Time::STOPPED);
    EXPECT_EQ(stopped.getMicroseconds(), 0u);

    Time running = make(true, true);
    EXPECT_EQ(running.getState(), Time::RUNNING);
    EXPECT_TRUE(running.getClamp());
    EXPECT_EQ(running.getScale(), 1.0f);
    EXPECT_EQ(running.getFixedStep(), 0u);
    EXPECT_EQ(running.getMicroseconds(), 0u);

    // The default form (used when clocks are kept in arrays) is stopped and unclamped.
    const Time plain;
    EXPECT_EQ(plain.getState(), Time::STOPPED);
    EXPECT_FALSE(plain.getClamp());

    // The real monotonic clock drives a clock without an injected source.
    Time real(true, false);
    EXPECT_EQ(real.getMicroseconds(), 0u);
    EXPECT_GT(Time::now(), 0u);
}

TEST_F(TimeTest, FrameStepIsClampedThenScaled)
{
    struct Case
    {
        bool clamp;
        f32 scale;
        u64 frame;
        i32 elapsed;
    };
    const Case cases[] = {
        {true, 1.0f, 200000, 66667}, {false, 1.0f, 200000, 200000}, {true, 1.0f, 16000, 16000},
        {true, 1.0f, 66667, 66667},  {true, 1.0f, 66668, 66667},    {true, 0.5f, 33333, 16666},
        {true, 0.5f, 200000, 33333}, {false, 2.0f, 10000, 20000},   {true, 0.0f, 16000, 0},
        {false, 0.25f, 1, 0},
    };
    for (const Case& c : cases)
    {
        Time t = make(true, c.clamp);
        t.setScale(c.scale);
        EXPECT_EQ(frame(t, c.frame), c.elapsed) << c.clamp << " " << c.scale << " " << c.frame;
        // The clock itself follows the real time; only the frame step is clamped and scaled.
        EXPECT_EQ(t.getMicroseconds(), c.frame);
    }
}

TEST_F(TimeTest, FixedStepAdvancesExactlyWhateverTheRealTime)
{
    Time t = make(true, true);
    t.setFixedStep(16666);
    t.setScale(0.5f); // a fixed step is used unscaled
    const u64 realFrames[] = {1, 1000000, 16666, 5, 300000, 0, 33333, 16000, 17000, 2};
    for (u64 real : realFrames)
    {
        EXPECT_EQ(frame(t, real), 16666);
    }
    EXPECT_EQ(t.getMicroseconds(), 166660u);
    EXPECT_FLOAT_EQ(t.getElapsedSeconds(), 0.016666f);
}

TEST_F(TimeTest, MeasuredFramesAfterFixedStepsNeverRunBackwards)
{
    // Fixed steps longer than the real frames leave the clock ahead of the real time; switching
    // back to measured frames must not turn the negative difference into a huge frame.
    Time t = make(true, false);
    t.setFixedStep(100000);
    for (int i = 0; i < 5; ++i)
    {
        frame(t, 10000);
    }
    EXPECT_EQ(t.getMicroseconds(), 500000u);
    t.setFixedStep(0);
    EXPECT_EQ(frame(t, 10000), 0);
    EXPECT_EQ(frame(t, 20000), 20000);
}

TEST_F(TimeTest, PauseStepAndResume)
{
    Time t = make(true, true);
    frame(t, 10000);

    t.step(); // running: nothing
    EXPECT_EQ(t.getState(), Time::RUNNING);
    EXPECT_EQ(t.getElapsedMicroseconds(), 10000);

    t.pause();
    EXPECT_TRUE(t.isPaused());
    EXPECT_EQ(t.getElapsedSeconds(), 0.0f);
    EXPECT_EQ(frame(t, 500000), 0);
    EXPECT_EQ(t.getMicroseconds(), 10000u);

    t.step();
    EXPECT_EQ(t.getState(), Time::STEP_PENDING);
    EXPECT_FLOAT_EQ(t.getElapsedSeconds(), 0.016666f);
    t.step(); // not paused any more: nothing
    EXPECT_EQ(t.getState(), Time::STEP_PENDING);
    EXPECT_EQ(frame(t, 1000), 0);
    EXPECT_TRUE(t.isPaused());
    EXPECT_EQ(t.getMicroseconds(), 10000u);

    t.resume();
    EXPECT_TRUE(t.isRunning());
    // The pause is not skipped: the first frame measures from the last running tick, clamped.
    EXPECT_EQ(frame(t, 1000), 66667);
    EXPECT_EQ(t.getMicroseconds(), 10000u + 500000u + 1000u + 1000u);

    // Without clamping the whole pause counts.
    Time u = make(true, false);
    u.pause();
    m_clock.advance(3000000);
    u.resume();
    EXPECT_EQ(frame(u, 1000), 3001000);

    // Operations out of their state do nothing.
    Time s = make(false, false);
    s.pause();
    s.resume();
    s.step();
    EXPECT_EQ(s.getState(), Time::STOPPED);
}

TEST_F(TimeTest, PausedClockReportsTheMomentItPaused)
{
    Time t = make(true, true);
    for (int i = 0; i < 60; ++i)
    {
        frame(t, 16000);
    }
    m_clock.advance(5000); // after the last tick, before the pause
    t.pause();
    m_clock.advance(10000000);
    frame(t, 16000);
    EXPECT_EQ(t.getMicroseconds(), 960000u);
    EXPECT_FLOAT_EQ(t.getSeconds(), 0.96f);
    EXPECT_FLOAT_EQ(t.getMilliseconds(), 960.0f);
    EXPECT_STREQ(t.getTimeString(), "00:00:00:960");

    // Also after an earlier stop and restart, whose stop time is long stale.
    t.stop();
    t.start();
    frame(t, 250000);
    t.pause();
    m_clock.advance(7000000);
    EXPECT_EQ(t.getMicroseconds(), 250000u);
}

TEST_F(TimeTest, SecondsOfStoppedAndRunningClocks)
{
    Time t = make(true, true);
    frame(t, 400000);
    m_clock.advance(123000); // no tick: a running clock reports up to its last tick
    EXPECT_FLOAT_EQ(t.getSeconds(), 0.4f);

    t.stop();
    EXPECT_EQ(t.getElapsedMicroseconds(), 0);
    EXPECT_EQ(t.getMicroseconds(), 523000u); // the whole run, up to the stop
    m_clock.advance(1000000);
    frame(t, 1000);
    EXPECT_EQ(t.getMicroseconds(), 523000u);
    EXPECT_EQ(t.getElapsedMicroseconds(), 0);

    t.start(); // restarts from zero
    EXPECT_EQ(t.getMicroseconds(), 0u);
    frame(t, 1000);
    t.start(); // already running: nothing
    EXPECT_EQ(t.getMicroseconds(), 1000u);
}

TEST_F(TimeTest, TimeSinceStartDoesNotWrapAfter71Minutes)
{
    // Start just below the 32-bit boundary of the microsecond counter and run for five hours.
    m_clock.now = (u64(1) << 32) - 1000;
    Time t = make(true, true);
    const u64 fiveHours = 5ull * 3600 * 1000000;
    for (int i = 0; i < 300; ++i)
    {
        frame(t, fiveHours / 300);
    }
    EXPECT_EQ(t.getMicroseconds(), fiveHours);
    EXPECT_FLOAT_EQ(t.getSeconds(), 18000.0f);
    EXPECT_STREQ(t.getTimeString(), "05:00:00:000");
    EXPECT_EQ(t.getElapsedMicroseconds(), 66667);
}

TEST_F(TimeTest, HugeUnclampedFrameSaturates)
{
    Time t = make(true, false);
    EXPECT_EQ(frame(t, 3600ull * 1000000), std::numeric_limits<i32>::max());
    t.setScale(-2.0f);
    EXPECT_EQ(frame(t, 3600ull * 1000000), std::numeric_limits<i32>::min());
}
