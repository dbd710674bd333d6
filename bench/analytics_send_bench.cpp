// The analytics library's sending half. Encoding and gzipping a batch of 20 hits beside zlib's
// compress2 of the same joined text (goal: at most 1.3 times); and the caller's share of a
// tracker's send (lock, credits, model copy, the hand-over to "QRWThread") beside copying the same
// parameter map under a plain mutex (goal: at most 3 times).
#include "libanalytics/QRWBatchingDispatcher.h"
#include "libanalytics/QRWDictionaryBuilder.h"
#include "libanalytics/QRWTracker.h"

#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <mutex>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// Number of hits in each batch. Their encoded lines are joined with '\n', so 20 hits give 19
// separators in the body.
constexpr int BATCH = 20;
// Every 1000th timed send, trackerSend stops the clock, waits on the worker and deletes all stored
// hits, so the store does not keep growing over the whole run.
constexpr int DRAIN_EVERY = 1000;

// Builds the 20 hits that every batch benchmark encodes. Each hit has twelve parameters, and only
// the timestamp, "&el" and "&z" change with the index. For example, i = 3 gives "scene 3" and
// "1234570".
std::vector<QRWStoredHit> batch()
{
    std::vector<QRWStoredHit> hits;
    for (int i = 0; i < BATCH; ++i)
    {
        QRWStoredHit hit;
        hit.timestamp = 1700000000.0 + i;
        hit.parameters = {{"&t", "event"},
                          {"&ec", "story"},
                          {"&ea", "segment"},
                          {"&el", "scene " + std::to_string(i)},
                          {"&cid", "35009a79-1a05-49d7-b876-2b884d0f825b"},
                          {"&tid", "UA-1234-5"},
                          {"&an", "Zorbel"},
                          {"&av", "0.9.1"},
                          {"&ul", "en-gb"},
                          {"&sr", "1920x1080"},
                          {"&_u", ".L9"},
                          {"&z", std::to_string(1234567 + i)}};
        hits.push_back(std::move(hit));
    }
    return hits;
}

// Times the whole sending path for a batch. Each iteration encodes all 20 hits again, joins them
// and asks the builder for a gzip POST request. Its time should therefore be close to encodeBatch
// plus gzipBatch.
void encodeAndGzipBatch(benchmark::State& state)
{
    QRWRequestBuilder builder;
    const std::vector<QRWStoredHit> hits = batch();
    for (auto _ : state)
    {
        std::string body;
        for (const QRWStoredHit& hit : hits)
        {
            // The separator goes before every hit except the first, so the body never starts or
            // ends with '\n'.
            if (!body.empty())
                body += '\n';
            // Every hit and every iteration uses the same send time, so each iteration builds
            // identical text.
            body += builder.parametersForHit(hit, 1700000100.0);
        }
        QRWRequest request =
            builder.requestPostUrl("https://c.example/batch", body, QRWRequestBuilder::COMPRESSION_GZIP);
        // Handing the body's pointer to DoNotOptimize keeps the compiler from dropping the request
        // build as unused.
        benchmark::DoNotOptimize(request.body.data());
    }
}

// The two halves of the above: the encoding alone, and gzip alone on the encoded text.
void encodeBatch(benchmark::State& state)
{
    QRWRequestBuilder builder;
    const std::vector<QRWStoredHit> hits = batch();
    for (auto _ : state)
    {
        std::string body;
        for (const QRWStoredHit& hit : hits)
        {
            if (!body.empty())
                body += '\n';
            body += builder.parametersForHit(hit, 1700000100.0);
        }
        benchmark::DoNotOptimize(body.data());
    }
}

// The text is encoded once, before the timed loop, so each iteration measures only dataByGzipping
// on the same body.
void gzipBatch(benchmark::State& state)
{
    QRWRequestBuilder builder;
    std::string body;
    for (const QRWStoredHit& hit : batch())
    {
        if (!body.empty())
            body += '\n';
        body += builder.parametersForHit(hit, 1700000100.0);
    }
    for (auto _ : state)
    {
        std::optional<std::string> packed = QRWCompressionUtil::dataByGzipping(body);
        benchmark::DoNotOptimize(packed->data());
    }
}

