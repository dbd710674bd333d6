/*
 * Checks the Linux reachability API: a direct read of the loopback flags, and the same flags
 * delivered to a callback on a thread other than the test's. A target takes one watch at a time
 * and can be unscheduled, scheduled again for a fresh report, or released while still watched.
 * Reports is the callback's context: the watch thread appends under its mutex and wakes the test
 * thread, which waits on the count.
 */
#include "libreachability/Reachability.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace ZORBEL;

namespace
{
// Each callback appends the flags and the calling thread's id under the mutex and wakes every
// waiter, so waitFor sees the new count.
struct Reports
{
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<ReachabilityFlags> flags;
    std::thread::id thread;

    // The context must be the Reports passed to setCallback; the target argument is not used.
    static void record(ReachabilityTarget*, ReachabilityFlags flags, void* context)
    {
        auto* self = static_cast<Reports*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->flags.push_back(flags);
        self->thread = std::this_thread::get_id();
        self->arrived.notify_all();
    }
    // Returns false if the count is not reached within the bound, so the ASSERT around it fails
    // instead of blocking.
    bool waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // A generous bound so that a fault fails rather than hangs.
        return arrived.wait_for(lock, std::chrono::seconds(20), [&] { return flags.size() >= count; });
    }
};
} // namespace

TEST(ReachabilityConcurrency, TheLoopbackHostIsReachableDirectlyAndReportedFromTheWatchThread)
{
    // The direct read is compared at the end with what the watch thread reports for the same host.
    EXPECT_EQ(readReachabilityFlags("127.0.0.1"), 0x30002u);
    const ReachabilityApi& api = linuxReachabilityApi();
    ReachabilityTarget* target = api.createWithName("127.0.0.1");
    ASSERT_NE(target, nullptr);
    Reports reports;
    ASSERT_TRUE(api.setCallback(target, &Reports::record, &reports));
    ASSERT_TRUE(api.schedule(target));
    EXPECT_FALSE(api.schedule(target)); // one watch per target
    ASSERT_TRUE(reports.waitFor(1));
    EXPECT_TRUE(api.unschedule(target));
    // A target that is no longer watched refuses a second unschedule.
    EXPECT_FALSE(api.unschedule(target));
    {
        std::lock_guard<std::mutex> lock(reports.mutex);
        EXPECT_EQ(reports.flags.front(), 0x30002u);
        // The report came from the watch thread, not from the caller of schedule.
        EXPECT_NE(reports.thread, std::this_thread::get_id());
    }
    // Scheduled again, it reports its flags afresh.
    ASSERT_TRUE(api.schedule(target));
    ASSERT_TRUE(reports.waitFor(2));
    api.release(target); // stops the watch itself
    std::lock_guard<std::mutex> lock(reports.mutex);
    // Exactly two: no extra report arrived before release stopped the watch.
    EXPECT_EQ(reports.flags.size(), 2u);
}

TEST(ReachabilityConcurrency, TheInternetTargetReportsOnceItStarts)
{
    // Whether this machine has a default route is its own affair: only that an answer comes.
    const ReachabilityApi& api = linuxReachabilityApi();
    // A null name gives the target this test calls the internet target.
    ReachabilityTarget* target = api.createWithName(nullptr);
    ASSERT_NE(target, nullptr);
    Reports reports;
    api.setCallback(target, &Reports::record, &reports);
    ASSERT_TRUE(api.schedule(target));
    ASSERT_TRUE(reports.waitFor(1));
    api.release(target);
    std::lock_guard<std::mutex> lock(reports.mutex);
    // Either value passes, but the watched answer must equal a direct read.
    EXPECT_TRUE(reports.flags.front() == 0 || reports.flags.front() == 0x2u);
    EXPECT_EQ(reports.flags.front(), readReachabilityFlags(""));
}

TEST(ReachabilityConcurrency, ReleasingWhileStartingStopsEveryCallback)
{
    const ReachabilityApi& api = linuxReachabilityApi();
    // Twenty rounds give the race between the watch starting and release more than one chance to
    // show.
    for (int i = 0; i < 20; ++i)
    {
        ReachabilityTarget* target = api.createWithName("127.0.0.1");
        ASSERT_NE(target, nullptr);
        Reports reports;
        api.setCallback(target, &Reports::record, &reports);
        api.schedule(target);
        // The schedule result is ignored: only release must stop the watch before reports is
        // destroyed.
        api.release(target); // reports must not outlive this: no callback may run after it
    }
}
