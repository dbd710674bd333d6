/*
 * Drives the reachability helper with a fake target source whose reports arrive on another thread.
 * It checks that the helper's flags and its changed signal move only once the main thread
 * processes events. The helper opens two targets, one without a host and one for the named host,
 * and releases both when stopped or destroyed.
 */
#include "shell/ui/kit/ReachabilityHelper.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace ZORBEL;

namespace
{
// A flag source the test drives: targets are records, reports come from a thread of the test's.
struct FakeTarget
{
    std::string host;
    ReachabilityCallback callback = nullptr;
    void* context = nullptr;
    bool scheduled = false;
};
// Holds the live fake targets in creation order. Release removes them, so an empty list means
// every target the helper opened was released.
std::vector<FakeTarget*> s_live;

ReachabilityTarget* fakeCreate(const char* host)
{
    // A null host is recorded as an empty string, which is how the test tells the host-less target
    // apart.
    auto* target = new FakeTarget{host ? host : ""};
    s_live.push_back(target);
    // The record itself serves as the opaque handle, and every fake function casts it back.
    return reinterpret_cast<ReachabilityTarget*>(target);
}
bool fakeSetCallback(ReachabilityTarget* target, ReachabilityCallback callback, void* context)
{
    auto* fake = reinterpret_cast<FakeTarget*>(target);
    fake->callback = callback;
    fake->context = context;
    return true;
}
bool fakeSchedule(ReachabilityTarget* target)
{
    reinterpret_cast<FakeTarget*>(target)->scheduled = true;
    return true;
}
bool fakeUnschedule(ReachabilityTarget* target)
{
    reinterpret_cast<FakeTarget*>(target)->scheduled = false;
    return true;
}
void fakeRelease(ReachabilityTarget* target)
{
    auto* fake = reinterpret_cast<FakeTarget*>(target);
    std::erase(s_live, fake);
    delete fake;
}
const ReachabilityApi FAKE_API = {fakeCreate, fakeSetCallback, fakeSchedule, fakeUnschedule, fakeRelease};

void report(FakeTarget* target, ReachabilityFlags flags)
{
    // The callback runs on a new thread that is joined, so it has returned before report does,
    // while anything it posted to the main thread stays queued.
    std::thread([=]
                { target->callback(reinterpret_cast<ReachabilityTarget*>(target), flags, target->context); })
        .join();
}
} // namespace

TEST(ShellReachabilityHelper, ReportsFromTheSourceThreadUpdateTheFlagsOnTheMainThread)
{
    ReachabilityHelper helper("127.0.0.1", FAKE_API);
    QSignalSpy changed(&helper, &ReachabilityHelper::changed);
    ASSERT_TRUE(helper.startHelper());
    ASSERT_EQ(s_live.size(), 2u);
    FakeTarget* internet = s_live[0];
    FakeTarget* host = s_live[1];
    EXPECT_EQ(internet->host, "");
    EXPECT_EQ(host->host, "127.0.0.1");
    EXPECT_TRUE(internet->scheduled && host->scheduled);

    testing::internal::CaptureStdout();
    report(internet, 0); // nothing reachable: still the first answer
    EXPECT_FALSE(helper.firstResponseAvailable());
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(helper.firstResponseAvailable());
    EXPECT_FALSE(helper.internetActive());
    EXPECT_FALSE(helper.hostActive());

    report(host, 0x30002);
    report(internet, 0x2);
    QCoreApplication::processEvents();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(helper.internetActive());
    EXPECT_TRUE(helper.hostActive());
    // Output has been captured since before the first report, so the status line logged while
    // handling these reports must appear in log.
    EXPECT_NE(log.find("Reachability Flag Status: -R -----ld networkStatusForFlags"), std::string::npos);

    helper.stopHelper();
    EXPECT_TRUE(s_live.empty());
}

TEST(ShellReachabilityHelper, AReportQueuedForAHelperThatWentIsDropped)
{
    FakeTarget* internet = nullptr;
    {
        ReachabilityHelper helper("127.0.0.1", FAKE_API);
        ASSERT_TRUE(helper.startHelper());
        internet = s_live[0];
        // This report is still queued, unprocessed, when the helper goes out of scope at the
        // closing brace.
        report(internet, 0x2);
    }
    EXPECT_TRUE(s_live.empty());
    QCoreApplication::processEvents(); // must not touch the helper
}
