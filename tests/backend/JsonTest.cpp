/*
 * Exercises the JSON parser and writer end to end, through helpers that parse text, write values
 * compactly or indented, and read the failure position an Error carries under
 * JSON_ERROR_INDEX_KEY. The tests cover round trips, where parse errors are reported, the input
 * size limit, and how numbers keep an integer, unsigned or double type. They also cover what the
 * writer refuses, how copies share or duplicate containers, object key order with duplicate keys,
 * and how numbers of different types compare.
 */
#include "libbackend/base/QRNJSONParser.h"

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <limits>
#include <string>

using namespace ZORBEL;

namespace
{
// Records a non-fatal failure with the parser's reason and returns a default JsonValue, so one bad
// document fails its own check without stopping the test.
JsonValue parse(std::string_view text)
{
    Error error;
    std::optional<JsonValue> value = QRNJSONParser::objectWithString(text, &error);
    EXPECT_TRUE(value.has_value()) << text << ": " << error.failureReason();
    return value.value_or(JsonValue());
}

// Writes compact output unless pretty is set; on failure it records the failure and returns an
// empty string.
std::string write(const JsonValue& value, bool pretty = false)
{
    Error error;
    std::optional<std::string> text = QRNJSONParser::stringWithObject(&value, pretty, &error);
    EXPECT_TRUE(text.has_value()) << error.failureReason();
    return text.value_or("");
}

// The pointer form of std::any_cast yields null when the key is absent or holds another type, so
// both cases map to the SIZE_MAX sentinel that the tests treat as "no position".
std::size_t errorIndex(const Error& error)
{
    const std::any* index = error.valueForKey(JSON_ERROR_INDEX_KEY);
    return index && std::any_cast<std::size_t>(index) ? *std::any_cast<std::size_t>(index) : SIZE_MAX;
}

// Builds depth nested empty arrays, e.g. nested(2) is "[[]]".
std::string nested(unsigned depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}
} // namespace

TEST(Json, ValidDocumentsRoundTripCompactAndIndented)
{
    const char* documents[] = {
        R"({})",
        R"([])",
        R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
        R"([1,-2,3.5,"x\"y\\z",{"k":[]}])",
        R"({"text":"\u0001\u001ftab\u0009 é 漢 😀"})",
        R"({"z":1,"a":2,"m":3})", // insertion order kept
        R"([9223372036854775807,-9223372036854775808,18446744073709551615,0.1,1.0e-300])",
    };
    // Each document gets three checks: the compact form reads back to an equal value, the indented
    // form does too, and writing the reparsed value gives the same text again, so the writer's
    // output is stable.
    for (const char* document : documents)
    {
        JsonValue value = parse(document);
        EXPECT_EQ(parse(write(value)), value) << document;
        EXPECT_EQ(parse(write(value, true)), value) << document;
        EXPECT_EQ(write(parse(write(value))), write(value)) << document;
    }
    // Compact output has no spaces and keeps the keys in insertion order, not sorted.
    EXPECT_EQ(write(parse(R"({"z":1,"a":[2,{}]})")), R"({"z":1,"a":[2,{}]})");
    // Indented output uses two spaces per level and a space after each colon, and it leaves an
    // empty container as {} on one line.
    EXPECT_EQ(write(parse(R"({"a":[1,{"b":null}],"e":{}})"), true),
              "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"e\": {}\n}");
}

TEST(Json, ParseErrorsGiveNoValueAndAPosition)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::size_t position; // SIZE_MAX: any
    };
    // Positions are byte offsets. In "[1,2,]" offset 5 is the closing bracket after the comma. In
    // nested(257) the 257th opening bracket sits at offset 256, one level past the deepest
    // allowed.
    const Case cases[] = {
        {"trailing comma", "[1,2,]", 5},
        {"ill-formed UTF-8", "[\"ab\xC3\x28\"]", SIZE_MAX},
        {"overlong UTF-8", "[\"\xC0\xAF\"]", SIZE_MAX},
        {"lone surrogate escape", R"(["\ud800"])", SIZE_MAX},
        {"leading zeros", "[01]", SIZE_MAX},
        {"depth 257", nested(257), 256},
        {"not JSON", "<html>", 0},
        {"trailing text", "{} x", SIZE_MAX},
        {"empty", "", 0},
        {"top-level scalar", "42", 0},
        {"1e400 is out of range", "[1e400]", SIZE_MAX},
    };
    for (const Case& c : cases)
    {
        Error error;
        std::optional<JsonValue> value = QRNJSONParser::objectWithData(c.text, &error);
        EXPECT_FALSE(value.has_value()) << c.name;
        EXPECT_EQ(error.domain, JSON_ERROR_DOMAIN) << c.name;
        EXPECT_EQ(error.code, JSON_ERROR_CODE) << c.name;
        EXPECT_FALSE(error.failureReason().empty()) << c.name;
        std::size_t index = errorIndex(error);
        // ASSERT ends the whole test at the first case that carries no position, because the
        // checks after it would then be meaningless.
        ASSERT_NE(index, SIZE_MAX) << c.name;
        // An index may equal the text length, pointing just past the last byte, as with the empty
        // input.
        EXPECT_LE(index, c.text.size()) << c.name;
        if (c.position != SIZE_MAX)
        {
            EXPECT_EQ(index, c.position) << c.name;
        }
    }
    // Depth 256 is still accepted.
    EXPECT_TRUE(QRNJSONParser::objectWithData(nested(256), nullptr).has_value());
}

