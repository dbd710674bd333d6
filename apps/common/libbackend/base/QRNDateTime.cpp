/*
 * Parses and formats RFC 3339 date-time text, and converts between microsecond instants and
 * calendar components in local, universal or fixed-offset zones. setFromRFC3339String fills
 * DateComponents, milliseconds and an offset with the Scanner, RFC3339String writes them back, and
 * date() turns them into an instant through a calendar. QRNCalendar does its arithmetic with the C
 * library: mktime and localtime_r for local time, and timegm and gmtime_r plus the zone's offset
 * otherwise. Calendars are shared through a cache keyed by optional zone and guarded by a mutex.
 */
#include "libbackend/base/QRNDateTime.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace ZORBEL
{

namespace
{

constexpr std::int64_t MICROS_PER_SECOND = 1000000;
// Fixed-offset calendars beyond this many are made per use instead of kept: offsets come from
// outside and must not grow the cache without bound.
constexpr std::size_t MAX_CACHED_CALENDARS = 64;

// Reads a text the way the wire format is scanned: nothing is skipped, and a step that fails
// leaves the position where it was.
class Scanner
{
public:
    // The position starts at 0 and moves only when a step succeeds.
    explicit Scanner(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }

    // An optional sign and at least one digit; fails (and reads nothing) beyond 64 bits.
    bool scanInteger(std::int64_t& value)
    {
        std::size_t pos = m_pos;
        bool negative = false;
        if (pos < m_text.size() && (m_text[pos] == '+' || m_text[pos] == '-'))
        {
            negative = m_text[pos] == '-';
            ++pos;
        }
        std::size_t digits = pos;
        std::uint64_t magnitude = 0;
        while (pos < m_text.size() && m_text[pos] >= '0' && m_text[pos] <= '9')
        {
            std::uint64_t digit = static_cast<std::uint64_t>(m_text[pos] - '0');
            // Allows magnitudes up to INT64_MAX + 1 so that "-9223372036854775808" parses;
            // magnitude * 10 + digit stays within that bound exactly when magnitude <= (2^63 -
            // digit) / 10.
            if (magnitude > (static_cast<std::uint64_t>(INT64_MAX) + 1 - digit) / 10)
            {
                return false;
            }
            magnitude = magnitude * 10 + digit;
            ++pos;
        }
        // Rejects a missing digit run, and the magnitude 2^63 without a minus sign.
        if (pos == digits || (!negative && magnitude > static_cast<std::uint64_t>(INT64_MAX)))
        {
            return false;
        }
        // The subtraction is done in unsigned arithmetic, so 2^63 with a minus sign becomes
        // INT64_MIN without any signed overflow.
        value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
        m_pos = pos;
        return true;
    }

    // A run of one or more characters of the set.
    bool scanCharacters(const char* set, std::string_view* run = nullptr)
    {
        std::size_t pos = m_pos;
        // The NUL test is needed because strchr also matches the set's terminator, which would let
        // an embedded NUL count as part of the set.
        while (pos < m_text.size() && m_text[pos] != '\0' && std::strchr(set, m_text[pos]))
        {
            ++pos;
        }
        if (pos == m_pos)
        {
            return false;
        }
        // The run is a view into the scanned text, valid only while that text lives.
        if (run)
        {
            *run = m_text.substr(m_pos, pos - m_pos);
        }
        m_pos = pos;
        return true;
    }

    // Seconds as a decimal number: an optional sign, digits with an optional fraction, an
    // optional exponent. Whole seconds and milliseconds come from the digits themselves (the
    // fraction's first three, the rest cut), so that ".005" is 5 ms and not 4 from a binary double.
    bool scanSeconds(std::int64_t& seconds, std::int64_t& milliseconds)
    {
        std::size_t pos = m_pos;
        bool negative = false;
        if (pos < m_text.size() && (m_text[pos] == '+' || m_text[pos] == '-'))
        {
            negative = m_text[pos] == '-';
            ++pos;
        }
        std::size_t intStart = pos;
        while (pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[pos])))
        {
            ++pos;
        }
        std::size_t intEnd = pos;
        std::size_t fracStart = pos;
        std::size_t fracEnd = pos;
        if (pos < m_text.size() && m_text[pos] == '.')
        {
            fracStart = ++pos;
            while (pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[pos])))
            {
                ++pos;
            }
            fracEnd = pos;
        }
        // Digits are needed on at least one side of the point: ".5" and "5." pass, while "." and
        // "" fail.
        if (intEnd == intStart && fracEnd == fracStart)
        {
            return false;
        }
        std::size_t numberEnd = pos;
        bool hasExponent = false;
        if (pos < m_text.size() && (m_text[pos] == 'e' || m_text[pos] == 'E'))
        {
            std::size_t e = pos + 1;
            if (e < m_text.size() && (m_text[e] == '+' || m_text[e] == '-'))
            {
                ++e;
            }
            // An 'e' not followed by digits is left unread, and the number ends before it.
            if (e < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[e])))
            {
                while (e < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[e])))
                {
                    ++e;
                }
                numberEnd = e;
                hasExponent = true;
            }
        }

        if (hasExponent)
        {
            // Rare on the wire: read as a double and cut.
            double value = 0.0;
            // The view starts after the sign, so the value is non-negative and the sign is applied
            // to the seconds alone.
            std::string_view text = m_text.substr(intStart, numberEnd - intStart);
            auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            // Keeps the whole part below the int64 limit; infinity and NaN fail this test as well.
            if (result.ec != std::errc() || !(std::fabs(value) < 9.2e18))
            {
                return false;
            }
            double whole = std::trunc(value);
            seconds = static_cast<std::int64_t>(negative ? -whole : whole);
            // The milliseconds carry no sign, as in the other branch: "-1.5" gives -1 second and
            // 500 ms.
            milliseconds = static_cast<std::int64_t>((value - whole) * 1000.0);
        }
        else
        {
            std::int64_t whole = 0;
            if (intEnd > intStart)
            {
                // from_chars fails on more digits than int64 can hold, and so does the whole scan.
                auto result = std::from_chars(m_text.data() + intStart, m_text.data() + intEnd, whole);
                if (result.ec != std::errc())
                {
                    return false;
                }
            }
            std::int64_t ms = 0;
            for (std::size_t i = 0; i < 3; ++i)
            {
                // Pads or cuts the fraction to three digits: "12.3" gives 300 and "12.34567" gives
                // 345.
                ms = ms * 10 + (fracStart + i < fracEnd ? m_text[fracStart + i] - '0' : 0);
            }
            seconds = negative ? -whole : whole;
            milliseconds = ms;
        }
        m_pos = numberEnd;
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool fitsInt(std::int64_t value)
{
    return value >= INT_MIN && value <= INT_MAX;
}

