// The analytics store on disk. Persisting a burst of 60 hits on "QRWThread" (build, insert, save
// each) beside plain SQLite inserts of the same texts, one transaction each, in the same directory
// (goal: at most 1.5 times), for both journal settings; and fetching the 20 oldest of 2000 hits
// beside the same SELECT by hand (goal: at most 1.3 times).
#include "libanalytics/QRWDataStore.h"
#include "libanalytics/QRWTrackerModel.h"

#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// BURST hits are written in each timed iteration; STORED hits fill the store that the fetch
// benchmarks read.
constexpr int BURST = 60;
constexpr int STORED = 2000;

const char* journalPragmas(QRWDataStore::EJournal journal)
{
    return journal == QRWDataStore::JOURNAL_WAL_NORMAL
               ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
               : "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;";
}

AnalyticsConfig config(const std::string& dir)
{
    AnalyticsConfig result;
    result.dataDir = dir;
    result.applicationName = "Zorbel";
    result.applicationVersion = "0.9.1";
    result.applicationId = "zorbel";
    return result;
}

// One screen-view hit per index; the index only changes the screen name, so successive hits
// differ.
QRWParameters screenView(int i)
{
    return {{"&t", "screenview"}, {"&cd", "Screen " + std::to_string(i)}, {"&_u", ".L9"}};
}

void persistBurst(benchmark::State& state)
{
    auto journal = static_cast<QRWDataStore::EJournal>(state.range(0));
    test::TempDir dir;
    auto store = std::make_shared<QRWDataStore>(dir.path(), QRWThread::shared(), journal);
    QRWTrackerModel model(store, config(dir.path()));
    for (auto _ : state)
    {
        // The burst runs inside one performBlockAndWait block, and each of the 60 hits is built
        // from the model, added and saved on its own, as sqliteBurst commits each insert on its
        // own.
        store->performBlockAndWait(
            [&](QRWError&)
            {
                for (int i = 0; i < BURST; ++i)
                {
                    QRWParameters hit = model.copyWithOverride(screenView(i)).buildDictionary();
                    store->addHit(hit);
                    store->save();
                }
                return true;
            });
        // Emptying the store is left out of the timing, so every iteration starts from an empty
        // table.
        state.PauseTiming();
        store->deleteAllHits();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * BURST);
}

void sqliteBurst(benchmark::State& state)
{
    auto journal = static_cast<QRWDataStore::EJournal>(state.range(0));
    test::TempDir dir;
    std::string text;
    {
        // The texts the store writes: a model's hit, encoded.
        auto store = std::make_shared<QRWDataStore>(dir.path() + "/model");
        QRWParameters hit = QRWTrackerModel(store, config(dir.path() + "/model"))
                                .copyWithOverride(screenView(1))
                                .buildDictionary();
        QRWHitParameters stored;
        // Only the parameters that hold a value are kept, and they are encoded once; every timed
        // insert writes this same text.
        for (const auto& [name, value] : hit)
            if (value)
                stored[name] = *value;
        text = QRWStoredHitCodec::encodeParameters(stored);
    }
    sqlite3* db = nullptr;
    sqlite3_open((dir.path() + "/reference.sql").c_str(), &db);
    sqlite3_exec(db, journalPragmas(journal), nullptr, nullptr, nullptr);
    // The reference schema: an autoincrement id, a real timestamp and the encoded text, with an
    // index on timestamp.
    sqlite3_exec(db,
                 "CREATE TABLE hits (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp REAL, parameters TEXT);"
                 "CREATE INDEX hits_timestamp ON hits (timestamp);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO hits (timestamp, parameters) VALUES (?, ?)", -1, &insert, nullptr);
    double timestamp = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < BURST; ++i)
        {
            // Each insert gets its own BEGIN IMMEDIATE and COMMIT, so each of the 60 pays a full
            // commit under the chosen journal setting.
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            // Timestamps keep rising across iterations (1, 2, 3 and on), so no two rows share one.
            sqlite3_bind_double(insert, 1, ++timestamp);
            // SQLITE_STATIC makes SQLite use the text in place without copying it, so text must
            // outlive the statement, which it does as it lives until the function returns.
            sqlite3_bind_text(insert, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        state.PauseTiming();
        sqlite3_exec(db, "DELETE FROM hits", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * BURST);
}

// Fills the store with STORED hits that differ by screen name and saves once, after the last.
void fillStore(QRWDataStore& store)
{
    for (int i = 0; i < STORED; ++i)
        store.addHit({{"&t", "screenview"}, {"&cd", "Screen " + std::to_string(i)}, {"&cid", "abc"}}, i);
    store.save();
}

void fetch20(benchmark::State& state)
{
    test::TempDir dir;
    QRWDataStore store(dir.path());
    fillStore(store);
    for (auto _ : state)
    {
        std::vector<QRWStoredHit> hits = store.fetchHitsWithLimit(20);
        benchmark::DoNotOptimize(hits.data());
    }
}

// As the dispatcher fetches: on "QRWThread" itself, without the hop from the calling thread.
void fetch20OnWorker(benchmark::State& state)
{
    test::TempDir dir;
    QRWDataStore store(dir.path());
    fillStore(store);
    // The whole timed loop runs inside one performAndWait, so each iteration already calls
    // fetchHitsWithLimit on the store's thread.
    store.thread().performAndWait(
        [&]
        {
            for (auto _ : state)
            {
                std::vector<QRWStoredHit> hits = store.fetchHitsWithLimit(20);
                benchmark::DoNotOptimize(hits.data());
            }
        });
}

void select20(benchmark::State& state)
{
    test::TempDir dir;
    {
        // Scoped so that the store is destroyed before SQLite opens its file directly.
        QRWDataStore store(dir.path());
        fillStore(store);
    }
    sqlite3* db = nullptr;
    sqlite3_open(dir.file(QRWDataStore::CURRENT_FILE).c_str(), &db);
    for (auto _ : state)
    {
        sqlite3_stmt* select = nullptr;
        // Prepared and finalized in each iteration, so compiling the statement is part of the
        // measured time; column 2, the parameters text, is copied into strings.
        sqlite3_prepare_v2(db, "SELECT id, timestamp, parameters FROM QRWHit ORDER BY timestamp LIMIT 20", -1,
                           &select, nullptr);
        std::vector<std::string> texts;
        while (sqlite3_step(select) == SQLITE_ROW)
            texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)));
        sqlite3_finalize(select);
        benchmark::DoNotOptimize(texts.data());
    }
    sqlite3_close(db);
}
} // namespace

// Each burst runs once per journal setting, passed as range(0), and is reported in milliseconds of
// wall time.
BENCHMARK(persistBurst)
    ->Arg(QRWDataStore::JOURNAL_WAL_NORMAL)
    ->Arg(QRWDataStore::JOURNAL_ROLLBACK_FULL)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(sqliteBurst)
    ->Arg(QRWDataStore::JOURNAL_WAL_NORMAL)
    ->Arg(QRWDataStore::JOURNAL_ROLLBACK_FULL)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The three fetch benchmarks report microseconds of wall time.
BENCHMARK(fetch20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(fetch20OnWorker)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(select20)->Unit(benchmark::kMicrosecond)->UseRealTime();
