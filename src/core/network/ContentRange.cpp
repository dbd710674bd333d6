/*
 * Parses a Content-Range value in byte form into a ContentRange. It trims spaces and tabs at both
 * ends, matches "bytes" in any letter case, then reads "*" or FIRST-LAST, a slash, and TOTAL or
 * "*". Every step advances one shared cursor.
 */
#include "core/network/ContentRange.h"

namespace ZORBEL
{
namespace
{
bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

// Reads a run of decimal digits at text[at]; false when there is none or it overflows 64 bits.
bool readNumber(const char* text, std::size_t length, std::size_t& at, u64& value)
{
    const std::size_t start = at;
    value = 0;
    while (at < length && text[at] >= '0' && text[at] <= '9')
    {
        const u64 digit = u64(text[at] - '0');
        // Refuses a digit that would push value past 2^64-1: after 1844674407370955161, digit 5
        // gives the maximum but 6 fails.
        if (value > (~u64(0) - digit) / 10)
            return false;
        value = value * 10 + digit;
        ++at;
    }
    return at > start;
}
} // namespace

bool ContentRange::parse(const char* text, std::size_t length, ContentRange& out)
{
    if (!text)
        return false;
    std::size_t at = 0;
    while (at < length && isSpace(text[at]))
        ++at;
    while (length > at && isSpace(text[length - 1]))
        --length;

    // The unit, case-insensitive, then at least one space.
    static const char UNIT[] = "bytes";
    // Setting bit 0x20 lowers ASCII capitals, so "BYTES" matches the lowercase UNIT.
    for (std::size_t i = 0; i < sizeof(UNIT) - 1; ++i, ++at)
        if (at >= length || (text[at] | 0x20) != UNIT[i])
            return false;
    if (at >= length || !isSpace(text[at]))
        return false;
    while (at < length && isSpace(text[at]))
        ++at;

    out = ContentRange();
    if (at < length && text[at] == '*')
    {
        ++at;
    }
    else
    {
        if (!readNumber(text, length, at, out.first) || at >= length || text[at] != '-')
            return false;
        ++at;
        if (!readNumber(text, length, at, out.last) || out.last < out.first)
            return false;
        out.hasRange = true;
    }
    if (at >= length || text[at] != '/')
        return false;
    ++at;
    if (at < length && text[at] == '*' && out.hasRange)
    {
        ++at;
        out.total = UNKNOWN_TOTAL;
    }
    else if (!readNumber(text, length, at, out.total) || out.total == UNKNOWN_TOTAL ||
             (out.hasRange && out.last >= out.total))
    {
        // A numeric total equal to UNKNOWN_TOTAL is refused so it cannot pass for "*".
        return false;
    }
    return at == length;
}
} // namespace ZORBEL