TEST(Json, InputBeyondSixtyFourMebibytesIsRefused)
{
    // A valid array of exactly the limit parses; one byte more is refused before parsing.
    std::string text = "[" + std::string(QRNJSONParser::MAX_INPUT_BYTES - 2, ' ') + "]";
    // The text is one bracket, MAX_INPUT_BYTES - 2 spaces and one bracket, so it is exactly
    // MAX_INPUT_BYTES long.
    EXPECT_TRUE(QRNJSONParser::objectWithData(text, nullptr).has_value());
    // One more space makes the text MAX_INPUT_BYTES + 1 bytes while it stays well-formed, so the
    // refusal can only come from the size check.
    text.insert(1, " ");
    Error error;
    EXPECT_FALSE(QRNJSONParser::objectWithData(text, &error).has_value());
    // The reported index is MAX_INPUT_BYTES, the first byte past the limit.
    EXPECT_EQ(errorIndex(error), QRNJSONParser::MAX_INPUT_BYTES);
}

TEST(Json, NumbersKeepTheirTypeAndValue)
{
    JsonValue value =
        parse("[9223372036854775807,-9223372036854775808,9223372036854775808,18446744073709551615,"
              "-0,-0.0,0.1,18446744073709551616,1e2]");
    // Integers that fit int64 stay TYPE_INT, and larger ones up to the uint64 maximum become
    // TYPE_UINT. 18446744073709551616, one past that maximum, falls back to a double, and an
    // exponent such as 1e2 makes a double even when the value is integral.
    const auto& items = value.asArray()->items();
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0].type(), JsonValue::TYPE_INT);
    EXPECT_EQ(items[0].asInt64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(items[1].type(), JsonValue::TYPE_INT);
    EXPECT_EQ(items[1].asInt64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(items[2].type(), JsonValue::TYPE_UINT);
    EXPECT_EQ(items[2].asUInt64(), 9223372036854775808ull);
    EXPECT_EQ(items[3].type(), JsonValue::TYPE_UINT);
    EXPECT_EQ(items[3].asUInt64(), std::numeric_limits<std::uint64_t>::max());
    // "-0" is the integer 0; "-0.0" keeps its sign as a double.
    EXPECT_EQ(items[4].type(), JsonValue::TYPE_INT);
    EXPECT_EQ(items[4].asInt64(), 0);
    EXPECT_EQ(items[5].type(), JsonValue::TYPE_DOUBLE);
    EXPECT_TRUE(std::signbit(items[5].asDouble()));
    EXPECT_EQ(items[6].asDouble(), 0.1);
    EXPECT_EQ(items[7].type(), JsonValue::TYPE_DOUBLE);
    EXPECT_EQ(items[8].type(), JsonValue::TYPE_DOUBLE);
    // Integral doubles are written with a trailing ".0" (100.0, 18446744073709551616.0) so that
    // they read back as doubles, while the integer -0 is written as 0.
    EXPECT_EQ(write(value),
              "[9223372036854775807,-9223372036854775808,9223372036854775808,18446744073709551615,"
              "0,-0.0,0.1,18446744073709551616.0,100.0]");
    // Shortest round-trip doubles read back bit for bit.
    for (double d : {0.1, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 123456.789})
    {
        // Each value goes into an array because the writer refuses a bare number at the top level;
        // the list includes the smallest subnormal and the largest finite double.
        auto array = JsonValue::array();
        array.asArray()->push_back(d);
        EXPECT_EQ(parse(write(array)).asArray()->at(0)->asDouble(), d);
    }
}

TEST(Json, WriterRefusesWhatJsonCannotHold)
{
    struct Case
    {
        const char* name;
        JsonValue value;
    };
    // Wrapping each value in a one-element array makes the case reach the writer's checks on
    // contents instead of the top-level rule.
    auto arrayOf = [](JsonValue item)
    {
        JsonValue array = JsonValue::array();
        array.asArray()->push_back(std::move(item));
        return array;
    };
    // Storing loop inside itself makes a cycle, because copying a JsonValue shares its container
    // rather than duplicating it.
    JsonValue loop = JsonValue::object();
    loop.asObject()->set("self", loop);
    const Case cases[] = {
        {"NaN", arrayOf(std::nan(""))},
        {"infinity", arrayOf(std::numeric_limits<double>::infinity())},
        {"invalid UTF-8 text", arrayOf(std::string("a\xFF"))},
        {"surrogate in UTF-8", arrayOf(std::string("\xED\xA0\x80"))},
        {"top-level text", JsonValue("text")},
        {"top-level number", JsonValue(1)},
        {"object containing itself", loop},
    };
    for (const Case& c : cases)
    {
        Error error;
        EXPECT_FALSE(QRNJSONParser::dataWithObject(&c.value, false, &error).has_value()) << c.name;
        EXPECT_EQ(error.domain, JSON_ERROR_DOMAIN) << c.name;
        EXPECT_FALSE(error.failureReason().empty()) << c.name;
    }
    loop.asObject()->clear(); // breaks the cycle so the test does not leak
    // A null value pointer gives no result, also when no Error is supplied.
    EXPECT_FALSE(QRNJSONParser::dataWithObject(nullptr, false, nullptr).has_value());
    JsonValue object = JsonValue::object();
    object.asObject()->set(std::string("\x01k"), std::string("\x7f\n"));
    EXPECT_EQ(write(object), "{\"\\u0001k\":\"\x7f\\u000a\"}");
}

TEST(Json, ContainersAreSharedByCopyAndCopiedByDeepCopy)
{
    JsonValue document = parse(R"({"a":{"b":1},"c":[1]})");
    // A copy of a JsonValue that holds an object shares the container, so setting "b" through
    // shared changes document.
    JsonValue shared = *document.asObject()->find("a");
    shared.asObject()->set("b", 2);
    EXPECT_EQ(write(document), R"({"a":{"b":2},"c":[1]})");

    // deepCopy duplicates every nested container, so the edits to copy's object and array leave
    // document unchanged.
    JsonValue copy = document.deepCopy();
    EXPECT_EQ(copy, document);
    copy.asObject()->find("a")->asObject()->set("b", 3);
    copy.asObject()->find("c")->asArray()->push_back(2);
    EXPECT_EQ(write(document), R"({"a":{"b":2},"c":[1]})");
    EXPECT_FALSE(copy.isSameInstance(document));
    EXPECT_TRUE(shared.isSameInstance(*document.asObject()->find("a")));
}

TEST(Json, ObjectsKeepInsertionOrderAndTheLastOfARepeatedKey)
{
    // A repeated key keeps the position of its first occurrence and the value of its last, so "b"
    // stays first and holds 3.
    EXPECT_EQ(write(parse(R"({"b":1,"a":2,"b":3})")), R"({"b":3,"a":2})");
    // Large enough to be indexed: lookups, replacement and removal keep order and index in step.
    JsonValue object = JsonValue::object();
    for (int i = 0; i < 20; ++i)
    {
        object.asObject()->set("k" + std::to_string(i), i);
    }
    // Replacing "k3" keeps it in place. Erasing "k0" returns true once and false after that, and
    // leaves 19 entries with "k1" at the front.
    object.asObject()->set("k3", "three");
    EXPECT_TRUE(object.asObject()->erase("k0"));
    EXPECT_FALSE(object.asObject()->erase("k0"));
    EXPECT_EQ(object.asObject()->size(), 19u);
    EXPECT_EQ(object.asObject()->entries().front().first, "k1");
    EXPECT_EQ(object.asObject()->find("k3")->asString(), "three");
    EXPECT_EQ(object.asObject()->find("k19")->asInt64(), 19);
    EXPECT_EQ(object.asObject()->find("k0"), nullptr);
}

TEST(Json, NumbersCompareByValueAcrossTypes)
{
    struct Case
    {
        JsonValue a;
        JsonValue b;
        bool equal;
    };
    // Numbers compare by exact value whatever their stored type. So 1 equals 1.0 and 1u, but -1
    // does not equal the uint64 maximum it would wrap to. Likewise 2^53 + 1 differs from
    // 9007199254740992.0 because they are not rounded together. Booleans and strings never equal
    // numbers, and two nulls are equal.
    const Case cases[] = {
        {JsonValue(1), JsonValue(1.0), true},
        {JsonValue(1u), JsonValue(1), true},
        {JsonValue(-1), JsonValue(std::numeric_limits<std::uint64_t>::max()), false},
        {JsonValue(9007199254740993LL), JsonValue(9007199254740992.0), false},
        {JsonValue(1.5), JsonValue(1), false},
        {JsonValue(true), JsonValue(1), false},
        {JsonValue("1"), JsonValue(1), false},
        {JsonValue(), JsonValue(), true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.typeName() << " vs " << c.b.typeName();
        // Both operand orders are checked, so equality must be symmetric.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}
