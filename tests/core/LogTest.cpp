/*
 * Exercises the log against a real log.txt in the fixture's temporary directory. The tests cover
 * routing of each level to stdout or stderr and to the file, and verbatim output of formatted
 * text. They also cover the 4094-character cut, the rules of initialize and terminate, the exit
 * summary, and console-only logging when the file cannot be opened. Further tests cover the need
 * for a registered file system, assert banners and the assert macro, and fatal with raise
 * signalling only once the log is released. Counters are checked by difference between Counts
 * snapshots, and readLog after each step shows that every write reaches the file at once.
 */
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/Log.h"
#include "core/LogTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

using namespace ZORBEL;
using namespace ZORBEL::test;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

TEST_F(LogTest, EachLevelReachesItsConsoleStreamAndTheLogFile)
{
    ASSERT_TRUE(Log::initialize());
    EXPECT_TRUE(Log::isFileOpen());

    // One row per level: how to report, whether the line belongs on stdout (only message) or
    // stderr, and which Counts member must rise; fatal is called with false so nothing is raised,
    // and it counts as an error.
    const struct
    {
        const char* level;
        void (*report)(const char*, int);
        bool toStdout;
        unsigned Counts::*count;
    } cases[] = {
        {"message", [](const char* s, int n) { Log::message("%s-%d", s, n); }, true, &Counts::messages},
        {"warning", [](const char* s, int n) { Log::warning("%s-%d", s, n); }, false, &Counts::warnings},
        {"error", [](const char* s, int n) { Log::error("%s-%d", s, n); }, false, &Counts::errors},
        {"fatal", [](const char* s, int n) { Log::fatal(false, "%s-%d", s, n); }, false, &Counts::errors},
    };
    std::string expectedFile;
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.level);
        const Counts before;
        CaptureStdout();
        CaptureStderr();
        // n is pre-incremented so each case writes a distinct line, message-1, warning-2, error-3
        // and fatal-4, keeping the accumulated file comparison unambiguous.
        c.report(c.level, ++n);
        const std::string out = GetCapturedStdout();
        const std::string err = GetCapturedStderr();
        const std::string line = std::string(c.level) + "-" + std::to_string(n) + "\n";
        EXPECT_EQ(out, c.toStdout ? line : "");
        EXPECT_EQ(err, c.toStdout ? "" : line);
        expectedFile += line;
        EXPECT_EQ(readLog(), expectedFile); // flushed at once

        const Counts after;
        EXPECT_EQ(after.*c.count, before.*c.count + 1);
        // Besides the one named counter, the sum of all three must grow by exactly one, so a level
        // that also raised another counter fails here.
        EXPECT_EQ(after.errors + after.warnings + after.messages,
                  before.errors + before.warnings + before.messages + 1);
    }
}

TEST_F(LogTest, FormattedTextIsWrittenWithoutASecondFormattingPass)
{
    ASSERT_TRUE(Log::initialize());
    CaptureStdout();
    // The argument holds conversion specifiers; passing the formatted text through a printf-style
    // call again would expand them, so the output must equal the argument verbatim.
    Log::message("%s", "100% of %d %s%n");
    EXPECT_EQ(GetCapturedStdout(), "100% of %d %s%n\n");
    EXPECT_EQ(readLog(), "100% of %d %s%n\n");
}

TEST_F(LogTest, LongTextsAreCutTo4094Characters)
{
    ASSERT_TRUE(Log::initialize());
    // 5000 characters, longer than the cut, so console and file are both expected to hold the
    // first 4094 followed by a newline.
    const std::string text(5000, 'x');
    CaptureStderr();
    Log::error("%s", text.c_str());
    const std::string expected = text.substr(0, 4094) + "\n";
    EXPECT_EQ(GetCapturedStderr(), expected);
    EXPECT_EQ(readLog(), expected);
}

TEST_F(LogTest, InitializeOpensOnceAndTerminateWithoutAFileDoesNothing)
{
    const Counts before;
    // Terminate before any initialize must not create a log file.
    Log::terminate();
    EXPECT_FALSE(logExists());

    // A stale file with content shows that initialize truncates rather than appends.
    test::TempDir::write("log.txt", "left from an earlier run\n");
    EXPECT_TRUE(Log::initialize());
    EXPECT_EQ(readLog(), ""); // truncated
    EXPECT_FALSE(Log::initialize());
    CaptureStdout();
    Log::message("kept");
    GetCapturedStdout();
    EXPECT_EQ(readLog(), "kept\n"); // the second initialize did not reopen the file

    Log::terminate();
    EXPECT_FALSE(Log::isFileOpen());
    // Reinitializing after terminate truncates again, dropping the kept line.
    EXPECT_TRUE(Log::initialize());
    EXPECT_EQ(readLog(), "");
    const Counts after;
    // Only the one message counts; terminate and reinitialization leave the counters alone.
    EXPECT_EQ(after.messages, before.messages + 1);
    EXPECT_EQ(after.errors, before.errors);
}

