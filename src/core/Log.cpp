#include "core/Log.h"

#include "core/FileStream.h"
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/Mutex.h"
#include "core/String.h"
#include "core/Types.h"

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace ZORBEL
{

namespace
{

std::atomic<u32> s_errorCount{0};
std::atomic<u32> s_warningCount{0};
std::atomic<u32> s_messageCount{0};
// Warnings and errors of the calling thread: a caller can tell whether what it ran said anything.
thread_local u32 s_threadReportCount = 0;

// Guarded by the log mutex. Owned from initialize to terminate; a raw pointer, not a static
// owner, so that a message from another static's destructor at exit never meets a destroyed file.
FileStream* s_file = nullptr;
char s_buffer[Log::MAX_LINE_LENGTH + 1];

// The log mutex lives in static storage that is never torn down, so that code running from
// other static destructors at exit can still log safely.
Mutex& logMutex()
{
    alignas(Mutex) static unsigned char s_storage[sizeof(Mutex)];
    static Mutex* s_mutex = new (s_storage) Mutex(false);
    return *s_mutex;
}

// Built before main, like the rest of the process-wide log state.
[[maybe_unused]] Mutex& s_logMutexAtStartup = logMutex();

void writeLine(FILE* console, std::atomic<u32>& counter, const char* fmt, va_list args)
{
    Mutex::Auto lock(logMutex());
    vsnprintf(s_buffer, sizeof(s_buffer), fmt ? fmt : "", args);
    // The text is written as it is: a '%' in the formatted result is not formatted again.
    fputs(s_buffer, console);
    fputs("\n", console);
    fflush(console);
    if (s_file && s_file->isOpen())
    {
        s_file->writeBuffer(s_buffer, 1, static_cast<u32>(strlen(s_buffer)));
        s_file->writeBuffer("\n", 1, 1);
        s_file->flush();
    }
    counter.fetch_add(1, std::memory_order_relaxed);
    if (&counter != &s_messageCount)
        ++s_threadReportCount;
}

} // namespace

bool Log::initialize()
{
    {
        Mutex::Auto lock(logMutex());
        if (s_file)
            return false;
    }
    LocalFileSystem* fs = FileSystemLocator::getSpecific<LocalFileSystem>();
    if (!fs)
        return false;
    std::unique_ptr<FileStream> file(new (std::nothrow) FileStream(fs, "log.txt", "w"));
    // Console only when the file cannot be opened; a later initialize may try again.
    if (!file || !file->isOpen())
        return false;
    Mutex::Auto lock(logMutex());
    // Another thread may have opened the log meanwhile; this file is then dropped.
    if (s_file)
        return false;
    s_file = file.release();
    return true;
}

void Log::terminate()
{
    std::unique_ptr<FileStream> file;
    {
        // Reporters on other threads read the file under the lock; take it away the same way.
        Mutex::Auto lock(logMutex());
        file.reset(s_file);
        s_file = nullptr;
    }
    if (!file)
        return;
    if (file->isOpen())
    {
        char summary[256];
        const int length = snprintf(summary, sizeof(summary),
                                    "[ %s ][ EXIT ]: %d Error(s), %d Warning(s), and %d Message(s).\n",
                                    getBuildTime(), static_cast<int>(getErrorCount()),
                                    static_cast<int>(getWarningCount()), static_cast<int>(getMessageCount()));
        if (length > 0)
            file->writeBuffer(summary, 1,
                              static_cast<u32>(length) < sizeof(summary) ? length : sizeof(summary) - 1);
        file->flush();
    }
}

void Log::message(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    writeLine(stdout, s_messageCount, fmt, args);
    va_end(args);
}

void Log::warning(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    writeLine(stderr, s_warningCount, fmt, args);
    va_end(args);
}

void Log::error(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    writeLine(stderr, s_errorCount, fmt, args);
    va_end(args);
}

void Log::fatal(bool raise, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    writeLine(stderr, s_errorCount, fmt, args);
    va_end(args);
    // Raised only once the log mutex is free again: a SIGINT handler that logs must not deadlock.
    if (raise)
        std::raise(SIGINT);
}

int Log::assert_log(const char* expression, const char* file, unsigned line, const char* fmt, ...)
{
    const char* name = file ? stripPath(file) : "";
    const char* expr = expression ? expression : "";
    if (!fmt || !fmt[0])
    {
        error(
            "\n\n\n*********************************************\n[ %s ] ZORBEL:Assert Failed!: filename: %s "
            "line: %d Expr( %s )\n*********************************************\n",
            getBuildTime(), name, static_cast<int>(line), expr);
        return 0;
    }

    // The caller's message is formatted outside the log lock, into a buffer of its own size.
    va_list args;
    va_start(args, fmt);
    const u32 length = vscprintf(fmt, args); // measures on a copy of args
    std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
    if (text)
        vsnprintf(text.get(), length + 1, fmt, args);
    va_end(args);

    error("\n\n\n*********************************************\n[ %s ] ZORBEL: Assert Failed!: filename: %s "
          "line: %d Expr( %s ) : '%s'.\n*********************************************\n",
          getBuildTime(), name, static_cast<int>(line), expr, text ? text.get() : "");
    return 0;
}

unsigned Log::getThreadReportCount()
{
    return s_threadReportCount;
}

unsigned Log::getErrorCount()
{
    return s_errorCount.load(std::memory_order_relaxed);
}

unsigned Log::getWarningCount()
{
    return s_warningCount.load(std::memory_order_relaxed);
}

unsigned Log::getMessageCount()
{
    return s_messageCount.load(std::memory_order_relaxed);
}

bool Log::isFileOpen()
{
    Mutex::Auto lock(logMutex());
    return s_file && s_file->isOpen();
}

const char* Log::getBuildTime()
{
    return __TIME__;
}

} // namespace ZORBEL
