/*
 * Tests the fetcher service: its per-host limit on running fetchers, the order in which delayed
 * fetchers start, the settings it hands to the fetchers it makes, and its shortcuts to the shared
 * fetch history. HoldingServer keeps "/hold" requests open until release() is called, so fetchers
 * stay counted as running while a test inspects the service. The Service fixture builds on
 * VirtualMainLoop, gives each test a new service that allows plain http, and stops every fetcher
 * before the base fixture is torn down.
 */
#include "HttpTestSupport.h"

#include "libbackend/http/QRZHTTPFetcherService.h"

#include <condition_variable>

using namespace ZORBEL;
using namespace ZORBEL::test;
using namespace std::chrono_literals;

namespace
{
// A server whose "/hold" requests wait until released, so that fetchers stay running.
struct HoldingServer
{
    TestServer server;
    std::mutex mutex;
    std::condition_variable changed;
    // Set once by release() and read under mutex by every waiting handler.
    bool released = false;

    HoldingServer()
    {
        // Each /hold handler blocks its server thread until released or until 30 s have passed,
        // then answers "held".
        server.on("/hold",
                  [this](const httplib::Request&, httplib::Response& res)
                  {
                      std::unique_lock<std::mutex> lock(mutex);
                      changed.wait_for(lock, 30s, [this] { return released; });
                      res.set_content("held", "text/plain");
                  });
        // Answers at once, echoing the User-Agent header the request carried.
        server.on("/now", [](const httplib::Request& req, httplib::Response& res)
                  { res.set_content(req.get_header_value("User-Agent"), "text/plain"); });
        server.start();
    }
    // Releases on destruction so that no handler is still waiting when the server shuts down.
    ~HoldingServer() { release(); }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        // Notified after the lock is dropped; the flag was set under the lock, so a waiter cannot
        // miss it.
        changed.notify_all();
    }
};

// Each test gets a new service that allows plain http to the test servers.
struct Service : VirtualMainLoop
{
    std::shared_ptr<QRZHTTPFetcherService> service = QRZHTTPFetcherService::create();
    void SetUp() override
    {
        VirtualMainLoop::SetUp();
        service->setAllowedInsecureSchemes({"http"});
    }
    void TearDown() override
    {
        // Stops every fetcher before the base fixture tears down its loop, so no fetcher outlives
        // the test.
        service->stopAllFetchers();
        VirtualMainLoop::TearDown();
    }
};
} // namespace

