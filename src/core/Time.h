#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// The engine's frame clock: a stopwatch in whole microseconds, ticked once per frame, that yields
// the frame's elapsed time. It supports pause, single step, time scaling, a fixed time step and an
// optional clamp of long frames.
//
// Timestamps are 64-bit microseconds of the monotonic clock, so the time since start never wraps.
// A clock can be given another time source (for replays and tests).
class Time
{
public:
    enum State : u32
    {
        STOPPED = 0,
        PAUSED = 1,
        RUNNING = 2,
        STEP_PENDING = 3,
    };

    // Returns the current time in microseconds; `user` is the pointer given with the function.
    using ClockFunction = u64 (*)(void* user);

    // One frame at 60 frames per second: what step() advances.
    static constexpr i32 SINGLE_STEP = 16666;
    // The longest frame a clamping clock counts (1/15 s).
    static constexpr u64 MAX_FRAME = 66667;

    // A stopped clock without clamping (the form arrays of clocks are built with).
    Time() = default;
    // Starts the clock at once when `start` is set; `clamp` limits each frame to MAX_FRAME.
    Time(bool start, bool clamp, ClockFunction clock = nullptr, void* clockUser = nullptr);

    // The system's monotonic clock in microseconds.
    static u64 now();

    // Changes the time source (null: the monotonic clock). Meant to be set before start().
    void setClock(ClockFunction clock, void* clockUser);

    void start();
    void stop();
    void pause();
    void resume();
    // While paused, the next frame counts exactly SINGLE_STEP microseconds; otherwise nothing.
    void step();
    // Advances the clock by one frame and returns the time of this tick.
    u64 tick();

    f32 getElapsedSeconds() const { return static_cast<f32>(m_elapsed) / 1000000.0f; }
    i32 getElapsedMicroseconds() const { return m_elapsed; }

    // Time since start: up to the last tick while running; the reading at the moment it paused
    // while paused; the whole run once stopped.
    u64 getMicroseconds() const;
    f32 getSeconds() const { return static_cast<f32>(static_cast<f64>(getMicroseconds()) / 1000000.0); }
    f32 getMilliseconds() const { return static_cast<f32>(static_cast<f64>(getMicroseconds()) / 1000.0); }
    // "hh:mm:ss:mmm" of the time since start, in a buffer shared with every other caller.
    const char* getTimeString() const;

    State getState() const { return m_state; }
    bool isPaused() const { return m_state == PAUSED; }
    bool isRunning() const { return m_state == RUNNING; }

    // Multiplies measured frames; a fixed step is used unscaled.
    void setScale(f32 scale) { m_scale = scale; }
    f32 getScale() const { return m_scale; }
    // Microseconds each tick advances whatever the real time; 0 measures frames.
    void setFixedStep(u32 microseconds) { m_fixedStep = microseconds; }
    u32 getFixedStep() const { return m_fixedStep; }
    void setClamp(bool clamp) { m_clamp = clamp; }
    bool getClamp() const { return m_clamp; }

private:
    u64 read() const;

    State m_state = STOPPED;
    u64 m_startTime = 0;
    u64 m_stopTime = 0;
    u64 m_currentTime = 0;
    i32 m_elapsed = 0;
    f32 m_scale = 1.0f;
    u32 m_fixedStep = 0;
    bool m_clamp = false;
    ClockFunction m_clock = nullptr;
    void* m_clockUser = nullptr;
};
} // namespace ZORBEL
