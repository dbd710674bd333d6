/*
 * Checks the analytics helper functions one at a time with fixed inputs and expected outputs. The
 * areas covered are hashing and the client-id format, number and percent-encoding text, query and
 * URL parameter parsing, the usage sequence, log levels and the shared log prefix, locale and
 * user-agent text, and stack-frame and exception descriptions. Most tests loop over a table of
 * cases with a message naming the input, so a failure shows which row broke. The logger tests
 * capture stderr, and the exception tests read real frames of the running process as well as
 * made-up lines.
 */
#include "libanalytics/QRWExceptionParser.h"
#include "libanalytics/QRWHitUtil.h"
#include "libanalytics/QRWLogger.h"
#include "libanalytics/QRWStringUtil.h"
#include "libanalytics/QRWUsageTracker.h"
#include "libanalytics/QRWUtil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <exception>
#include <regex>

using namespace ZORBEL;

TEST(AnalyticsHash, VqHashAndIdfaHashMatchKnownValues)
{
    // Fixed reference results; any change to the hash algorithm shows up as a mismatch here.
    EXPECT_EQ(QRWHitUtil::vqHash(""), 1u);
    EXPECT_EQ(QRWHitUtil::vqHash("a"), 1589345u);
    EXPECT_EQ(QRWHitUtil::vqHash("abc"), 37651568u);
    // A combining accent belongs to the letter before it: only the letter's code unit counts.
    EXPECT_EQ(QRWHitUtil::vqHash("e\xCC\x81"), QRWHitUtil::vqHash("e"));
    // The idfa hash is compared as a 32-character lower-case hex string.
    EXPECT_EQ(QRWHitUtil::hashIdfa("abc", "def"), "4b35f12ab03cec09beec4c21b2d2fa88");
}

TEST(AnalyticsHash, ClientIdIsALowerCaseVersion4Uuid)
{
    // Version 4 layout: the third group starts with 4 and the fourth with 8, 9, a or b, all in
    // lower case.
    std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::string first = QRWHitUtil::generateClientId();
    std::string second = QRWHitUtil::generateClientId();
    EXPECT_TRUE(std::regex_match(first, uuid)) << first;
    EXPECT_TRUE(std::regex_match(second, uuid)) << second;
    // Two calls give different ids, so each call generates a new one.
    EXPECT_NE(first, second);
}

TEST(AnalyticsStringUtil, NumberTexts)
{
    struct Micros
    {
        i64 micros;
        const char* text;
    };
    // Micros are millionths: 1500000 gives "1.5". Trailing zeros and the zero before the point are
    // dropped, so 500000 gives ".5" and -500000 gives "-.5", and INT64_MIN prints all its digits.
    for (const Micros& c :
         {Micros{1500000, "1.5"}, Micros{-2000000, "-2"}, Micros{500000, ".5"}, Micros{0, "0"},
          Micros{-1234567, "-1.234567"}, Micros{-500000, "-.5"}, Micros{INT64_MIN, "-9223372036854.775808"}})
        EXPECT_EQ(QRWStringUtil::currencyMicrosString(c.micros), c.text) << c.micros;

    struct Decimal
    {
        double value;
        int decimals;
        const char* text;
    };
    // decimals is a maximum, with trailing zeros dropped, so 2.0 to two places gives "2"; 0.125 to
    // two places gives "0.12" and not "0.13".
    for (const Decimal& c : {Decimal{1.5, 3, "1.5"}, Decimal{2.0, 2, "2"}, Decimal{100.0, 0, "100"},
                             Decimal{0.125, 2, "0.12"}, Decimal{-3.10, 1, "-3.1"}})
        EXPECT_EQ(QRWStringUtil::decimalString(c.value, c.decimals), c.text) << c.value;

    EXPECT_EQ(QRWStringUtil::intString(-42), "-42");
    EXPECT_EQ(QRWStringUtil::uintString(UINT64_MAX), "18446744073709551615");
}

