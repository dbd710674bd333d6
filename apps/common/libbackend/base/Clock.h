#pragma once

// Time sources of the backend client's run loops. Every delay the client waits (retry back-off,
// timeouts, dispatch periods) is measured on a Clock, so that tests can hand a loop a VirtualClock
// and let minutes of back-off pass in microseconds.

#include <atomic>
#include <chrono>

namespace ZORBEL
{

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

class Clock
{
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // A virtual clock only moves when told; a run loop with nothing else to do moves it to the next
    // due timer instead of sleeping.
    virtual bool isVirtual() const { return false; }
    // Moves a virtual clock forward to t; never backwards. Ignored by real clocks.
    virtual void advanceTo(TimePoint t) {}
};

class SteadyClock final : public Clock
{
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

class VirtualClock final : public Clock
{
public:
    // Starts at an arbitrary fixed point, not at the real clock's time.
    VirtualClock() : m_now(std::chrono::hours(1).count() * 1000000000LL) {}

    TimePoint now() const override { return TimePoint(Duration(m_now.load(std::memory_order_acquire))); }
    bool isVirtual() const override { return true; }
    void advanceTo(TimePoint t) override;
    void advance(Duration d) { advanceTo(now() + d); }

private:
    std::atomic<long long> m_now;
};

} // namespace ZORBEL
