/*
 * Exercises CSV::Variant, a tagged cell value, and CSV::parseValue, which turns cell text back
 * into a Variant. A Variant holds nothing, one to four bools, floats, signed or unsigned integers,
 * or a text of up to 95 characters. The tests pin down which type each constructor picks and the
 * raw layout the engine reads: a 32-bit type word followed by a 96-byte payload. They also pin the
 * same-type-only rules of += and of ++ and --, and the quoted, comma-joined text that format
 * writes for multi-component values. Finally they fix the order in which parseValue tries integer,
 * float and bool readings before it falls back to text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "csv/CSV.h"

using Variant = CSV::Variant;

namespace
{

// Formats into a 512-byte stack buffer and returns a copy. The widest cell in these tests, four
// floats near the f32 limit, stays under that size, and format is relied on to end the text with a
// terminator inside the given size.
std::string formatted(const Variant& v)
{
    char out[512];
    v.format(out, sizeof(out));
    return out;
}

} // namespace

TEST(CSVVariant, ConstructorsSetTypeAndComponents)
{
    EXPECT_EQ(Variant().getType(), CSV::TYPE_EMPTY);

    const Variant one(2.5f);
    EXPECT_EQ(one.getType(), CSV::TYPE_FLOAT);
    EXPECT_FLOAT_EQ(one.getFloat(0), 2.5f);

    const Variant three(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(three.getType(), CSV::TYPE_FLOAT3);
    // The component count follows the constructor used, so a three-float Variant reports 3 next to
    // TYPE_FLOAT3; reading index 3 of it falls outside the stored components.
    EXPECT_EQ(three.getComponentCount(), 3u);
    EXPECT_FLOAT_EQ(three.getFloat(2), 3.0f);
    EXPECT_FLOAT_EQ(three.getFloat(3), 0.0f); // beyond the components

    const Variant four(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(four.getType(), CSV::TYPE_FLOAT4);
    EXPECT_FLOAT_EQ(four.getFloat(3), 4.0f);

    // The explicit int32_t cast and the 7u literal choose the signed and unsigned single-value
    // constructors; each type is read back through its own getter.
    EXPECT_EQ(Variant(int32_t(-3)).getType(), CSV::TYPE_INT);
    EXPECT_EQ(Variant(int32_t(-3)).getInt(), -3);
    EXPECT_EQ(Variant(7u).getType(), CSV::TYPE_UINT);
    EXPECT_EQ(Variant(7u).getUInt(), 7u);
    // A plain 0 is an integer, not a null text.
    EXPECT_EQ(Variant(0).getType(), CSV::TYPE_INT);
}

TEST(CSVVariant, TextIsCutTo95CharactersAndNullIsEmptyText)
{
    const std::string longText(200, 'x');
    // 200 characters go in and the first 95 are kept; with a terminator that fills the 96 payload
    // bytes checked in PayloadFollowsTheTypeWord.
    const Variant cut(longText.c_str());
    EXPECT_EQ(cut.getType(), CSV::TYPE_TEXT);
    EXPECT_EQ(std::string(cut.getText()), std::string(95, 'x'));

    // A null pointer, cast so the text constructor is chosen, gives TYPE_TEXT with an empty
    // string, not TYPE_EMPTY; only Variant() and parseValue of "" or nullptr produce an empty
    // Variant.
    const Variant null(static_cast<const char*>(nullptr));
    EXPECT_EQ(null.getType(), CSV::TYPE_TEXT);
    EXPECT_STREQ(null.getText(), "");
    EXPECT_STREQ(Variant("").getText(), "");
}

// The engine reads a float payload as consecutive f32 right after the type word.
TEST(CSVVariant, PayloadFollowsTheTypeWord)
{
    const Variant v(1.0f, 2.0f, 3.0f, 4.0f);
    // Stops the test if the layout size changes, because the fixed byte offsets read below would
    // then land on the wrong fields.
    ASSERT_EQ(sizeof(Variant), 4u + 96u);
    unsigned char bytes[sizeof(Variant)];
    // The object is copied out as bytes and the fields are copied back from fixed offsets instead
    // of reading through a cast pointer: type at offset 0, four 4-byte floats from offset 4.
    std::memcpy(bytes, &v, sizeof(v));
    uint32_t type = 0;
    float values[4] = {};
    std::memcpy(&type, bytes, 4);
    std::memcpy(values, bytes + 4, sizeof(values));
    EXPECT_EQ(type, CSV::TYPE_FLOAT4);
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    EXPECT_FLOAT_EQ(values[3], 4.0f);
}

TEST(CSVVariant, AddCombinesSameTypesOnly)
{
    Variant bools = Variant::makeBools(2, true, false);
    bools += Variant::makeBools(2, false, true);
    // Bools combine component by component: (true,false) plus (false,true) gives (true,true).
    EXPECT_EQ(bools, Variant::makeBools(2, true, true));

    Variant floats(1.0f, 2.0f, 3.0f);
    floats += Variant(0.5f, 0.5f, 0.5f);
    // Floats add per component: 1+0.5, 2+0.5, 3+0.5 gives 1.5, 2.5, 3.5.
    EXPECT_EQ(floats, Variant(1.5f, 2.5f, 3.5f));

    Variant ints = Variant::makeInts(4, 1, 2, 3, 4);
    ints += Variant::makeInts(4, 10, 20, 30, 40);
    // Ints add per component across all four: 1+10, 2+20, 3+30, 4+40.
    EXPECT_EQ(ints, Variant::makeInts(4, 11, 22, 33, 44));

    Variant uints(5u);
    uints += Variant(6u);
    EXPECT_EQ(uints.getUInt(), 11u);

    Variant text("abc");
    text += Variant("def");
    // For text, += appends the argument's text to the end.
    EXPECT_STREQ(text.getText(), "abcdef");

    // Different types, or both empty: nothing changes.
    Variant mixed(int32_t(3));
    // A signed int plus an unsigned, then plus a float, leaves the int 3 as it was, because +=
    // only acts when both sides have the same type.
    mixed += Variant(3u);
    mixed += Variant(1.0f);
    EXPECT_EQ(mixed, Variant(int32_t(3)));
    Variant empty;
    // Two empty Variants also count as a mismatch, so the result stays empty instead of changing
    // type.
    empty += Variant();
    EXPECT_TRUE(empty.isEmpty());
}

TEST(CSVVariant, AppendedTextKeepsAtMost95Characters)
{
    Variant text(std::string(90, 'a').c_str());
    text += Variant(std::string(20, 'b').c_str());
    // The 95-character limit also applies when appending: 90 a's plus 20 b's keeps 90 a's and only
    // the first 5 b's.
    EXPECT_EQ(std::string(text.getText()), std::string(90, 'a') + std::string(5, 'b'));

    Variant self("xy");
    // Appending a Variant to itself gives its text twice, which covers the case where the argument
    // and the target share one buffer.
    self += self;
    EXPECT_STREQ(self.getText(), "xyxy");
}

TEST(CSVVariant, IncrementAndDecrementTouchOnlyOneComponentIntegers)
{
    Variant i(int32_t(5));
    ++i;
    ++i;
    --i;
    // 5, then ++ twice gives 7, then -- gives 6.
    EXPECT_EQ(i.getInt(), 6);

    Variant u(0u);
    --u;
    // Unsigned decrement from 0 wraps to UINT32_MAX.
    EXPECT_EQ(u.getUInt(), UINT32_MAX);

    Variant f(1.0f);
    ++f;
    // ++ on a float is ignored; only single-component INT and UINT values change.
    EXPECT_FLOAT_EQ(f.getFloat(), 1.0f);
    Variant pair = Variant::makeInts(2, 1, 1);
    ++pair;
    // A two-component int pair is also left unchanged by ++.
    EXPECT_EQ(pair, Variant::makeInts(2, 1, 1));

    // Counters wrap instead of overflowing.
    Variant top(int32_t(INT_MAX));
    ++top;
    // INT_MAX plus one wraps to INT_MIN through ++ and through += alike.
    EXPECT_EQ(top.getInt(), INT_MIN);
    Variant sum(int32_t(INT_MAX));
    sum += Variant(int32_t(1));
    EXPECT_EQ(sum.getInt(), INT_MIN);
}

TEST(CSVVariant, CopyTakesTypeAndValue)
{
    Variant target("old");
    // copy takes the source's type as well as its values, so a TEXT target becomes FLOAT3.
    target.copy(Variant(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(target, Variant(1.0f, 2.0f, 3.0f));
}

TEST(CSVVariant, FormatFollowsTheCellTable)
{
    struct Case
    {
        Variant value;
        const char* text;
    };
    // Each multi-component value is written as its parts joined by commas and wrapped in double
    // quotes, so a reader keeps it in one cell. A single value is written bare, and floats use six
    // decimals. Text is written as it is, unquoted, even when it contains a comma, and an empty
    // Variant writes nothing.
    const Case cases[] = {
        {Variant(), ""},
        {Variant::makeBools(4, true, false, true, false), "\"true,false,true,false\""},
        {Variant::makeBools(3, false, false, true), "\"false,false,true\""},
        {Variant::makeBools(2, true, true), "\"true,true\""},
        {Variant::makeBools(1, false), "false"},
        {Variant(1.0f, 2.5f, -3.0f, 0.125f), "\"1.000000,2.500000,-3.000000,0.125000\""},
        {Variant(1.0f, 2.0f, 3.0f), "\"1.000000,2.000000,3.000000\""},
        {Variant::makeFloats(2, 0.5f, 1.5f), "\"0.500000,1.500000\""},
        {Variant(0.25f), "0.250000"},
        {Variant::makeInts(4, 1, -2, 3, -4), "\"1,-2,3,-4\""},
        {Variant::makeInts(3, 1, 2, 3), "\"1,2,3\""},
        {Variant::makeInts(2, -1, 0), "\"-1,0\""},
        {Variant(int32_t(-42)), "-42"},
        {Variant::makeUInts(4, 1, 2, 3, 4000000000u), "\"1,2,3,4000000000\""},
        {Variant::makeUInts(3, 7, 8, 9), "\"7,8,9\""},
        {Variant::makeUInts(2, 0, 1), "\"0,1\""},
        {Variant(4000000000u), "4000000000"},
        {Variant("plain, text"), "plain, text"},
    };
    // On a failure the type number is printed, which tells which row of the table failed.
    for (const Case& c : cases)
        EXPECT_EQ(formatted(c.value), c.text) << "type " << c.value.getType();
}

TEST(CSVVariant, FormatNeverOverrunsItsBuffer)
{
    // The widest cell: four f32 at the largest magnitude.
    const Variant wide(-3.4e38f, -3.4e38f, -3.4e38f, -3.4e38f);
    // The 8-byte buffer is filled with '#' so any byte written past the given size shows up.
    char small[8];
    std::memset(small, '#', sizeof(small));
    // With a size of 6, format writes 5 characters and a terminator and returns 5, the length
    // actually written, not the length the full text would need.
    const uint32_t length = wide.format(small, 6);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(small[5], '\0');
    // Byte 6 still holds '#', so nothing was written beyond the 6 bytes allowed.
    EXPECT_EQ(small[6], '#');

    char big[512];
    // Without the size limit, each of the four values prints as a sign, 39 integer digits and six
    // decimals, so the full cell is well over 160 characters.
    EXPECT_GT(wide.format(big, sizeof(big)), 160u);
}

TEST(CSVVariant, ParseValueChoosesTheNarrowestReading)
{
    struct Case
    {
        const char* text;
        Variant expected;
    };
    // Integer is tried first and then float. A list becomes floats as soon as one item needs a
    // decimal point or exponent. Bools match without regard to case, but only up to four of them,
    // while a longer number list keeps its first four. A list that mixes bools and numbers, or a
    // number followed by letters, falls back to text.
    const Case cases[] = {
        {"42", Variant(int32_t(42))},
        {"-7", Variant(int32_t(-7))},
        {"1.5", Variant(1.5f)},
        {"3.", Variant(3.0f)},
        {"1,2", Variant::makeInts(2, 1, 2)},
        {"1,2,3", Variant::makeInts(3, 1, 2, 3)},
        {"1,2,3,4,5", Variant::makeInts(4, 1, 2, 3, 4)}, // five or more keep the first four
        {"1,2.5", Variant::makeFloats(2, 1.0f, 2.5f)},
        {"0.5,1,2", Variant(0.5f, 1.0f, 2.0f)},
        {"1.000000,2.000000,3.000000,4.000000", Variant(1.0f, 2.0f, 3.0f, 4.0f)},
        {"1,", Variant(int32_t(1))}, // an item without digits ends the list
        {"1e3", Variant(1000.0f)},
        {"true", Variant::makeBools(1, true)},
        {"FALSE", Variant::makeBools(1, false)},
        {"True,false", Variant::makeBools(2, true, false)},
        {"true,true,false", Variant::makeBools(3, true, true, false)},
        {"true,false,true,false", Variant::makeBools(4, true, false, true, false)},
        {"true,true,true,true,true", Variant("true,true,true,true,true")},
        {"true,1", Variant("true,1")},
        {"hello", Variant("hello")},
        {"information", Variant("information")}, // not the number "inf"
        {"12abc", Variant("12abc")},
        {"1.5,x", Variant("1.5,x")},
        {"", Variant()},
    };
    for (const Case& c : cases)
    {
        const Variant parsed = CSV::parseValue(c.text);
        // The message repeats the input text and the type parseValue chose, so a failing row can
        // be found.
        EXPECT_EQ(parsed, c.expected) << '"' << c.text << "\" parsed as type " << parsed.getType();
    }
    // A null pointer parses to an empty Variant, like the empty string.
    EXPECT_TRUE(CSV::parseValue(nullptr).isEmpty());
}

// Numbers beyond 32 bits are kept as numbers instead of wrapping into a wrong integer.
TEST(CSVVariant, ParseValueOutOfRangeIntegerBecomesFloat)
{
    // 4000000000 does not fit in an int32, so it is stored as a float; it does not become
    // TYPE_UINT, even though it fits in 32 unsigned bits.
    const Variant big = CSV::parseValue("4000000000");
    EXPECT_EQ(big.getType(), CSV::TYPE_FLOAT);
    EXPECT_FLOAT_EQ(big.getFloat(), 4.0e9f);
    // The two int32 limits themselves still parse as TYPE_INT.
    EXPECT_EQ(CSV::parseValue("2147483647"), Variant(int32_t(INT_MAX)));
    EXPECT_EQ(CSV::parseValue("-2147483648"), Variant(int32_t(INT_MIN)));
}