TEST_F(Service, DelaysBeyondTheLimitAndStartsLowestPriorityThenFirstDelayed)
{
    HoldingServer holding;
    std::vector<std::shared_ptr<QRZHTTPFetcher>> running;
    std::vector<Outcome> outcomes(14);
    // All ten run: the default per-host limit lets ten through before delaying the next.
    for (int i = 0; i < 10; ++i)
    {
        running.push_back(service->fetcherWithURLString(holding.server.url("/hold")));
        EXPECT_TRUE(running.back()->beginFetchWithCompletionHandler(outcomes[i].handler()));
    }
    EXPECT_EQ(service->numberOfRunningFetchers(), 10u);
    // Priorities of the delayed ones, in the order they are delayed.
    const std::int64_t priorities[] = {5, 1, 3, 1};
    std::vector<std::shared_ptr<QRZHTTPFetcher>> delayed;
    // Each of these is over the limit, so it is delayed and yet still reports that it is fetching.
    for (int i = 0; i < 4; ++i)
    {
        delayed.push_back(service->fetcherWithURLString(holding.server.url("/hold")));
        delayed.back()->setServicePriority(priorities[i]);
        EXPECT_TRUE(delayed.back()->beginFetchWithCompletionHandler(outcomes[10 + i].handler()));
        EXPECT_TRUE(service->isDelayingFetcher(delayed.back()));
        EXPECT_TRUE(delayed.back()->isFetching());
    }
    EXPECT_EQ(service->numberOfDelayedFetchers(), 4u);
    EXPECT_EQ(service->numberOfFetchers(), 14u);
    // Running and delayed fetchers alike are listed under their URL; a URL that was never fetched
    // gives nothing.
    ASSERT_TRUE(service->issuedFetchersWithRequestURL(*QRZURL::parse(holding.server.url("/hold"))));
    EXPECT_EQ(service->issuedFetchersWithRequestURL(*QRZURL::parse(holding.server.url("/hold")))->size(),
              14u);
    EXPECT_FALSE(service->issuedFetchersWithRequestURL(*QRZURL::parse(holding.server.url("/other"))));

    // Each stop starts one: priority 1 (the first delayed), priority 1 (the second), then 3, then 5.
    const int expectedOrder[] = {1, 3, 2, 0};
    for (int step = 0; step < 4; ++step)
    {
        running[step]->stopFetching();
        for (int i = 0; i < 4; ++i)
        {
            bool shouldRun = false;
            // Fetcher i should be running once it appears among the first step+1 entries of
            // expectedOrder; e.g. at step 1 those are {1, 3}, so delayed[1] and delayed[3] run
            // while delayed[0] and delayed[2] still wait.
            for (int s = 0; s <= step; ++s)
            {
                shouldRun = shouldRun || expectedOrder[s] == i;
            }
            EXPECT_EQ(service->isDelayingFetcher(delayed[i]), !shouldRun)
                << "step " << step << " fetcher " << i;
        }
        // Each stop frees one slot and one delayed fetcher takes it, so ten stay running.
        EXPECT_EQ(service->numberOfRunningFetchers(), 10u);
    }
    holding.release();
    EXPECT_TRUE(service->waitForCompletionOfAllFetchersWithTimeout(3600));
    // Indexes 4 to 9 are the running fetchers never stopped and 10 to 13 the delayed ones, each
    // started in turn; every one gets the held reply exactly once.
    for (int i = 4; i < 14; ++i)
    {
        EXPECT_EQ(outcomes[i].calls, 1) << i;
        EXPECT_EQ(outcomes[i].data, "held") << i;
    }
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(outcomes[i].calls, 0) << i; // stopped: no callback
    }
}

TEST_F(Service, ALimitOfZeroNeverDelays)
{
    HoldingServer holding;
    // Zero means no limit: all fifteen run and none is delayed.
    service->setMaxRunningFetchersPerHost(0);
    std::vector<std::shared_ptr<QRZHTTPFetcher>> fetchers;
    std::vector<Outcome> outcomes(15);
    for (int i = 0; i < 15; ++i)
    {
        fetchers.push_back(service->fetcherWithURLString(holding.server.url("/hold")));
        fetchers.back()->beginFetchWithCompletionHandler(outcomes[i].handler());
    }
    EXPECT_EQ(service->numberOfRunningFetchers(), 15u);
    EXPECT_EQ(service->numberOfDelayedFetchers(), 0u);
    holding.release();
    EXPECT_TRUE(service->waitForCompletionOfAllFetchersWithTimeout(3600));
}

TEST_F(Service, HandsItsSettingsToEachFetcherAndKeepsARequestsOwnUserAgent)
{
    HoldingServer holding;
    service->setUserAgent("ServiceAgent/1");
    service->setTimeout(7.0);
    struct Case
    {
        const char* own;
        const char* expected;
    };
    // Without a User-Agent of its own the request gets the service's; one set on the request is
    // kept.
    for (const Case& c : {Case{nullptr, "ServiceAgent/1"}, Case{"Mine/2", "Mine/2"}})
    {
        QRZURLRequest request(QRZURL::parse(holding.server.url("/now")));
        if (c.own)
        {
            request.setValueForHTTPHeaderField("User-Agent", c.own);
        }
        std::shared_ptr<QRZHTTPFetcher> fetcher = service->fetcherWithRequest(request);
        // The fetcher shares the service's history, stores cookies there, points back to the
        // service and takes over its timeout.
        EXPECT_EQ(fetcher->fetchHistory(), service->fetchHistory());
        EXPECT_EQ(fetcher->cookieStorageMethod(), kQRZHTTPFetcherCookieStorageMethodFetchHistory);
        EXPECT_EQ(fetcher->service(), service);
        EXPECT_DOUBLE_EQ(fetcher->mutableRequest().timeoutInterval, 7.0);
        Outcome outcome;
        fetcher->beginFetchWithCompletionHandler(outcome.handler());
        ASSERT_TRUE(runUntilCalled(outcome));
        EXPECT_EQ(outcome.data, c.expected);
    }
    // Finished fetchers drop out of the service's count.
    EXPECT_EQ(service->numberOfFetchers(), 0u);
}

