#pragma once

#include "core/String.h"
#include "core/Types.h"

namespace ZORBEL
{
// Logs the errors of a state's engine-called script functions without flooding the log: an error
// that repeats (a broken onUpdate fails every frame) is logged the first time and then with its
// count at 10, 100, 1000 ... repeats, and the total when a different error follows. One per state.
class LErrorReporter
{
public:
    void report(const char* where, const char* message);

    u32 getErrorCount() const { return m_errorCount; }
    u32 getRepeatCount() const { return m_repeats; }

private:
    void flushRepeats();

    String m_last;
    u32 m_repeats = 0;
    u32 m_nextRepeatLog = 10;
    u32 m_errorCount = 0;
};
} // namespace ZORBEL
