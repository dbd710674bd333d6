/*
 * Turns decimal text from the story documents into integers, saturating instead of overflowing;
 * parseXmlCount narrows the result to u32.
 */
#include "player/story/XmlNumber.h"

#include <cstdint>

namespace ZORBEL
{
i64 parseXmlNumber(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Accumulated as a negative number, whose range is the larger one.
    i64 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const i64 digit = *p - '0';
        // Saturates when value * 10 - digit would fall below INT64_MIN. "9223372036854775808"
        // lands exactly on INT64_MIN and is returned as INT64_MAX.
        if (value < (INT64_MIN + digit) / 10)
            value = INT64_MIN;
        else
            value = value * 10 - digit;
    }
    if (negative)
        return value;
    return value == INT64_MIN ? INT64_MAX : -value;
}

bool parseXmlCount(const char* text, u32* out)
{
    const i64 value = parseXmlNumber(text);
    if (value < 0 || value > static_cast<i64>(UINT32_MAX))
        return false;
    *out = static_cast<u32>(value);
    return true;
}
} // namespace ZORBEL