TEST_F(Service, ADelayedFetcherThatFailsToBeginReleasesItsSlotWithoutDeadlock)
{
    HoldingServer holding;
    OperationQueue queue(2);
    service->setDelegateQueue(&queue);
    // With one slot per host, first holds it on /hold and the other two wait in the order they
    // were begun.
    service->setMaxRunningFetchersPerHost(1);
    ScratchDir dir;
    // A directory that does not exist (a read-only one would not stop a test run as root).
    const std::string locked = dir.path + "/missing";
    std::mutex mutex;
    std::vector<std::string> done;
    auto record = [&](const char* name)
    {
        return [&, name](const QRZHTTPFetcher::Data&, const std::optional<Error>& error)
        {
            std::lock_guard<std::mutex> lock(mutex);
            done.push_back(std::string(name) + (error ? ":" + std::to_string(error->code) : ":ok"));
        };
    };
    std::shared_ptr<QRZHTTPFetcher> first = service->fetcherWithURLString(holding.server.url("/hold"));
    std::shared_ptr<QRZHTTPFetcher> unwritable = service->fetcherWithURLString(holding.server.url("/now"));
    // The download path lies in a directory that does not exist, so this fetcher cannot begin when
    // its turn comes.
    unwritable->setDownloadPath(locked + "/file");
    std::shared_ptr<QRZHTTPFetcher> last = service->fetcherWithURLString(holding.server.url("/now"));
    first->beginFetchWithCompletionHandler(record("first"));
    unwritable->beginFetchWithCompletionHandler(record("unwritable"));
    last->beginFetchWithCompletionHandler(record("last"));
    EXPECT_EQ(service->numberOfDelayedFetchers(), 2u);
    holding.release();
    // first ends; unwritable starts, fails at once and gives its slot to last.
    EXPECT_TRUE(service->waitForCompletionOfAllFetchersWithTimeout(3600));
    // Callbacks run on the delegate queue, so it must drain before the record is read.
    queue.waitUntilAllFinished();
    std::lock_guard<std::mutex> lock(mutex);
    // Sorted because the queue's two threads may record in either order.
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, (std::vector<std::string>{"first:ok", "last:ok", "unwritable:-1"}));
}

TEST_F(Service, HistoryShortcutsReachTheSharedHistory)
{
    // ETags are not remembered by default; caching ETagged data turns remembering on as well.
    EXPECT_FALSE(service->shouldRememberETags());
    service->setShouldCacheETaggedData(true);
    EXPECT_TRUE(service->fetchHistory()->shouldCacheETaggedData());
    EXPECT_TRUE(service->shouldRememberETags());
    // The capacity shortcut sets the memory capacity of the shared history.
    service->setETaggedDataCacheCapacity(4096);
    EXPECT_EQ(service->fetchHistory()->memoryCapacity(), 4096u);
    QRZCookieDate now = service->fetchHistory()->cookieStorage()->now();
    service->fetchHistory()->cookieStorage()->setCookies(
        {*QRZParseSetCookie("a=1", *QRZURL::parse("https://example.com/"), now)});
    // clearHistory also empties the shared history's cookie storage.
    service->clearHistory();
    EXPECT_TRUE(service->fetchHistory()->cookieStorage()->cookies().empty());
}
