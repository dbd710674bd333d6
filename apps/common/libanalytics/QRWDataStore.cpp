/*
 * Keeps analytics hits and a few properties in two SQLite files. All of the work runs on one
 * QRWThread, and callers wait for it through performAndWait. New hits first wait in memory
 * (m_pending) with a sequence number; save, or passing the hit limit, writes them into the current
 * file in one transaction, and each hit's id names where it lives: memory, the current file or the
 * older file. While the older file still holds hits, fetches read only from it; once it is empty,
 * fetches merge the current file with memory. Properties live only in the older file: those not
 * yet stored are tracked in m_dirtyProperties and written when that file is reopened, and a failed
 * statement closes its file unless the error is busy or locked, so the next save reopens it.
 */
#include "libanalytics/QRWDataStore.h"

#include "libanalytics/QRWHitUtil.h"
#include "libanalytics/QRWLogger.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace ZORBEL
{

namespace
{
// Hits of the current file keep their parameters as one encoded text column, and the timestamp
// index serves the time-ordered fetch.
const char* CURRENT_SCHEMA = "CREATE TABLE IF NOT EXISTS QRWHit (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                             "timestamp REAL, parameters TEXT);"
                             "CREATE INDEX IF NOT EXISTS QRWHit_timestamp ON QRWHit (timestamp);";
// The older file also holds the property table, and its hits carry dispatch URL and version
// columns, which fetchHitsWithLimit hands to convertOlderParameters.
const char* OLDER_SCHEMA =
    "CREATE TABLE IF NOT EXISTS QRWProperty (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,"
    " string TEXT, number INTEGER, qrwVersion TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS QRWProperty_qrwVersion ON QRWProperty (qrwVersion);"
    "CREATE TABLE IF NOT EXISTS QRWHit (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp REAL NOT NULL,"
    " parametersData TEXT NOT NULL, dispatchUrl TEXT NOT NULL, qrwVersion TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS QRWHit_timestamp ON QRWHit (timestamp);"
    "CREATE INDEX IF NOT EXISTS QRWHit_dispatchUrl ON QRWHit (dispatchUrl);"
    "CREATE INDEX IF NOT EXISTS QRWHit_qrwVersion ON QRWHit (qrwVersion);";

// Names of the QRWProperty rows that readProperties, writeProperty and writeDirtyProperties match
// on.
const char* PROPERTY_CLIENT_ID = "ClientId";
const char* PROPERTY_IDFA = "idfa";
const char* PROPERTY_CHANGES = "numChanges";
const char* PROPERTY_CHANGE_TIME = "changeTS";

// Lets a unique_ptr finalize a prepared statement when it goes out of scope, so every early return
// releases it.
struct StatementFinalizer
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The result code comes back through rc and callers check it before stepping; on failure the
// statement holds null, and finalizing null is a no-op.
Statement prepare(sqlite3* db, const char* sql, int& rc)
{
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    return Statement(raw);
}

// Seconds since the Unix epoch as a real number, the unit of every stored timestamp and of
// MAX_OLDER_HIT_AGE.
f64 nowSeconds()
{
    return std::chrono::duration<f64>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Masks an extended result code down to its primary code, so an extended code such as
// SQLITE_CORRUPT_VTAB also counts as corrupt.
bool isCorrupt(int rc)
{
    return (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB;
}

// Each missing directory of the path is made readable by its owner only: the store holds the
// client id.
bool makeDirectories(const std::string& path)
{
    // The search starts at index 1 so that a leading slash makes no empty prefix, and the last
    // pass (slash == npos) takes the whole path: "/a/b" tries "/a", then "/a/b". A directory that
    // already exists is not an error.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1))
    {
        std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

// Renames the damaged database to "<path>.corrupt" so that open can make a fresh file; a failed
// rename of the main file is not checked.
void moveAside(const std::string& path)
{
    std::string aside = path + ".corrupt";
    std::rename(path.c_str(), aside.c_str());
    // The journal files belong to the damaged file; left in place they would be applied to the new one.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
    {
        std::string from = path + suffix;
        std::string to = aside + suffix;
        // When there is no journal of that kind to move, a file of that name beside an earlier
        // aside copy is removed, so it is not paired with this one.
        if (std::rename(from.c_str(), to.c_str()) != 0)
            std::remove(to.c_str());
    }
}
} // namespace

// sqlite3_close_v2 defers the close while statements remain, so failed and the destructor finalize
// m_fetchStatement first and the handle really closes.
void QRWDataStore::Closer::operator()(sqlite3* db) const
{
    sqlite3_close_v2(db);
}

void QRWDataStore::Finalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

QRWDataStore::QRWDataStore(std::string dataDir, QRWThread& thread, EJournal journal)
    : m_dataDir(std::move(dataDir)), m_thread(thread), m_journal(journal)
{
    // setUp is only queued, not waited for, so the constructor returns before either file is
    // opened.
    m_thread.perform([this] { setUp(); });
}

QRWDataStore::~QRWDataStore()
{
    // Waits on the store thread so that hits still in memory get one last write to the current
    // file, when it is open, before the handles go.
    m_thread.performAndWait(
        [this]
        {
            QRWError ignored;
            if (!m_pending.empty() && m_current)
                writePending(ignored);
            // The fetch statement is finalized before its database, so that database's close is
            // not deferred.
            m_fetchStatement.reset();
            m_current.reset();
            m_older.reset();
        });
}

// Opens name under m_dataDir, sets the journal mode and applies schema, trying at most twice: a
// file found corrupt on the first try is moved aside and made anew. On failure it returns an empty
// handle and leaves the reason in error.
QRWDataStore::Database QRWDataStore::open(const char* name, const char* schema, QRWError& error)
{
    std::string path = m_dataDir + "/" + name;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (!makeDirectories(m_dataDir))
        {
            error = {ERROR_DOMAIN, SQLITE_CANTOPEN, "cannot make the directory " + m_dataDir};
            break;
        }
        // Made before SQLite makes it, so that it (and its journals, which take its mode) is private.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // When the file already exists, O_EXCL makes this open fail and the file is left as it is;
        // the descriptor only serves to create the file.
        if (fd >= 0)
            ::close(fd);

        sqlite3* raw = nullptr;
        // NOMUTEX leaves SQLite's own locking of the connection off, because the handle is used
        // only inside work run on the store thread.
        int rc = sqlite3_open_v2(path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        Database db(raw);
        bool checked = false;
        if (rc == SQLITE_OK)
        {
            // When another connection holds the file lock, statements wait up to BUSY_TIMEOUT_MS
            // before they return SQLITE_BUSY.
            sqlite3_busy_timeout(db.get(), BUSY_TIMEOUT_MS);
            // Only the first step's result code is looked at, not the text of the row it returns;
            // the statement is finalized at the end of this block, before db is returned or reset.
            Statement check = prepare(db.get(), "PRAGMA quick_check", rc);
            if (rc == SQLITE_OK)
            {
                rc = sqlite3_step(check.get());
                rc = rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
            }
            checked = rc == SQLITE_OK;
        }
        if (checked)
        {
            // Either WAL with NORMAL syncing or a rollback journal with FULL syncing, as m_journal
            // chose.
            const char* journal = m_journal == JOURNAL_WAL_NORMAL
                                      ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                                      : "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;";
            rc = sqlite3_exec(db.get(), journal, nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK)
                rc = sqlite3_exec(db.get(), schema, nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK)
                return db;
        }
        // sqlite3_open_v2 may hand back a handle even when it fails, and that handle carries the
        // fuller message; without a handle, SQLite's generic text for rc is used.
        std::string message = db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
        error = {ERROR_DOMAIN, rc, message};
        db.reset();
        // Only a failure of the open or of the check moves the file aside, and only on the first
        // attempt; a failing journal or schema statement ends the loop with the error.
        if (!checked && isCorrupt(rc) && attempt == 0)
        {
            moveAside(path);
            QRW_LOG_WARNING("Corrupted database with URL %s: %s", path.c_str(), message.c_str());
            continue;
        }
        // The unavailable warning is given once, until openMissing has both files open again.
        if (attempt > 0)
            QRW_LOG_ERROR("Error creating database with URL %s: %s", path.c_str(), message.c_str());
        else if (!m_warnedUnavailable)
        {
            QRW_LOG_WARNING("Datastore unavailable at %s: %s; hits wait in memory", path.c_str(),
                            message.c_str());
            m_warnedUnavailable = true;
        }
        break;
    }
    return Database();
}

// Opens both files, loads the properties and decides where fetches start: an older file that holds
// hits is read first, once its hits older than MAX_OLDER_HIT_AGE seconds are purged. Either file
// may still be closed afterwards; hits then wait in memory and save retries the open.
void QRWDataStore::setUp()
{
    QRWError error;
    m_older = open(OLDER_FILE, OLDER_SCHEMA, error);
    m_current = open(CURRENT_FILE, CURRENT_SCHEMA, error);
    if (m_older)
    {
        readProperties();
        // countRows gives -1 on failure, which is not > 0, so the older file's hits are then not
        // read.
        if (countRows(m_older.get(), error) > 0)
        {
            m_readFromOlder = true;
            int rc = SQLITE_OK;
            Statement purge = prepare(m_older.get(), "DELETE FROM QRWHit WHERE timestamp <= ?", rc);
            if (rc == SQLITE_OK)
            {
                // The comparison is <=, so a hit stamped exactly now minus MAX_OLDER_HIT_AGE is
                // deleted as well.
                sqlite3_bind_double(purge.get(), 1, nowSeconds() - MAX_OLDER_HIT_AGE);
                rc = sqlite3_step(purge.get());
            }
            if (rc != SQLITE_DONE)
                failed(m_older.get(), rc, error);
            // The purge may leave no hits, and fetches then start from the current file.
            checkOlderEmptied();
        }
    }
    // A client id is made only when the older file gave none. With that file closed, writeProperty
    // marks the id dirty and openMissing stores it later, unless the file turns out to hold an id,
    // which then wins.
    if (m_clientId.empty())
    {
        m_clientId = QRWHitUtil::generateClientId();
        writeProperty(PROPERTY_CLIENT_ID, &m_clientId, nullptr);
    }
}

// Reopens only the files that are closed. Reading properties before writing the dirty ones lets a
// stored client id replace one made while the file was closed; in the other order the new id would
// overwrite it.
void QRWDataStore::openMissing()
{
    QRWError error;
    if (!m_current)
        m_current = open(CURRENT_FILE, CURRENT_SCHEMA, error);
    if (!m_older)
    {
        m_older = open(OLDER_FILE, OLDER_SCHEMA, error);
        if (m_older)
        {
            readProperties();
            writeDirtyProperties();
        }
    }
    // The warning flag is cleared only when both files are open.
    if (m_current && m_older)
        m_warnedUnavailable = false;
}

// Records the error, then closes the file it came from unless the primary code is busy or locked.
// The fetch statement on that file is finalized first so that the close is not deferred, and
// openMissing reopens the file at the next save. With a null db, or one that is neither file, only
// error is set.
void QRWDataStore::failed(sqlite3* db, int code, QRWError& error)
{
    error = {ERROR_DOMAIN, code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
    int primary = code & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return;
    if (m_fetchStatement && sqlite3_db_handle(m_fetchStatement.get()) == db)
        m_fetchStatement.reset();
    if (db && db == m_current.get())
        m_current.reset();
    else if (db && db == m_older.get())
        m_older.reset();
}

// Returns the number of hits in db, or -1 after handing the failure to failed, which may close db.
long QRWDataStore::countRows(sqlite3* db, QRWError& error)
{
    int rc = SQLITE_OK;
    Statement count = prepare(db, "SELECT count(*) FROM QRWHit", rc);
    if (rc == SQLITE_OK && (rc = sqlite3_step(count.get())) == SQLITE_ROW)
        return static_cast<long>(sqlite3_column_int64(count.get(), 0));
    failed(db, rc, error);
    return -1;
}

// Switches fetches to the current file once the older file holds no hits; a failed count (-1)
// leaves the flag as it is.
void QRWDataStore::checkOlderEmptied()
{
    QRWError ignored;
    if (m_readFromOlder && m_older && countRows(m_older.get(), ignored) == 0)
        m_readFromOlder = false;
}

// A limit of 0 means no limit. Hits are dropped from memory only when the current file is closed
// or writing the queue fails, and the sort then leaves m_pending in time order.
void QRWDataStore::trimPending()
{
    if (m_maxHitCount == 0 || m_pending.size() <= m_maxHitCount)
        return;
    // While the file is open the excess is deleted there, oldest by time among the stored hits and
    // these, as at every save.
    QRWError error;
    if (m_current && writePending(error))
        return;
    // The next successful writePending re-arms this warning.
    if (!m_warnedDropped)
    {
        QRW_LOG_WARNING("Datastore unavailable: the oldest hits waiting in memory are dropped beyond %zu",
                        m_maxHitCount);
        m_warnedDropped = true;
    }
    // Hits may be added with their own times, so the oldest is not always the first added.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const PendingHit& a, const PendingHit& b) { return a.timestamp < b.timestamp; });
    // Example: with a limit of 3, pending times 5, 1, 4, 2 sort to 1, 2, 4, 5, and the hit at 1 is
    // dropped.
    while (m_pending.size() > m_maxHitCount)
        m_pending.pop_front();
}

// Deletes the count hits with the smallest timestamps, breaking ties by lower id; a failure goes
// to failed.
bool QRWDataStore::deleteOldest(sqlite3* db, long count, QRWError& error)
{
    int rc = SQLITE_OK;
    Statement remove = prepare(
        db, "DELETE FROM QRWHit WHERE id IN (SELECT id FROM QRWHit ORDER BY timestamp, id LIMIT ?)", rc);
    if (rc == SQLITE_OK)
    {
        sqlite3_bind_int64(remove.get(), 1, count);
        rc = sqlite3_step(remove.get());
    }
    if (rc == SQLITE_DONE)
        return true;
    failed(db, rc, error);
    return false;
}

// Runs inside writePending's transaction, after the inserts, so the current file's count already
// includes the hits from memory. The excess comes first from the older file while fetches read
// from it, then from the current file. Example: limit 100, current 80 and older 30 give an excess
// of 10, all deleted from the older file. Deletions in the older file commit on their own and are
// not undone when the current file's transaction rolls back.
bool QRWDataStore::deleteExcess(long pendingCount, QRWError& error)
{
    if (m_maxHitCount == 0)
        return true;
    long current = countRows(m_current.get(), error);
    if (current < 0)
        return false;
    long older = m_readFromOlder && m_older ? countRows(m_older.get(), error) : 0;
    // A failed older count (-1) counts as zero here and also skips the older deletion.
    long excess = current + std::max(older, 0L) - static_cast<long>(m_maxHitCount);
    if (excess <= 0)
        return true;
    QRW_LOG_VERBOSE("Deleting excess hits.");
    (void)pendingCount;
    if (older > 0)
    {
        long fromOlder = std::min(excess, older);
        // When the older deletion fails, the whole excess comes from the current file instead.
        if (deleteOldest(m_older.get(), fromOlder, error))
            excess -= fromOlder;
    }
    return excess <= 0 || deleteOldest(m_current.get(), excess, error);
}

// Moves every pending hit into the current file in one transaction, trims the file to the limit
// and commits. On any failure it rolls back, leaves m_pending as it was and lets failed close the
// file. Callers check that m_current is open.
bool QRWDataStore::writePending(QRWError& error)
{
    sqlite3* db = m_current.get();
    // BEGIN IMMEDIATE takes the write lock at once, so a busy file fails here rather than partway
    // through the inserts.
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
    {
        failed(db, rc, error);
        return false;
    }
    // Pairs of sequence number and new row id, recorded only after the commit succeeds.
    std::vector<std::pair<i64, i64>> written;
    Statement insert = prepare(db, "INSERT INTO QRWHit (timestamp, parameters) VALUES (?, ?)", rc);
    for (const PendingHit& hit : m_pending)
    {
        // A failed prepare or insert stops the loop, and rc carries the error on to the rollback.
        if (rc != SQLITE_OK)
            break;
        sqlite3_bind_double(insert.get(), 1, hit.timestamp);
        // With SQLITE_STATIC the text is not copied, so m_pending must stay unchanged until the
        // statement is finalized below.
        sqlite3_bind_text(insert.get(), 2, hit.text.data(), static_cast<int>(hit.text.size()), SQLITE_STATIC);
        rc = sqlite3_step(insert.get());
        sqlite3_reset(insert.get());
        if (rc == SQLITE_DONE)
        {
            rc = SQLITE_OK;
            written.emplace_back(hit.sequence, sqlite3_last_insert_rowid(db));
        }
    }
    // Finalized before m_pending is cleared, as the uncopied bindings require.
    insert.reset();
    bool ok = rc == SQLITE_OK && deleteExcess(static_cast<long>(m_pending.size()), error);
    if (ok)
    {
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        ok = rc == SQLITE_OK;
    }
    if (!ok)
    {
        // Errors from deleteExcess are already in error; a failed insert or commit leaves the code
        // at 0, so the message comes from db.
        if (error.code == 0)
            error = {ERROR_DOMAIN, rc, sqlite3_errmsg(db)};
        int code = error.code;
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        failed(db, code, error);
        return false;
    }
    // Remembers where each memory hit went, so that deleteHitsWithIds can still delete a hit by
    // its memory id after it has been saved.
    for (const auto& [sequence, row] : written)
        m_writtenPending[sequence] = row;
    // Keeps the map at no more than 2 * MAX_HIT_COUNT entries by erasing from its start.
    while (m_writtenPending.size() > 2 * MAX_HIT_COUNT)
        m_writtenPending.erase(m_writtenPending.begin());
    m_pending.clear();
    m_warnedDropped = false;
    return true;
}

// Deletes the given rows in one transaction, so either all of them go or, after a rollback, none
// do; a row that is missing is not an error.
bool QRWDataStore::deleteRows(sqlite3* db, const std::vector<i64>& rows, QRWError& error)
{
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
    {
        failed(db, rc, error);
        return false;
    }
    Statement remove = prepare(db, "DELETE FROM QRWHit WHERE id = ?", rc);
    for (i64 row : rows)
    {
        if (rc != SQLITE_OK)
            break;
        sqlite3_bind_int64(remove.get(), 1, row);
        rc = sqlite3_step(remove.get());
        sqlite3_reset(remove.get());
        rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    remove.reset();
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        return true;
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    failed(db, rc, error);
    return false;
}

// Loads the older file's property rows into memory. A name that is still dirty keeps its value in
// memory, for writeDirtyProperties to store, and unknown names are skipped.
void QRWDataStore::readProperties()
{
    int rc = SQLITE_OK;
    Statement select = prepare(m_older.get(), "SELECT name, string, number FROM QRWProperty", rc);
    while (rc == SQLITE_OK && sqlite3_step(select.get()) == SQLITE_ROW)
    {
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 1));
        // A NULL number column reads as 0.
        i64 number = sqlite3_column_int64(select.get(), 2);
        std::string key = name ? name : "";
        // The stored client id wins over one made while the file could not be read: it is the
        // one this installation has sent so far.
        if (key == PROPERTY_CLIENT_ID && text && *text)
        {
            m_clientId = text;
            m_dirtyProperties.erase(key);
        }
        else if (m_dirtyProperties.count(key) != 0)
            continue;
        else if (key == PROPERTY_IDFA)
            m_hashedIdfa = text ? text : "";
        else if (key == PROPERTY_CHANGES)
            m_idfaChangeCount = number;
        else if (key == PROPERTY_CHANGE_TIME)
            m_lastChangeTimeStamp = number;
    }
}

// Upserts one property row in the older file; a text or number left null binds SQL NULL to that
// column, on update as well, and the version column is set only when the row is first inserted. On
// success the name is clean. When the file is closed or the write fails, the name is marked dirty,
// and failed may close the file.
void QRWDataStore::writeProperty(const char* name, const std::string* text, const i64* number)
{
    if (!m_older)
    {
        m_dirtyProperties.insert(name);
        return;
    }
    int rc = SQLITE_OK;
    Statement upsert =
        prepare(m_older.get(),
                "INSERT INTO QRWProperty (name, string, number, qrwVersion) VALUES (?, ?, ?, ?)"
                " ON CONFLICT (name) DO UPDATE SET string = excluded.string, number = excluded.number",
                rc);
    if (rc == SQLITE_OK)
    {
        sqlite3_bind_text(upsert.get(), 1, name, -1, SQLITE_STATIC);
        if (text)
            sqlite3_bind_text(upsert.get(), 2, text->data(), static_cast<int>(text->size()),
                              SQLITE_TRANSIENT);
        if (number)
            sqlite3_bind_int64(upsert.get(), 3, *number);
        sqlite3_bind_text(upsert.get(), 4, QRWLog::PRODUCT_VERSION, -1, SQLITE_STATIC);
        rc = sqlite3_step(upsert.get());
    }
    if (rc == SQLITE_DONE)
    {
        m_dirtyProperties.erase(name);
        return;
    }
    m_dirtyProperties.insert(name);
    QRWError error;
    failed(m_older.get(), rc, error);
    QRW_LOG_WARNING("Cannot store property %s: %s", name, error.description.c_str());
}

void QRWDataStore::writeDirtyProperties()
{
    // Iterates a copy, because writeProperty erases from or inserts into m_dirtyProperties.
    std::set<std::string> dirty = m_dirtyProperties;
    for (const std::string& name : dirty)
    {
        if (name == PROPERTY_CLIENT_ID)
            writeProperty(PROPERTY_CLIENT_ID, &m_clientId, nullptr);
        else if (name == PROPERTY_IDFA)
            writeProperty(PROPERTY_IDFA, &m_hashedIdfa, nullptr);
        else if (name == PROPERTY_CHANGES)
            writeProperty(PROPERTY_CHANGES, nullptr, &m_idfaChangeCount);
        else if (name == PROPERTY_CHANGE_TIME)
            writeProperty(PROPERTY_CHANGE_TIME, nullptr, &m_lastChangeTimeStamp);
    }
}

// Runs block on the store thread and waits for it; a thrown exception becomes a failure with code
// -1. A failure goes to error when one is given, else to the log, and a false result whose failure
// has no domain is reported nowhere.
bool QRWDataStore::performBlockAndWait(const std::function<bool(QRWError&)>& block, QRWError* error)
{
    QRWError failure;
    bool result = false;
    m_thread.performAndWait(
        [&]
        {
            try
            {
                result = block(failure);
            }
            catch (...)
            {
                result = false;
                failure = {ERROR_DOMAIN, -1, QRWUtil::descriptionFromCurrentException()};
            }
        });
    if (!result && !failure.domain.empty())
    {
        if (error)
            *error = failure;
        else
            QRW_LOG_ERROR("Datastore error: %s", QRWUtil::descriptionFromError(failure).c_str());
    }
    return result;
}

// Parameters without a value are left out. The text is encoded and the time taken on the caller's
// thread, and only queueing and trimming run on the store thread. The hit stays in memory until
// save or trimPending writes it.
void QRWDataStore::addHit(const QRWParameters& parameters, std::optional<f64> timestamp)
{
    QRWHitParameters stored;
    for (const auto& [name, value] : parameters)
    {
        if (value)
            stored[name] = *value;
    }
    std::string text = QRWStoredHitCodec::encodeParameters(stored);
    f64 when = timestamp ? *timestamp : nowSeconds();
    m_thread.performAndWait(
        [&]
        {
            // The sequence number is the hit's memory id and goes up by one for each hit.
            m_pending.push_back({m_nextSequence++, when, std::move(text)});
            trimPending();
        });
}

// Returns up to limit hits in time order (0 means all) from one source: the older file while it is
// being read, otherwise the current file merged with memory. Rows that are too long or do not
// decode are deleted and do not count toward the limit. On a read error the result is empty and
// the error goes to error.
std::vector<QRWStoredHit> QRWDataStore::fetchHitsWithLimit(size_t limit, QRWError* error)
{
    std::vector<QRWStoredHit> hits;
    performBlockAndWait(
        [&](QRWError& failure)
        {
            // With the older file closed, fetches fall back to the current file even while
            // m_readFromOlder is set.
            bool older = m_readFromOlder && m_older;
            sqlite3* db = older ? m_older.get() : m_current.get();
            if (db)
            {
                int rc = SQLITE_OK;
                const char* sql =
                    older ? "SELECT id, timestamp, parametersData, dispatchUrl, qrwVersion FROM QRWHit"
                            " ORDER BY timestamp, id"
                          : "SELECT id, timestamp, parameters FROM QRWHit ORDER BY timestamp, id";
                // A statement of a closed (or the other) file is replaced; a closed file's handle
                // lives on until its statement is finalized, so it is never mistaken for a new one.
                if (!m_fetchStatement || sqlite3_db_handle(m_fetchStatement.get()) != db ||
                    std::strcmp(sqlite3_sql(m_fetchStatement.get()), sql) != 0)
                {
                    sqlite3_stmt* raw = nullptr;
                    m_fetchStatement.reset();
                    // A persistent statement is kept across calls and only reset after each fetch.
                    rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
                    m_fetchStatement.reset(raw);
                }
                sqlite3_stmt* select = m_fetchStatement.get();
                std::vector<i64> unreadable;
                while (rc == SQLITE_OK && (limit == 0 || hits.size() < limit))
                {
                    int step = sqlite3_step(select);
                    if (step == SQLITE_DONE)
                        break;
                    if (step != SQLITE_ROW)
                    {
                        rc = step;
                        break;
                    }
                    QRWStoredHit hit;
                    hit.id = {older ? QRW_STORE_OLDER : QRW_STORE_CURRENT, sqlite3_column_int64(select, 0)};
                    hit.timestamp = sqlite3_column_double(select, 1);
                    // The length is checked before the text is read: a huge value is never copied.
                    int bytes = sqlite3_column_bytes(select, 2);
                    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 2));
                    bool read = false;
                    if (text && static_cast<size_t>(bytes) <= QRWStoredHitCodec::MAX_PARAMETERS_TEXT)
                    {
                        std::string_view view(text, static_cast<size_t>(bytes));
                        if (older)
                        {
                            const char* url = reinterpret_cast<const char*>(sqlite3_column_text(select, 3));
                            const char* version =
                                reinterpret_cast<const char*>(sqlite3_column_text(select, 4));
                            hit.dispatchUrl = url ? url : "";
                            read = QRWStoredHitCodec::convertOlderParameters(
                                view, hit.dispatchUrl, version ? version : "", hit.parameters);
                        }
                        else
                            read = QRWStoredHitCodec::decodeParameters(view, hit.parameters);
                    }
                    if (read)
                        hits.push_back(std::move(hit));
                    else
                        unreadable.push_back(hit.id.row);
                }
                // Reset so that the next fetch starts again from the first row and this read no
                // longer holds the file's read lock.
                if (select)
                    sqlite3_reset(select);
                if (rc != SQLITE_OK)
                {
                    hits.clear();
                    failed(db, rc, failure);
                    return false;
                }
                if (!unreadable.empty())
                {
                    for (i64 row : unreadable)
                        QRW_LOG_WARNING("Deleting stored hit %lld: its parameters are not a hit's",
                                        static_cast<long long>(row));
                    // A failure of this deletion is recorded, but the fetch still succeeds with
                    // the readable hits.
                    deleteRows(db, unreadable, failure);
                    checkOlderEmptied();
                }
            }
            // Example: limit 2, file rows at 10, 20 and 30 and a memory hit at 5: the read takes
            // 10 and 20, adds 5, sorts, and keeps 5 and 10. Since the file is read in time order,
            // the cut keeps the earliest hits overall.
            if (!older)
            {
                for (const PendingHit& pending : m_pending)
                {
                    QRWStoredHit hit;
                    hit.id = {QRW_STORE_MEMORY, pending.sequence};
                    hit.timestamp = pending.timestamp;
                    // A memory hit that does not decode is left out of the result but stays
                    // queued.
                    if (QRWStoredHitCodec::decodeParameters(pending.text, hit.parameters))
                        hits.push_back(std::move(hit));
                }
                std::stable_sort(hits.begin(), hits.end(),
                                 [](const QRWStoredHit& a, const QRWStoredHit& b)
                                 { return a.timestamp < b.timestamp; });
                if (limit != 0 && hits.size() > limit)
                    hits.resize(limit);
            }
            return true;
        },
        error);
    return hits;
}

// Sorts the ids by where the hits live. Memory ids still queued are dropped from memory, and those
// already written are turned into current-file rows through m_writtenPending. Each file's rows are
// deleted in their own transaction; a closed file fails its part without stopping the other, and
// unknown ids are ignored.
bool QRWDataStore::deleteHitsWithIds(const std::vector<QRWObjectId>& ids, QRWError* error)
{
    return performBlockAndWait(
        [&](QRWError& failure)
        {
            std::vector<i64> current;
            std::vector<i64> older;
            for (const QRWObjectId& id : ids)
            {
                if (id.file == QRW_STORE_CURRENT)
                    current.push_back(id.row);
                else if (id.file == QRW_STORE_OLDER)
                    older.push_back(id.row);
                else
                {
                    auto pending =
                        std::find_if(m_pending.begin(), m_pending.end(),
                                     [&](const PendingHit& hit) { return hit.sequence == id.row; });
                    if (pending != m_pending.end())
                        m_pending.erase(pending);
                    else if (auto written = m_writtenPending.find(id.row); written != m_writtenPending.end())
                    {
                        current.push_back(written->second);
                        // The mapping is erased even when the deletion below then fails.
                        m_writtenPending.erase(written);
                    }
                }
            }
            bool ok = true;
            for (auto [rows, db] : {std::pair{&current, m_current.get()}, std::pair{&older, m_older.get()}})
            {
                if (rows->empty())
                    continue;
                if (!db)
                {
                    failure = {ERROR_DOMAIN, SQLITE_CANTOPEN, "the store file is unavailable"};
                    ok = false;
                }
                else if (!deleteRows(db, *rows, failure))
                    ok = false;
            }
            checkOlderEmptied();
            return ok;
        },
        error);
}

// Clears memory first, then each file, including the older one when fetches no longer read it; a
// closed file is reported, but the other file is still emptied.
bool QRWDataStore::deleteAllHits(QRWError* error)
{
    return performBlockAndWait(
        [&](QRWError& failure)
        {
            m_pending.clear();
            m_writtenPending.clear();
            bool ok = true;
            for (sqlite3* db : {m_current.get(), m_older.get()})
            {
                if (!db)
                {
                    failure = {ERROR_DOMAIN, SQLITE_CANTOPEN, "the store file is unavailable"};
                    ok = false;
                    continue;
                }
                int rc = sqlite3_exec(db, "DELETE FROM QRWHit", nullptr, nullptr, nullptr);
                if (rc != SQLITE_OK)
                {
                    failed(db, rc, failure);
                    ok = false;
                }
            }
            checkOlderEmptied();
            return ok;
        },
        error);
}

// Counts the memory hits plus the current file, and the older file while fetches read it; a closed
// current file counts as zero, and a failed count gives -1.
long QRWDataStore::hitCount(QRWError* error)
{
    long count = -1;
    performBlockAndWait(
        [&](QRWError& failure)
        {
            long total = static_cast<long>(m_pending.size());
            if (m_current)
            {
                long rows = countRows(m_current.get(), failure);
                if (rows < 0)
                    return false;
                total += rows;
            }
            if (m_readFromOlder && m_older)
            {
                long rows = countRows(m_older.get(), failure);
                if (rows < 0)
                    return false;
                total += rows;
            }
            count = total;
            return true;
        },
        error);
    return count;
}

// Reopens closed files, then writes the memory hits to the current file; with nothing pending it
// succeeds even while a file is closed.
bool QRWDataStore::save(QRWError* error)
{
    return performBlockAndWait(
        [&](QRWError& failure)
        {
            openMissing();
            if (!m_pending.empty())
            {
                if (!m_current)
                {
                    failure = {ERROR_DOMAIN, SQLITE_CANTOPEN, "the store file is unavailable"};
                    return false;
                }
                if (!writePending(failure))
                    return false;
            }
            checkOlderEmptied();
            return true;
        },
        error);
}

void QRWDataStore::onExit()
{
    // The result is dropped; a failure is logged by performBlockAndWait.
    save();
}

// Reports only whether the current file is open, not the older one.
bool QRWDataStore::isAvailable()
{
    bool available = false;
    m_thread.performAndWait([&] { available = m_current != nullptr; });
    return available;
}

bool QRWDataStore::isReadingOlderFile()
{
    bool older = false;
    m_thread.performAndWait([&] { older = m_readFromOlder; });
    return older;
}

// The getters copy the value on the store thread, where these fields are read and written.
std::string QRWDataStore::clientId()
{
    std::string id;
    m_thread.performAndWait([&] { id = m_clientId; });
    return id;
}

// Each setter keeps the value in memory at once and writes the property now, or marks it dirty
// while the older file is closed.
void QRWDataStore::setClientId(const std::string& clientId)
{
    m_thread.performAndWait(
        [&]
        {
            m_clientId = clientId;
            writeProperty(PROPERTY_CLIENT_ID, &m_clientId, nullptr);
        });
}

std::string QRWDataStore::hashedIdfa()
{
    std::string hash;
    m_thread.performAndWait([&] { hash = m_hashedIdfa; });
    return hash;
}

void QRWDataStore::setHashedIdfa(const std::string& hash)
{
    m_thread.performAndWait(
        [&]
        {
            m_hashedIdfa = hash;
            writeProperty(PROPERTY_IDFA, &m_hashedIdfa, nullptr);
        });
}

i64 QRWDataStore::idfaChangeCount()
{
    i64 count = 0;
    m_thread.performAndWait([&] { count = m_idfaChangeCount; });
    return count;
}

void QRWDataStore::setIdfaChangeCount(i64 count)
{
    m_thread.performAndWait(
        [&]
        {
            m_idfaChangeCount = count;
            writeProperty(PROPERTY_CHANGES, nullptr, &m_idfaChangeCount);
        });
}

i64 QRWDataStore::lastChangeTimeStamp()
{
    i64 seconds = 0;
    m_thread.performAndWait([&] { seconds = m_lastChangeTimeStamp; });
    return seconds;
}

void QRWDataStore::setLastChangeTimeStamp(i64 seconds)
{
    m_thread.performAndWait(
        [&]
        {
            m_lastChangeTimeStamp = seconds;
            writeProperty(PROPERTY_CHANGE_TIME, nullptr, &m_lastChangeTimeStamp);
        });
}

size_t QRWDataStore::maxHitCount()
{
    size_t count = 0;
    m_thread.performAndWait([&] { count = m_maxHitCount; });
    return count;
}

// 0 turns the limit off. A lower limit trims memory at once when it is exceeded, and the files at
// the next writePending.
void QRWDataStore::setMaxHitCount(size_t count)
{
    m_thread.performAndWait(
        [&]
        {
            m_maxHitCount = count;
            trimPending();
        });
}

} // namespace ZORBEL
