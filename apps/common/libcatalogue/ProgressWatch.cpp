/*
 * Detects a stalled download with a single run-loop timer that each reported step re-arms. When
 * the timer fires, the watch is marked stalled and the callback runs. A nonzero timer id is what
 * "watching" means, so stop, a fired timer and a new watch all read as not watching. runUntil lets
 * a blocking caller pump the loop itself until its condition holds or the timer fires.
 */
#include "libcatalogue/ProgressWatch.h"

#include <chrono>
#include <cstdio>

namespace ZORBEL
{

namespace
{
Duration durationOf(double seconds)
{
    // Converts fractional seconds such as 2.5 to the loop's Duration; duration_cast truncates any
    // remainder finer than that unit.
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}
} // namespace

ProgressWatch::ProgressWatch(RunLoop& loop, double timeoutSeconds, std::function<void()> onStalled)
    : m_loop(loop), m_timeoutSeconds(timeoutSeconds), m_onStalled(std::move(onStalled))
{
}

ProgressWatch::~ProgressWatch()
{
    stop();
}

void ProgressWatch::start()
{
    m_stalled = false;
    arm();
}

void ProgressWatch::step()
{
    // A step after stop or after a stall does not restart the watch.
    if (watching())
        arm();
}

void ProgressWatch::stop()
{
    if (m_timer != 0)
        m_loop.cancelTimer(m_timer);
    m_timer = 0;
}

void ProgressWatch::arm()
{
    // Cancels any pending timer first, so a re-arm never leaves two timers running.
    stop();
    m_timer = m_loop.addTimer(durationOf(m_timeoutSeconds),
                              [this]
                              {
                                  // Cleared first, so watching() is false inside onStalled and a
                                  // later stop does not cancel a spent id.
                                  m_timer = 0;
                                  m_stalled = true;
                                  if (m_onStalled)
                                      m_onStalled();
                              });
}

bool ProgressWatch::runUntil(const std::function<bool()>& done)
{
    while (!done())
    {
        // Not watching, nothing would end the wait.
        if (m_stalled || !watching())
            return false;
        // The watch's timer wakes the loop when it falls due.
        m_loop.runOnce(durationOf(m_timeoutSeconds));
    }
    return true;
}

std::string ProgressWatch::failure() const
{
    char text[64];
    // %g prints 5.0 as "5" and 2.5 as "2.5".
    std::snprintf(text, sizeof(text), "no progress within %g seconds", m_timeoutSeconds);
    return text;
}

} // namespace ZORBEL
