/*
 * Tests QRWDataStore against real files in a temporary directory. Hits are added to memory,
 * written by save() and fetched oldest first; each carries an id that names where it came from
 * (memory, the current file or the older file), and those ids are later passed back to
 * deleteHitsWithIds. RawDatabase opens the same files directly, so a test can insert rows the
 * store would never write or count rows behind the store's back. ScopedRecordingLogger captures
 * warnings, verbose lines and errors so that a test can count messages. The helpers below build
 * hit parameters and file paths.
 */
#include "AnalyticsTestSupport.h"
#include "libanalytics/QRWDataStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <random>

using namespace ZORBEL;
using ZORBEL::test::RawDatabase;
using ZORBEL::test::ScopedRecordingLogger;
using ZORBEL::test::TempDir;

namespace
{
// Seconds since the epoch as a double, the same unit the tests pass as hit timestamps; it is
// compared with a tolerance because the store reads the clock at a different moment.
double now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The "&el" null marker is there so tests can check that a stored hit comes back without it.
QRWParameters hit(const std::string& screen)
{
    return {{"&t", "screenview"}, {"&cd", screen}, {"&el", std::nullopt}};
}

// Keeps fetch order, so the result can be handed straight to deleteHitsWithIds.
std::vector<QRWObjectId> idsOf(const std::vector<QRWStoredHit>& hits)
{
    std::vector<QRWObjectId> ids;
    for (const QRWStoredHit& stored : hits)
        ids.push_back(stored.id);
    return ids;
}

std::string current(const TempDir& dir)
{
    return dir.file(QRWDataStore::CURRENT_FILE);
}

std::string older(const TempDir& dir)
{
    return dir.file(QRWDataStore::OLDER_FILE);
}
} // namespace

TEST(AnalyticsStore, HitsAreKeptPrivatelyInOrderWithoutNullMarkers)
{
    TempDir dir;
    std::string dataDir = dir.path() + "/data/analytics";
    {
        QRWDataStore store(dataDir);
        // Added out of time order: the fetch below must still return "early" (100) before "late"
        // (200).
        store.addHit(hit("late"), 200.0);
        store.addHit(hit("early"), 100.0);
        // No timestamp is given, so the store stamps the hit with the current time; the check at
        // the end of this block allows 60 seconds of drift.
        store.addHit(hit("now"));
        // Hits still in memory are fetched too.
        std::vector<QRWStoredHit> pending = store.fetchHitsWithLimit(0);
        ASSERT_EQ(pending.size(), 3u);
        // Before save() the earliest hit still lives in memory, and its id says so.
        EXPECT_EQ(pending[0].id.file, QRW_STORE_MEMORY);
        ASSERT_TRUE(store.save());
        // A limit of 2 returns the two oldest, early then late; the "now" hit is third.
        std::vector<QRWStoredHit> hits = store.fetchHitsWithLimit(2);
        ASSERT_EQ(hits.size(), 2u);
        // "&el" is absent, so null markers are not stored.
        EXPECT_EQ(hits[0].parameters, (QRWHitParameters{{"&t", "screenview"}, {"&cd", "early"}}));
        EXPECT_EQ(hits[0].timestamp, 100.0);
        EXPECT_EQ(hits[1].parameters.at("&cd"), "late");
        EXPECT_EQ(hits[0].id.file, QRW_STORE_CURRENT);
        // hitCount counts all three hits, whatever limit the last fetch used.
        EXPECT_EQ(store.hitCount(), 3);
        EXPECT_NEAR(store.fetchHitsWithLimit(0)[2].timestamp, now(), 60.0);
    }
    // Missing parents are created with mode 0700 and both store files with 0600, so one session
    // creates OLDER_FILE as well as CURRENT_FILE.
    struct stat info = {};
    ASSERT_EQ(::stat(dataDir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir.path() + "/data").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const char* name : {QRWDataStore::CURRENT_FILE, QRWDataStore::OLDER_FILE})
    {
        ASSERT_EQ(::stat((dataDir + "/" + name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
    QRWDataStore reopened(dataDir);
    EXPECT_EQ(reopened.hitCount(), 3);
    // The shell's exit hooks write what waits in memory.
    reopened.addHit(hit("resign"));
    // Each hook writes what waits in memory: the 3 rows already saved plus resign and terminate
    // give the 5 rows counted below.
    reopened.onWillResignActive();
    reopened.addHit(hit("terminate"));
    reopened.onWillTerminate();
    EXPECT_EQ(RawDatabase(dataDir + "/" + QRWDataStore::CURRENT_FILE).integer("SELECT count(*) FROM QRWHit"),
              5);
}

TEST(AnalyticsStore, PropertiesPersistAndDeleteAllKeepsTheClientId)
{
    TempDir dir;
    std::string clientId;
    {
        QRWDataStore store(dir.path());
        clientId = store.clientId();
        EXPECT_EQ(clientId.size(), 36u);
        store.setHashedIdfa("hash");
        store.setIdfaChangeCount(3);
        store.setLastChangeTimeStamp(99);
        store.addHit(hit("a"));
        ASSERT_TRUE(store.save());
        // Only hits are cleared; the properties set above must survive the reopen.
        ASSERT_TRUE(store.deleteAllHits());
        EXPECT_EQ(store.hitCount(), 0);
    }
    QRWDataStore store(dir.path());
    EXPECT_EQ(store.clientId(), clientId);
    EXPECT_EQ(store.hashedIdfa(), "hash");
    EXPECT_EQ(store.idfaChangeCount(), 3);
    EXPECT_EQ(store.lastChangeTimeStamp(), 99);
    // The replaced id is written to the older file's QRWProperty table, tagged with qrwVersion
    // 3.10, rather than to the current file.
    store.setClientId("replaced");
    EXPECT_EQ(RawDatabase(older(dir))
                  .integer("SELECT count(*) FROM QRWProperty WHERE name = 'ClientId' AND string = "
                           "'replaced' AND qrwVersion = '3.10'"),
              1);
}

TEST(AnalyticsStore, IdsNeverDeleteANewerHit)
{
    TempDir dir;
    QRWDataStore store(dir.path());
    for (int i = 0; i < 3; ++i)
        store.addHit(hit("old"), 10.0 + i);
    ASSERT_TRUE(store.save());
    // Ids of the three old hits, which are deleted on the next line and so become stale.
    std::vector<QRWObjectId> fetched = idsOf(store.fetchHitsWithLimit(0));
    ASSERT_TRUE(store.deleteAllHits());
    store.addHit(hit("new"), 20.0);
    ASSERT_TRUE(store.save());
    // The stale ids must match nothing now stored, so the "new" hit saved after them survives.
    ASSERT_TRUE(store.deleteHitsWithIds(fetched));
    std::vector<QRWStoredHit> left = store.fetchHitsWithLimit(0);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].parameters.at("&cd"), "new");

    // A hit fetched while in memory is deleted by that id after it was written.
    store.addHit(hit("pending"), 30.0);
    std::vector<QRWStoredHit> withPending = store.fetchHitsWithLimit(0);
    ASSERT_EQ(withPending.size(), 2u);
    ASSERT_EQ(withPending[1].id.file, QRW_STORE_MEMORY);
    ASSERT_TRUE(store.save());
    // The memory id of "pending" still deletes it after save() moved it to the current file. The
    // invented id 9999 matches no row and does not make the call fail.
    ASSERT_TRUE(store.deleteHitsWithIds({withPending[1].id, {QRW_STORE_CURRENT, 9999}}));
    left = store.fetchHitsWithLimit(0);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].parameters.at("&cd"), "new");
}

