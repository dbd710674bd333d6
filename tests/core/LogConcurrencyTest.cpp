/*
 * Checks the log under concurrent use. Eight threads each write 400 lines, alternating between
 * message and warning. The log file is then parsed to confirm three things: every line arrived
 * whole, each thread's lines kept their order, and each level's counter grew by exactly the number
 * written. A second test checks that the per-thread report count sees only the calling thread's
 * warnings, errors and failed asserts. Console output is captured only to keep it off the
 * terminal.
 */
#include "core/Log.h"
#include "core/LogTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace
{
// Gives the concurrency tests their own suite name while reusing LogTest's per-test directory and
// file system setup.
class LogConcurrency : public LogTest
{
};
} // namespace

TEST_F(LogConcurrency, LinesFromManyThreadsStayWholeAndCountsExact)
{
    ASSERT_TRUE(Log::initialize());
    constexpr int THREADS = 8;
    constexpr int LINES = 400;
    // Counts snapshots the global counters when constructed; they are not reset between tests, so
    // the checks below compare differences, not absolute values.
    const Counts before;
    CaptureStdout();
    CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < LINES; ++i)
                {
                    // Odd i goes to message and even i to warning, so each thread writes 200 of
                    // each; 8 threads give 1600 of each, matching THREADS * LINES / 2 below.
                    if (i % 2)
                        Log::message("thread %d line %d %s", t, i, "................................");
                    else
                        Log::warning("thread %d line %d %s", t, i, "................................");
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The captured text is discarded; the two levels go to different streams, so only the file
    // shows one interleaved order to check.
    GetCapturedStdout();
    GetCapturedStderr();

    std::istringstream file(readLog());
    std::vector<int> next(THREADS, 0);
    std::string line;
    int lines = 0;
    // The full-line match fails if text from two threads ever mixes within a line or a line is
    // split, since exactly 32 dots must follow the numbers.
    const std::regex pattern("thread ([0-9]+) line ([0-9]+) \\.{32}");
    while (std::getline(file, line))
    {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, pattern)) << line;
        const int t = std::stoi(match[1]);
        // Guards the index into next before it is used on the following line.
        ASSERT_LT(t, THREADS);
        EXPECT_EQ(std::stoi(match[2]), next[t]++); // each thread's lines in its own order
        ++lines;
    }
    EXPECT_EQ(lines, THREADS * LINES);
    const Counts after;
    EXPECT_EQ(after.messages, before.messages + THREADS * LINES / 2);
    EXPECT_EQ(after.warnings, before.warnings + THREADS * LINES / 2);
}

// A caller learns whether what it ran reported anything: warnings and errors of its own thread
// count, messages and other threads' reports do not.
TEST_F(LogConcurrency, TheThreadReportCountHoldsOnlyTheCallingThreadsWarningsAndErrors)
{
    CaptureStdout();
    CaptureStderr();
    // Read as a baseline rather than assumed zero, since the calling thread may already have
    // reports from earlier work.
    const unsigned before = Log::getThreadReportCount();
    Log::message("a message");
    std::thread other([] { Log::error("another thread's error"); });
    other.join();
    EXPECT_EQ(Log::getThreadReportCount(), before);
    Log::warning("a warning");
    Log::error("an error");
    (void)Log::assert_log("false", __FILE__, __LINE__, "");
    // Three: the warning, the error and the failed assert; the message and the other thread's
    // error were just shown not to count.
    EXPECT_EQ(Log::getThreadReportCount(), before + 3);
    GetCapturedStdout();
    GetCapturedStderr();
}