// Floor division, so that moments before 1970 split into a whole second and a positive fraction.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // C++ division truncates toward zero: for -1500000 / 1000000, q is -1 and the remainder is
    // non-zero with mixed signs, so the result is -2, leaving +0.5 s as the fraction.
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::optional<QRNDate> dateFromSeconds(std::int64_t seconds, std::int64_t micros)
{
    std::int64_t total;
    // Instants that would overflow the int64 microsecond count are reported as absent instead of
    // wrapping.
    if (__builtin_mul_overflow(seconds, MICROS_PER_SECOND, &total) ||
        __builtin_add_overflow(total, micros, &total))
    {
        return std::nullopt;
    }
    return QRNDate(std::chrono::microseconds(total));
}

std::mutex s_calendarMutex;
// Keyed by optional zone; nullopt stands for the calendar without a zone, which uses local time.
std::map<std::optional<TimeZone>, std::shared_ptr<const QRNCalendar>> s_calendars;

} // namespace

std::string TimeZone::name() const
{
    switch (m_kind)
    {
    case KIND_UNIVERSAL:
        return "Universal";
    case KIND_LOCAL:
        return "Local";
    case KIND_FIXED:
        break;
    }
    // Unsigned negation handles INT64_MIN. Seconds below a minute are dropped: 19800 gives
    // "GMT+0530".
    std::uint64_t magnitude =
        m_offset < 0 ? 0 - static_cast<std::uint64_t>(m_offset) : static_cast<std::uint64_t>(m_offset);
    char text[48];
    std::snprintf(text, sizeof(text), "GMT%c%02llu%02llu", m_offset < 0 ? '-' : '+',
                  static_cast<unsigned long long>(magnitude / 3600),
                  static_cast<unsigned long long>(magnitude / 60 % 60));
    return text;
}

