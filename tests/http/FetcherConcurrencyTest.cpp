#include "HttpTestSupport.h"

#include "libbackend/http/QRZHTTPFetcherService.h"
#include "network/LoopbackHttpServer.h"

#include <atomic>
#include <random>

using namespace ZORBEL;
using namespace ZORBEL::test;
using namespace std::chrono_literals;

// Twenty fetches at once through one service, on worker threads with their own loops and on a
// delegate queue, each stopped at a random point (or not at all). Each reports at most once, and
// exactly once when it was not stopped.
TEST(FetcherConcurrency, TwentyFetchesStoppedAtRandomPoints)
{
    // The project's own server: its threads are instrumented, unlike the packaged httplib's.
    LoopbackHttpServer server;
    HttpRoute body;
    body.body = std::string(64 * 1024, 'x');
    body.chunkSize = 8 * 1024;
    server.route("/body", body);
    std::shared_ptr<QRZHTTPFetcherService> service = QRZHTTPFetcherService::create();
    service->setAllowedInsecureSchemes({"http"});
    service->setMaxRunningFetchersPerHost(4);
    OperationQueue queue(3);
    constexpr int FETCHES = 20;
    std::atomic<int> calls[FETCHES] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < FETCHES; ++i)
    {
        threads.emplace_back(
            [&, i]
            {
                std::mt19937 random(static_cast<unsigned>(i) * 7919u);
                std::shared_ptr<QRZHTTPFetcher> fetcher = service->fetcherWithURLString(server.url("/body"));
                if (i % 2 == 0)
                {
                    fetcher->setDelegateQueue(&queue);
                }
                else
                {
                    fetcher->setRunLoopModes({"default"});
                }
                fetcher->setReceivedDataBlock([](const std::string&) {});
                fetcher->beginFetchWithCompletionHandler(
                    [&calls, i](const QRZHTTPFetcher::Data&, const std::optional<Error>&) { ++calls[i]; });
                bool stop = i % 4 != 3;
                auto stopAfter = std::chrono::microseconds(random() % 3000);
                auto deadline = std::chrono::steady_clock::now() + stopAfter;
                RunLoop& loop = RunLoop::current();
                while (std::chrono::steady_clock::now() < deadline)
                {
                    loop.runOnce(100us);
                }
                if (stop)
                {
                    fetcher->stopFetching();
                }
                else
                {
                    EXPECT_TRUE(fetcher->waitForCompletionWithTimeout(60));
                }
                // Whatever was posted to this thread's loop runs before the thread ends.
                loop.runUntil([] { return false; }, 20ms);
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    queue.waitUntilAllFinished();
    EXPECT_TRUE(service->waitForCompletionOfAllFetchersWithTimeout(60));
    EXPECT_EQ(service->numberOfFetchers(), 0u);
    for (int i = 0; i < FETCHES; ++i)
    {
        EXPECT_LE(calls[i].load(), 1) << i;
        if (i % 4 == 3)
        {
            EXPECT_EQ(calls[i].load(), 1) << i;
        }
    }
}
