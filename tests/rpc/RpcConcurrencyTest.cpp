// Many queries at once: several threads, each sending on a service of its own and running its own
// loop, cancelling some tickets at once and others while their replies parse.

#include "rpc/RpcTestSupport.h"

#include <atomic>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;
using namespace std::chrono_literals;

// Five threads send ten queries each. Indices 0, 3, 6 and 9 are cancelled and must never call
// back. The other six per thread must call back exactly once, so answered ends at 5 × 6 = 30 and
// every deviation adds to wrong.
TEST(RpcConcurrency, FiftyQueriesWithCancelsEachCallBackOnceOrNever)
{
    Catalogue catalogue;
    ASSERT_TRUE(catalogue.start());
    constexpr int THREADS = 5;
    constexpr int QUERIES = 10;
    std::atomic<int> wrong{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                // Each thread builds its own service, so no service is shared between threads.
                std::shared_ptr<QRNService> service = loopbackService(catalogue.rpcURL());
                service->setApiVersion("v1");
                service->setAdditionalHTTPHeaders({{"Connection", "close"}});
                // With run-loop modes the fetcher calls back on this thread's loop, not the main one.
                service->setRunLoopModes({"default"});
                // Per-index callback counts, local to this thread. Plain ints are enough because,
                // under the run-loop modes set above, handlers run on this thread's own loop.
                std::vector<int> calls(QUERIES, 0);
                std::vector<std::shared_ptr<QRNServiceTicket>> tickets;
                for (int i = 0; i < QUERIES; ++i)
                {
                    std::shared_ptr<QRNQuery> query = QRNQuery::queryWithMethodName(
                        i % 2 ? "showListingAPI.getFullInventory" : "showListingAPI.getLatestIPAVersion");
                    tickets.push_back(service->executeQuery(
                        query,
                        [&calls, &wrong, i, t](QRNServiceTicket&, const QRNValue& object,
                                               const std::optional<Error>& error)
                        {
                            ++calls[i];
                            // A callback counts as wrong if it brings an error or no object, or if
                            // it comes for an index that was cancelled.
                            if (error || object.isNil() || i % 3 == 0)
                            {
                                ++wrong;
                            }
                        }));
                    // A null ticket means the query was never sent. That counts as wrong too.
                    if (!tickets.back())
                    {
                        ++wrong;
                    }
                    else if (i % 3 == 0 && (i + t) % 2 == 0)
                    {
                        // Half of the cancellable queries are cancelled as soon as they are sent.
                        // For t = 0 those are indices 0 and 6; for t = 1 they are 3 and 9. The
                        // rest are cancelled after the loop has run once.
                        tickets.back()->cancelTicket();
                    }
                }
                // The rest of the cancels land while replies arrive and parse.
                RunLoop::current().runOnce(1ms);
                // This pass cancels every index divisible by three again, including those already
                // cancelled. A second cancel on the same ticket must therefore do no harm.
                for (int i = 0; i < QUERIES; i += 3)
                {
                    if (tickets[i])
                    {
                        tickets[i]->cancelTicket();
                    }
                }
                // Runs this thread's loop until every uncancelled query has called back, for at
                // most 30 seconds.
                RunLoop::current().runUntil(
                    [&]
                    {
                        for (int i = 0; i < QUERIES; ++i)
                        {
                            if (i % 3 != 0 && calls[i] == 0)
                            {
                                return false;
                            }
                        }
                        return true;
                    },
                    30s);
                // The predicate is never true, so the loop runs a further 50 ms to catch late or
                // repeated callbacks.
                RunLoop::current().runUntil([] { return false; }, 50ms);
                for (int i = 0; i < QUERIES; ++i)
                {
                    // Expected count: 0 for a cancelled index, 1 for any other.
                    if (calls[i] != (i % 3 == 0 ? 0 : 1))
                    {
                        ++wrong;
                    }
                    answered += calls[i];
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(answered.load(), THREADS * 6);
}