TEST(AnalyticsStore, OlderFileIsReadFirstThenTheCurrentOne)
{
    TempDir dir;
    {
        QRWDataStore store(dir.path());
        // Calling clientId() makes the store create its files, so RawDatabase finds the QRWHit
        // table in the older file.
        store.clientId();
    }
    {
        RawDatabase raw(older(dir));
        double day = 86400.0;
        // Inserts a row in the older file's layout: parametersData holds JSON whose keys have no
        // "&" prefix, and dispatchUrl is kept per row.
        auto insert = [&](double timestamp, const std::string& data, const std::string& url)
        {
            ASSERT_TRUE(
                raw.exec("INSERT INTO QRWHit (timestamp, parametersData, dispatchUrl, qrwVersion) VALUES (" +
                         std::to_string(timestamp) + ", '" + data + "', '" + url + "', '3.0')"));
        };
        // Rows at 31 and 40 days are gone once the store opens (2 of 4 remain), while the 1-day
        // and 2-day rows stay.
        insert(now() - 31 * day, R"({"t":"event","ec":"stale"})", "http://c/collect");
        insert(now() - 1 * day, R"({"t":"event","ec":"a b"})", "http://c/collect");
        insert(now() - 40 * day, R"({"t":"event","ec":"stale"})", "https://c/collect");
        insert(now() - 2 * day, R"({"t":"screenview"})", "https://c/collect");
    }
    QRWDataStore store(dir.path());
    EXPECT_TRUE(store.isReadingOlderFile());
    EXPECT_EQ(RawDatabase(older(dir)).integer("SELECT count(*) FROM QRWHit"), 2);
    store.addHit(hit("new"));
    ASSERT_TRUE(store.save());
    // While the older file still has hits, a new hit is written to the current file.
    EXPECT_EQ(RawDatabase(current(dir)).integer("SELECT count(*) FROM QRWHit"), 1);
    // 2 older rows plus 1 current row give 3.
    EXPECT_EQ(store.hitCount(), 3);

    std::vector<QRWStoredHit> hits = store.fetchHitsWithLimit(0);
    // Only the older file's 2 hits are fetched; the current file's hit waits until the older file
    // is empty.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id.file, QRW_STORE_OLDER);
    // Keys gain their "&" prefix and the row's qrwVersion is added; the 2-day-old hit comes first
    // because it is older.
    EXPECT_EQ(hits[0].parameters, (QRWHitParameters{{"&t", "screenview"}, {"qrwVersion", "3.0"}}));
    // The http dispatch URL adds useSecure "0", while the https row above gets no such entry.
    EXPECT_EQ(hits[1].parameters,
              (QRWHitParameters{{"&t", "event"}, {"&ec", "a b"}, {"useSecure", "0"}, {"qrwVersion", "3.0"}}));
    EXPECT_EQ(hits[1].dispatchUrl, "http://c/collect");

    // Deleting the older ids after an opt-out must not touch the current file's new hit.
    std::vector<QRWObjectId> olderIds = idsOf(hits);
    ASSERT_TRUE(store.deleteAllHits());
    store.addHit(hit("after"));
    ASSERT_TRUE(store.save());
    // The older ids delete nothing from the current file, and the store stops reading the older
    // file.
    ASSERT_TRUE(store.deleteHitsWithIds(olderIds));
    EXPECT_FALSE(store.isReadingOlderFile());
    hits = store.fetchHitsWithLimit(0);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].parameters.at("&cd"), "after");
}

