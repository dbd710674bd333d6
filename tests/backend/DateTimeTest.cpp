/*
 * Tests how QRNDateTime turns RFC 3339 text into date components, an offset and a universal flag
 * and formats them back, how zone-less text depends on the process time zone, and how the
 * factories, setters and equality behave. ScopedTZ changes the TZ variable around a case so that
 * local-zone results are fixed. utc builds the expected moments from calendar fields. orUndefined
 * maps absent optional fields onto a sentinel, so one table row can state every field and each is
 * checked with a single EXPECT_EQ.
 */
#include "libbackend/base/QRNDateTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace ZORBEL;
using namespace std::chrono;

namespace
{
// Sets TZ for one test and restores it afterwards.
class ScopedTZ
{
public:
    // The old value is copied into m_old before setenv because the pointer getenv returned may not
    // survive the change. tzset makes the C library reread TZ at once, not on its next conversion.
    explicit ScopedTZ(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old)
        {
            m_old = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restores the previous TZ, or removes it if there was none, then calls tzset again so that
    // later tests see the original zone.
    ~ScopedTZ()
    {
        if (m_had)
        {
            setenv("TZ", m_old.c_str(), 1);
        }
        else
        {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Records whether TZ existed at all, so the destructor unsets it instead of setting it to a
    // saved string.
    bool m_had = false;
    std::string m_old;
};

// Counts days since the epoch with sys_days, then adds the time of day; for example, utc(2015, 6,
// 30, 12, 0, 0) is midnight of 30 June 2015 UTC plus 12 hours.
QRNDate utc(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QRNDate(sys_days(std::chrono::year(year) / month / day).time_since_epoch() + hours(hour) +
                   minutes(minute) + seconds(second) + milliseconds(ms));
}

constexpr std::int64_t UNDEFINED = INT64_MIN; // marks an undefined expectation in the table
// An empty optional becomes UNDEFINED, so a field missing from the parse matches an UNDEFINED
// column and a present field matches its number.
std::int64_t orUndefined(const std::optional<std::int64_t>& value)
{
    return value.value_or(UNDEFINED);
}
} // namespace

TEST(DateTime, ParseAndFormatTable)
{
    struct Case
    {
        const char* text;
        std::int64_t year, month, day, hour, minute, second, ms;
        // Expected offset in seconds: +05:30 is 5·3600 + 30·60 = 19800 and -01:30 is -5400. Both
        // "-00:00" and a text with no zone leave it undefined.
        std::int64_t offset;
        bool universal;
        const char* formatted;
    };
    // The ms column is 0 rather than UNDEFINED when no fraction is given, because milliseconds()
    // returns a plain number. Extra fraction digits are truncated, so .78919 gives 789. In the
    // last row, +25:70 is 25·3600 + 70·60 = 94200 seconds, and 94200 − 86400 = 7800 seconds, which
    // prints as +02:10.
    const Case cases[] = {
        {"2015-06-30T12:34:56.789Z", 2015, 6, 30, 12, 34, 56, 789, 0, true, "2015-06-30T12:34:56.789Z"},
        {"2015-06-30T12:34:56+05:30", 2015, 6, 30, 12, 34, 56, 0, 19800, false, "2015-06-30T12:34:56+05:30"},
        {"2015-06-30T12:34:56-00:00", 2015, 6, 30, 12, 34, 56, 0, UNDEFINED, false,
         "2015-06-30T12:34:56-00:00"},
        {"2015-06-30T12:34:56", 2015, 6, 30, 12, 34, 56, 0, UNDEFINED, false, "2015-06-30T12:34:56-00:00"},
        {"2015-06-30T12:34:56-01:30", 2015, 6, 30, 12, 34, 56, 0, -5400, false, "2015-06-30T12:34:56-01:30"},
        {"2015-06-30T12:34:56+00:00", 2015, 6, 30, 12, 34, 56, 0, 0, false, "2015-06-30T12:34:56+00:00"},
        {"2015-06-30T12:34:01.005Z", 2015, 6, 30, 12, 34, 1, 5, 0, true, "2015-06-30T12:34:01.005Z"},
        {"2015-06-30T12:34:56.000Z", 2015, 6, 30, 12, 34, 56, 0, 0, true, "2015-06-30T12:34:56Z"},
        {"2015-06-30T12:34:56.78919Z", 2015, 6, 30, 12, 34, 56, 789, 0, true, "2015-06-30T12:34:56.789Z"},
        {"2015-06-30T12:34:56.5Z", 2015, 6, 30, 12, 34, 56, 500, 0, true, "2015-06-30T12:34:56.500Z"},
        {"2015-06-30", 2015, 6, 30, UNDEFINED, UNDEFINED, UNDEFINED, 0, UNDEFINED, false, "2015-06-30"},
        {"2015-06-30t12:34:56z", 2015, 6, 30, 12, 34, 56, 0, 0, true, "2015-06-30T12:34:56Z"},
        {"2015-06-30 12:34:56Z", 2015, 6, 30, 12, 34, 56, 0, 0, true, "2015-06-30T12:34:56Z"},
        // A missing second formats as 00, and the zone is still read where scanning stopped.
        {"2015-06-30T12:34Z", 2015, 6, 30, 12, 34, UNDEFINED, 0, 0, true, "2015-06-30T12:34:00Z"},
        // Without year, month or day there is no text and no date.
        {"x", UNDEFINED, UNDEFINED, UNDEFINED, UNDEFINED, UNDEFINED, UNDEFINED, 0, UNDEFINED, false, ""},
        {"2015-06", 2015, 6, UNDEFINED, UNDEFINED, UNDEFINED, UNDEFINED, 0, UNDEFINED, false, ""},
        {"", UNDEFINED, UNDEFINED, UNDEFINED, UNDEFINED, UNDEFINED, UNDEFINED, 0, UNDEFINED, false, ""},
        // A 30-digit year fails its step instead of overflowing.
        {"999999999999999999999999999999-01-01", UNDEFINED, UNDEFINED, UNDEFINED, UNDEFINED, UNDEFINED,
         UNDEFINED, 0, UNDEFINED, false, ""},
        // Offsets format modulo a day.
        {"2015-06-30T12:34:56+25:70", 2015, 6, 30, 12, 34, 56, 0, 94200, false, "2015-06-30T12:34:56+02:10"},
    };
    for (const Case& c : cases)
    {
        // The result is dereferenced with no null check, so the rows for "x", "" and the overlong
        // year rely on this call returning an object even when the text fails to parse.
        auto value = QRNDateTime::dateTimeWithRFC3339String(c.text);
        const DateComponents& d = value->dateComponents();
        EXPECT_EQ(orUndefined(d.year), c.year) << c.text;
        EXPECT_EQ(orUndefined(d.month), c.month) << c.text;
        EXPECT_EQ(orUndefined(d.day), c.day) << c.text;
        EXPECT_EQ(orUndefined(d.hour), c.hour) << c.text;
        EXPECT_EQ(orUndefined(d.minute), c.minute) << c.text;
        EXPECT_EQ(orUndefined(d.second), c.second) << c.text;
        EXPECT_EQ(value->milliseconds(), c.ms) << c.text;
        EXPECT_EQ(orUndefined(value->offsetSeconds()), c.offset) << c.text;
        EXPECT_EQ(value->isUniversalTime(), c.universal) << c.text;
        EXPECT_EQ(value->stringValue(), c.formatted) << c.text;
        // A date exists only when year, month and day were all read; "2015-06" has no date.
        EXPECT_EQ(value->date().has_value(), c.day != UNDEFINED) << c.text;
    }
}

// Covers all 60,000 millisecond values of one minute. A single object is parsed into again and
// again, so a fraction left over from the previous text would show up as a mismatch.
TEST(DateTime, EveryMillisecondOfAMinuteFormatsAndParsesBack)
{
    auto parsed = std::make_shared<QRNDateTime>();
    int mismatches = 0;
    char text[64];
    for (int second = 0; second < 60; ++second)
    {
        for (int ms = 0; ms < 1000; ++ms)
        {
            // A zero fraction is written without ".000", because the formatter drops it, as the
            // table row for "56.000Z" shows.
            if (ms > 0)
            {
                std::snprintf(text, sizeof(text), "2015-06-30T12:34:%02d.%03dZ", second, ms);
            }
            else
            {
                std::snprintf(text, sizeof(text), "2015-06-30T12:34:%02dZ", second);
            }
            parsed->setFromRFC3339String(text);
            bool same = parsed->stringValue() == text && parsed->milliseconds() == ms &&
                        parsed->date() == utc(2015, 6, 30, 12, 34, second, ms);
            // Rebuilding from the parsed moment in the universal zone must give back the same
            // text, which checks formatting from a date as well as parsing.
            auto back = QRNDateTime::dateTimeWithDate(parsed->date(), TimeZone::universal());
            same = same && back->stringValue() == text;
            // Every mismatch is counted, but only the first four are reported, to keep the output
            // short.
            if (!same && ++mismatches < 5)
            {
                ADD_FAILURE() << text << " gave " << parsed->stringValue() << " and " << back->stringValue();
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(DateTime, DatesOfTextsWithAndWithoutAZone)
{
    struct Case
    {
        const char* tz;
        const char* text;
        QRNDate expected;
    };
    const Case cases[] = {
        // Without a zone the text is read in the device's zone.
        {"UTC", "2015-06-30T12:34:56", utc(2015, 6, 30, 12, 34, 56)},
        {"Asia/Kolkata", "2015-06-30T12:34:56", utc(2015, 6, 30, 7, 4, 56)},
        {"America/St_Johns", "2015-06-30T12:34:56", utc(2015, 6, 30, 15, 4, 56)}, // -02:30 in summer
        // With a zone, TZ does not matter.
        {"Asia/Kolkata", "2015-06-30T12:34:56.789Z", utc(2015, 6, 30, 12, 34, 56, 789)},
        {"America/St_Johns", "2015-06-30T12:34:56+05:30", utc(2015, 6, 30, 7, 4, 56)},
        {"Asia/Kolkata", "2015-06-30T12:34:56-01:30", utc(2015, 6, 30, 14, 4, 56)},
        // A date alone is noon UTC of that day whatever the device's zone.
        {"America/St_Johns", "2015-06-30", utc(2015, 6, 30, 12, 0, 0)},
        {"Asia/Kolkata", "2015-06-30", utc(2015, 6, 30, 12, 0, 0)},
    };
    // Zone-less text is read in TZ: Kolkata is +05:30, so 12:34:56 there is 07:04:56 UTC, and St
    // John's at -02:30 gives 15:04:56.
    for (const Case& c : cases)
    {
        // Declared inside the loop, so each case sets its own zone and restores the old one before
        // the next case.
        ScopedTZ zone(c.tz);
        EXPECT_EQ(QRNDateTime::dateTimeWithRFC3339String(c.text)->date(), c.expected)
            << c.tz << " " << c.text;
    }
}

TEST(DateTime, FromDateZonesAndFactories)
{
    // With TZ set to Kolkata, TimeZone::local() means +05:30, so 12:34:56.789 UTC appears as
    // 18:04:56.789. With no zone the same local wall time is shown, but with -00:00 and no stored
    // time zone.
    ScopedTZ zone("Asia/Kolkata");
    QRNDate moment = utc(2015, 6, 30, 12, 34, 56, 789);
    struct Case
    {
        std::optional<TimeZone> zone;
        const char* text;
        bool universal;
    };
    const Case cases[] = {
        {TimeZone::universal(), "2015-06-30T12:34:56.789Z", true},
        {TimeZone::fixed(-5400), "2015-06-30T11:04:56.789-01:30", false},
        {TimeZone::local(), "2015-06-30T18:04:56.789+05:30", false},
        {std::nullopt, "2015-06-30T18:04:56.789-00:00", false},
    };
    for (const Case& c : cases)
    {
        auto value = QRNDateTime::dateTimeWithDate(moment, c.zone);
        EXPECT_EQ(value->stringValue(), c.text);
        EXPECT_EQ(value->isUniversalTime(), c.universal);
        EXPECT_EQ(value->timeZone(), c.zone);
        EXPECT_EQ(value->date(), moment) << c.text;
    }
    EXPECT_EQ(QRNDateTime::dateTimeWithDate(std::nullopt, TimeZone::universal()), nullptr);

    // Before 1970 the fraction still counts forward from the whole second.
    EXPECT_EQ(QRNDateTime::dateTimeWithDate(utc(1969, 12, 31, 23, 59, 59, 250), TimeZone::universal())
                  ->stringValue(),
              "1969-12-31T23:59:59.250Z");

    // 20:00 UTC is 01:30 on 1 July in Kolkata, so the all-day value takes that local day and
    // reports its date as noon UTC.
    auto allDay = QRNDateTime::dateTimeForAllDayWithDate(utc(2015, 6, 30, 20, 0, 0));
    EXPECT_EQ(allDay->stringValue(), "2015-07-01"); // 01:30 on the 1st in Kolkata
    EXPECT_FALSE(allDay->hasTime());
    EXPECT_EQ(allDay->date(), utc(2015, 7, 1, 12, 0, 0));

    // Components with no second format as :00, and the fixed 3600-second zone prints as +01:00.
    DateComponents components;
    components.year = 2015;
    components.month = 6;
    components.day = 30;
    components.hour = 12;
    components.minute = 34;
    components.timeZone = TimeZone::fixed(3600);
    EXPECT_EQ(QRNDateTime::dateTimeWithDateComponents(components)->stringValue(),
              "2015-06-30T12:34:00+01:00");
    // Without a day, no value can be built and the factory returns nullptr.
    components.day.reset();
    EXPECT_EQ(QRNDateTime::dateTimeWithDateComponents(components), nullptr);
}

TEST(DateTime, SetHasTimeSetTimeZoneAndEquality)
{
    auto value = QRNDateTime::dateTimeWithRFC3339String("2015-06-30T12:34:56.789+05:30");
    value->setHasTime(true); // already has one: nothing changes
    EXPECT_EQ(value->stringValue(), "2015-06-30T12:34:56.789+05:30");
    // Dropping the time also clears the offset and the milliseconds. Restoring it afterwards gives
    // midnight with no zone, which prints as -00:00.
    value->setHasTime(false);
    EXPECT_EQ(value->stringValue(), "2015-06-30");
    EXPECT_FALSE(value->offsetSeconds().has_value());
    EXPECT_EQ(value->milliseconds(), 0);
    value->setHasTime(true);
    EXPECT_EQ(value->stringValue(), "2015-06-30T00:00:00-00:00");

    auto zoned = QRNDateTime::dateTimeWithRFC3339String("2015-06-30T12:34:56Z");
    // The offset changes to -12600 seconds (-03:30), but the text is still written with Z.
    zoned->setTimeZone(TimeZone::fixed(-12600));
    EXPECT_EQ(zoned->offsetSeconds(), -12600);
    EXPECT_EQ(zoned->stringValue(), "2015-06-30T12:34:56Z"); // still universal text: the flag stays
    zoned->setTimeZone(std::nullopt);
    EXPECT_FALSE(zoned->offsetSeconds().has_value());

    auto a = QRNDateTime::dateTimeWithRFC3339String("2015-06-30T12:34:56.789Z");
    auto b = QRNDateTime::dateTimeWithRFC3339String("2015-06-30t12:34:56.789z");
    auto c = QRNDateTime::dateTimeWithRFC3339String("2015-06-30T12:34:56.789+00:00");
    auto d = QRNDateTime::dateTimeWithRFC3339String("2015-06-30T12:34:56.788Z");
    // Equality ignores the letter case of T and Z but compares the universal flag and the
    // milliseconds.
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(*a == *c); // same moment, but not universal
    EXPECT_FALSE(*a == *d);
    // The components of a and d agree even though their milliseconds differ, since the
    // milliseconds are kept outside DateComponents.
    EXPECT_TRUE(QRNDateTime::doesDateComponentsEqual(a->dateComponents(), d->dateComponents()));
    // The description starts with "QRNDateTime 0x" and holds the formatted text in braces after a
    // colon.
    EXPECT_NE(a->description().find(": {2015-06-30T12:34:56.789Z}"), std::string::npos) << a->description();
    EXPECT_EQ(a->description().rfind("QRNDateTime 0x", 0), 0u);
    EXPECT_EQ(QRNDateTime::calendarForTimeZone(TimeZone::universal()),
              QRNDateTime::calendarForTimeZone(TimeZone::universal()));
}
