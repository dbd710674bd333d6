#include "CollectorFixture.h"

#include "libanalytics/QRW.h"
#include "libanalytics/QRWDictionaryBuilder.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace ZORBEL;
using ZORBEL::test::CollectorFixture;

using AnalyticsDispatcherConcurrency = CollectorFixture;

// Trackers send from several threads while dispatches run: every hit arrives once.
TEST_F(AnalyticsDispatcherConcurrency, HitsSentFromManyThreadsArriveOnceEach)
{
    QRW facade;
    facade.setDispatcherFactory([this](const AnalyticsConfig&, bool)
                                { return QRWBatchingDispatcher::create(m_store, options()); });
    m_dispatcher = facade.dispatcher();
    ASSERT_NE(m_dispatcher, nullptr);
    constexpr int THREADS = 4;
    constexpr int HITS = 40;
    std::vector<std::thread> senders;
    for (int t = 0; t < THREADS; ++t)
    {
        senders.emplace_back(
            [&facade, t]
            {
                auto tracker =
                    facade.trackerWithName("tracker " + std::to_string(t), "UA-" + std::to_string(t));
                for (int i = 0; i < HITS; ++i)
                {
                    QRWParameters hit =
                        QRWDictionaryBuilder::createEvent(std::string("thread"), std::to_string(t),
                                                          std::to_string(i), std::nullopt)
                            .build();
                    tracker->send(hit);
                    if (i % 10 == 0)
                        facade.setDispatchInterval(i % 20 == 0 ? 0 : 30);
                }
            });
    }
    int dispatches = 0;
    for (int round = 0; round < 5; ++round)
        dispatches += dispatch() == QRW_DISPATCH_GOOD ? 1 : 0;
    for (std::thread& sender : senders)
        sender.join();
    settle();
    for (int round = 0; round < 40 && dispatch() == QRW_DISPATCH_GOOD; ++round)
        ++dispatches;
    EXPECT_EQ(stored(), 0);
    std::set<std::string> seen;
    for (const auto& hit : collected())
    {
        EXPECT_TRUE(seen.insert(hit.parameter("ea") + "/" + hit.parameter("el")).second) << "sent twice";
        // Hits of several trackers reach the worker together: each keeps its own tracker's model.
        EXPECT_EQ(hit.parameter("tid"), "UA-" + hit.parameter("ea"));
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(THREADS * HITS));
    EXPECT_GT(dispatches, 0);
}
