// The Content-Range values a resumed download reads from a 206 or 416 reply.

#include "core/network/ContentRange.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZORBEL;

TEST(ContentRange, ParsesTheByteFormsAndRefusesEverythingElse)
{
    constexpr u64 UNKNOWN = ContentRange::UNKNOWN_TOTAL;
    struct Row
    {
        const char* text;
        bool parses;
        bool hasRange;
        u64 first;
        u64 last;
        u64 total;
    };
    // Only rows that parse have their fields checked. Whitespace around the text and the case of
    // "bytes" are free, but a space must follow "bytes". Signs, "=" and trailing text are refused.
    // The last byte must come after or at the first and lie below the total, so 0-10/10 fails. A
    // last of the u64 maximum is kept with "*", while one more overflows and fails.
    const Row rows[] = {
        {"bytes 10240-40959/40960", true, true, 10240, 40959, 40960},
        {"  Bytes  0-0/1 \t", true, true, 0, 0, 1},
        {"bytes 5-9/*", true, true, 5, 9, UNKNOWN},
        {"bytes */40960", true, false, 0, 0, 40960},
        {"bytes 0-18446744073709551614/18446744073709551615", false, false, 0, 0, 0}, // total is the marker
        {"bytes 0-18446744073709551615/*", true, true, 0, 18446744073709551615ull, UNKNOWN},
        {"bytes 0-18446744073709551616/*", false, false, 0, 0, 0},
        {"bytes */*", false, false, 0, 0, 0},
        {"bytes 9-5/10", false, false, 0, 0, 0},
        {"bytes 0-10/10", false, false, 0, 0, 0},
        {"bytes 0-9/10 trailing", false, false, 0, 0, 0},
        {"bytes 0-9", false, false, 0, 0, 0},
        {"bytes -9/10", false, false, 0, 0, 0},
        {"bytes=0-9/10", false, false, 0, 0, 0},
        {"bytes0-9/10", false, false, 0, 0, 0},
        {"items 0-9/10", false, false, 0, 0, 0},
        {"bytes +0-9/10", false, false, 0, 0, 0},
        {"", false, false, 0, 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        ContentRange range;
        const std::string text = row.text;
        // ASSERT stops at the first row whose parse result differs; SCOPED_TRACE names that row.
        ASSERT_EQ(ContentRange::parse(text.data(), text.size(), range), row.parses);
        if (!row.parses)
            continue;
        EXPECT_EQ(range.hasRange, row.hasRange);
        EXPECT_EQ(range.first, row.first);
        EXPECT_EQ(range.last, row.last);
        EXPECT_EQ(range.total, row.total);
    }
    // Only the given length is read: the text after it does not count.
    ContentRange range;
    const char text[] = "bytes 0-9/100";
    // sizeof(text) is 14 with the terminator. Minus 2 drops it and the final '0', leaving "bytes
    // 0-9/10".
    ASSERT_TRUE(ContentRange::parse(text, sizeof(text) - 2, range));
    EXPECT_EQ(range.total, 10u);
    // A null pointer with zero length fails, like the empty row.
    EXPECT_FALSE(ContentRange::parse(nullptr, 0, range));
}
