#include "libbackend/base/Clock.h"

namespace ZORBEL
{

void VirtualClock::advanceTo(TimePoint t)
{
    long long target = t.time_since_epoch().count();
    long long current = m_now.load(std::memory_order_acquire);
    // Several loops may share one clock: the furthest jump wins, none moves it back.
    while (current < target && !m_now.compare_exchange_weak(current, target, std::memory_order_acq_rel))
    {
    }
}

} // namespace ZORBEL
