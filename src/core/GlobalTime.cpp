#include "core/GlobalTime.h"

#include "core/Time.h"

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
