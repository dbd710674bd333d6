/*
 * Logs each new script error once and counts the repeats of the last one.
 */
#include "engine/lua/LErrorReporter.h"

#include "core/Log.h"

namespace ZORBEL
{
void LErrorReporter::report(const char* where, const char* message)
{
    ++m_errorCount;
    String text;
    text.format("%s: %s", where ? where : "?", message ? message : "(no message)");
    if (m_errorCount > 1 && text == m_last)
    {
        ++m_repeats;
        if (m_repeats == m_nextRepeatLog)
        {
            Log::error("Lua error repeated %u times: %s", m_repeats, m_last.c_str());
            // Logs at 10, 100, 1000 ... repeats; the multiplication by 10 stops at the u32 maximum
            // instead of wrapping.
            m_nextRepeatLog = m_nextRepeatLog <= 0xFFFFFFFFu / 10 ? m_nextRepeatLog * 10 : 0xFFFFFFFFu;
        }
        return;
    }
    // A different error first logs the total for the previous one, then resets the count and the
    // next threshold to 10.
    flushRepeats();
    m_last = text;
    Log::error("Lua error in %s", m_last.c_str());
}

void LErrorReporter::flushRepeats()
{
    if (m_repeats != 0)
        Log::error("Lua error repeated %u times in all: %s", m_repeats, m_last.c_str());
    m_repeats = 0;
    m_nextRepeatLog = 10;
}
} // namespace ZORBEL
