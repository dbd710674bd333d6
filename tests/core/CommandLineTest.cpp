/*
 * Tests CommandLine, which splits a command line into arguments and matches them against a
 * caller's option table ended by CL::null(). Each parse records an option_t per occurrence, plus a
 * separate record under the short name, found by name and index with the most recent at index 0.
 * Parsed values are also written back into the caller's table. Tables live in small structs built
 * fresh in each test, so every parse starts from the table's defaults.
 */
#include "core/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
using CL = CommandLine;

// The table the device capabilities read: one repeatable string option.
struct CapTable
{
    // The table ends with CL::null(), which is why the array holds one entry more than there are
    // options.
    CL::option_t options[2] = {
        CL::optional("cap", nullptr, CL::arglist_t(CL::setValue(String())),
                     "-cap <capability>: required capability for the platform"),
        CL::null(),
    };
};

// One option of each argument type, a two-number option and an option with a short name.
struct TypedTable
{
    // The type given to setValue picks the argument kind: a float gives a number, a bool a
    // Boolean, text a string; these defaults (1, false, "abc", 0 0) are what the changed test
    // compares against.
    CL::option_t options[6] = {
        CL::optional("n", nullptr, CL::arglist_t(CL::setValue(1.0f)), "-n <number>"),
        CL::optional("b", nullptr, CL::arglist_t(CL::setValue(false)), "-b <bool>"),
        CL::optional("s", nullptr, CL::arglist_t(CL::setValue("abc")), "-s <string>"),
        CL::optional("pair", nullptr, CL::arglist_t(CL::setValue(0.0f), CL::setValue(0.0f)), "-pair <x> <y>"),
        CL::optional("verbose", "v", CL::arglist_t(CL::setValue(false)), "-verbose|-v <bool>"),
        CL::null(),
    };
};

// split takes a writable char*, so it gets a copy of the line, and its pieces are copied into
// std::string before buffer goes out of scope.
std::vector<std::string> splitLine(const char* line)
{
    std::string buffer(line);
    TArray<const char*> argv;
    CL::split(buffer.data(), argv);
    std::vector<std::string> out;
    for (u32 i = 0; i < argv.count(); ++i)
        out.emplace_back(argv[i]);
    return out;
}
} // namespace

TEST(CommandLine, SplitsArgumentsWithQuotes)
{
    struct Case
    {
        const char* line;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a b\tc", {"a", "b", "c"}},
        {"  lead \t trail  ", {"lead", "trail"}},
        {"\"a b\" c", {"a b", "c"}},
        {"-cap \"pellux.os.Build.DEVICE=My Phone\"", {"-cap", "pellux.os.Build.DEVICE=My Phone"}},
        // The closing quote ends the argument; what follows it up to a blank is dropped.
        {"\"a b\"xyz c", {"a b", "c"}},
        // A quote inside an argument is stepped over like one at its start.
        {"x\"a b\" c", {"xa b", "c"}},
        {"\"\" z", {"", "z"}},
        // An escaped quote is kept and neither opens quoting nor ends the argument.
        {"a\\\"b c", {"a\\\"b", "c"}},
        {"\"no closing quote", {"no closing quote"}},
        {"", {}},
        {" \t ", {}},
    };
    // The line is streamed with the failure so the failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(splitLine(c.line), c.expected) << "line: " << c.line;
}

TEST(CommandLine, RepeatedOptionIsRecordedMostRecentFirst)
{
    CapTable table;
    CommandLine cl;
    // "-CAP" matches cap without regard to case, so both occurrences are recorded.
    ASSERT_TRUE(cl.parse(table.options, "-cap a=1 -CAP b=2"));
    EXPECT_EQ(cl.getErrorCode(), CL::ERROR_NONE);
    // getNumOptions counts the occurrences found on the command line, here two.
    EXPECT_EQ(cl.getNumOptions(), 2u);
    EXPECT_EQ(cl.getOptionCnt("cap"), 2u);
    EXPECT_TRUE(cl.isPresent("cap"));
    EXPECT_STREQ(cl.getString("cap", 0, 0), "b=2");
    EXPECT_STREQ(cl.getString("cap", 1, 0), "a=1");
    EXPECT_TRUE(cl.getOption("cap", 1)->present);
    // Index 2 is past the two records and -1 is below them; both give nullptr.
    EXPECT_EQ(cl.getOption("cap", 2), nullptr);
    EXPECT_EQ(cl.getOption("cap", -1), nullptr);
    // Lookups by name are exact; only the command line is matched without regard to case.
    EXPECT_EQ(cl.getOptionCnt("CAP"), 0u);
}

