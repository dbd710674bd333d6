/*
 * Owns the clocks as heap objects and ticks, pauses and resumes them together; the destructor
 * deletes each. If the first clock cannot be allocated, the list stays empty and getTime(0)
 * answers null.
 */
#include "core/GlobalTime.h"

#include "core/Locator.h"
#include "core/Time.h"

#include <cmath>
#include <new>

namespace ZORBEL
{

GlobalTime::GlobalTime()
{
    if (Time* clock = new (std::nothrow) Time(true, true))
        m_times.pushBack(clock);
}

GlobalTime::~GlobalTime()
{
    for (u32 i = 0; i < m_times.count(); ++i)
        delete m_times[i];
    m_times.deallocate();
}

void GlobalTime::onUpdate()
{
    for (u32 i = 0; i < m_times.count(); ++i)
        m_times[i]->tick();
}

f32 GlobalTime::getFrameSeconds()
{
    const GlobalTime* global = Locator::m_cachedGlobalTime;
    const Time* clock = global ? global->getTime(0) : nullptr;
    const f32 seconds = clock ? clock->getElapsedSeconds() : 0.0f;
    // A NaN fails isfinite and a zero or negative reading fails the comparison, so either gives 0
    // rather than moving callers backwards.
    return std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
}

bool GlobalTime::onPause()
{
    for (u32 i = 0; i < m_times.count(); ++i)
        m_times[i]->pause();
    return true;
}

bool GlobalTime::onResume()
{
    for (u32 i = 0; i < m_times.count(); ++i)
        m_times[i]->resume();
    return true;
}

} // namespace ZORBEL
