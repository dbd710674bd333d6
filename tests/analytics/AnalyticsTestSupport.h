/*
 * Test helpers for the analytics library. RecordingLogger stores verbose, warning and error
 * messages under one mutex, so library threads and the test can both use it at once.
 * ScopedRecordingLogger installs a fresh RecordingLogger as the shared logger for the lifetime of
 * a block. RawDatabase opens its own sqlite connection to a store file so a test can inspect or
 * change it directly.
 */
#pragma once

#include "libanalytics/QRWLogger.h"

#include <sqlite3.h>

#include <mutex>
#include <string>
#include <vector>

namespace ZORBEL::test
{
// Collects what the library logs, while it is the shared logger.
class RecordingLogger final : public QRWLogger
{
public:
    u32 logLevel() const override { return QRW_LOG_LEVEL_VERBOSE; }
    // The requested level is ignored, so logLevel stays verbose whatever the code under test sets.
    void setLogLevel(u32) override {}
    void verbose(const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_verbose.push_back(message);
    }
    // Info messages are dropped; only verbose lines, warnings and errors are kept.
    void info(const std::string&) override {}
    void warning(const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_warnings.push_back(message);
    }
    void error(const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.push_back(message);
    }
    // Returns a copy taken under the lock, so the caller can iterate it while other threads keep
    // logging.
    std::vector<std::string> warnings()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_warnings;
    }
    std::vector<std::string> errors()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }
    // Counts the warnings that contain part as a substring, working on the copy from warnings(),
    // so the lock is taken only inside that call.
    size_t countWarnings(const std::string& part)
    {
        size_t count = 0;
        for (const std::string& warning : warnings())
            count += warning.find(part) != std::string::npos ? 1 : 0;
        return count;
    }
    // Scans under the lock it holds itself, so it must not call a locking member inside:
    // std::mutex is not recursive.
    size_t countVerbose(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t count = 0;
        for (const std::string& line : m_verbose)
            count += line.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_verbose;
    std::vector<std::string> m_warnings;
    std::vector<std::string> m_errors;
};

class ScopedRecordingLogger
{
public:
    ScopedRecordingLogger() : m_logger(std::make_shared<RecordingLogger>()) { QRWLog::setLogger(m_logger); }
    // Destruction sets the shared logger to null rather than restoring an earlier one, so after
    // nested holders no logger is left once the inner one ends.
    ~ScopedRecordingLogger() { QRWLog::setLogger(nullptr); }
    RecordingLogger& operator*() { return *m_logger; }
    RecordingLogger* operator->() { return m_logger.get(); }

private:
    std::shared_ptr<RecordingLogger> m_logger;
};

// A connection of the test's own to a store file.
class RawDatabase
{
public:
    explicit RawDatabase(const std::string& path)
    {
        sqlite3_open(path.c_str(), &m_db);
        // With a 5000 ms busy timeout, statements wait while another connection to the file holds
        // a lock, instead of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~RawDatabase() { sqlite3_close(m_db); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    bool exec(const std::string& sql)
    {
        return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Returns column 0 of the first row as a 64-bit integer, or -1 when the statement does not
    // prepare or yields no row; a stored -1 looks the same as a failure.
    long long integer(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        long long value = -1;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        // sqlite3_finalize accepts the null left by a failed prepare, so this runs on every path.
        sqlite3_finalize(statement);
        return value;
    }
    sqlite3* get() { return m_db; }

private:
    sqlite3* m_db = nullptr;
};
} // namespace ZORBEL::test
