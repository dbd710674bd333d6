/*
 * Converts capability values of each numeric type and bool to text and back. Each fromText accepts
 * only whole, in-range text and leaves out untouched on failure; the i32 reader goes through the
 * shared 64-bit parser and range-checks the result.
 */
#include "capabilities/Capability.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace ZORBEL
{
namespace
{
// Whole-text conversions: leading blanks are allowed, anything left over is not.
bool parseSigned(const char* text, i64& out)
{
    if (!text || !*text)
        return false;
    // strtoll skips leading blanks itself; an empty conversion, trailing text or ERANGE fails, so
    // " 42" is read but "42 " is not.
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE)
        return false;
    out = static_cast<i64>(value);
    return true;
}
} // namespace

void CapabilityValue<i64>::toText(const i64& value, String& out)
{
    out.format("%" PRId64, value);
}

bool CapabilityValue<i64>::fromText(const char* text, i64& out)
{
    return parseSigned(text, out);
}

void CapabilityValue<u64>::toText(const u64& value, String& out)
{
    out.format("%" PRIu64, value);
}

bool CapabilityValue<u64>::fromText(const char* text, u64& out)
{
    if (!text || !*text)
        return false;
    // strtoull would quietly wrap a minus sign around; it skips the same blanks as isspace.
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    // Without the sign check, "-1" would come back as 18446744073709551615.
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE)
        return false;
    out = static_cast<u64>(value);
    return true;
}

void CapabilityValue<i32>::toText(const i32& value, String& out)
{
    out.format("%d", value);
}

bool CapabilityValue<i32>::fromText(const char* text, i32& out)
{
    i64 value = 0;
    // E.g. 2147483648 parses as i64 but is out of range and refused.
    if (!parseSigned(text, value) || value < INT32_MIN || value > INT32_MAX)
        return false;
    out = static_cast<i32>(value);
    return true;
}

void CapabilityValue<f32>::toText(const f32& value, String& out)
{
    // Nine significant digits are enough for any float to read back as the same value.
    out.format("%.9g", static_cast<double>(value));
}

bool CapabilityValue<f32>::fromText(const char* text, f32& out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Finite values beyond FLT_MAX, such as 1e39, are refused; infinities and NaN spelled out in
    // the text pass through.
    if (end == text || *end != '\0' || (std::isfinite(value) && std::fabs(value) > FLT_MAX))
        return false;
    out = static_cast<f32>(value);
    return true;
}

void CapabilityValue<bool>::toText(const bool& value, String& out)
{
    out.copy(value ? "true" : "false");
}

bool CapabilityValue<bool>::fromText(const char* text, bool& out)
{
    if (!text)
        return false;
    // Case-insensitive, so TRUE, True and 1 all read as true; anything else, empty text included,
    // fails.
    if (strcasecmp(text, "true") == 0 || strcasecmp(text, "1") == 0)
    {
        out = true;
        return true;
    }
    if (strcasecmp(text, "false") == 0 || strcasecmp(text, "0") == 0)
    {
        out = false;
        return true;
    }
    return false;
}
} // namespace ZORBEL