std::int64_t TimeZone::secondsFromGMT(QRNDate date) const
{
    if (m_kind == KIND_FIXED)
    {
        return m_offset;
    }
    if (m_kind == KIND_UNIVERSAL)
    {
        return 0;
    }
    // Floor division keeps moments before 1970 on the earlier second. tm_gmtoff is a BSD/GNU
    // extension of struct tm and includes daylight saving at that instant; a failed conversion
    // reports 0.
    time_t seconds = static_cast<time_t>(floorDiv(date.time_since_epoch().count(), MICROS_PER_SECOND));
    tm local{};
    if (!localtime_r(&seconds, &local))
    {
        return 0;
    }
    return local.tm_gmtoff;
}

std::optional<QRNDate> QRNCalendar::dateFromComponents(const DateComponents& c) const
{
    if (!c.year || !c.month || !c.day)
    {
        return std::nullopt;
    }
    std::int64_t hour = c.hour.value_or(0);
    std::int64_t minute = c.minute.value_or(0);
    std::int64_t second = c.second.value_or(0);
    // Every field must fit the int members of struct tm before narrowing.
    if (!fitsInt(*c.year - 1900) || !fitsInt(*c.month - 1) || !fitsInt(*c.day) || !fitsInt(hour) ||
        !fitsInt(minute) || !fitsInt(second) || *c.year < INT_MIN + 1900LL)
    {
        return std::nullopt;
    }
    tm parts{};
    parts.tm_year = static_cast<int>(*c.year - 1900);
    parts.tm_mon = static_cast<int>(*c.month - 1);
    parts.tm_mday = static_cast<int>(*c.day);
    parts.tm_hour = static_cast<int>(hour);
    parts.tm_min = static_cast<int>(minute);
    parts.tm_sec = static_cast<int>(second);
    // -1 lets mktime decide on daylight saving. Out-of-range fields are normalised by mktime and
    // timegm, so month 13 becomes January of the next year.
    parts.tm_isdst = -1;
    // Set by the conversion on success: (time_t)-1 is also a valid moment.
    parts.tm_wday = -1;
    time_t seconds;
    if (!m_zone || m_zone->kind() == TimeZone::KIND_LOCAL)
    {
        seconds = mktime(&parts);
    }
    else
    {
        // Universal and fixed zones read the fields as UTC; a fixed offset is removed below. For
        // example, 12:00 at +3600 becomes 12:00Z, then 11:00Z.
        seconds = timegm(&parts);
    }
    if (parts.tm_wday == -1)
    {
        return std::nullopt;
    }
    std::int64_t result = static_cast<std::int64_t>(seconds);
    if (m_zone && m_zone->kind() == TimeZone::KIND_FIXED &&
        __builtin_sub_overflow(result, m_zone->secondsFromGMT(QRNDate()), &result))
    {
        return std::nullopt;
    }
    return dateFromSeconds(result, 0);
}

std::optional<DateComponents> QRNCalendar::components(QRNDate date) const
{
    std::int64_t seconds = floorDiv(date.time_since_epoch().count(), MICROS_PER_SECOND);
    tm parts{};
    bool ok;
    // A calendar with no zone reads local time, the same as KIND_LOCAL.
    if (!m_zone || m_zone->kind() == TimeZone::KIND_LOCAL)
    {
        time_t t = static_cast<time_t>(seconds);
        ok = localtime_r(&t, &parts) != nullptr;
    }
    else
    {
        std::int64_t shifted;
        // Other zones shift the instant by their offset and read the result as UTC.
        if (__builtin_add_overflow(seconds, m_zone->secondsFromGMT(date), &shifted))
        {
            return std::nullopt;
        }
        time_t t = static_cast<time_t>(shifted);
        ok = gmtime_r(&t, &parts) != nullptr;
    }
    if (!ok)
    {
        return std::nullopt;
    }
    DateComponents result;
    result.year = static_cast<std::int64_t>(parts.tm_year) + 1900;
    result.month = parts.tm_mon + 1;
    result.day = parts.tm_mday;
    result.hour = parts.tm_hour;
    result.minute = parts.tm_min;
    result.second = parts.tm_sec;
    result.timeZone = m_zone;
    return result;
}

