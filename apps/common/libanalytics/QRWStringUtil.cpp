/*
 * Stateless text helpers for number texts, percent coding and query parsing.
 * decodeParametersFromUrl checks the scheme, drops the fragment and passes the query to
 * decodeParametersFromQuery. That function splits on "&" and on the first "=", decoding each part
 * with percentDecode.
 */
#include "libanalytics/QRWStringUtil.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace ZORBEL
{

namespace
{
bool isTrimmed(char c)
{
    // These are the six bytes isspace accepts in the C locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// -1 marks a byte that is not a hex digit.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::string QRWStringUtil::trim(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    // Text made only of blanks gives "".
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string QRWStringUtil::intString(i64 value)
{
    // 32 bytes fit the 20 characters of INT64_MIN plus the NUL.
    char text[32];
    std::snprintf(text, sizeof(text), "%" PRId64, value);
    return text;
}

std::string QRWStringUtil::uintString(u64 value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%" PRIu64, value);
    return text;
}

std::string QRWStringUtil::decimalString(f64 value, int decimals)
{
    // The integer part of a large double can run to 309 digits.
    char text[400];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    std::string result = text;
    size_t point = result.find('.');
    // With decimals 0, or for inf and nan, there is no point to trim at.
    if (point == std::string::npos)
        return result;
    // The point stops the search, so only fraction zeros go: (2.0, 1) gives "2.0", then "2.", then
    // "2", and "100.000" becomes "100".
    size_t last = result.find_last_not_of('0');
    result.erase(last + 1);
    if (result.back() == '.')
        result.pop_back();
    return result;
}

std::string QRWStringUtil::currencyMicrosString(i64 micros)
{
    const char* sign = micros < 0 ? "-" : "";
    // The magnitude of INT64_MIN does not fit an i64.
    u64 magnitude = micros < 0 ? u64(0) - static_cast<u64>(micros) : static_cast<u64>(micros);
    // For example -1500000 gives magnitude 1500000, whole 1 and fraction 500000.
    u64 whole = magnitude / 1000000;
    u64 fraction = magnitude % 1000000;
    char text[64];
    if (fraction == 0)
    {
        std::snprintf(text, sizeof(text), "%s%" PRIu64, sign, whole);
        return text;
    }
    char digits[8];
    // %06d keeps the leading zeros: 50 becomes "000050", then "00005" once trailing zeros are
    // trimmed.
    std::snprintf(digits, sizeof(digits), "%06d", static_cast<int>(fraction));
    std::string fractionText = digits;
    fractionText.erase(fractionText.find_last_not_of('0') + 1);
    // Below one unit the whole part is left out: -250000 gives "-.25".
    if (magnitude < 1000000)
        std::snprintf(text, sizeof(text), "%s.%s", sign, fractionText.c_str());
    else
        std::snprintf(text, sizeof(text), "%s%" PRIu64 ".%s", sign, whole, fractionText.c_str());
    return text;
}

std::string QRWStringUtil::percentEncode(std::string_view text)
{
    static const char* HEX = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (char c : text)
    {
        unsigned char byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                     (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                     byte == '~' || byte == '\'';
        if (plain)
            result.push_back(c);
        else if (byte == ' ')
            result.push_back('+');
        else
        {
            result.push_back('%');
            // Each byte is escaped separately, so "/" gives "%2F" and a two-byte UTF-8 letter
            // gives two escapes.
            result.push_back(HEX[byte >> 4]);
            result.push_back(HEX[byte & 0xF]);
        }
    }
    return result;
}

std::string QRWStringUtil::percentDecode(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        // Each input byte is handled once, so "%2B" yields a literal "+" rather than a blank.
        if (c == '+')
            result.push_back(' ');
        else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0)
        {
            // "%41" gives "A"; "%zz" or a trailing "%4" is copied as text.
            result.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        }
        else
            result.push_back(c);
    }
    return result;
}

std::map<std::string, std::string> QRWStringUtil::decodeParametersFromQuery(std::string_view query)
{
    std::map<std::string, std::string> result;
    size_t start = 0;
    // Using <= lets an empty query, or one ending in "&", produce a final empty item, which is
    // then skipped.
    while (start <= query.size())
    {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        std::string_view item = query.substr(start, end - start);
        if (!item.empty())
        {
            size_t equals = item.find('=');
            if (equals == std::string_view::npos)
                result[percentDecode(item)] = std::string();
            else
                result[percentDecode(item.substr(0, equals))] = percentDecode(item.substr(equals + 1));
        }
        start = end + 1;
    }
    return result;
}

std::optional<std::map<std::string, std::string>> QRWStringUtil::decodeParametersFromUrl(std::string_view url)
{
    // A URL starts with a scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    for (size_t i = 0; i < colon; ++i)
    {
        char c = url[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // The first character must be a letter; digits, "+", "-" and "." count only after it.
        if (!letter && !(i > 0 && other))
            return std::nullopt;
    }
    for (char c : url)
    {
        // A space or control byte anywhere means the text is not a URL.
        if (static_cast<unsigned char>(c) <= ' ')
            return std::nullopt;
    }
    std::string_view rest = url;
    // The fragment is cut first, so a "?" inside it is not taken as the query.
    size_t hash = rest.find('#');
    if (hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    size_t question = rest.find('?');
    if (question == std::string_view::npos)
        return std::map<std::string, std::string>();
    return decodeParametersFromQuery(rest.substr(question + 1));
}

std::string QRWStringUtil::urlParams(std::string_view url)
{
    size_t question = url.find('?');
    // The fragment, if any, stays in the result.
    if (question == std::string_view::npos)
        return std::string();
    return std::string(url.substr(question + 1));
}

std::string QRWStringUtil::stripLeadingAmpersand(std::string_view text)
{
    // Only one is removed: "&&a" gives "&a".
    if (!text.empty() && text.front() == '&')
        text.remove_prefix(1);
    return std::string(text);
}

} // namespace ZORBEL
