/*
 * Fills the fixed text fields of the single process-wide record that get creates on first use.
 */
#include "engine/lua/CrashDump.h"

#include <cstring>

namespace ZORBEL
{
namespace
{
void copyText(char* field, const char* text)
{
    std::strncpy(field, text ? text : "", CrashDump::TEXT_SIZE);
    // strncpy adds no NUL to a text of 1024 or more bytes, so at most 1023 characters stay.
    field[CrashDump::TEXT_SIZE - 1] = '\0';
}
} // namespace

void CrashDump::setCommandLine(const char* text)
{
    copyText(commandLine, text);
}

void CrashDump::setSegment(const char* text)
{
    copyText(segment, text);
}

CrashDump& CrashDump::get()
{
    static CrashDump s_record;
    return s_record;
}
} // namespace ZORBEL
