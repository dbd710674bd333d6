// The story provider's threads: backend answers on the constructing thread, merges on "provider",
// and a provider destroyed while its requests are still on the way.

#include "storyprovider/StoryProviderTestSupport.h"

#include <atomic>
#include <thread>

using namespace ZORBEL;
using namespace ZORBEL::test;
using namespace std::chrono_literals;

using StoryProviderThreads = CatalogueFixture;

TEST_F(StoryProviderThreads, AProviderDestroyedWhileTheInventoryHangsHearsNothingAfterwards)
{
    serve(Json::array({catalogueShow(1, "demo", "1.0.0")}));
    // Each answer of the endpoint waits before its body.
    catalogue::FaultRule slow;
    slow.chunkDelayMilliseconds = 2000;
    server->setFaultRule("/api/rpc", slow);
    ProviderEvents events;
    {
        auto provider = std::make_unique<StoryProvider>(root.c_str(), certificate());
        provider->addListener(&events);
        // Registered before the provider goes (a registration still queued is dropped with it).
        ASSERT_TRUE(onProvider(*provider, [] {}));
        // The requests are on their way once the server has seen both (the server's thread wakes
        // no run loop, so the loop is polled).
        for (int i = 0; i < 6000 && server->requests().size() < 2; ++i)
            RunLoop::main().runOnce(std::chrono::milliseconds(10));
        ASSERT_GE(server->requests().size(), 2u);
        EXPECT_EQ(backend->pendingCalls(), 2u);
        provider.reset();
    }
    EXPECT_EQ(backend->pendingCalls(), 0u);
    ASSERT_TRUE(events.waitFor("shutdown"));
    // The server still answers; nothing of it may reach the destroyed provider.
    RunLoop::main().runUntil([] { return false; }, 3s);
    EXPECT_EQ(events.texts(), std::vector<std::string>{"shutdown"});
}

TEST_F(StoryProviderThreads, ListenersHearTheCatalogueOnProviderWhileTheMainLoopRuns)
{
    Json shows = Json::array();
    for (int i = 1; i <= 40; ++i)
        shows.push_back(catalogueShow(i, "show" + std::to_string(i), "1.0.0", "p.png"));
    serve(shows);
    StoryProvider provider(root.c_str(), certificate());
    ProviderEvents events;
    const std::thread::id main = std::this_thread::get_id();
    std::atomic<int> onMain{0};
    struct ThreadCheck : IProviderListener
    {
        std::thread::id main;
        std::atomic<int>* onMain = nullptr;
        void onRequiredAppVersion(ContentProvider*, const Version&) override { check(); }
        void onContentAdded(ContentProvider*, long) override { check(); }
        void onContentRemoved(ContentProvider*, long) override {}
        void onShutdown(ContentProvider*) override {}
        void onError(ContentProvider*, const char*, int) override { check(); }
        void check()
        {
            if (std::this_thread::get_id() == main)
                ++*onMain;
        }
    } check;
    check.main = main;
    check.onMain = &onMain;
    provider.addListener(&events);
    provider.addListener(&check);
    // Listeners come and go from another thread while the answers are merged.
    std::thread churn(
        [&]
        {
            ProviderEvents passing;
            for (int i = 0; i < 50; ++i)
            {
                provider.addListener(&passing);
                provider.removeListener(&passing);
            }
            onProvider(provider, [] {});
        });
    ASSERT_TRUE(answered(provider));
    churn.join();
    EXPECT_EQ(events.count("added"), 40u);
    EXPECT_EQ(events.count("version 1.0.0"), 1u);
    EXPECT_EQ(onMain.load(), 0);
    provider.removeListener(&events);
    provider.removeListener(&check);
    ASSERT_TRUE(onProvider(provider, [] {}));
}