TEST(CommandLine, RecordsStayInPlaceWhileMoreAreRecorded)
{
    TypedTable table;
    CommandLine cl;
    ASSERT_TRUE(cl.parse(table.options, "-verbose on"));
    CL::option_t* first = cl.getOption("verbose", 0);
    ASSERT_NE(first, nullptr);
    // The short name has a record of its own: changing one leaves the other as it was.
    ASSERT_NE(cl.getOption("v", 0), first);
    first->args[0].boolean = false;
    EXPECT_TRUE(cl.getOption("v", 0)->args[0].boolean);

    // Enough later occurrences to grow the list several times over.
    std::string line;
    for (int i = 0; i < 40; ++i)
        line += "-v on ";
    // The second parse on the same object adds 40 records to the one already there, giving 41.
    ASSERT_TRUE(cl.parse(table.options, line.c_str()));
    ASSERT_EQ(cl.getOptionCnt("verbose"), 41u);
    // The oldest record is now at index 40 and is the same object as before, still holding the
    // false written into it, so growing the list neither moved nor reset it.
    EXPECT_EQ(cl.getOption("verbose", 40), first);
    EXPECT_FALSE(first->args[0].boolean);
    EXPECT_TRUE(first->present);
}

TEST(CommandLine, OptionNotGivenIsRecordedOnceWithDefaults)
{
    CapTable table;
    CommandLine cl;
    // "-other" is not in the table and is skipped without error; "cap" without a dash is no
    // option, so cap gets a single record holding its defaults and not present.
    ASSERT_TRUE(cl.parse(table.options, "-other x cap"));
    EXPECT_FALSE(cl.isPresent("cap"));
    EXPECT_EQ(cl.getOptionCnt("cap"), 1u);
    EXPECT_EQ(cl.getNumOptions(), 0u);
    EXPECT_STREQ(cl.getString("cap", 0, 0), "");

    // An empty command line records nothing at all.
    CommandLine empty;
    EXPECT_TRUE(empty.parse(table.options, ""));
    EXPECT_EQ(empty.getOptionCnt("cap"), 0u);
    EXPECT_FALSE(empty.isPresent("cap"));
}

TEST(CommandLine, NullInputsFail)
{
    CapTable table;
    CommandLine cl;
    // A null table, a null line and a null argv each fail and leave no record.
    EXPECT_FALSE(cl.parse(nullptr, "-cap a=1"));
    EXPECT_FALSE(cl.parse(table.options, static_cast<const char*>(nullptr)));
    EXPECT_FALSE(cl.parse(nullptr, static_cast<const char**>(nullptr), 0));
    EXPECT_EQ(cl.getOptionCnt("cap"), 0u);
}

TEST(CommandLine, ErrorsCarryCodeAndExactMessage)
{
    struct Case
    {
        const char* line;
        u32 code;
        const char* message;
    };
    // Trailing text, an empty string and a number too large for a float are each invalid; the
    // number in (#n) counts arguments from 1; a line ending before an option's arguments gives too
    // few.
    const Case cases[] = {
        {"-n 12abc", CL::ERROR_INVALID_ARGUMENT,
         "command-line error: option 'n' - invalid argument (#1), expected number.\n"},
        {"-n \"\"", CL::ERROR_INVALID_ARGUMENT,
         "command-line error: option 'n' - invalid argument (#1), expected number.\n"},
        {"-n 1e300", CL::ERROR_INVALID_ARGUMENT,
         "command-line error: option 'n' - invalid argument (#1), expected number.\n"},
        {"-b -1", CL::ERROR_INVALID_ARGUMENT,
         "command-line error: option 'b' - invalid argument (#1), expected Bool.\n"},
        {"-pair 1 x", CL::ERROR_INVALID_ARGUMENT,
         "command-line error: option 'pair' - invalid argument (#2), expected number.\n"},
        {"-s x -n", CL::ERROR_TOO_FEW_ARGUMENTS,
         "command-line error: option 'n' - too few arguments, expected 1.\n"},
        {"-pair 1", CL::ERROR_TOO_FEW_ARGUMENTS,
         "command-line error: option 'pair' - too few arguments, expected 2.\n"},
    };
    for (const Case& c : cases)
    {
        // A fresh table per case, because parsing writes values into the caller's table.
        TypedTable table;
        CommandLine cl;
        EXPECT_FALSE(cl.parse(table.options, c.line)) << c.line;
        EXPECT_EQ(cl.getErrorCode(), c.code) << c.line;
        EXPECT_STREQ(cl.getErrorMessage(), c.message) << c.line;
    }
}

