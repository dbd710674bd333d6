/*
 * Table tests for backend helpers: URL building and three percent-encoding variants, UTF-8 percent
 * encoding of shared strings, version comparison, coercion of text to JSON numbers, key-path
 * filters on JSON arrays, comparison of optional JSON values, the app's identity strings, JSON
 * parse errors, Error descriptions, and NotificationCenter matching and removal. Table cases
 * stream their input into failure messages.
 */
#include "libbackend/base/AppInfo.h"
#include "libbackend/base/Error.h"
#include "libbackend/base/NotificationCenter.h"
#include "libbackend/base/QRNJSONParser.h"
#include "libbackend/base/QRNUtilities.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZORBEL;

TEST(Utilities, URLWithStringSortsAndEscapesParameters)
{
    // Parameters are sorted by byte, so "A" (0x41) comes before "b" (0x62), and they are appended
    // to the existing query with "&". A space becomes "+" and "&" becomes %26.
    EXPECT_EQ(QRNUtilities::URLWithString("http://h/p?x=1", {{"b", "2 3"}, {"A", "&"}}),
              "http://h/p?x=1&A=%26&b=2+3");
    EXPECT_EQ(QRNUtilities::URLWithString("http://h/p", {{"q", "a/b?c=d#e"}, {"P", "é"}}),
              "http://h/p?P=%C3%A9&q=a%2Fb%3Fc%3Dd%23e");
    EXPECT_EQ(QRNUtilities::URLWithString("http://h/p", {}), "http://h/p");
    // An empty base URL gives no value.
    EXPECT_FALSE(QRNUtilities::URLWithString("", {{"a", "b"}}).has_value());
}