TEST(AnalyticsStore, ReadsSwitchToTheCurrentFileOnceTheOlderIsEmptied)
{
    TempDir dir;
    {
        QRWDataStore store(dir.path());
        store.clientId();
    }
    ASSERT_TRUE(RawDatabase(older(dir))
                    .exec("INSERT INTO QRWHit (timestamp, parametersData, dispatchUrl, qrwVersion) "
                          "VALUES (" +
                          std::to_string(now()) + ", '{\"t\":\"old\"}', 'x', '3.0')"));
    QRWDataStore store(dir.path());
    store.addHit(hit("new"));
    ASSERT_TRUE(store.save());
    // A limit of 20 still returns just the older row, because reads stay in the older file until
    // it is empty.
    std::vector<QRWStoredHit> hits = store.fetchHitsWithLimit(20);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].parameters.at("&t"), "old");
    ASSERT_TRUE(store.deleteHitsWithIds(idsOf(hits)));
    hits = store.fetchHitsWithLimit(20);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].parameters.at("&cd"), "new");
    EXPECT_EQ(hits[0].id.file, QRW_STORE_CURRENT);
}

TEST(AnalyticsStore, RowsThatAreNotHitsAreSkippedAndDeleted)
{
    TempDir dir;
    ScopedRecordingLogger logger;
    QRWDataStore store(dir.path());
    store.addHit(hit("first"), 1.0);
    store.addHit(hit("last"), 9.0);
    ASSERT_TRUE(store.save());
    std::string huge = "{\"a\":\"" + std::string(70000, 'x') + "\"}";
    {
        RawDatabase raw(current(dir));
        // Six texts that are not a hit's parameters: an array, a number value, non-JSON, NULL, a
        // 70000-character value and a nested object.
        for (const std::string& text :
             {std::string("'[1,2]'"), std::string("'{\"a\":1}'"), std::string("'not json'"),
              std::string("NULL"), "'" + huge + "'", std::string("'{\"a\":{\"b\":\"c\"}}'")})
            ASSERT_TRUE(raw.exec("INSERT INTO QRWHit (timestamp, parameters) VALUES (5, " + text + ")"));
    }
    std::vector<QRWStoredHit> hits = store.fetchHitsWithLimit(0);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].parameters.at("&cd"), "first");
    EXPECT_EQ(hits[1].parameters.at("&cd"), "last");
    // One warning is logged for each bad row, and the rows are deleted, so only the 2 real hits
    // remain.
    EXPECT_EQ(logger->countWarnings("are not a hit's"), 6u);
    EXPECT_EQ(RawDatabase(current(dir)).integer("SELECT count(*) FROM QRWHit"), 2);
}

