/*
 * Turns Set-Cookie header values into QRZHTTPCookie records and supplies the matching rules the
 * jar applies when choosing cookies for a URL. QRZCookiesWithResponse runs each header through
 * QRZParseSetCookie, which splits the name/value pair from the attributes, reads Expires through
 * QRZParseCookieDate and Max-Age into one expiry, and decides from the Domain attribute whether
 * the cookie is host-only (bare host) or a domain cookie (leading "."). QRZDomainMatches,
 * QRZPathMatches and QRZDefaultCookiePath are the shared matching rules, and QRZCookieHeaderValue
 * joins the chosen cookies back into one Cookie header value. The functions keep no state between
 * calls: the current time comes in as an argument.
 */
#include "libbackend/http/QRZHTTPCookie.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace ZORBEL
{

namespace
{
// Leading whitespace is only space or tab, while trailing CR and LF are also stripped, so a header
// line ending in "\r\n" loses it: " a=1 \r\n" becomes "a=1".
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    {
        text.remove_prefix(1);
    }
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    {
        text.remove_suffix(1);
    }
    return text;
}

// Tab and the listed byte ranges separate date tokens; every other byte, ':' included, stays
// inside a token, so "08:49:37" reaches parseTime as one token.
bool isDateDelimiter(unsigned char c)
{
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads 1..maxDigits digits at the start of token; the rest must not start with a digit.
bool leadingNumber(std::string_view token, std::size_t minDigits, std::size_t maxDigits, int& value,
                   std::size_t& used)
{
    // Example: "07" with 1..2 digits gives 7 and used 2; "2024" fails when the third digit is
    // reached; "9th" gives 9 and used 1, because trailing non-digits are allowed.
    used = 0;
    value = 0;
    while (used < token.size() && isDigit(token[used]))
    {
        if (used == maxDigits)
        {
            return false;
        }
        value = value * 10 + (token[used] - '0');
        ++used;
    }
    return used >= minDigits;
}

// Needs three 1- or 2-digit numbers joined by ':'; anything after the seconds is ignored, so
// "9:05:3" gives 9, 5 and 3, and "12:00" fails for want of a second ':'.
bool parseTime(std::string_view token, int& hour, int& minute, int& second)
{
    int parts[3];
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i)
    {
        std::size_t used = 0;
        if (!leadingNumber(token.substr(pos), 1, 2, parts[i], used))
        {
            return false;
        }
        pos += used;
        if (i < 2)
        {
            if (pos >= token.size() || token[pos] != ':')
            {
                return false;
            }
            ++pos;
        }
    }
    hour = parts[0];
    minute = parts[1];
    second = parts[2];
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    // Moves January and February to the end of the previous year, so that the leap day is the last
    // day of that shifted year. Trace: 2000-03-01 gives era 5, yoe 0, doy 0, and 5 * 146097 -
    // 719468 = 11017; 1970-01-01 gives exactly 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// "com" and "localhost" are bare labels; "example.com" is not.
bool isBareLabel(std::string_view domain)
{
    return domain.find('.') == std::string_view::npos;
}
} // namespace

std::string QRZHTTPCookie::domainKey() const
{
    // ".Example.COM" gives "example.com", the same key as a host-only cookie for that host.
    std::string key = QRZLowercase(domain);
    if (!key.empty() && key.front() == '.')
    {
        key.erase(0, 1);
    }
    return key;
}

bool QRZIsCookieHost(std::string_view host)
{
    return !host.empty() && host.front() != '.' && host.find("..") == std::string_view::npos;
}

bool QRZDomainMatches(std::string_view host, std::string_view domain)
{
    // An exact match works for every host, IP addresses included; suffix matches do not apply to
    // IP addresses.
    if (host == domain)
    {
        return true;
    }
    if (domain.empty() || host.size() <= domain.size() || QRZIsIPAddress(host))
    {
        return false;
    }
    return host.substr(host.size() - domain.size()) == domain && host[host.size() - domain.size() - 1] == '.';
}

bool QRZPathMatches(std::string_view requestPath, std::string_view cookiePath)
{
    if (requestPath == cookiePath)
    {
        return true;
    }
    // Cookie path "/docs" matches "/docs" and "/docs/a" but not "/docsx"; cookie path "/docs/"
    // matches "/docs/a" through its trailing '/'.
    if (cookiePath.empty() || requestPath.size() < cookiePath.size() ||
        requestPath.substr(0, cookiePath.size()) != cookiePath)
    {
        return false;
    }
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::string QRZDefaultCookiePath(std::string_view requestPath)
{
    // "/a/b/c" gives "/a/b", "/a" gives "/", and an empty or relative path such as "a/b" gives
    // "/".
    if (requestPath.empty() || requestPath.front() != '/')
    {
        return "/";
    }
    std::size_t slash = requestPath.rfind('/');
    return slash == 0 ? std::string("/") : std::string(requestPath.substr(0, slash));
}

std::optional<QRZCookieDate> QRZParseCookieDate(std::string_view text)
{
    static constexpr std::array<const char*, 12> MONTHS = {"jan", "feb", "mar", "apr", "may", "jun",
                                                           "jul", "aug", "sep", "oct", "nov", "dec"};
    // Each field is taken from the first token that fits it; later tokens of the same kind are
    // skipped.
    bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        while (pos < text.size() && isDateDelimiter(static_cast<unsigned char>(text[pos])))
        {
            ++pos;
        }
        std::size_t end = pos;
        while (end < text.size() && !isDateDelimiter(static_cast<unsigned char>(text[end])))
        {
            ++end;
        }
        std::string_view token = text.substr(pos, end - pos);
        pos = end;
        if (token.empty())
        {
            continue;
        }
        int value = 0;
        std::size_t used = 0;
        // Tokens are tried as time, day, month and year in that order. For "Sun, 06 Nov 1994
        // 08:49:37 GMT": "06" becomes the day, "Nov" the month, "1994" the year, and "08:49:37"
        // the time; "Sun" and "GMT" fit nothing.
        if (!foundTime && parseTime(token, hour, minute, second))
        {
            foundTime = true;
        }
        else if (!foundDay && leadingNumber(token, 1, 2, value, used))
        {
            foundDay = true;
            day = value;
        }
        else if (!foundMonth && token.size() >= 3)
        {
            // Only the first three letters count, so "November" also gives month 11.
            std::string prefix = QRZLowercase(token.substr(0, 3));
            for (std::size_t i = 0; i < MONTHS.size(); ++i)
            {
                if (prefix == MONTHS[i])
                {
                    foundMonth = true;
                    month = static_cast<int>(i) + 1;
                }
            }
            // A token of three or more characters that names no month can still be a year: "1994"
            // arrives in this branch because of its length, not in the year branch below.
            if (!foundMonth && !foundYear && leadingNumber(token, 2, 4, value, used))
            {
                foundYear = true;
                year = value;
            }
        }
        else if (!foundYear && leadingNumber(token, 2, 4, value, used))
        {
            foundYear = true;
            year = value;
        }
    }
    // Two-digit years are mapped: 70..99 go into the 1900s, 0..69 into the 2000s; "94" becomes
    // 1994 and "24" becomes 2024.
    if (foundYear && year >= 70 && year <= 99)
    {
        year += 1900;
    }
    else if (foundYear && year >= 0 && year <= 69)
    {
        year += 2000;
    }
    // Every field is required, and a year before 1601 is refused.
    if (!foundTime || !foundDay || !foundMonth || !foundYear || day < 1 || day > 31 || year < 1601 ||
        hour > 23 || minute > 59 || second > 59)
    {
        return std::nullopt;
    }
    // February allows 29 here; the leap test rejects 29 February 2023 but accepts it in 2024 and
    // 2000, and 1900 is not a leap year.
    static constexpr int DAYS_IN_MONTH[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > DAYS_IN_MONTH[month - 1] || (month == 2 && !leap && day > 28))
    {
        return std::nullopt;
    }
    long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Whole days become seconds since the epoch, plus the time of day: 1970-01-02 00:00:01 gives
    // 86401 seconds.
    return QRZCookieDate(std::chrono::seconds(days * 86400LL + hour * 3600LL + minute * 60LL + second));
}

std::optional<QRZHTTPCookie> QRZParseSetCookie(std::string_view header, const QRZURL& url, QRZCookieDate now)
{
    // Its host-only cookie would be spelt as a domain cookie, and sent to every host below.
    if (!QRZIsCookieHost(url.host))
    {
        return std::nullopt;
    }
    // Only the first '=' of the pair splits it, so a value may itself contain '='; attributes
    // start at the first ';'.
    std::size_t semicolon = header.find(';');
    std::string_view pair = header.substr(0, semicolon);
    std::string_view attributes =
        semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon);
    std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos)
    {
        return std::nullopt;
    }
    QRZHTTPCookie cookie;
    cookie.name = std::string(trim(pair.substr(0, equals)));
    cookie.value = std::string(trim(pair.substr(equals + 1)));
    // An empty value is allowed; the name plus value length is compared against MAX_COOKIE_SIZE.
    if (cookie.name.empty() || cookie.name.size() + cookie.value.size() > QRZHTTPCookie::MAX_COOKIE_SIZE)
    {
        return std::nullopt;
    }
    std::optional<QRZCookieDate> expires;
    std::optional<QRZCookieDate> maxAge;
    std::string domain;
    std::string path;
    while (!attributes.empty())
    {
        // Each loop pass begins at a ';', which is dropped, and cuts the attribute up to the next
        // ';'; attribute names are compared in lower case, and an attribute that appears again
        // replaces the earlier one.
        attributes.remove_prefix(1); // the ";"
        std::size_t next = attributes.find(';');
        std::string_view attribute = attributes.substr(0, next);
        attributes = next == std::string_view::npos ? std::string_view() : attributes.substr(next);
        std::size_t eq = attribute.find('=');
        std::string name = QRZLowercase(trim(attribute.substr(0, eq)));
        std::string_view value =
            eq == std::string_view::npos ? std::string_view() : trim(attribute.substr(eq + 1));
        if (name == "expires")
        {
            // An Expires value that is not a date is ignored and keeps any earlier valid Expires.
            if (std::optional<QRZCookieDate> date = QRZParseCookieDate(value))
            {
                expires = date;
            }
        }
        else if (name == "max-age")
        {
            // Only an optional '-' followed by digits is read; "10s" or "+5" leave any earlier
            // Max-Age in place.
            bool negative = !value.empty() && value.front() == '-';
            std::string_view digits = negative ? value.substr(1) : value;
            if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos)
            {
                long long seconds = 0;
                for (char c : digits)
                {
                    // Beyond a century the exact value no longer matters; it also keeps the sum in range.
                    seconds = std::min(seconds * 10 + (c - '0'), 100LL * 365 * 86400);
                }
                // Zero or a negative value sets the epoch, which is already past, so the jar
                // deletes the cookie; otherwise the expiry is now plus the seconds, at most 100
                // years.
                maxAge = (negative || seconds == 0) ? QRZCookieDate(std::chrono::seconds(0))
                                                    : now + std::chrono::seconds(seconds);
            }
        }
        else if (name == "domain")
        {
            std::string_view d = value;
            if (!d.empty() && d.front() == '.')
            {
                d.remove_prefix(1);
            }
            // "Domain=." and "Domain=" are ignored, leaving the cookie host-only.
            if (!d.empty())
            {
                domain = QRZLowercase(d);
            }
        }
        else if (name == "path")
        {
            // A Path that does not start with '/' is dropped, and the default path is used for it.
            path = (!value.empty() && value.front() == '/') ? std::string(value) : std::string();
        }
        else if (name == "secure")
        {
            cookie.secure = true;
        }
        else if (name == "httponly")
        {
            cookie.httpOnly = true;
        }
    }
    // Max-Age wins over Expires.
    cookie.expiresDate = maxAge ? maxAge : expires;
    const std::string& host = url.host;
    if (!domain.empty())
    {
        if (!QRZDomainMatches(host, domain))
        {
            return std::nullopt;
        }
        if (domain == host)
        {
            // A bare label or an address can only name the host itself: host-only.
            cookie.domain = (isBareLabel(domain) || QRZIsIPAddress(domain)) ? host : "." + domain;
        }
        else if (isBareLabel(domain))
        {
            return std::nullopt;
        }
        else
        {
            cookie.domain = "." + domain;
        }
    }
    else
    {
        cookie.domain = host;
    }
    // With no usable Path the default comes from the response URL: "/a/b/c" gives "/a/b".
    cookie.path = path.empty() ? QRZDefaultCookiePath(url.path) : path;
    // The check covers name, value and path; tab is the only control character allowed.
    for (char c : cookie.name + cookie.value + cookie.path)
    {
        // Control characters would split the Cookie header line they go into.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
        {
            return std::nullopt;
        }
    }
    return cookie;
}

std::vector<QRZHTTPCookie> QRZCookiesWithResponse(const QRZHTTPURLResponse& response, QRZCookieDate now)
{
    std::vector<QRZHTTPCookie> cookies;
    // Refused headers are dropped without notice; accepted cookies keep the order of their
    // headers.
    for (const std::string& header : response.setCookies)
    {
        if (std::optional<QRZHTTPCookie> cookie = QRZParseSetCookie(header, response.url, now))
        {
            cookies.push_back(std::move(*cookie));
        }
    }
    return cookies;
}

std::string QRZCookieHeaderValue(const std::vector<QRZHTTPCookie>& cookies)
{
    std::string out;
    for (const QRZHTTPCookie& cookie : cookies)
    {
        // Two cookies a=1 and b=2 give "a=1; b=2"; no attributes are sent back.
        if (!out.empty())
        {
            out += "; ";
        }
        out += cookie.name + "=" + cookie.value;
    }
    return out;
}

} // namespace ZORBEL