TEST(Utilities, EscapesTable)
{
    struct Case
    {
        const char* text;
        const char* url;
        const char* uri;
        const char* parameter;
    };
    // The url variant keeps reserved characters, while the uri and parameter variants encode them;
    // the parameter variant writes a space as "+".
    const Case cases[] = {
        {"a b", "a%20b", "a%20b", "a+b"},
        {"a/b?c=d&e#f", "a/b?c=d&e#f", "a%2Fb%3Fc%3Dd%26e%23f", "a%2Fb%3Fc%3Dd%26e%23f"},
        {"100%", "100%25", "100%25", "100%25"},
        {"é", "%C3%A9", "%C3%A9", "%C3%A9"},
        {"-_.~", "-_.~", "-_.~", "-_.~"},
        {"!*'();:@+$,[]", "!*'();:@+$,%5B%5D", "%21%2A%27%28%29%3B%3A%40%2B%24%2C%5B%5D",
         "%21%2A%27%28%29%3B%3A%40%2B%24%2C%5B%5D"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(QRNUtilities::stringByURLEncodingString(c.text), c.url) << c.text;
        EXPECT_EQ(QRNUtilities::stringByURLEncodingForURI(c.text), c.uri) << c.text;
        EXPECT_EQ(QRNUtilities::stringByURLEncodingStringParameter(c.text), c.parameter) << c.text;
    }
}

TEST(Utilities, PercentEncodingUTF8ReturnsTheSameObjectWhenNothingNeedsIt)
{
    auto accented = std::make_shared<const std::string>("café au lait");
    auto escaped = QRNUtilities::stringByPercentEncodingUTF8ForString(accented);
    ASSERT_TRUE(escaped);
    EXPECT_EQ(*escaped, "caf%C3%A9 au lait");
    auto plain = std::make_shared<const std::string>("plain text/?&=");
    // When nothing needs encoding the same shared_ptr comes back; equality here compares pointers,
    // not text.
    EXPECT_EQ(QRNUtilities::stringByPercentEncodingUTF8ForString(plain), plain);
    auto control = std::make_shared<const std::string>("a%\x01\x7f");
    // "%" is encoded as %25, and control bytes use upper-case hex.
    EXPECT_EQ(*QRNUtilities::stringByPercentEncodingUTF8ForString(control), "a%25%01%7F");
    // A byte that cannot start UTF-8 gives nullptr.
    EXPECT_EQ(QRNUtilities::stringByPercentEncodingUTF8ForString(std::make_shared<const std::string>("\xFF")),
              nullptr);
    EXPECT_EQ(QRNUtilities::stringByPercentEncodingUTF8ForString(nullptr), nullptr);
}

TEST(Utilities, CompareVersionTable)
{
    struct Case
    {
        const char* a;
        const char* b;
        int result;
    };
    // Version parts compare as numbers, so 10 beats 9. Missing parts count as 0, and only the
    // first four parts count. Parts saturate at the 64-bit unsigned maximum, which makes the
    // 23-digit value equal to it. Trailing letters in a part are ignored.
    const Case cases[] = {
        {"1.2", "1.2.0", 0},
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"", "0", 0},
        {"", "0.0.1", -1},
        {"1.2.3.4.5", "1.2.3.4", 0}, // only four parts count
        {"2", "1.99.99.99", 1},
        {"99999999999999999999999", "18446744073709551615", 0}, // saturates
        {"99999999999999999999999", "18446744073709551614", 1},
        {"1.2b", "1.2", 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(QRNUtilities::compareVersion(c.a, c.b), c.result) << c.a << " vs " << c.b;
    }
}

TEST(Utilities, EnsureNumberTable)
{
    struct Case
    {
        JsonValue in;
        JsonValue out;
        JsonValue::EType type;
    };
    // Only a whole-string number is converted: unsigned text becomes UINT, negative text INT, and
    // text with a point DOUBLE. Values past the uint64 maximum or below the int64 minimum, partial
    // numbers, empty text and a leading space all stay strings. Values that are not strings pass
    // through unchanged.
    const Case cases[] = {
        {JsonValue("42"), JsonValue(42u), JsonValue::TYPE_UINT},
        {JsonValue("-7"), JsonValue(-7), JsonValue::TYPE_INT},
        {JsonValue("1.5"), JsonValue(1.5), JsonValue::TYPE_DOUBLE},
        {JsonValue("18446744073709551615"), JsonValue(UINT64_MAX), JsonValue::TYPE_UINT},
        {JsonValue("18446744073709551616"), JsonValue("18446744073709551616"), JsonValue::TYPE_STRING},
        {JsonValue("-9223372036854775809"), JsonValue("-9223372036854775809"), JsonValue::TYPE_STRING},
        {JsonValue("12ab"), JsonValue("12ab"), JsonValue::TYPE_STRING},
        {JsonValue("1.5x"), JsonValue("1.5x"), JsonValue::TYPE_STRING},
        {JsonValue(""), JsonValue(""), JsonValue::TYPE_STRING},
        {JsonValue(" 4"), JsonValue(" 4"), JsonValue::TYPE_STRING},
        {JsonValue(3), JsonValue(3), JsonValue::TYPE_INT},
        {JsonValue(), JsonValue(), JsonValue::TYPE_NULL},
    };
    for (const Case& c : cases)
    {
        JsonValue out = QRN_EnsureNSNumber(c.in);
        EXPECT_EQ(out.type(), c.type) << c.in.asString();
        EXPECT_EQ(out, c.out) << c.in.asString();
    }
}

TEST(Utilities, KeyPathFiltersAndSmallHelpers)
{
    // Four objects: a.b is 1, 2 and 1, and the last has no "a".
    std::optional<JsonValue> array = QRNJSONParser::objectWithString(
        R"([{"a":{"b":1},"n":"x"},{"a":{"b":2}},{"a":{"b":1},"n":"y"},{"n":"z"}])", nullptr);
    ASSERT_TRUE(array);
    JsonValue one(1);
    // Matching a.b == 1 picks objects 0 and 2, so the second match is "y".
    auto ones = QRNUtilities::objectsFromArray(*array->asArray(), &one, "a.b");
    ASSERT_EQ(ones.size(), 2u);
    EXPECT_EQ(ones[1].asObject()->find("n")->asString(), "y");
    // A null value matches objects where the key path is missing: only "z".
    auto missing = QRNUtilities::objectsFromArray(*array->asArray(), nullptr, "a.b");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].asObject()->find("n")->asString(), "z");
    JsonValue two(2.0);
    // 2.0 matches the integer 2, so numbers compare across int and double.
    EXPECT_TRUE(QRNUtilities::firstObjectFromArray(*array->asArray(), &two, "a.b").has_value());
    JsonValue three(3);
    EXPECT_FALSE(QRNUtilities::firstObjectFromArray(*array->asArray(), &three, "a.b").has_value());

    JsonValue a(1);
    JsonValue b(1.0);
    EXPECT_TRUE(QRN_AreEqualOrBothNil(nullptr, nullptr));
    EXPECT_TRUE(QRN_AreEqualOrBothNil(&a, &b));
    EXPECT_FALSE(QRN_AreEqualOrBothNil(&a, nullptr));
    EXPECT_STREQ(QRNFrameworkVersionString(), "2.0");
    EXPECT_STREQ(applicationId(), "Zorbel");
    EXPECT_FALSE(std::string(applicationVersion()).empty());
}