TEST(AnalyticsStringUtil, PercentEncodingAndQueries)
{
    // A space becomes "+", "&" is encoded and the apostrophe is kept. Every delimiter on the next
    // line is encoded, while non-ASCII bytes each become %XX and "-._~" stay as they are.
    EXPECT_EQ(QRWStringUtil::percentEncode("a b&c"), "a+b%26c");
    EXPECT_EQ(QRWStringUtil::percentEncode("it's"), "it's");
    EXPECT_EQ(QRWStringUtil::percentEncode(":/?#[]@!$&()*+,;="),
              "%3A%2F%3F%23%5B%5D%40%21%24%26%28%29%2A%2B%2C%3B%3D");
    EXPECT_EQ(QRWStringUtil::percentEncode("\xC3\xA9-._~"), "%C3%A9-._~");
    // Decoding turns "+" into a space and valid %XX escapes into bytes, and keeps malformed
    // escapes such as "%zz" and a trailing "%4" as written.
    EXPECT_EQ(QRWStringUtil::percentDecode("a+b%26c%C3%A9%zz%4"), "a b&c\xC3\xA9%zz%4");

    std::map<std::string, std::string> expected = {{"a", "2"}, {"b", ""}};
    // A repeated key keeps its last value, a key without "=" maps to an empty string, empty pieces
    // between "&" are skipped, and names and values are decoded.
    EXPECT_EQ(QRWStringUtil::decodeParametersFromQuery("a=1&b&a=2"), expected);
    expected = {{"x y", "1=2"}};
    EXPECT_EQ(QRWStringUtil::decodeParametersFromQuery("&x+y=1%3D2&"), expected);

    // Input that is not an absolute URL gives no result; a URL without a query gives an empty map,
    // and the fragment is not read as part of the query.
    EXPECT_FALSE(QRWStringUtil::decodeParametersFromUrl("not a url").has_value());
    EXPECT_FALSE(QRWStringUtil::decodeParametersFromUrl("?a=1").has_value());
    ASSERT_TRUE(QRWStringUtil::decodeParametersFromUrl("https://h/p").has_value());
    EXPECT_TRUE(QRWStringUtil::decodeParametersFromUrl("https://h/p")->empty());
    expected = {{"a", "1"}};
    EXPECT_EQ(*QRWStringUtil::decodeParametersFromUrl("app://h/p?a=1#frag"), expected);

    // Everything after the first "?" is returned, later "?" included; with no "?" or nothing after
    // it the result is empty.
    EXPECT_EQ(QRWStringUtil::urlParams("x?a=1?b"), "a=1?b");
    EXPECT_EQ(QRWStringUtil::urlParams("x?"), "");
    EXPECT_EQ(QRWStringUtil::urlParams("x"), "");
    // Only one leading ampersand is removed.
    EXPECT_EQ(QRWStringUtil::stripLeadingAmpersand("&&a"), "&a");
    EXPECT_EQ(QRWStringUtil::trim(" \t\na b\r\n"), "a b");
}

TEST(AnalyticsUsage, SequenceIsTakenOnce)
{
    // The sequence is handed out once and then emptied, so this first call drops anything left
    // from earlier tests and the second check expects "".
    QRWUsageTracker::getUsageSequence();
    QRWUsageTracker::trackAction("send:");
    QRWUsageTracker::trackAction("createScreenView");
    QRWUsageTracker::trackAction("notInTheTable");
    EXPECT_EQ(QRWUsageTracker::getUsageSequence(), ".L9");
    EXPECT_EQ(QRWUsageTracker::getUsageSequence(), "");
}

TEST(AnalyticsLogger, LevelSelectsWhatIsPrinted)
{
    struct Case
    {
        u32 level;
        const char* expected;
    };
    // Level 0 prints nothing, 2 prints warnings and errors, and 4 prints all four, each line
    // prefixed with its level name.
    for (const Case& c : {Case{0, ""}, Case{2, "WARNING: w\nERROR: e\n"},
                          Case{4, "VERBOSE: v\nINFO: i\nWARNING: w\nERROR: e\n"}})
    {
        QRWDefaultLogger logger;
        logger.setLogLevel(c.level);
        testing::internal::CaptureStderr();
        logger.verbose("v");
        logger.info("i");
        logger.warning("w");
        logger.error("e");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << c.level;
    }
}

