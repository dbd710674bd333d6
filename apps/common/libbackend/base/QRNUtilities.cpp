/*
 * Builds and percent-escapes URL texts, checks UTF-8, walks JSON objects by dotted key paths,
 * compares version texts and turns numeric texts into numbers. Every escaping entry point but
 * stringByPercentEncodingUTF8ForString goes through percentEscape, differing only in the
 * delimiters kept and whether a blank becomes "+"; URLWithString escapes each parameter key and
 * value with the parameter form. The array filters test each element through valueForKeyPath and
 * QRN_AreEqualOrBothNil, and compareVersion reads both texts through versionParts.
 */
#include "libbackend/base/QRNUtilities.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace ZORBEL
{

namespace
{

// Bytes from 128 up fail every test here, so each byte of a multibyte UTF-8 character is escaped
// on its own.
bool isUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

// A byte is copied when unreserved or listed in keep, a blank becomes "+" when blankAsPlus, and
// anything else becomes "%" and two upper-case hex digits, so "a b/é" with keep "" and no plus
// gives "a%20b%2F%C3%A9".
std::string percentEscape(std::string_view text, const char* keep, bool blankAsPlus)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
    {
        unsigned char c = static_cast<unsigned char>(ch);
        // The c != 0 test is needed because strchr finds the terminator of keep when asked for
        // byte 0, which would let a NUL byte through unescaped.
        if (isUnreserved(c) || (c != 0 && std::strchr(keep, c)))
        {
            out += ch;
        }
        else if (c == ' ' && blankAsPlus)
        {
            out += '+';
        }
        else
        {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// The lead byte fixes the length and the allowed range of the second byte, which shuts out
// overlong forms (C0, C1, E0 before less than A0, F0 before less than 90), surrogates (ED before
// more than 9F) and code points past U+10FFFF (F4 before more than 8F). An empty text is valid.
bool isValidUtf8(std::string_view text)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size)
    {
        unsigned char c = bytes[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
        {
            length = 2;
        }
        else if (c >= 0xE0 && c <= 0xEF)
        {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        }
        else
        {
            return false;
        }
        // The length test comes first, so a sequence cut short at the end (E2 82 alone) is refused
        // before any byte past the end is read.
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
        {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k)
        {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
            {
                return false;
            }
        }
        i += length;
    }
    return true;
}

int compareWithoutCase(std::string_view a, std::string_view b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        int x = std::tolower(static_cast<unsigned char>(a[i]));
        int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
        {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Up to four parts; each is the run of digits it starts with (none: 0), saturating.
void versionParts(std::string_view text, std::uint64_t parts[4])
{
    // Once a part has no "." after it, pos is set past the end so the later parts stay 0: "1.2"
    // gives 1, 2, 0, 0 and "3.4b.x" gives 3, 4, 0, 0.
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part)
    {
        parts[part] = 0;
        if (pos > text.size())
        {
            continue;
        }
        std::size_t end = text.find('.', pos);
        std::string_view piece =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        for (char c : piece)
        {
            if (c < '0' || c > '9')
            {
                break;
            }
            std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            // Tests before multiplying whether part*10+digit would pass the uint64 maximum; if so
            // the part is pinned there and its remaining digits ignored.
            if (parts[part] > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            {
                parts[part] = std::numeric_limits<std::uint64_t>::max();
                break;
            }
            parts[part] = parts[part] * 10 + digit;
        }
        pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
    }
}

} // namespace

std::optional<std::string> QRNUtilities::URLWithString(std::string_view text, const Parameters& parameters)
{
    if (text.empty())
    {
        return std::nullopt;
    }
    std::string url(text);
    if (parameters.empty())
    {
        return url;
    }
    // Parameters are sorted through pointers so the pairs are not copied; stable_sort keeps keys
    // that differ only in case in their given order, so keys b, A, a give A, a, b.
    std::vector<const std::pair<std::string, std::string>*> sorted;
    for (const auto& parameter : parameters)
    {
        sorted.push_back(&parameter);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b) { return compareWithoutCase(a->first, b->first) < 0; });
    std::string query;
    for (const auto* parameter : sorted)
    {
        if (!query.empty())
        {
            query += '&';
        }
        query += stringByURLEncodingStringParameter(parameter->first);
        query += '=';
        query += stringByURLEncodingStringParameter(parameter->second);
    }
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += query;
    return url;
}

std::string QRNUtilities::stringByURLEncodingString(std::string_view text)
{
    return percentEscape(text, "!*'();:@&=+$,/?#", false);
}

std::string QRNUtilities::stringByURLEncodingForURI(std::string_view text)
{
    return percentEscape(text, "", false);
}

std::string QRNUtilities::stringByURLEncodingStringParameter(std::string_view text)
{
    return percentEscape(text, "", true);
}

// When no byte needs escaping the same shared text comes back without allocating; otherwise each
// such byte becomes "%XX", so "a%b" gives "a%25b" and a tab "%09".
std::shared_ptr<const std::string>
QRNUtilities::stringByPercentEncodingUTF8ForString(const std::shared_ptr<const std::string>& text)
{
    if (!text || !isValidUtf8(*text))
    {
        return nullptr;
    }
    auto needsEscape = [](char ch)
    {
        unsigned char c = static_cast<unsigned char>(ch);
        return c < 32 || c == '%' || c >= 127;
    };
    if (std::none_of(text->begin(), text->end(), needsEscape))
    {
        return text;
    }
    static const char HEX[] = "0123456789ABCDEF";
    auto out = std::make_shared<std::string>();
    out->reserve(text->size() + 8);
    for (char ch : *text)
    {
        if (needsEscape(ch))
        {
            unsigned char c = static_cast<unsigned char>(ch);
            *out += '%';
            *out += HEX[c >> 4];
            *out += HEX[c & 15];
        }
        else
        {
            *out += ch;
        }
    }
    return out;
}

// Each "."-separated piece is looked up in the current object; a step that is not an object, or a
// missing key, gives null. An empty path looks up the key "", and "a..b" looks up "" inside a.
const JsonValue* QRNUtilities::valueForKeyPath(const JsonValue& value, std::string_view keyPath)
{
    const JsonValue* current = &value;
    std::size_t pos = 0;
    for (;;)
    {
        if (!current->isObject())
        {
            return nullptr;
        }
        std::size_t end = keyPath.find('.', pos);
        std::string_view key =
            keyPath.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        current = current->asObject()->find(key);
        if (!current || end == std::string_view::npos)
        {
            return current;
        }
        pos = end + 1;
    }
}

// Elements are tested and kept in array order; an element that is not an object yields null at any
// path, so with a null value it is always included.
std::vector<JsonValue> QRNUtilities::objectsFromArray(const JsonArray& array, const JsonValue* value,
                                                      std::string_view keyPath)
{
    std::vector<JsonValue> found;
    for (const JsonValue& item : array)
    {
        if (QRN_AreEqualOrBothNil(valueForKeyPath(item, keyPath), value))
        {
            found.push_back(item);
        }
    }
    return found;
}

std::optional<JsonValue> QRNUtilities::firstObjectFromArray(const JsonArray& array, const JsonValue* value,
                                                            std::string_view keyPath)
{
    for (const JsonValue& item : array)
    {
        if (QRN_AreEqualOrBothNil(valueForKeyPath(item, keyPath), value))
        {
            return item;
        }
    }
    return std::nullopt;
}

// Parts are compared from the first, and anything after the fourth is ignored: "1.10" is newer
// than "1.9", and "1.2.0.0.7" equals "1.2".
int QRNUtilities::compareVersion(std::string_view first, std::string_view second)
{
    std::uint64_t a[4];
    std::uint64_t b[4];
    versionParts(first, a);
    versionParts(second, b);
    for (int i = 0; i < 4; ++i)
    {
        if (a[i] != b[i])
        {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

bool QRN_AreEqualOrBothNil(const JsonValue* a, const JsonValue* b)
{
    if (a == b)
    {
        return true;
    }
    if (!a || !b)
    {
        return false;
    }
    return *a == *b;
}

// A text counts only when from_chars reads all of it: "12" gives uint64 12, "-3" int64 -3, "2.5" a
// double, while "12px", "+5", an empty text or "18446744073709551616" (one past the uint64
// maximum) come back as they are.
JsonValue QRN_EnsureNSNumber(const JsonValue& value)
{
    if (!value.isString())
    {
        return value;
    }
    const std::string& text = value.asString();
    const char* first = text.data();
    const char* last = first + text.size();
    if (text.find('.') != std::string::npos)
    {
        // from_chars reads the "C" form: "." is the decimal point whatever the process's locale.
        double number = 0.0;
        auto result = std::from_chars(first, last, number);
        if (result.ec == std::errc() && result.ptr == last)
        {
            return JsonValue(number);
        }
        return value;
    }
    if (!text.empty() && text[0] == '-')
    {
        std::int64_t number = 0;
        auto result = std::from_chars(first, last, number);
        if (result.ec == std::errc() && result.ptr == last)
        {
            return JsonValue(number);
        }
        return value;
    }
    std::uint64_t number = 0;
    auto result = std::from_chars(first, last, number);
    if (result.ec == std::errc() && result.ptr == last)
    {
        return JsonValue(number);
    }
    return value;
}

const char* QRNFrameworkVersionString()
{
    return "2.0";
}

} // namespace ZORBEL