std::shared_ptr<QRNDateTime> QRNDateTime::dateTimeWithRFC3339String(std::string_view text)
{
    auto value = std::make_shared<QRNDateTime>();
    // Never fails: text that does not parse leaves empty components.
    value->setFromRFC3339String(text);
    return value;
}

std::shared_ptr<QRNDateTime> QRNDateTime::dateTimeWithDate(std::optional<QRNDate> date,
                                                           std::optional<TimeZone> zone)
{
    if (!date)
    {
        return nullptr;
    }
    auto value = std::make_shared<QRNDateTime>();
    value->setFromDate(*date, zone);
    return value;
}

std::shared_ptr<QRNDateTime> QRNDateTime::dateTimeForAllDayWithDate(QRNDate date)
{
    auto value = std::make_shared<QRNDateTime>();
    // Broken down in local time, then setHasTime(false) drops the time of day and the zone.
    value->setFromDate(date, std::nullopt);
    value->setHasTime(false);
    return value;
}

std::shared_ptr<QRNDateTime> QRNDateTime::dateTimeWithDateComponents(const DateComponents& components)
{
    // The components' own zone picks the calendar; invalid components give a null result through
    // dateTimeWithDate.
    std::optional<QRNDate> date = calendarForTimeZone(components.timeZone)->dateFromComponents(components);
    return dateTimeWithDate(date, components.timeZone);
}

void QRNDateTime::setFromRFC3339String(std::string_view text)
{
    DateComponents components;
    std::int64_t milliseconds = 0;
    std::string_view sign;
    std::int64_t zoneHours = 0;
    std::int64_t zoneMinutes = 0;
    bool hasSign = false;
    // Components are filled only up to the first step that fails, so a date with no time sets
    // year, month and day and leaves the time fields empty. Each separator accepts a run of its
    // characters.
    if (!text.empty())
    {
        Scanner scanner(text);
        std::int64_t number = 0;
        // Each step runs only when the one before it succeeded.
        do
        {
            if (!scanner.scanInteger(number))
            {
                break;
            }
            components.year = number;
            if (!scanner.scanCharacters("-") || !scanner.scanInteger(number))
            {
                break;
            }
            components.month = number;
            if (!scanner.scanCharacters("-") || !scanner.scanInteger(number))
            {
                break;
            }
            components.day = number;
            if (!scanner.scanCharacters("Tt ") || !scanner.scanInteger(number))
            {
                break;
            }
            components.hour = number;
            if (!scanner.scanCharacters(":") || !scanner.scanInteger(number))
            {
                break;
            }
            components.minute = number;
            std::int64_t seconds = 0;
            if (!scanner.scanCharacters(":") || !scanner.scanSeconds(seconds, milliseconds))
            {
                break;
            }
            components.second = seconds;
        } while (false);

        // The zone is read where the date and time ended, whether or not they were complete.
        if (scanner.scanCharacters("+-zZ", &sign))
        {
            hasSign = true;
            if (scanner.scanInteger(number))
            {
                zoneHours = number;
                if (scanner.scanCharacters(":") && scanner.scanInteger(number))
                {
                    zoneMinutes = number;
                }
            }
        }
    }

    // Every call replaces the whole state, even for empty or unparseable text.
    m_components = components;
    m_milliseconds = milliseconds;
    m_timeZone.reset();
    m_isUniversalTime = false;
    m_offsetSeconds.reset();
    if (!hasSign)
    {
        return;
    }
    if (sign == "Z" || sign == "z")
    {
        // "Z" and "z" mean universal time with offset 0.
        m_isUniversalTime = true;
        m_offsetSeconds = 0;
        return;
    }
    std::int64_t offset;
    std::int64_t minutesPart;
    // "+05:30" gives 5 * 3600 + 30 * 60 = 19800. INT64_MIN is excluded because it cannot be
    // negated below.
    if (__builtin_mul_overflow(zoneHours, 3600, &offset) ||
        __builtin_mul_overflow(zoneMinutes, 60, &minutesPart) ||
        __builtin_add_overflow(offset, minutesPart, &offset) || offset == INT64_MIN)
    {
        // An offset no zone can have is as good as none.
        return;
    }
    if (sign == "-")
    {
        if (offset == 0)
        {
            // "-00:00": the offset is unknown.
            return;
        }
        offset = -offset;
    }
    // "+00:00" stores offset 0 without the universal flag, so it is written back as "+00:00" and
    // not "Z".
    m_offsetSeconds = offset;
}

