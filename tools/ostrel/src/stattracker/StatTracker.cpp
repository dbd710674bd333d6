#include "stattracker/StatTracker.h"

#include <strings.h>

#include <cstdlib>

#include "stattracker/Stat.h"
#include "stattracker/StatListener.h"

StatTracker* StatTracker::s_global = nullptr;
Stat** StatTracker::s_carried = nullptr;
uint32_t StatTracker::s_numCarried = 0;

StatListener::~StatListener()
{
    StatTracker::removeListener(this);
}

StatTracker::StatTracker()
{
    // Stats whose owners outlived the previous tracker join this one and count their frames
    // from its start.
    for (uint32_t i = 0; i < s_numCarried; ++i)
    {
        s_carried[i]->m_frame = 0;
        m_stats.pushBack(s_carried[i]);
    }
    std::free(s_carried);
    s_carried = nullptr;
    s_numCarried = 0;
}

StatTracker::~StatTracker() = default;

StatTracker* StatTracker::global()
{
    if (!s_global)
        s_global = new StatTracker();
    return s_global;
}

Stat* StatTracker::find(const char* name) const
{
    if (!name)
        return nullptr;
    for (uint32_t i = 0; i < m_stats.count(); ++i)
        if (strcasecmp(m_stats[i]->getName(), name) == 0)
            return m_stats[i];
    return nullptr;
}

Stat* StatTracker::createStat(const char* name, const CSV::Variant& initial, bool resetEachFrame)
{
    StatTracker* tracker = global();
    if (Stat* existing = tracker->find(name))
        return existing;
    // The new stat registers itself in the stats list.
    Stat* stat = new Stat(name, initial, resetEachFrame);
    tracker->m_ownedStats.pushBack(stat);
    return stat;
}

Stat* StatTracker::findStat(const char* name)
{
    return global()->find(name);
}

void StatTracker::destroyStat(const char* name)
{
    StatTracker* tracker = global();
    Stat* stat = tracker->find(name);
    if (!stat || tracker->m_ownedStats.find(stat) < 0)
        return;
    delete stat; // leaves both lists and tells the listeners
}

void StatTracker::report(StatTracker* tracker)
{
    if (!tracker)
        tracker = global();
    // A listener may remove itself while reporting; walk a snapshot. Its storage is kept from
    // frame to frame, so reporting allocates nothing once it has grown.
    TDynArray<StatListener*>& listeners = tracker->m_reporting;
    listeners.clear();
    for (uint32_t i = 0; i < tracker->m_listeners.count(); ++i)
        listeners.pushBack(tracker->m_listeners[i]);
    for (uint32_t i = 0; i < listeners.count(); ++i)
        if (tracker->m_listeners.find(listeners[i]) >= 0)
            listeners[i]->report();
    ++tracker->m_frame;
}

void StatTracker::addListener(StatListener* listener)
{
    StatTracker* tracker = global();
    if (listener && tracker->m_listeners.find(listener) < 0)
        tracker->m_listeners.pushBack(listener);
}

void StatTracker::removeListener(StatListener* listener)
{
    if (s_global)
        s_global->m_listeners.removeValue(listener);
}

void StatTracker::destroyListeners()
{
    StatTracker* tracker = global();
    // Take the list first: each listener's destructor also asks to be removed.
    TDynArray<StatListener*> listeners(std::move(tracker->m_listeners));
    for (uint32_t i = 0; i < listeners.count(); ++i)
        delete listeners[i];
}

void StatTracker::destroy()
{
    StatTracker* tracker = global();
    destroyListeners();
    while (tracker->m_ownedStats.count() > 0)
    {
        Stat* stat = tracker->m_ownedStats[tracker->m_ownedStats.count() - 1];
        tracker->m_ownedStats.removeAt(tracker->m_ownedStats.count() - 1);
        delete stat;
    }

    // Directly constructed stats (the engine's static counters) outlive the tracker; keep them
    // for the next one instead of losing them from the registry.
    std::free(s_carried);
    s_carried = nullptr;
    s_numCarried = 0;
    const uint32_t remaining = tracker->m_stats.count();
    if (remaining > 0)
    {
        s_carried = static_cast<Stat**>(std::malloc(sizeof(Stat*) * remaining));
        if (s_carried)
        {
            for (uint32_t i = 0; i < remaining; ++i)
                s_carried[i] = tracker->m_stats[i];
            s_numCarried = remaining;
        }
    }

    s_global = nullptr;
    delete tracker;
}

void StatTracker::registerStat(Stat* stat)
{
    global()->m_stats.pushBack(stat);
}

void StatTracker::unregisterStat(Stat* stat)
{
    if (s_global)
    {
        StatTracker* tracker = s_global;
        TDynArray<StatListener*> listeners(tracker->m_listeners);
        for (uint32_t i = 0; i < listeners.count(); ++i)
            listeners[i]->onStatDestroyed(stat);
        tracker->m_stats.removeValue(stat);
        tracker->m_ownedStats.removeValue(stat);
        return;
    }
    for (uint32_t i = 0; i < s_numCarried; ++i)
    {
        if (s_carried[i] == stat)
        {
            for (uint32_t j = i; j + 1 < s_numCarried; ++j)
                s_carried[j] = s_carried[j + 1];
            --s_numCarried;
            return;
        }
    }
}
