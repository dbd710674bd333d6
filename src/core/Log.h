#pragma once

// The engine's process-wide log. Every line goes to the console (messages to standard output,
// warnings, errors and fatal errors to standard error) and, between initialize() and terminate(),
// is also appended to "log.txt" and flushed. One global mutex serialises every report, so lines
// from different threads never interleave; nothing may log while that mutex is held.

#include "core/Types.h"

namespace ZORBEL
{

class Log
{
public:
    // Longest text a single report can carry; longer ones are cut to this many characters.
    static constexpr unsigned MAX_LINE_LENGTH = 4094;

    // Opens "log.txt" (created or truncated) on the registered local file system. Returns false
    // when a log file is already open, or when the file could not be opened (the log then stays
    // on the console only and a later call may try again).
    static bool initialize();
    // Writes the exit summary to "log.txt" and closes it. Console output goes on.
    static void terminate();

    ZORBEL_PRINTF_FORMAT(1, 2) static void message(const char* fmt, ...);
    ZORBEL_PRINTF_FORMAT(1, 2) static void warning(const char* fmt, ...);
    ZORBEL_PRINTF_FORMAT(1, 2) static void error(const char* fmt, ...);
    // An error line; with raise set the process then receives SIGINT (after the log mutex has
    // been released, so a handler may still log).
    ZORBEL_PRINTF_FORMAT(2, 3) static void fatal(bool raise, const char* fmt, ...);

    // Reports a failed assertion as one error banner and returns 0; execution continues.
    // An empty (or null) fmt gives the banner without a message part. No format attribute here:
    // callers legitimately pass "" for "no message".
    static int assert_log(const char* expression, const char* file, unsigned line, const char* fmt, ...);

    // Counts since the process started; never reset.
    static unsigned getErrorCount();
    static unsigned getWarningCount();
    static unsigned getMessageCount();
    // Warnings and errors (fatal errors and assertions included) that the calling thread has
    // logged; never reset.
    static unsigned getThreadReportCount();

    // Whether "log.txt" is currently open.
    static bool isFileOpen();

    // Time of day at which the log was compiled, "hh:mm:ss"; printed in the banners.
    static const char* getBuildTime();
};

} // namespace ZORBEL

// Reports a failed expression through Log::assert_log and carries on. fmt may be "".
#define ZORBEL_ASSERT(expr, fmt, ...)                                                                        \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expr))                                                                                         \
        {                                                                                                    \
            (void)::ZORBEL::Log::assert_log(#expr, __FILE__, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__);      \
        }                                                                                                    \
    } while (0)