void QRNDateTime::setFromDate(QRNDate date, std::optional<TimeZone> zone)
{
    std::optional<DateComponents> components = calendarForTimeZone(zone)->components(date);
    m_components = DateComponents();
    if (components)
    {
        m_components = *components;
        // The instant's own zone is kept in m_timeZone, not in the components.
        m_components.timeZone.reset();
    }
    std::int64_t micros = date.time_since_epoch().count();
    // The positive sub-second part, even before 1970: -1500 µs leaves 998500 µs past the second,
    // which is 998 ms.
    m_milliseconds = (micros - floorDiv(micros, MICROS_PER_SECOND) * MICROS_PER_SECOND) / 1000;
    m_isUniversalTime = false;
    m_offsetSeconds.reset();
    if (zone)
    {
        m_offsetSeconds = zone->secondsFromGMT(date);
        // Only a universal zone sets the flag; a fixed zone with offset 0 is written as "+00:00".
        if (*m_offsetSeconds == 0 && zone->kind() == TimeZone::KIND_UNIVERSAL)
        {
            m_isUniversalTime = true;
        }
    }
    m_timeZone = zone;
}

std::string QRNDateTime::RFC3339String() const
{
    const DateComponents& c = m_components;
    // Without a full date nothing is written.
    if (!c.year || !c.month || !c.day)
    {
        return std::string();
    }
    char text[160];
    int length = std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lld", static_cast<long long>(*c.year),
                               static_cast<long long>(*c.month), static_cast<long long>(*c.day));
    std::string result(text, static_cast<std::size_t>(length));
    if (!hasTime())
    {
        return result;
    }
    std::snprintf(text, sizeof(text), "T%02lld:%02lld:%02lld", static_cast<long long>(*c.hour),
                  static_cast<long long>(*c.minute), static_cast<long long>(c.second.value_or(0)));
    result += text;
    // Zero milliseconds are left out; otherwise exactly three digits follow the point.
    if (m_milliseconds > 0)
    {
        std::snprintf(text, sizeof(text), ".%03lld", static_cast<long long>(m_milliseconds));
        result += text;
    }
    if (m_isUniversalTime)
    {
        result += 'Z';
    }
    else if (!m_offsetSeconds)
    {
        // No known offset is written as "-00:00", which the parser reads back as no offset.
        result += "-00:00";
    }
    else
    {
        std::int64_t offset = *m_offsetSeconds;
        std::uint64_t magnitude =
            offset < 0 ? 0 - static_cast<std::uint64_t>(offset) : static_cast<std::uint64_t>(offset);
        // Hours are taken modulo 24 and leftover seconds are dropped: 19800 gives "+05:30".
        std::snprintf(text, sizeof(text), "%c%02llu:%02llu", offset < 0 ? '-' : '+',
                      static_cast<unsigned long long>(magnitude / 3600 % 24),
                      static_cast<unsigned long long>(magnitude / 60 % 60));
        result += text;
    }
    return result;
}

