// Resources shared between the main thread, the "load" thread and other callers.
#include "resources/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace ZORBEL::test
{
using ResourceConcurrencyTest = ResourceFixture;

TEST_F(ResourceConcurrencyTest, GarbageCollectionNeverLeavesTwoResourcesForOneUri)
{
    writeFile("pkg/a.txt", "a");
    start();
    // Resources are keyed by the URI's hash, so find(id) looks at the same entry that make fills.
    const u32 id = Uri("pkg:a.txt").hash();
    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    // The collector calls garbageCollect in a tight loop until the users are finished, racing
    // every make and every handle release.
    std::thread collector(
        [&]
        {
            while (!done)
                m_manager->garbageCollect();
        });
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t)
    {
        users.emplace_back(
            [&]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    // Each handle lives for one iteration only. Its count falls to zero between
                    // makes, so the collector may free the resource before the next make, which
                    // must then create a new one.
                    ResourceHandle handle = make("pkg:a.txt");
                    // While this handle lives the table must hold this very resource.
                    if (m_manager->find(id).peek() != handle.peek() || !handle.getResource())
                        ++mismatches;
                }
            });
    }
    for (std::thread& user : users)
        user.join();
    done = true;
    collector.join();
    EXPECT_EQ(mismatches, 0);
    // Collection repeats until a pass reports nothing collected, so that resources freed late are
    // counted too.
    while (m_manager->garbageCollect() > 0)
    {
    }
    EXPECT_EQ(m_manager->getResourceCount(), 0u);
    // Every load is matched by one unload, and every loaded resource has been destroyed, so no
    // resource was leaked or freed twice in the race.
    EXPECT_EQ(calls().loads, calls().unloads);
    EXPECT_EQ(calls().destroyed, calls().loads);
}

TEST_F(ResourceConcurrencyTest, ARequestWaitingForAPrefetchWakesWhenTheLoadEnds)
{
    writeFile("pkg/a.txt", "a");
    start();
    // The wait is long enough that the request cannot time out before the loader thread's load 20
    // ms later.
    m_manager->setPrefetchWaitMilliseconds(30000);
    ResourceHandle handle = make("pkg:a.txt");
    // Queued by hand so the load starts only when the test says.
    ASSERT_TRUE(handle.peek()->beginPrefetch());
    std::thread loader(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            handle.peek()->load(Uri("pkg:a.txt"), 0);
        });
    // getResource waits on the queued prefetch and returns the resource once the loader's load
    // ends. A load count of 1 shows that it did not load the resource itself.
    EXPECT_EQ(handle.getResource(), handle.peek());
    loader.join();
    EXPECT_EQ(calls().loads, 1);
}

TEST_F(ResourceConcurrencyTest, PrefetchesAndSynchronousRequestsLoadEachResourceOnce)
{
    constexpr int COUNT = 64;
    for (int i = 0; i < COUNT; ++i)
        writeFile("pkg/" + std::to_string(i) + ".txt", "x");
    start();
    m_manager->setPrefetchWaitMilliseconds(30000);
    std::vector<ResourceHandle> handles;
    for (int i = 0; i < COUNT; ++i)
        handles.push_back(make(("pkg:" + std::to_string(i) + ".txt").c_str()));
    // The group id is the hash of its name. All 64 handles join the group, and one prefetch queues
    // them together.
    const u32 group = hashstr("all");
    for (const ResourceHandle& handle : handles)
        m_manager->addResource(group, handle);
    ASSERT_TRUE(m_manager->prefetch(group));
    // The main thread asks for them from the back while the "load" thread works from the front.
    for (int i = COUNT; i-- > 0;)
        EXPECT_NE(handles[size_t(i)].getResource(), nullptr) << i;
    // A count of exactly COUNT loads shows that neither the "load" thread nor the main thread
    // loaded any file twice.
    ASSERT_TRUE(m_manager->flushPendingResources());
    EXPECT_EQ(calls().loads, COUNT);
}

TEST_F(ResourceConcurrencyTest, MonitorThreadMarksAChangedFile)
{
    writeFile("pkg/a.txt", "a");
    start();
    ResourceHandle handle = make("pkg:a.txt");
    ASSERT_NE(handle.getResource(), nullptr);
    ResourceMonitor& monitor = m_manager->getMonitor();
    monitor.setInterval(5);
    monitor.watch(Uri("pkg:a.txt"));
    ASSERT_TRUE(monitor.start());
    // A second start while the monitor is running fails.
    EXPECT_FALSE(monitor.start());
    const std::filesystem::path path = std::filesystem::path(m_directory.path()) / "pkg/a.txt";
    // The modification time moves 10 seconds forward, a change large enough for the monitor to
    // notice.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
    // Bounded by the test's time-out only; the outcome is what is checked.
    while (handle.peek()->getStatus() != Resource::STATUS_MODIFIED)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_EQ(handle.peek()->getStatus(), Resource::STATUS_MODIFIED);
}
} // namespace ZORBEL::test