TEST(AnalyticsStore, OpenErrors)
{
    // A file of random bytes is corrupt: moved aside once, a new store made.
    {
        TempDir dir;
        std::string noise(8192, '\0');
        // The fixed seed gives the same bytes on every run.
        std::mt19937 random(7);
        for (char& c : noise)
            c = static_cast<char>(random());
        TempDir::write(current(dir), noise);
        ScopedRecordingLogger logger;
        QRWDataStore store(dir.path());
        store.addHit(hit("a"));
        EXPECT_TRUE(store.save());
        EXPECT_EQ(store.hitCount(), 1);
        // Exactly one warning for the whole recovery; the corrupt bytes are kept unchanged beside
        // the new file under ".corrupt".
        EXPECT_EQ(logger->warnings().size(), 1u);
        EXPECT_EQ(logger->countWarnings("Corrupted database with URL"), 1u);
        EXPECT_EQ(TempDir::read(current(dir) + ".corrupt"), noise);
    }
    // A file locked by another connection is left alone: the hit waits until the lock is gone.
    {
        TempDir dir;
        {
            QRWDataStore store(dir.path());
            for (int i = 0; i < 3; ++i)
                store.addHit(hit("kept"));
            ASSERT_TRUE(store.save());
        }
        RawDatabase locker(current(dir));
        // The exclusive transaction holds the lock until the COMMIT below.
        ASSERT_TRUE(locker.exec("BEGIN EXCLUSIVE"));
        ScopedRecordingLogger logger;
        QRWDataStore store(dir.path());
        store.addHit(hit("waiting"));
        QRWError error;
        EXPECT_FALSE(store.save(&error));
        // The low 8 bits of an SQLite extended result code hold its primary code, so any BUSY
        // variant passes.
        EXPECT_EQ(error.code & 0xFF, SQLITE_BUSY) << error.description;
        ASSERT_TRUE(locker.exec("COMMIT"));
        EXPECT_TRUE(store.save());
        // The 3 kept hits plus the waiting one give 4 rows; a busy file is not treated as corrupt.
        EXPECT_EQ(RawDatabase(current(dir)).integer("SELECT count(*) FROM QRWHit"), 4);
        EXPECT_FALSE(std::filesystem::exists(current(dir) + ".corrupt"));
        EXPECT_EQ(logger->countWarnings("Corrupted"), 0u);
    }
}

// Beyond maxHitCount the oldest hits by time go, whatever order they were added in. While the file
// is open they are deleted from it (nothing is said to be unavailable); while it cannot be opened
// (a directory stands in its place) they are dropped from memory, with a warning.
TEST(AnalyticsStore, ExcessHitsGoOldestByTime)
{
    for (const bool available : {true, false})
    {
        TempDir dir;
        // A directory where the current file should be keeps the store from opening it.
        if (!available)
            std::filesystem::create_directories(current(dir));
        ScopedRecordingLogger logger;
        QRWDataStore store(dir.path());
        ASSERT_EQ(store.isAvailable(), available);
        store.setMaxHitCount(3);
        // With a limit of 3, the hits timed 1 and 2 go, even though they were added second and
        // fourth; 3, 4 and 5 are kept in time order.
        for (const int time : {5, 1, 4, 2, 3})
            store.addHit(hit(std::to_string(time)), time);
        // save() reports success only when the file could be opened.
        EXPECT_EQ(store.save(), available);
        std::vector<std::string> kept;
        for (const QRWStoredHit& stored : store.fetchHitsWithLimit(0))
            kept.push_back(stored.parameters.at("&cd"));
        EXPECT_EQ(kept, (std::vector<std::string>{"3", "4", "5"})) << available;
        EXPECT_EQ(
            logger->countWarnings("Datastore unavailable: the oldest hits waiting in memory are dropped"),
            available ? 0u : 1u);
        EXPECT_EQ(logger->countVerbose("Deleting excess hits.") > 0, available);
        if (available)
        {
            EXPECT_EQ(RawDatabase(current(dir)).integer("SELECT count(*) FROM QRWHit"), 3);
        }
    }
}

TEST(AnalyticsStore, ABlockThatThrowsBecomesAnError)
{
    TempDir dir;
    QRWDataStore store(dir.path());
    QRWError error;
    EXPECT_FALSE(
        store.performBlockAndWait([](QRWError&) -> bool { throw std::runtime_error("what text"); }, &error));
    // A thrown exception becomes an error with domain "SQLite" and code -1, and its description
    // starts with the exception's type name and stays within 150 characters.
    EXPECT_EQ(error.domain, "SQLite");
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.description.rfind("std::runtime_error", 0), 0u) << error.description;
    EXPECT_LE(error.description.size(), 150u);

    ScopedRecordingLogger logger;
    // With no error argument, the same failure is logged once as an error.
    EXPECT_FALSE(store.performBlockAndWait([](QRWError&) -> bool { throw std::logic_error("x"); }));
    ASSERT_EQ(logger->errors().size(), 1u);
    EXPECT_NE(logger->errors()[0].find("Datastore error: SQLite -1: std::logic_error"), std::string::npos);
    bool ranInline = false;
    EXPECT_TRUE(store.performBlockAndWait(
        [&](QRWError&)
        {
            // The block runs on the store's own thread.
            ranInline = store.thread().isCurrent();
            return true;
        }));
    EXPECT_TRUE(ranInline);
}
