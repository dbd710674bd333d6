/*
 * SetUp gives each test a fresh temporary directory, server, worker thread and store. options()
 * builds dispatcher options wired to the fixture's run loop, virtual clock and fake reachability,
 * make() creates the dispatcher, and dispatch() runs it and pumps the loop until its result
 * arrives. TearDown releases objects in dependency order: dispatcher, store, worker, then server.
 */
#pragma once

// The scripted collector of the sending tests: the catalogue server on 127.0.0.1 (port 0) with an
// empty catalogue, a worker and store of the test's own, and connections that refuse any URL not
// on that server.

#include "AnalyticsTestSupport.h"
#include "catalogue/CatalogueServer.h"
#include "libanalytics/QRWBatchingDispatcher.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>

namespace ZORBEL::test
{
// Seconds since the epoch as a double. Used as addHit's default argument, it is evaluated again at
// each call.
inline double wallNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A reachability table without any platform watch; the test calls the callback itself.
struct FakeReachability
{
    // The callback passed to setCallback is stored here so a test can call it itself with any
    // status; the counters record how often create, release and schedule were called.
    std::function<void(u32)> callback;
    int created = 0;
    int released = 0;
    int scheduled = 0;

    QRWReachabilityApi api()
    {
        QRWReachabilityApi table;
        // create hands back this object as the handle. The lambdas capture this, so the
        // FakeReachability must outlive any dispatcher built from the table.
        table.create = [this](const char*) -> void*
        {
            ++created;
            return this;
        };
        table.setCallback = [this](void*, std::function<void(u32)> fn)
        {
            callback = std::move(fn);
            return true;
        };
        table.schedule = [this](void*, RunLoop&)
        {
            ++scheduled;
            return true;
        };
        table.unschedule = [](void*, RunLoop&) { return true; };
        table.release = [this](void*) { ++released; };
        return table;
    }
};

class CollectorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.path() + "/catalogue");
        // An empty catalogue lets the server start with no shows.
        std::ofstream(m_dir.path() + "/catalogue/catalogue.json") << "{\"shows\": []}";
        catalogue::ServerOptions options;
        options.catalogueDirectory = m_dir.path() + "/catalogue";
        options.collectLog = m_dir.path() + "/hits.jsonl";
        m_server = std::make_unique<catalogue::CatalogueServer>(options);
        std::string error;
        ASSERT_TRUE(m_server->start(error)) << error;
        ASSERT_EQ(m_server->url().rfind("http://127.0.0.1:", 0), 0u) << m_server->url();
        m_thread = std::make_unique<QRWThread>();
        // The store is built on m_thread, which must therefore outlive it; TearDown resets the
        // store before the thread.
        m_store = std::make_shared<QRWDataStore>(m_dir.path() + "/store", *m_thread);
    }

    void TearDown() override
    {
        // The dispatcher holds the store, so it is released first, before the worker and server it
        // depends on.
        m_dispatcher.reset();
        m_store.reset();
        m_thread.reset();
        m_server.reset();
    }

    QRWBatchingDispatcher::Options options(bool withCollector = true)
    {
        QRWBatchingDispatcher::Options options;
        // Without a collector, options.collector keeps its default, for tests of a dispatcher that
        // has none.
        if (withCollector)
        {
            AnalyticsConfig config;
            config.collectorUrl = m_server->url();
            options.collector = QRWCollector::fromConfig(config);
        }
        options.completionLoop = &m_loop;
        options.clock = m_clock;
        options.reachabilityApi = m_reachability.api();
        options.dispatchInterval = 0;
        options.initialDispatchDelay = -1;
        const std::string base = m_server->url() + "/";
        options.connectionFactory =
            [this, base](QRWRequest request, RunLoop& completion, QRWURLConnection::Handler handler)
        {
            // Every attempt is counted, including refused ones. The counter is atomic because the
            // factory may run off the test thread.
            ++m_connections;
            // No test reaches anything but its own collector.
            EXPECT_EQ(request.url.rfind(base, 0), 0u) << request.url;
            // A refused URL both records a test failure and gets a null connection.
            if (request.url.rfind(base, 0) != 0)
                return std::unique_ptr<QRWURLConnection>();
            return std::make_unique<QRWURLConnection>(std::move(request), completion, std::move(handler),
                                                      QRWConnectionOptions{});
        };
        return options;
    }

    QRWBatchingDispatcher& make(QRWBatchingDispatcher::Options options)
    {
        // Replaces any earlier dispatcher; the returned reference is valid until the next make or
        // TearDown.
        m_dispatcher = QRWBatchingDispatcher::create(m_store, std::move(options));
        return *m_dispatcher;
    }

    // Dispatches and waits for the result (99 when none came).
    u32 dispatch()
    {
        std::optional<u32> result;
        // The handler captures result by reference; runUntil pumps m_loop until the handler has
        // set result, for at most 30 s.
        m_dispatcher->dispatchWithCompletionHandler([&](u32 value) { result = value; });
        EXPECT_TRUE(m_loop.runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        return result.value_or(99);
    }

    // Waits until the work queued on the worker so far has run.
    void settle()
    {
        m_thread->performAndWait([] {});
    }

    void addHit(QRWParameters parameters, double timestamp = wallNow())
    {
        m_store->addHit(parameters, timestamp);
        // An ASSERT inside a helper returns only from addHit, not from the calling test.
        ASSERT_TRUE(m_store->save());
    }

    long stored() { return m_store->hitCount(); }
    std::vector<catalogue::LoggedRequest> requests() { return m_server->requests(); }
    std::vector<catalogue::CollectedHit> collected() { return m_server->collectedHits(); }

    TempDir m_dir;
    std::unique_ptr<catalogue::CatalogueServer> m_server;
    std::unique_ptr<QRWThread> m_thread;
    std::shared_ptr<QRWDataStore> m_store;
    RunLoop m_loop;
    // Shared with each dispatcher through options.clock, so the test and the dispatcher read the
    // same virtual time.
    std::shared_ptr<VirtualClock> m_clock = std::make_shared<VirtualClock>();
    FakeReachability m_reachability;
    std::atomic<int> m_connections{0};
    std::shared_ptr<QRWBatchingDispatcher> m_dispatcher;
};

inline QRWParameters eventHit(const std::string& label, const std::string& clientId = "abc")
{
    return {{"&t", "event"}, {"&ec", "story"}, {"&el", label}, {"&cid", clientId}, {"&tid", "UA-1"}};
}
} // namespace ZORBEL::test
