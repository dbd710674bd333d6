#pragma once

// The analytics library's logging: a replaceable logger with four levels, and the shared logger
// every class of the library writes through. Lines carry the prefix "VexmoorAnalytics 3.10
// function (file:line): " that the library's support reads its reports by.

#include "core/NonCopyable.h"
#include "core/Types.h"

#include <memory>
#include <string>

namespace ZORBEL
{

enum EQRWLogLevel : u32
{
    QRW_LOG_LEVEL_NONE = 0,
    QRW_LOG_LEVEL_ERROR = 1,
    QRW_LOG_LEVEL_WARNING = 2,
    QRW_LOG_LEVEL_INFO = 3,
    QRW_LOG_LEVEL_VERBOSE = 4,
};

// Each call takes the finished message; a logger decides by its level what it prints.
class QRWLogger
{
public:
    virtual ~QRWLogger() = default;
    virtual u32 logLevel() const = 0;
    virtual void setLogLevel(u32 level) = 0;
    virtual void verbose(const std::string& message) = 0;
    virtual void info(const std::string& message) = 0;
    virtual void warning(const std::string& message) = 0;
    virtual void error(const std::string& message) = 0;
};

// Writes "VERBOSE: ", "INFO: ", "WARNING: " or "ERROR: " and the message to standard error.
class QRWDefaultLogger final : public QRWLogger
{
public:
    u32 logLevel() const override { return m_level; }
    void setLogLevel(u32 level) override { m_level = level; }
    void verbose(const std::string& message) override;
    void info(const std::string& message) override;
    void warning(const std::string& message) override;
    void error(const std::string& message) override;

private:
    void write(u32 level, const char* tag, const std::string& message) const;

    u32 m_level = QRW_LOG_LEVEL_WARNING;
};

// The shared logger: a QRWDefaultLogger at level 2 until replaced. Every call holds one mutex, so a
// logger needs no lock of its own and lines never interleave.
class QRWLog
{
public:
    static constexpr const char* PRODUCT_NAME = "VexmoorAnalytics";
    static constexpr const char* PRODUCT_VERSION = "3.10";

    // Replaces the shared logger; null restores a default one.
    static void setLogger(std::shared_ptr<QRWLogger> logger);
    static std::shared_ptr<QRWLogger> logger();
    static u32 logLevel();
    static void setLogLevel(u32 level);

    // Prefixes the message with the product, version, function, file name and line and hands it to
    // the shared logger at the given level.
    ZORBEL_PRINTF_FORMAT(5, 6)
    static void write(EQRWLogLevel level, const char* function, const char* file, int line, const char* fmt,
                      ...);
};

} // namespace ZORBEL

#define QRW_LOG_VERBOSE(...)                                                                                 \
    ::ZORBEL::QRWLog::write(::ZORBEL::QRW_LOG_LEVEL_VERBOSE, __func__, __FILE__, __LINE__, __VA_ARGS__)
#define QRW_LOG_INFO(...)                                                                                    \
    ::ZORBEL::QRWLog::write(::ZORBEL::QRW_LOG_LEVEL_INFO, __func__, __FILE__, __LINE__, __VA_ARGS__)
#define QRW_LOG_WARNING(...)                                                                                 \
    ::ZORBEL::QRWLog::write(::ZORBEL::QRW_LOG_LEVEL_WARNING, __func__, __FILE__, __LINE__, __VA_ARGS__)
#define QRW_LOG_ERROR(...)                                                                                   \
    ::ZORBEL::QRWLog::write(::ZORBEL::QRW_LOG_LEVEL_ERROR, __func__, __FILE__, __LINE__, __VA_ARGS__)