TEST_F(LogTest, TerminateAppendsTheExitSummaryAndConsoleOutputGoesOn)
{
    ASSERT_TRUE(Log::initialize());
    const Counts before;
    CaptureStderr();
    Log::error("e1");
    Log::error("e2");
    Log::warning("w1");
    Log::fatal(false, "e3");
    GetCapturedStderr();
    Log::terminate();

    char expected[256];
    // The summary totals the running counters, not only this test's reports, so the expected
    // values add this test's three errors (e1, e2 and fatal e3) and one warning to the snapshot.
    snprintf(expected, sizeof(expected), "[ %s ][ EXIT ]: %d Error(s), %d Warning(s), and %d Message(s).\n",
             Log::getBuildTime(), before.errors + 3, before.warnings + 1, before.messages);
    EXPECT_EQ(readLog(), std::string("e1\ne2\nw1\ne3\n") + expected);
    EXPECT_TRUE(std::regex_match(std::string(Log::getBuildTime()), std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}")));

    CaptureStdout();
    Log::message("after");
    EXPECT_EQ(GetCapturedStdout(), "after\n");
    // After terminate the file is closed, so later lines reach only the console and the file still
    // ends with the summary.
    EXPECT_EQ(readLog(), std::string("e1\ne2\nw1\ne3\n") + expected);
}

TEST_F(LogTest, ALogFileThatCannotBeOpenedLeavesTheConsoleOnly)
{
    ASSERT_EQ(mkdir("log.txt", 0700), 0); // a directory cannot be opened for writing
    EXPECT_FALSE(Log::initialize());
    EXPECT_FALSE(Log::isFileOpen());
    CaptureStdout();
    Log::message("console only");
    EXPECT_EQ(GetCapturedStdout(), "console only\n");
    Log::terminate();
    // Terminate with no open file leaves the directory in place.
    EXPECT_TRUE(std::filesystem::is_directory("log.txt"));

    // Once the file can be opened, a later initialize succeeds.
    ASSERT_EQ(rmdir("log.txt"), 0);
    EXPECT_TRUE(Log::initialize());
    EXPECT_TRUE(Log::isFileOpen());
}

TEST_F(LogTest, InitializeNeedsARegisteredLocalFileSystem)
{
    // With no file system registered, initialize is expected to fail and create nothing.
    FileSystemLocator::terminate();
    EXPECT_FALSE(Log::initialize());
    EXPECT_FALSE(logExists());
}

TEST_F(LogTest, AssertsReportOneBannerErrorAndContinue)
{
    ASSERT_TRUE(Log::initialize());
    // A format with arguments gives the quoted message; an empty format and a null format both
    // give the banner with no message part.
    const struct
    {
        const char* fmt;
        const char* message; // null: the banner without a message part
    } cases[] = {
        {"value %d of %s", "value 7 of seven"},
        {"", nullptr},
        {nullptr, nullptr},
    };
    std::string expectedFile;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fmt ? c.fmt : "(null)");
        const Counts before;
        CaptureStderr();
        // The same trailing 7 and "seven" are passed even where the format ignores them, and
        // assert_log returns 0 each time; the banner shows only the base name Widget.cpp, not the
        // directory.
        EXPECT_EQ(Log::assert_log("a == b", "/some/dir/Widget.cpp", 42, c.fmt, 7, "seven"), 0);
        const std::string expected = banner("Widget.cpp", 42, "a == b", c.message) + "\n";
        EXPECT_EQ(GetCapturedStderr(), expected);
        expectedFile += expected;
        EXPECT_EQ(readLog(), expectedFile);
        const Counts after;
        // Each banner counts as one error and no warning.
        EXPECT_EQ(after.errors, before.errors + 1);
        EXPECT_EQ(after.warnings, before.warnings);
    }
}

TEST_F(LogTest, AssertMacroReportsOnlyFailedExpressions)
{
    const Counts before;
    int evaluations = 0;
    CaptureStderr();
    // The expression is true, so nothing is reported; evaluations == 1 below shows it was
    // evaluated exactly once.
    ZORBEL_ASSERT(++evaluations == 1, "not shown %d", evaluations);
    // __LINE__ + 1 names the next line, where the checked macro sits; secondLine uses __LINE__ - 1
    // for the line just before it.
    const int line = __LINE__ + 1;
    ZORBEL_ASSERT(evaluations > 5, "evaluations=%d", evaluations);
    // An empty format gives the banner with no message part, like the empty-format case of
    // assert_log.
    ZORBEL_ASSERT(evaluations < 0, "");
    const int secondLine = __LINE__ - 1;
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(err, banner("LogTest.cpp", line, "evaluations > 5", "evaluations=1") + "\n" +
                       banner("LogTest.cpp", secondLine, "evaluations < 0", nullptr) + "\n");
    EXPECT_EQ(Log::getErrorCount(), before.errors + 2);
}

namespace
{

// Set by the SIGINT handler and checked once fatal has returned.
bool g_handlerLogged = false;

void loggingHandler(int)
{
    // Would deadlock if the log mutex were still held by the fatal call that raised us.
    Log::message("handler ran");
    g_handlerLogged = true;
}

} // namespace

TEST_F(LogTest, FatalWithRaiseSignalsAfterReleasingTheLog)
{
    ASSERT_TRUE(Log::initialize());
    // Installs the logging handler for SIGINT and keeps the previous action, which is restored
    // before any expectation runs.
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = loggingHandler;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &action, &previous), 0);

    const Counts before;
    g_handlerLogged = false;
    CaptureStdout();
    CaptureStderr();
    Log::fatal(true, "fatal %s", "stop");
    const std::string out = GetCapturedStdout();
    const std::string err = GetCapturedStderr();
    sigaction(SIGINT, &previous, nullptr);

    EXPECT_TRUE(g_handlerLogged);
    EXPECT_EQ(err, "fatal stop\n");
    EXPECT_EQ(out, "handler ran\n");
    // The fatal line precedes the handler's line in the file, showing the write finished before
    // the signal was raised.
    EXPECT_EQ(readLog(), "fatal stop\nhandler ran\n");
    // The handler's message does not count as an error; only the fatal one does.
    EXPECT_EQ(Log::getErrorCount(), before.errors + 1);
}