// This is the zlib reference for the 1.3 times goal: compress2 at Z_DEFAULT_COMPRESSION on the
// same joined text. The output buffer is sized once with compressBound, so no iteration allocates.
void compress2Batch(benchmark::State& state)
{
    QRWRequestBuilder builder;
    std::string body;
    for (const QRWStoredHit& hit : batch())
    {
        if (!body.empty())
            body += '\n';
        body += builder.parametersForHit(hit, 1700000100.0);
    }
    std::string out(compressBound(body.size()), '\0');
    for (auto _ : state)
    {
        // compress2 reads length as the buffer's capacity and overwrites it with the compressed
        // size. It must therefore be reset to the full size before every call.
        uLongf length = out.size();
        compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(body.data()),
                  body.size(), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out.data());
    }
}

// One event hit with category, action and label, and the fourth argument left empty. trackerSend
// and copyUnderMutex both use it, so both handle the same parameters.
QRWParameters eventHit()
{
    return QRWDictionaryBuilder::createEvent(std::string("story"), std::string("segment"),
                                             std::string("scene 1"), std::nullopt)
        .build();
}

void trackerSend(benchmark::State& state)
{
    test::TempDir dir;
    QRWThread worker;
    auto store = std::make_shared<QRWDataStore>(dir.path(), worker);
    QRWBatchingDispatcher::Options options;
    AnalyticsConfig config;
    // Loopback, nothing listening, and no dispatch is ever started.
    config.collectorUrl = "http://127.0.0.1:9";
    config.dataDir = dir.path();
    config.applicationName = "Zorbel";
    options.collector = QRWCollector::fromConfig(config);
    options.dispatchInterval = 0;
    options.initialDispatchDelay = -1;
    auto dispatcher = QRWBatchingDispatcher::create(store, options);
    auto tracker = QRWTracker::create(dispatcher, "UA-1234-5", config);
    // The tracking id is also set on the model, so each sent hit carries "&tid", as the map in
    // copyUnderMutex does.
    tracker->qrw_set("&tid", std::string("UA-1234-5"));
    // Two seconds per hit: the credit never runs out.
    double now = 1000;
    // The lambda captures now by reference and adds 2 on each call, returning 1002, 1004 and so
    // on. now is a local that lives until the function returns, after the last wait on the worker.
    tracker->setTimeSource([&now] { return now += 2; });
    const QRWParameters hit = eventHit();
    int sent = 0;
    for (auto _ : state)
    {
        tracker->send(hit);
        if (++sent % DRAIN_EVERY == 0)
        {
            state.PauseTiming();
            // Waits on the worker with an empty task before the stored hits are deleted, all while
            // the clock is stopped.
            worker.performAndWait([] {});
            store->deleteAllHits();
            state.ResumeTiming();
        }
    }
    // Waits on the worker once more after the loop, before the local tracker, dispatcher and store
    // are destroyed in reverse order of declaration.
    worker.performAndWait([] {});
}

// This is the reference for the 3 times goal. Each iteration locks a plain std::mutex and copies a
// map of four model parameters merged with the event hit's parameters.
void copyUnderMutex(benchmark::State& state)
{
    std::mutex mutex;
    // The same map a tracker's copy holds: the model's parameters and the hit's.
    QRWParameters model = {
        {"&tid", "UA-1234-5"}, {"&an", "Zorbel"}, {"&av", "0.9.1"}, {"qrwVersion", "3.10"}};
    // operator[] assigns, so on a shared name the hit's value replaces the model's.
    for (const auto& [name, value] : eventHit())
        model[name] = value;
    for (auto _ : state)
    {
        std::lock_guard<std::mutex> lock(mutex);
        QRWParameters copy = model;
        benchmark::DoNotOptimize(&copy);
    }
}
} // namespace

BENCHMARK(encodeAndGzipBatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(encodeBatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(gzipBatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(compress2Batch)->Unit(benchmark::kMicrosecond);
BENCHMARK(trackerSend)->Unit(benchmark::kMicrosecond);
BENCHMARK(copyUnderMutex)->Unit(benchmark::kMicrosecond);
