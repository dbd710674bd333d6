#pragma once

// The backend's date and date-time values: RFC 3339 text on the wire, calendar components with
// milliseconds and an optional zone offset in memory, and a point in time on demand.
//
// Zones are the three this system can convert through the C library: universal time ("Universal"),
// a fixed offset from it, and the device's zone (the process's local time, TZ).

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ZORBEL
{

// A point in time; microseconds reach far enough (about 292,000 years) for any year a text holds.
using QRNDate = std::chrono::sys_time<std::chrono::microseconds>;

class TimeZone
{
public:
    enum EKind : std::uint8_t
    {
        KIND_UNIVERSAL = 0,
        KIND_FIXED = 1,
        KIND_LOCAL = 2,
    };

    static TimeZone universal() { return TimeZone(KIND_UNIVERSAL, 0); }
    static TimeZone fixed(std::int64_t secondsFromGMT) { return TimeZone(KIND_FIXED, secondsFromGMT); }
    static TimeZone local() { return TimeZone(KIND_LOCAL, 0); }

    EKind kind() const { return m_kind; }
    // "Universal", "GMT+0530" / "GMT-0130" for fixed offsets, "Local" for the device's zone.
    std::string name() const;
    // The zone's offset from universal time at that moment, in seconds.
    std::int64_t secondsFromGMT(QRNDate date) const;

    bool operator==(const TimeZone& other) const = default;
    bool operator<(const TimeZone& other) const
    {
        return m_kind != other.m_kind ? m_kind < other.m_kind : m_offset < other.m_offset;
    }

private:
    TimeZone(EKind kind, std::int64_t offset) : m_kind(kind), m_offset(offset) {}

    EKind m_kind;
    std::int64_t m_offset;
};

// Calendar components; an undefined one is empty.
struct DateComponents
{
    std::optional<std::int64_t> year;
    std::optional<std::int64_t> month;
    std::optional<std::int64_t> day;
    std::optional<std::int64_t> hour;
    std::optional<std::int64_t> minute;
    std::optional<std::int64_t> second;
    // The zone the components are read in (dateTimeWithDateComponents); none: the device's zone.
    std::optional<TimeZone> timeZone;

    bool operator==(const DateComponents& other) const = default;
};

// The Gregorian calendar of one zone (none: the device's zone).
class QRNCalendar
{
public:
    explicit QRNCalendar(std::optional<TimeZone> zone) : m_zone(zone) {}

    const std::optional<TimeZone>& timeZone() const { return m_zone; }
    // The moment the components name (an undefined hour, minute or second counts 0); none when
    // year, month or day is undefined or a component is out of the C library's range.
    std::optional<QRNDate> dateFromComponents(const DateComponents& components) const;
    // Year to second of the moment in this zone; none when the year is out of range.
    std::optional<DateComponents> components(QRNDate date) const;

private:
    std::optional<TimeZone> m_zone;
};

class QRNDateTime
{
public:
    QRNDateTime() = default;

    static std::shared_ptr<QRNDateTime> dateTimeWithRFC3339String(std::string_view text);
    // Null for a null date.
    static std::shared_ptr<QRNDateTime> dateTimeWithDate(std::optional<QRNDate> date,
                                                         std::optional<TimeZone> zone);
    // The day of the date in the device's zone, without a time.
    static std::shared_ptr<QRNDateTime> dateTimeForAllDayWithDate(QRNDate date);
    // The moment the components name in their own zone; null when they name none.
    static std::shared_ptr<QRNDateTime> dateTimeWithDateComponents(const DateComponents& components);

    void setFromRFC3339String(std::string_view text);
    void setFromDate(QRNDate date, std::optional<TimeZone> zone);

    // Empty when year, month or day is undefined.
    std::string RFC3339String() const;
    std::string stringValue() const { return RFC3339String(); }
    // "QRNDateTime <address>: {<RFC 3339 text>}".
    std::string description() const;

    // A date alone stands for noon UTC of that day; none when year, month or day is undefined.
    std::optional<QRNDate> date() const;

    // The kept zone; else "Universal" for universal time; else none when the offset is undefined;
    // else a zone of that fixed offset.
    std::optional<TimeZone> timeZone() const;
    // Keeps the zone; the offset becomes its offset at this value's date (undefined for none).
    void setTimeZone(std::optional<TimeZone> zone);
    std::shared_ptr<const QRNCalendar> calendar() const { return calendarForTimeZone(timeZone()); }
    // One calendar per zone, kept for the process.
    static std::shared_ptr<const QRNCalendar> calendarForTimeZone(std::optional<TimeZone> zone);

    bool hasTime() const { return m_components.hour.has_value() && m_components.minute.has_value(); }
    void setHasTime(bool hasTime);

    const DateComponents& dateComponents() const { return m_components; }
    void setDateComponents(const DateComponents& components) { m_components = components; }
    std::int64_t milliseconds() const { return m_milliseconds; }
    void setMilliseconds(std::int64_t milliseconds) { m_milliseconds = milliseconds; }
    std::optional<std::int64_t> offsetSeconds() const { return m_offsetSeconds; }
    void setOffsetSeconds(std::optional<std::int64_t> offset) { m_offsetSeconds = offset; }
    bool isUniversalTime() const { return m_isUniversalTime; }
    void setIsUniversalTime(bool universal) { m_isUniversalTime = universal; }

    bool operator==(const QRNDateTime& other) const;
    static bool doesDateComponentsEqual(const DateComponents& a, const DateComponents& b);

private:
    DateComponents m_components;
    std::int64_t m_milliseconds = 0;
    std::optional<std::int64_t> m_offsetSeconds;
    bool m_isUniversalTime = false;
    std::optional<TimeZone> m_timeZone;
};

} // namespace ZORBEL
