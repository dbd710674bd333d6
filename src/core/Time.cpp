#include "core/Time.h"

#include "core/String.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace ZORBEL
{
namespace
{
// A frame step in whole microseconds, saturated rather than overflowing after a very long unclamped
// frame or with an extreme scale.
i32 toFrameStep(f64 microseconds)
{
    constexpr f64 lo = static_cast<f64>(std::numeric_limits<i32>::min());
    constexpr f64 hi = static_cast<f64>(std::numeric_limits<i32>::max());
    if (std::isnan(microseconds))
    {
        return 0;
    }
    if (microseconds <= lo)
    {
        return std::numeric_limits<i32>::min();
    }
    if (microseconds >= hi)
    {
        return std::numeric_limits<i32>::max();
    }
    return static_cast<i32>(microseconds);
}
} // namespace

Time::Time(bool start, bool clamp, ClockFunction clock, void* clockUser)
    : m_clamp(clamp), m_clock(clock), m_clockUser(clockUser)
{
    if (start)
    {
        this->start();
    }
}

u64 Time::now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000000u + static_cast<u64>(ts.tv_nsec) / 1000u;
}

void Time::setClock(ClockFunction clock, void* clockUser)
{
    m_clock = clock;
    m_clockUser = clockUser;
}

u64 Time::read() const
{
    return m_clock ? m_clock(m_clockUser) : now();
}

void Time::start()
{
    if (m_state != STOPPED)
    {
        return;
    }
    m_startTime = read();
    m_currentTime = m_startTime;
    m_elapsed = 0;
    m_state = RUNNING;
}

void Time::stop()
{
    if (m_state == STOPPED)
    {
        return;
    }
    m_stopTime = read();
    m_state = STOPPED;
    m_elapsed = 0;
}

void Time::pause()
{
    if (m_state != RUNNING)
    {
        return;
    }
    m_state = PAUSED;
    m_elapsed = 0;
}

void Time::resume()
{
    // The paused interval is not skipped: the next tick measures from the last running tick
    // (cut by the clamp when clamping).
    if (m_state == PAUSED)
    {
        m_state = RUNNING;
    }
}

void Time::step()
{
    if (m_state != PAUSED)
    {
        return;
    }
    m_elapsed = SINGLE_STEP;
    m_state = STEP_PENDING;
}

u64 Time::tick()
{
    switch (m_state)
    {
    case RUNNING:
    {
        const u64 previous = m_currentTime;
        if (m_fixedStep != 0)
        {
            // The real time plays no part: the clock is not even read.
            m_elapsed = toFrameStep(static_cast<f64>(m_fixedStep));
            m_currentTime = previous + m_fixedStep;
            break;
        }
        const u64 current = read();
        m_currentTime = current;
        // After fixed steps the clock may lead the real time; that frame counts as empty rather
        // than as a wrapped-around huge delta.
        u64 delta = current > previous ? current - previous : 0;
        if (m_clamp && delta > MAX_FRAME)
        {
            delta = MAX_FRAME;
        }
        m_elapsed = toFrameStep(std::floor(static_cast<f64>(delta) * static_cast<f64>(m_scale)));
        break;
    }
    case PAUSED:
        m_elapsed = 0;
        break;
    case STEP_PENDING:
        m_elapsed = 0;
        m_state = PAUSED;
        break;
    case STOPPED:
    default:
        m_currentTime = m_stopTime - m_startTime;
        m_elapsed = 0;
        break;
    }
    return m_currentTime;
}

u64 Time::getMicroseconds() const
{
    if (m_state == STOPPED)
    {
        return m_stopTime - m_startTime;
    }
    // Running: up to the last tick. Paused (or a step pending): the clock does not move, so this
    // is its reading at the moment it paused.
    return m_currentTime - m_startTime;
}

const char* Time::getTimeString() const
{
    return gettime_string(static_cast<u32>(getMicroseconds() / 1000u));
}
} // namespace ZORBEL