std::string QRNDateTime::description() const
{
    char prefix[64];
    // The object's address tells instances apart in logs.
    std::snprintf(prefix, sizeof(prefix), "QRNDateTime %p: {", static_cast<const void*>(this));
    return prefix + RFC3339String() + "}";
}

std::optional<QRNDate> QRNDateTime::date() const
{
    // A date without a time of day becomes noon UTC on that day, so any shift of up to 12 hours
    // keeps the same calendar day.
    if (!hasTime())
    {
        DateComponents noon = m_components;
        noon.hour = 12;
        noon.minute = 0;
        noon.second = 0;
        return calendarForTimeZone(TimeZone::universal())->dateFromComponents(noon);
    }
    std::optional<QRNDate> date = calendar()->dateFromComponents(m_components);
    // The components hold whole seconds, so the milliseconds are added to the instant afterwards.
    if (date && m_milliseconds > 0)
    {
        *date += std::chrono::milliseconds(m_milliseconds);
    }
    return date;
}

std::optional<TimeZone> QRNDateTime::timeZone() const
{
    // The explicit zone comes first, then the universal flag, then a fixed zone built from the
    // stored offset; with none of these there is no zone.
    if (m_timeZone)
    {
        return m_timeZone;
    }
    if (m_isUniversalTime)
    {
        return TimeZone::universal();
    }
    if (!m_offsetSeconds)
    {
        return std::nullopt;
    }
    return TimeZone::fixed(*m_offsetSeconds);
}

void QRNDateTime::setTimeZone(std::optional<TimeZone> zone)
{
    // The components are kept as they stand; only the zone and the offset at that instant change.
    // When date() gives no instant, the current time is used to find the offset.
    m_timeZone = zone;
    if (!zone)
    {
        m_offsetSeconds.reset();
        return;
    }
    std::optional<QRNDate> at = date();
    m_offsetSeconds = zone->secondsFromGMT(at.value_or(
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now())));
}

std::shared_ptr<const QRNCalendar> QRNDateTime::calendarForTimeZone(std::optional<TimeZone> zone)
{
    std::lock_guard<std::mutex> lock(s_calendarMutex);
    auto found = s_calendars.find(zone);
    if (found != s_calendars.end())
    {
        return found->second;
    }
    auto calendar = std::make_shared<const QRNCalendar>(zone);
    // Local, universal and no-zone calendars are cached unconditionally. Fixed zones are cached
    // only while the map holds fewer than MAX_CACHED_CALENDARS entries; past that, each call gets
    // a new calendar.
    if (s_calendars.size() < MAX_CACHED_CALENDARS || !zone || zone->kind() != TimeZone::KIND_FIXED)
    {
        s_calendars.emplace(zone, calendar);
    }
    return calendar;
}

void QRNDateTime::setHasTime(bool hasTime)
{
    if (hasTime == this->hasTime())
    {
        return;
    }
    // Turning the time on sets midnight; turning it off also drops the explicit zone. Both
    // directions clear the milliseconds, the offset and the universal flag.
    if (hasTime)
    {
        m_components.hour = 0;
        m_components.minute = 0;
        m_components.second = 0;
    }
    else
    {
        m_components.hour.reset();
        m_components.minute.reset();
        m_components.second.reset();
        m_timeZone.reset();
    }
    m_milliseconds = 0;
    m_offsetSeconds.reset();
    m_isUniversalTime = false;
}

bool QRNDateTime::doesDateComponentsEqual(const DateComponents& a, const DateComponents& b)
{
    // Era, weeks and weekday follow from year, month and day, which are compared.
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

bool QRNDateTime::operator==(const QRNDateTime& other) const
{
    if (this == &other)
    {
        return true;
    }
    // Compares the stored fields, not instants, so the same moment written with two different
    // offsets is unequal.
    return doesDateComponentsEqual(m_components, other.m_components) && m_timeZone == other.m_timeZone &&
           m_offsetSeconds == other.m_offsetSeconds && m_isUniversalTime == other.m_isUniversalTime &&
           m_milliseconds == other.m_milliseconds;
}

} // namespace ZORBEL
