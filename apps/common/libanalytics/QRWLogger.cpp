/*
 * Implements the library's logging: a default logger that prints to standard error by level, and
 * the process-wide shared logger behind QRWLog. QRWLog::write builds the prefix and message, then
 * under s_loggerMutex calls the shared logger's method for the level. The other QRWLog calls take
 * the same mutex to swap, read or re-level that logger.
 */
#include "libanalytics/QRWLogger.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace ZORBEL
{

void QRWDefaultLogger::write(u32 level, const char* tag, const std::string& message) const
{
    // Prints when the logger's level is at least the message's. At the default level 2, error (1)
    // and warning (2) print, while info (3) and verbose (4) are dropped.
    if (m_level >= level)
        std::fprintf(stderr, "%s: %s\n", tag, message.c_str());
}

void QRWDefaultLogger::verbose(const std::string& message)
{
    write(QRW_LOG_LEVEL_VERBOSE, "VERBOSE", message);
}

void QRWDefaultLogger::info(const std::string& message)
{
    write(QRW_LOG_LEVEL_INFO, "INFO", message);
}

void QRWDefaultLogger::warning(const std::string& message)
{
    write(QRW_LOG_LEVEL_WARNING, "WARNING", message);
}

void QRWDefaultLogger::error(const std::string& message)
{
    write(QRW_LOG_LEVEL_ERROR, "ERROR", message);
}

namespace
{
std::mutex s_loggerMutex;

std::shared_ptr<QRWLogger>& sharedLogger()
{
    // A function-local static is created on first use, so even early callers find a logger.
    static std::shared_ptr<QRWLogger> s_logger = std::make_shared<QRWDefaultLogger>();
    return s_logger;
}
} // namespace

void QRWLog::setLogger(std::shared_ptr<QRWLogger> logger)
{
    std::lock_guard<std::mutex> lock(s_loggerMutex);
    // A null logger is replaced by a fresh default at level 2; the old logger's level is not
    // carried over.
    sharedLogger() = logger ? std::move(logger) : std::make_shared<QRWDefaultLogger>();
}

std::shared_ptr<QRWLogger> QRWLog::logger()
{
    std::lock_guard<std::mutex> lock(s_loggerMutex);
    // Returns a shared_ptr copy, so the caller keeps that logger alive even if it is replaced
    // afterwards.
    return sharedLogger();
}

u32 QRWLog::logLevel()
{
    std::lock_guard<std::mutex> lock(s_loggerMutex);
    return sharedLogger()->logLevel();
}

void QRWLog::setLogLevel(u32 level)
{
    std::lock_guard<std::mutex> lock(s_loggerMutex);
    sharedLogger()->setLogLevel(level);
}

void QRWLog::write(EQRWLogLevel level, const char* function, const char* file, int line, const char* fmt, ...)
{
    const char* slash = std::strrchr(file, '/');
    // Only the part after the last '/' is kept.
    const char* fileName = slash ? slash + 1 : file;

    char body[2048];
    va_list args;
    va_start(args, fmt);
    // Longer messages are cut to 2047 bytes, and the prefix below to 511.
    std::vsnprintf(body, sizeof(body), fmt, args);
    va_end(args);

    char prefix[512];
    std::snprintf(prefix, sizeof(prefix), "%s %s %s (%s:%d): ", PRODUCT_NAME, PRODUCT_VERSION, function,
                  fileName, line);
    std::string text = std::string(prefix) + body;

    // The lock is taken after formatting, so it guards only the handoff to the logger.
    std::lock_guard<std::mutex> lock(s_loggerMutex);
    QRWLogger& logger = *sharedLogger();
    switch (level)
    {
    case QRW_LOG_LEVEL_VERBOSE:
        logger.verbose(text);
        break;
    case QRW_LOG_LEVEL_INFO:
        logger.info(text);
        break;
    case QRW_LOG_LEVEL_WARNING:
        logger.warning(text);
        break;
    case QRW_LOG_LEVEL_ERROR:
        logger.error(text);
        break;
    // NONE is never printed.
    case QRW_LOG_LEVEL_NONE:
        break;
    }
}

} // namespace ZORBEL