TEST(CommandLine, RequiredOptionMustBeGiven)
{
    CL::option_t options[] = {
        CL::optional("cap", nullptr, CL::arglist_t(CL::setValue(String())), "-cap <capability>"),
        CL::required("input", "i", CL::arglist_t(CL::setValue(String())), "-input <file>"),
        CL::null(),
    };
    {
        CommandLine cl;
        // The required input is missing, so the parse fails even though cap was given.
        EXPECT_FALSE(cl.parse(options, "-cap x=1"));
        EXPECT_EQ(cl.getErrorCode(), CL::ERROR_REQUIRED_MISSING);
        EXPECT_STREQ(cl.getErrorMessage(), "command-line error: option 'input' was not specified.\n");
        // What was recorded before the error stays readable.
        EXPECT_TRUE(cl.isPresent("cap"));
        EXPECT_STREQ(cl.getString("cap", 0, 0), "x=1");
    }
    {
        CommandLine cl;
        // "-I" matches the short name i without regard to case, and the value can be read under
        // both names.
        EXPECT_TRUE(cl.parse(options, "-I in.txt"));
        EXPECT_STREQ(cl.getString("input", 0, 0), "in.txt");
        EXPECT_STREQ(cl.getString("i", 0, 0), "in.txt");
    }
    {
        // With no arguments at all nothing is enforced.
        CommandLine cl;
        const char* argv[] = {"unused"};
        EXPECT_TRUE(cl.parse(options, argv, 0));
        EXPECT_EQ(cl.getErrorCode(), CL::ERROR_NONE);
    }
    {
        // A later successful parse clears the error.
        CommandLine cl;
        EXPECT_FALSE(cl.parse(options, "-cap y=2"));
        EXPECT_TRUE(cl.parse(options, "-input f"));
        EXPECT_EQ(cl.getErrorCode(), CL::ERROR_NONE);
        EXPECT_STREQ(cl.getErrorMessage(), "");
    }
}

TEST(CommandLine, ParsesTypedValues)
{
    struct BoolCase
    {
        const char* text;
        bool expected;
    };
    // "5" reads as true while "yes" reads as false instead of failing.
    const BoolCase bools[] = {{"on", true},   {"TRUE", true},   {"1", true},  {"5", true},   {"off", false},
                              {"Off", false}, {"false", false}, {"0", false}, {"yes", false}};
    for (const BoolCase& c : bools)
    {
        TypedTable table;
        // Presetting the opposite value proves that the parse wrote the expected one.
        table.options[1].args[0].boolean = !c.expected;
        CommandLine cl;
        const std::string line = std::string("-b ") + c.text;
        ASSERT_TRUE(cl.parse(table.options, line.c_str())) << c.text;
        EXPECT_EQ(cl.getArgument("b", 0, 0)->boolean, c.expected) << c.text;
        // The value is written into the caller's table too.
        EXPECT_EQ(table.options[1].args[0].boolean, c.expected) << c.text;
    }

    TypedTable table;
    CommandLine cl;
    // "-N" matches n, "1e3" is read with its exponent, and the quoted "two words" stays one
    // argument.
    ASSERT_TRUE(cl.parse(table.options, "-pair -2.5 1e3 -N 7 -s \"two words\""));
    EXPECT_FLOAT_EQ(cl.getArgument("pair", 0, 0)->number, -2.5f);
    EXPECT_FLOAT_EQ(cl.getArgument("pair", 0, 1)->number, 1000.0f);
    EXPECT_FLOAT_EQ(cl.getArgument("n", 0, 0)->number, 7.0f);
    EXPECT_STREQ(cl.getString("s", 0, 0), "two words");
    // A number is no string, and arguments beyond the option's count do not exist.
    EXPECT_STREQ(cl.getString("n", 0, 0), "");
    EXPECT_EQ(cl.getArgument("pair", 0, 2), nullptr);
    EXPECT_EQ(cl.getArgument("missing", 0, 0), nullptr);
}

