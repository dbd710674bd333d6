/*
 * Stats copy their name into a fixed buffer and register with the global tracker, and get()
 * applies the reset once per tracker frame before refreshing from any bound source.
 */
#include "stattracker/Stat.h"

#include <algorithm>
#include <cstring>

#include "stattracker/StatTracker.h"

Stat::Stat(const char* name, const CSV::Variant& initial, bool resetEachFrame)
    : m_value(initial), m_resetValue(initial), m_resetEachFrame(resetEachFrame)
{
    const char* text = name ? name : "";
    // A null name becomes empty, and at most 31 characters are copied, which leaves room for the
    // terminator.
    const size_t length = std::min<size_t>(std::strlen(text), MAX_NAME_LENGTH);
    std::memcpy(m_name, text, length);
    m_name[length] = '\0';
    StatTracker::registerStat(this);
}

Stat::~Stat()
{
    StatTracker::unregisterStat(this);
}

CSV::Variant* Stat::get()
{
    const uint32_t frame = StatTracker::global()->getFrame();
    if (frame > m_frame)
    {
        m_frame = frame;
        if (m_resetEachFrame)
            m_value.copy(m_resetValue);
    }
    if (m_source)
        m_value = CSV::Variant(static_cast<int32_t>(m_source->load(std::memory_order_relaxed)));
    return &m_value;
}