TEST(Utilities, NonJsonDataGivesNothingAndAnError)
{
    Error error;
    // The error says parsing failed at byte 1, the first byte of the text.
    EXPECT_FALSE(QRNJSONParser::objectWithData("not json", &error).has_value());
    EXPECT_EQ(error.domain, JSON_ERROR_DOMAIN);
    EXPECT_NE(error.description().find("byte 1"), std::string::npos) << error.description();
}

TEST(Errors, DescriptionTable)
{
    struct Case
    {
        Error error;
        const char* description;
    };
    // ERROR_DESCRIPTION_KEY wins outright. Otherwise a string failure reason follows the generic
    // sentence. A reason that is not a string is ignored, and the text falls back to "(domain
    // error code.)".
    const Case cases[] = {
        {Error("com.vexmoor.HTTPStatus", 404),
         "The operation couldn't be completed. (com.vexmoor.HTTPStatus error 404.)"},
        {Error("d", -1, {{ERROR_FAILURE_REASON_KEY, std::string("(No such method)")}}),
         "The operation couldn't be completed. (No such method)"},
        {Error(
             "d", 1,
             {{ERROR_DESCRIPTION_KEY, std::string("Custom")}, {ERROR_FAILURE_REASON_KEY, std::string("x")}}),
         "Custom"},
        {Error("d", 2, {{ERROR_FAILURE_REASON_KEY, 17}}),
         "The operation couldn't be completed. (d error 2.)"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.error.description(), c.description);
    }
}

TEST(Notifications, ObserversMatchByNameAndObjectInOrder)
{
    NotificationCenter center;
    int sender = 0;
    int other = 0;
    std::string calls;
    // An empty name matches any name, and a null object matches any sender. Matching observers are
    // called in the order they were added.
    center.addObserver("A", &sender, [&](const Notification&) { calls += "1"; });
    center.addObserver("A", nullptr, [&](const Notification&) { calls += "2"; });
    center.addObserver("", &sender, [&](const Notification&) { calls += "3"; });
    center.addObserver("B", nullptr,
                       [&](const Notification& n)
                       {
                           calls += "4";
                           EXPECT_EQ(std::any_cast<int>(n.userInfo.at("k")), 5);
                       });
    struct Case
    {
        const char* name;
        const void* object;
        const char* calls;
    };
    const Case cases[] = {
        {"A", &sender, "123"}, {"A", &other, "2"}, {"B", &sender, "34"}, {"C", nullptr, ""}};
    for (const Case& c : cases)
    {
        calls.clear();
        center.post(c.name, c.object, {{"k", 5}});
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

TEST(Notifications, AnObserverMayRemoveItselfAndOthers)
{
    NotificationCenter center;
    int first = 0;
    int second = 0;
    NotificationCenter::ObserverId secondId = 0;
    NotificationCenter::ObserverId firstId = 0;
    firstId = center.addObserver("N", nullptr,
                                 [&](const Notification&)
                                 {
                                     ++first;
                                     // Removing the later observer during delivery stops it being
                                     // called in this same post.
                                     center.removeObserver(firstId);
                                     center.removeObserver(secondId);
                                 });
    secondId = center.addObserver("N", nullptr, [&](const Notification&) { ++second; });
    // The second post finds no observers left.
    center.post("N", nullptr);
    center.post("N", nullptr);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}
