// The stored parameter texts: what the reader accepts and what it reads, one row per JSON rule.
#include "libanalytics/QRWStoredHit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace ZORBEL;

namespace
{
// One row of the table: a name for failure messages, the stored text and what it should read as.
struct Case
{
    const char* name;
    std::string text;
    std::optional<QRWHitParameters> expected; // nothing: refused
};

TEST(StoredHitCodec, ReadsExactlyTheObjectsOfTextsJsonAllows)
{
    // Accepted texts include leading whitespace, a byte order mark, repeated names (the last one
    // wins) and trailing bytes after a NUL that follows the object. A NUL before the object, any
    // non-text value, malformed escapes or UTF-8, and a value of MAX_PARAMETERS_TEXT characters
    // plus its wrapping are all refused.
    const Case cases[] = {
        {"empty object", "{}", QRWHitParameters{}},
        {"whitespace of all four kinds", " \t\r\n{ \"a\" :\t\"1\" ,\n\"b\":\"\" }\r\n",
         QRWHitParameters{{"a", "1"}, {"b", ""}}},
        {"byte order mark", "\xEF\xBB\xBF{\"a\":\"1\"}", QRWHitParameters{{"a", "1"}}},
        {"repeated name: the last counts", R"({"a":"1","a":"2"})", QRWHitParameters{{"a", "2"}}},
        {"simple escapes", R"({"e":"\"\\\/\b\f\n\r\t"})", QRWHitParameters{{"e", "\"\\/\b\f\n\r\t"}}},
        {"unicode escapes, both cases", R"({"u":"\u0041\u00e9\u20AC\u0000"})",
         QRWHitParameters{{"u", std::string("A\xC3\xA9\xE2\x82\xAC\0", 7)}}},
        {"surrogate pair", R"({"s":"\ud83d\ude00"})", QRWHitParameters{{"s", "\xF0\x9F\x98\x80"}}},
        {"raw UTF-8 of two, three and four bytes", "{\"k\xC3\xA9\":\"\xE2\x82\xAC\xF4\x8F\xBF\xBF\x7F\"}",
         QRWHitParameters{{"k\xC3\xA9", "\xE2\x82\xAC\xF4\x8F\xBF\xBF\x7F"}}},
        {"a NUL byte after the object ends the text", std::string("{\"a\":\"1\"}\n\0x", 12),
         QRWHitParameters{{"a", "1"}}},
        {"a NUL byte before the object", std::string("\0{}", 3), std::nullopt},
        {"not an object", R"(["a"])", std::nullopt},
        {"number value", R"({"a":1})", std::nullopt},
        {"null value", R"({"a":null})", std::nullopt},
        {"nested object", R"({"a":{}})", std::nullopt},
        {"trailing comma", R"({"a":"1",})", std::nullopt},
        {"missing colon", R"({"a" "1"})", std::nullopt},
        {"text after the object", R"({"a":"1"} x)", std::nullopt},
        {"second object", R"({}{})", std::nullopt},
        {"unterminated text", R"({"a":"1)", std::nullopt},
        {"unterminated object", R"({"a":"1")", std::nullopt},
        {"raw control byte", "{\"a\":\"1\x01\"}", std::nullopt},
        {"raw newline in a text", "{\"a\":\"1\n\"}", std::nullopt},
        {"unknown escape", R"({"a":"\x"})", std::nullopt},
        {"short unicode escape", R"({"a":"\u12"})", std::nullopt},
        {"lone high surrogate", R"({"a":"\ud800x"})", std::nullopt},
        {"high surrogate before a non-low one", R"({"a":"\ud800\u0041"})", std::nullopt},
        {"lone low surrogate", R"({"a":"\udc00"})", std::nullopt},
        {"overlong two-byte UTF-8", "{\"a\":\"\xC0\x80\"}", std::nullopt},
        {"overlong three-byte UTF-8", "{\"a\":\"\xE0\x80\x80\"}", std::nullopt},
        {"UTF-8 of a surrogate", "{\"a\":\"\xED\xA0\x80\"}", std::nullopt},
        {"beyond U+10FFFF", "{\"a\":\"\xF4\x90\x80\x80\"}", std::nullopt},
        {"cut UTF-8 sequence", "{\"a\":\"\xE2\x82\"}", std::nullopt},
        {"stray continuation byte", "{\"a\":\"\x80\"}", std::nullopt},
        {"partial byte order mark", "\xEF\xBB{}", std::nullopt},
        {"single quotes", "{'a':'1'}", std::nullopt},
        {"empty text", "", std::nullopt},
        {"over the size limit",
         "{\"a\":\"" + std::string(QRWStoredHitCodec::MAX_PARAMETERS_TEXT, 'x') + "\"}", std::nullopt},
    };
    for (const Case& c : cases)
    {
        // The sentinel entry checks both outcomes: a refused text must leave out untouched, and an
        // accepted one must replace it entirely, because the expected maps lack "untouched".
        QRWHitParameters out{{"untouched", "yes"}};
        const bool read = QRWStoredHitCodec::decodeParameters(c.text, out);
        EXPECT_EQ(read, c.expected.has_value()) << c.name;
        if (c.expected)
            EXPECT_EQ(out, *c.expected) << c.name;
        else
            EXPECT_EQ(out, (QRWHitParameters{{"untouched", "yes"}})) << c.name;
    }
}

// The raw \x01 byte would be refused by the reader, so this round trip passes only if
// encodeParameters escapes it.
TEST(StoredHitCodec, WrittenParametersReadBackUnchanged)
{
    const QRWHitParameters parameters{
        {"&t", "screenview"},
        {"&cd", "Quotes \" and \\ and / and \x01 and \xC3\xA9 and \xF0\x9F\x98\x80"},
        {"&empty", ""}};
    QRWHitParameters back;
    ASSERT_TRUE(QRWStoredHitCodec::decodeParameters(QRWStoredHitCodec::encodeParameters(parameters), back));
    EXPECT_EQ(back, parameters);
}
} // namespace