TEST(AnalyticsLogger, SharedLoggerPrefixesTheSource)
{
    // The shared logger starts at level 2, so the info message is dropped and only the warning is
    // printed.
    EXPECT_EQ(QRWLog::logLevel(), 2u);
    testing::internal::CaptureStderr();
    QRW_LOG_INFO("hidden");
    // The line is taken just before the macro so the expected prefix can name this file and the
    // line the warning comes from, after the library name and the test function's name.
    int line = __LINE__ + 1;
    QRW_LOG_WARNING("value %d", 7);
    std::string expected =
        "WARNING: VexmoorAnalytics 3.10 TestBody (UtilitiesTest.cpp:" + std::to_string(line) + "): value 7\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

TEST(AnalyticsHitUtil, LanguageAndCountryFromTheEnvironment)
{
    struct Case
    {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expectedLanguage;
        const char* expectedCountry;
    };
    for (const Case& c : {
             // The first argument with a usable value decides. A colon list uses its first entry,
             // anything after "." or "@" is dropped, and lang_COUNTRY becomes lower-case
             // "lang-country". "C" or "POSIX" give "en" with no country and end the search, so the
             // fourth row never reaches "de_DE"; "" and ":" are passed over.
             Case{"de_DE:en", nullptr, nullptr, "fr_FR.UTF-8", "de-de", "de"},
             Case{nullptr, nullptr, nullptr, "pt_BR.UTF-8", "pt-br", "br"},
             Case{":", "", "sr_RS@latin", "en_US", "sr-rs", "rs"},
             Case{nullptr, "C", nullptr, "de_DE", "en", ""},
             Case{nullptr, nullptr, nullptr, "POSIX", "en", ""},
             Case{nullptr, nullptr, nullptr, nullptr, "en", ""},
             Case{"fr", nullptr, nullptr, nullptr, "fr", ""},
         })
    {
        QRWHitUtil::Locale locale =
            QRWHitUtil::localeFromEnvironment(c.language, c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(locale.language, c.expectedLanguage)
            << (c.language ? c.language : "") << " " << (c.lang ? c.lang : "");
        EXPECT_EQ(locale.country, c.expectedCountry)
            << (c.language ? c.language : "") << " " << (c.lang ? c.lang : "");
    }
}

TEST(AnalyticsHitUtil, UserAgentAndTimes)
{
    // The parts fill a fixed pattern, and language and country are joined with a hyphen at the
    // end, so "de-de" and "de" give "de-de-de".
    EXPECT_EQ(QRWHitUtil::userAgentStringWith("P", "1", "x86_64", "Linux", "6.1", "de-de", "de"),
              "P/1 (x86_64; U; CPU Linux 6.1 like Mac OS X; de-de-de)");
    // The real user agent starts with the library name and version followed by " (".
    EXPECT_EQ(QRWHitUtil::userAgentString().rfind("VexmoorAnalytics/3.10 (", 0), 0u);
    auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1000));
    // 2500 microseconds give 2, so partial milliseconds are cut off, and an end before the start
    // gives a negative count.
    EXPECT_EQ(QRWHitUtil::millisecondsElapsed(start, start + std::chrono::microseconds(2500)), 2);
    EXPECT_EQ(QRWHitUtil::millisecondsElapsed(start, start - std::chrono::seconds(1)), -1000);
    // Colour depth is the fixed text "24-bit", and a null argument gives an empty resolution.
    EXPECT_EQ(QRWHitUtil::systemScreenColorDepth(), "24-bit");
    EXPECT_EQ(QRWHitUtil::systemScreenResolution(nullptr), "");
}

