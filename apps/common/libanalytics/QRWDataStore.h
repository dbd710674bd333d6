#pragma once

// The hit store: hits wait on disk until they are sent, at most 2000 and at most 30 days, and a few
// properties persist (the client id and the advertising-id bookkeeping). Two SQLite files in the
// analytics data directory: "vexmooranalytics-v3.sql" holds new hits; "vexmooranalytics-v2.sql"
// holds the properties and hits of an earlier version, which are read (and sent) first until none
// is left.
//
// The client id is a persistent identifier of this installation. Deleting all hits (opting out)
// keeps it; only deleting both files (the library's reset) makes a new one.
//
// All work runs on "QRWThread"; every operation may be called from any thread and waits for it
// (on "QRWThread" itself it runs at once). A file that is corrupt (SQLite says so at open or on its
// first check) is moved aside as "NAME.corrupt" and made anew. A file that cannot be opened for any
// other reason (locked, unreadable, disk full) is left alone: the store is unavailable, new hits
// wait in memory (at most maxHitCount, the oldest by time dropped) and each save tries to open it
// again. While the file is open, excess hits are deleted from it at save, the oldest by time first.

#include "core/NonCopyable.h"
#include "core/Types.h"
#include "libanalytics/QRWStoredHit.h"
#include "libanalytics/QRWThread.h"
#include "libanalytics/QRWUtil.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ZORBEL
{

class QRWDataStore : public NonCopyable
{
public:
    static constexpr const char* CURRENT_FILE = "vexmooranalytics-v3.sql";
    static constexpr const char* OLDER_FILE = "vexmooranalytics-v2.sql";
    static constexpr const char* ERROR_DOMAIN = "SQLite";
    static constexpr size_t MAX_HIT_COUNT = 2000;
    // Hits of the older store this old (30 days) are deleted unsent.
    static constexpr f64 MAX_OLDER_HIT_AGE = 2592000.0;
    static constexpr int BUSY_TIMEOUT_MS = 2000;

    enum EJournal : u32
    {
        // Write-ahead log, synced at checkpoints: a crash may lose the last hits, never the file.
        JOURNAL_WAL_NORMAL = 0,
        // Rollback journal, synced on every commit.
        JOURNAL_ROLLBACK_FULL = 1,
    };

    // Opens the files on the worker (queued, without waiting); the directory is made when missing.
    explicit QRWDataStore(std::string dataDir, QRWThread& thread = QRWThread::shared(),
                          EJournal journal = JOURNAL_WAL_NORMAL);
    // Saves what waits in memory, then closes the files.
    ~QRWDataStore();

    // Adds a hit (its null markers dropped); timestamp in seconds since 1970, now when not given.
    // It is written at the next save.
    void addHit(const QRWParameters& parameters, std::optional<f64> timestamp = std::nullopt);
    // Up to limit hits (0 = all), oldest first, hits still in memory included; from the older file
    // while it holds hits. A stored text that is not a hit's is deleted with a warning.
    std::vector<QRWStoredHit> fetchHitsWithLimit(size_t limit, QRWError* error = nullptr);
    // Deletes the hits that still exist; each id only in its own file.
    bool deleteHitsWithIds(const std::vector<QRWObjectId>& ids, QRWError* error = nullptr);
    bool deleteAllHits(QRWError* error = nullptr);
    // Hits of the current file and memory, plus the older file's while it is read; -1 on error.
    long hitCount(QRWError* error = nullptr);
    // Writes the hits waiting in memory in one transaction and deletes the oldest beyond
    // maxHitCount. False (hits kept in memory) when the store is unavailable or busy.
    bool save(QRWError* error = nullptr);
    // The shell calls these when its window leaves the foreground and when the application ends;
    // both save, so that no hit is lost with the process.
    void onWillResignActive() { onExit(); }
    void onWillTerminate() { onExit(); }
    void onExit();

    // Whether the current file is open (else hits wait in memory).
    bool isAvailable();
    bool isReadingOlderFile();

    std::string clientId();
    void setClientId(const std::string& clientId);
    std::string hashedIdfa();
    void setHashedIdfa(const std::string& hash);
    i64 idfaChangeCount();
    void setIdfaChangeCount(i64 count);
    i64 lastChangeTimeStamp();
    void setLastChangeTimeStamp(i64 seconds);

    size_t maxHitCount();
    // 0 = no limit.
    void setMaxHitCount(size_t count);

    // Runs block on the worker and waits. An exception thrown by the block becomes the error
    // (domain "SQLite", code -1, its description at most 150 characters); without error the
    // failure is logged as "Datastore error: ...". Returns the block's result (false on throw).
    bool performBlockAndWait(const std::function<bool(QRWError&)>& block, QRWError* error = nullptr);

    QRWThread& thread() { return m_thread; }
    const std::string& dataDir() const { return m_dataDir; }

private:
    struct Closer
    {
        void operator()(sqlite3* db) const;
    };
    using Database = std::unique_ptr<sqlite3, Closer>;
    struct Finalizer
    {
        void operator()(sqlite3_stmt* statement) const;
    };

    struct PendingHit
    {
        i64 sequence;
        f64 timestamp;
        std::string text;
    };

    void setUp();
    Database open(const char* name, const char* schema, QRWError& error);
    void openMissing();
    bool writePending(QRWError& error);
    bool deleteExcess(long pendingCount, QRWError& error);
    bool deleteRows(sqlite3* db, const std::vector<i64>& rows, QRWError& error);
    bool deleteOldest(sqlite3* db, long count, QRWError& error);
    long countRows(sqlite3* db, QRWError& error);
    void checkOlderEmptied();
    void readProperties();
    void writeProperty(const char* name, const std::string* text, const i64* number);
    void writeDirtyProperties();
    void trimPending();
    // After an error other than a busy database the file is closed, to be opened (and checked)
    // again at the next save.
    void failed(sqlite3* db, int code, QRWError& error);

    std::string m_dataDir;
    QRWThread& m_thread;
    EJournal m_journal;
    Database m_current;
    Database m_older;
    // The fetch query, prepared once per open file (declared after the files: finalized first).
    std::unique_ptr<sqlite3_stmt, Finalizer> m_fetchStatement;
    bool m_readFromOlder = false;
    std::deque<PendingHit> m_pending;
    // Hits fetched while in memory and written since: their memory ids still delete them.
    std::map<i64, i64> m_writtenPending;
    i64 m_nextSequence = 1;
    size_t m_maxHitCount = MAX_HIT_COUNT;
    bool m_warnedUnavailable = false;
    bool m_warnedDropped = false;
    std::string m_clientId;
    std::string m_hashedIdfa;
    i64 m_idfaChangeCount = 0;
    i64 m_lastChangeTimeStamp = 0;
    // Properties set while the older file was unavailable, written when it opens.
    std::set<std::string> m_dirtyProperties;
};

} // namespace ZORBEL