TEST(CommandLine, ShortNameAndCaseInsensitiveMatch)
{
    TypedTable table;
    CommandLine cl;
    ASSERT_TRUE(cl.parse(table.options, "-V on"));
    // One occurrence is recorded under both names.
    EXPECT_EQ(cl.getOptionCnt("verbose"), 1u);
    EXPECT_EQ(cl.getOptionCnt("v"), 1u);
    EXPECT_TRUE(cl.isPresent("verbose"));
    EXPECT_TRUE(cl.getArgument("v", 0, 0)->boolean);
    EXPECT_EQ(cl.getNumOptions(), 1u);
}

TEST(CommandLine, ChangedTellsWhetherAValueDiffered)
{
    struct Case
    {
        const char* line;
        int option;
        bool changed;
    };
    // changed compares the parsed value with the table's default: 1 against 1 is unchanged, "ABC"
    // against "abc" is unchanged because strings ignore case, "0 3" against "0 0" is changed.
    const Case cases[] = {
        {"-n 1", 0, false},  {"-n 2", 0, true},       {"-s ABC", 2, false}, // strings ignore case
        {"-s abd", 2, true}, {"-pair 0 0", 3, false}, {"-pair 0 3", 3, true},
    };
    for (const Case& c : cases)
    {
        TypedTable table;
        CommandLine cl;
        ASSERT_TRUE(cl.parse(table.options, c.line)) << c.line;
        // changed is read from the caller's table, not from the recorded copy.
        EXPECT_EQ(table.options[c.option].changed, c.changed) << c.line;
        // The recorded copy of a found option always says present and changed.
        const CL::option_t* recorded = cl.getOption(table.options[c.option].name, 0);
        ASSERT_NE(recorded, nullptr);
        EXPECT_TRUE(recorded->present);
        EXPECT_TRUE(recorded->changed);
    }
}

TEST(CommandLine, OptionValuesAreNotReadAsOptions)
{
    TypedTable table;
    CommandLine cl;
    // The first -s takes the second "-s" as its value and the third takes x, giving two
    // occurrences; the newest, x, is index 0.
    ASSERT_TRUE(cl.parse(table.options, "-s -s -s x"));
    EXPECT_EQ(cl.getOptionCnt("s"), 2u);
    EXPECT_STREQ(cl.getString("s", 0, 0), "x");
    EXPECT_STREQ(cl.getString("s", 1, 0), "-s");
    // A lone "-" and words without a dash are not options.
    CapTable caps;
    CommandLine other;
    // "--cap" does not match cap either.
    ASSERT_TRUE(other.parse(caps.options, "- cap --cap"));
    EXPECT_FALSE(other.isPresent("cap"));
}

TEST(CommandLine, LongStringValueIsCut)
{
    TypedTable table;
    CommandLine cl;
    const std::string value(1000, 'q');
    const std::string line = "-s " + value;
    ASSERT_TRUE(cl.parse(table.options, line.c_str()));
    // The string is cut to MAX_STRING_LENGTH characters both when parsed and when built directly
    // by setValue.
    EXPECT_EQ(std::string(cl.getString("s", 0, 0)), value.substr(0, CL::MAX_STRING_LENGTH));
    EXPECT_EQ(std::string(CL::setValue(String(value.c_str())).string),
              value.substr(0, CL::MAX_STRING_LENGTH));
}

TEST(CommandLine, UsageListsEveryDescription)
{
    TypedTable table;
    CommandLine cl;
    ASSERT_TRUE(cl.parse(table.options, "-n 3"));
    // Every description is listed in table order, each preceded by a tab and followed by a
    // newline, whatever the parse found.
    EXPECT_STREQ(cl.getUsage().c_str(),
                 "\t-n <number>\n\t-b <bool>\n\t-s <string>\n\t-pair <x> <y>\n\t-verbose|-v <bool>\n");
}