TEST(AnalyticsExceptionParser, FrameLinesGiveTheirSymbols)
{
    struct Case
    {
        const char* line;
        std::optional<std::string> symbol;
    };
    for (const Case& c : {
             // A line reads index, image, address, symbol, and the trailing " + offset" is
             // dropped. The tab-separated row with a bracketed class method gives no symbol, and
             // neither does a line with nothing after the address or one of only blanks.
             Case{"2   app   0x0000000100001234 main + 42", "main"},
             Case{"3   app   0x0000000100001234 -[A b] + 8", "-[A b]"},
             Case{"4\tCoreFoundation  0x1 +[NSException raise:format:] + 1", std::nullopt},
             Case{"5   app   0x12 lonely", "lonely"},
             Case{"5   app   0x12", std::nullopt},
             Case{"", std::nullopt},
             Case{"   ", std::nullopt},
         })
        EXPECT_EQ(QRWExceptionParser::symbolFromStackFrame(c.line), c.symbol) << c.line;

    // A frame line made for a function of this process reads back as that function's name.
    // (libstdc++'s exported, mangled std::terminate, demangled).
    void (*terminate)() = &std::terminate;
    // Formatting std::terminate's address gives a line that starts with index 7 and has offset +
    // 0, since the address is the function's start; parsing the line returns the demangled name.
    std::string line = QRWExceptionParser::formatStackFrame(7, reinterpret_cast<const void*>(terminate));
    EXPECT_EQ(QRWExceptionParser::symbolFromStackFrame(line), std::optional<std::string>("std::terminate()"))
        << line;
    EXPECT_EQ(line.rfind("7 ", 0), 0u) << line;
    EXPECT_NE(line.find(" + 0"), std::string::npos) << line;
    // The calling thread's own frames: the third on are read into a trace.
    std::vector<std::string> frames = QRWExceptionParser::currentStackFrames();
    // The live stack has more than three frames, and every one of them parses to a symbol.
    ASSERT_GT(frames.size(), 3u);
    for (const std::string& frame : frames)
        EXPECT_TRUE(QRWExceptionParser::symbolFromStackFrame(frame).has_value()) << frame;
}

TEST(AnalyticsExceptionParser, DescriptionTracesFromTheThirdFrameAndIsCut)
{
    std::vector<std::string> frames = {"0 app 0x1 skipped + 1", "1 app 0x2 skipped + 2", "2 app 0x3 main + 3",
                                       "3 app 0x4 -[A b] + 4"};
    // The first two frames are left out and symbols from the third on follow "Trace:", one per
    // line; with only two frames no trace part is added.
    EXPECT_EQ(QRWExceptionParser::exceptionDescription("X", frames, 150), "X\nTrace:\nmain\n-[A b]");
    EXPECT_EQ(QRWExceptionParser::exceptionDescription("X", {frames[0], frames[1]}, 150), "X");

    std::vector<std::string> many(100, "9 app 0x9 some_long_function_name + 9");
    std::string cut = QRWExceptionParser::exceptionDescription("Name", many, 150);
    // With a limit of 150 the text is cut to exactly 150 characters, while a limit of 0 leaves it
    // uncut.
    EXPECT_EQ(cut.size(), 150u);
    EXPECT_EQ(cut.rfind("Name\nTrace:\nsome_long_function_name\n", 0), 0u);
    EXPECT_GT(QRWExceptionParser::exceptionDescription("Name", many, 0).size(), 150u);
}

TEST(AnalyticsExceptionParser, CurrentExceptionIsNamedByItsType)
{
    // Outside a catch there is no current exception, so the description is empty.
    EXPECT_EQ(QRWUtil::descriptionFromCurrentException(), "");
    try
    {
        throw std::runtime_error("secret what text");
    }
    catch (const std::exception&)
    {
        std::string description = QRWUtil::descriptionFromCurrentException();
        // The description starts with the demangled type name, leaves out the what() text and
        // stays within 150 characters.
        EXPECT_EQ(description.rfind("std::runtime_error", 0), 0u) << description;
        EXPECT_EQ(description.find("secret"), std::string::npos);
        EXPECT_LE(description.size(), 150u);
    }
    // An error record is shown as domain, code, a colon and the message.
    EXPECT_EQ(QRWUtil::descriptionFromError({"SQLite", -1, "disk I/O error"}), "SQLite -1: disk I/O error");
}
