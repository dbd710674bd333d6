/*
 * Connects a CSV log to tracker stats. init resolves each header name to a stat and records its
 * column, report writes one row per tracker frame, and onStatDestroyed drops a stat together with
 * its column.
 */
#include "stattracker/StatLogger.h"

#include <cstdio>

#include "stattracker/Stat.h"
#include "stattracker/StatTracker.h"

void StatLogger::init(const char* file, const CSV::Template& names, uint32_t value, uint32_t flushPeriod)
{
    m_log.init(file, names, flushPeriod);
    m_value = value;
    m_counter = 0;
    m_stats.clear();
    m_columns.clear();

    // Names stop at the first null entry or after MAX_STATS. m_columns keeps the header index, so
    // a skipped name still keeps its column.
    for (uint32_t i = 0; i < MAX_STATS && names.names[i]; ++i)
    {
        Stat* stat = StatTracker::findStat(names.names[i]);
        if (!stat)
        {
            std::printf("Failed to find stat: %s! Skipping...\n", names.names[i]);
            continue;
        }
        m_stats.pushBack(stat);
        m_columns.pushBack(i);
    }
    StatTracker::addListener(this);
}

void StatLogger::report()
{
    // Every column gets a cell so that rows stay aligned with the header even when a name had
    // no stat or a stat has gone.
    const uint32_t columns = m_log.getNumColumns();
    uint32_t next = 0;
    for (uint32_t column = 0; column < columns; ++column)
    {
        // m_columns is ascending, so one cursor walks both lists. For example, columns {0,2} of
        // three give a stat, an empty cell, then a stat.
        if (next < m_stats.count() && m_columns[next] == column)
        {
            m_log.push(*m_stats[next]->get());
            ++next;
        }
        else
        {
            m_log.push(CSV::Variant());
        }
    }
    ++m_counter;
}

void StatLogger::onStatDestroyed(Stat* stat)
{
    // The index advances only when nothing is removed, so a removal doesn't skip the next entry
    // and every duplicate goes.
    for (uint32_t i = 0; i < m_stats.count();)
    {
        if (m_stats[i] == stat)
        {
            m_stats.removeAt(i);
            m_columns.removeAt(i);
        }
        else
        {
            ++i;
        }
    }
}
