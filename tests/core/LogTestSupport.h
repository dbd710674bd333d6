/*
 * Shared fixture and helpers for the log tests. Counts captures the log's global counters when
 * constructed, so tests compare values from before and after a step. LogTest moves each test into
 * a fresh temporary directory, resets the log and the file system locator, and registers a local
 * file system before the test body; TearDown undoes this. readLog, logExists and banner give the
 * log file's text, whether it exists, and the exact text expected from a failed assert.
 */
#pragma once

#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/Log.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ZORBEL::test
{
inline const std::string RULE = "*********************************************";

// Members initialize from the live counters, so a Counts built later includes everything logged
// since.
struct Counts
{
    unsigned errors = Log::getErrorCount();
    unsigned warnings = Log::getWarningCount();
    unsigned messages = Log::getMessageCount();
};

// Runs each test in a fresh temporary working directory with a local file system registered,
// the way the engine sets the log up.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        m_previous = std::filesystem::current_path();
        // The directory changes first, so a log opened by the test lands in the temporary
        // directory.
        std::filesystem::current_path(m_directory.path());
        // The log and the locator persist across tests, so both are reset here to keep one test's
        // state from reaching the next.
        Log::terminate();
        FileSystemLocator::terminate();
        ASSERT_TRUE(FileSystemLocator::addFileSystem(new LocalFileSystem()));
    }

    void TearDown() override
    {
        Log::terminate();
        FileSystemLocator::terminate();
        std::filesystem::current_path(m_previous);
    }

    static std::string readLog() { return test::TempDir::read("log.txt"); }

    static bool logExists() { return std::filesystem::exists("log.txt"); }

    static std::string banner(const std::string& file, int line, const std::string& expr, const char* message)
    {
        // Three leading newlines, a rule of 45 asterisks, the build time and the banner text.
        std::string text = "\n\n\n" + RULE + "\n[ " + Log::getBuildTime() + " ] ZORBEL";
        // With a message, a space follows the colon and the quoted message ends with a period;
        // without one, there is no space after the colon and no message part.
        if (message)
            text += ": Assert Failed!: filename: " + file + " line: " + std::to_string(line) + " Expr( " +
                    expr + " ) : '" + message + "'.";
        else
            text += ":Assert Failed!: filename: " + file + " line: " + std::to_string(line) + " Expr( " +
                    expr + " )";
        return text + "\n" + RULE + "\n";
    }

    // Restored in TearDown so later tests run in the original directory.
    std::filesystem::path m_previous;
    // Removed after TearDown has left it.
    test::TempDir m_directory;
};
} // namespace ZORBEL::test
