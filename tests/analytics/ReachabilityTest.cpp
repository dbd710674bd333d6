#include "CollectorFixture.h"

#include "libanalytics/QRWReachabilityChecker.h"
#include "libreachability/Reachability.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>

using namespace ZORBEL;
using ZORBEL::test::FakeReachability;

namespace
{
class RecordingDelegate final : public QRWReachabilityDelegate
{
public:
    void reachabilityStatusChanged(QRWReachabilityChecker&, u32 status) override
    {
        statuses.push_back(status);
    }
    std::vector<u32> statuses;
};

bool setLoopbackUp(bool up)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok)
    {
        request.ifr_flags =
            static_cast<short>(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    return ok;
}

constexpr int CHILD_SKIPPED = 77;

// Runs body in a forked child inside new user and network namespaces (its loopback starts down).
// The child's exit code: 0 passed, CHILD_SKIPPED without namespaces, else the failing step.
int inNetworkNamespace(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            ::_exit(CHILD_SKIPPED);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}
} // namespace

TEST(AnalyticsReachability, FlagsGiveTheFourStatuses)
{
    struct Case
    {
        u32 flags;
        u32 status;
    };
    for (const Case& c : {Case{0x2, 2}, Case{0x40002, 3}, Case{0x6, 1}, Case{0xE, 2}, Case{0x1E, 1},
                          Case{0, 1}, Case{0x26, 2}, Case{0x4000E, 3}})
        EXPECT_EQ(QRWReachabilityChecker::statusForFlags(c.flags), c.status) << std::hex << c.flags;
}

TEST(AnalyticsReachability, TheDelegateHearsEachChangeOnceAndOneTargetRuns)
{
    RunLoop loop;
    FakeReachability fake;
    RecordingDelegate delegate;
    QRWReachabilityChecker checker(&delegate, "collector.example.org", loop);
    ASSERT_TRUE(checker.setReachabilityApi(fake.api()));
    ASSERT_TRUE(checker.start());
    EXPECT_TRUE(checker.start());
    EXPECT_EQ(fake.created, 1);
    EXPECT_FALSE(checker.setReachabilityApi(fake.api())) << "not while running";
    for (u32 flags : {0x2u, 0x2u, 0x6u, 0x0u, 0x40002u})
        fake.callback(flags);
    EXPECT_EQ(delegate.statuses, (std::vector<u32>{2, 1, 3}));
    checker.stop();
    EXPECT_FALSE(checker.isActive());
    EXPECT_EQ(fake.released, 1);
    EXPECT_EQ(checker.reachabilityStatus(), QRW_REACHABILITY_UNKNOWN);

    QRWReachabilityChecker invalid(&delegate, "", loop);
    EXPECT_FALSE(invalid.isValid());
    EXPECT_FALSE(invalid.start());
}

TEST(AnalyticsReachability, TheLinuxWatchFollowsTheLoopbackLink)
{
    struct Seen
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<u32> flags;
        static void record(ReachabilityTarget*, ReachabilityFlags flags, void* context)
        {
            auto* self = static_cast<Seen*>(context);
            std::lock_guard<std::mutex> lock(self->mutex);
            self->flags.push_back(flags);
            self->changed.notify_all();
        }
    };
    const int result = inNetworkNamespace(
        []
        {
            // A new namespace starts with its loopback link down.
            if (readReachabilityFlags("localhost") != 0 || readReachabilityFlags("127.0.0.1") != 0)
                return 1;
            const ReachabilityApi& api = linuxReachabilityApi();
            ReachabilityTarget* watch = api.createWithName("localhost");
            Seen seen;
            if (!watch || !api.setCallback(watch, &Seen::record, &seen) || !api.schedule(watch))
                return 2;
            const auto waitFor = [&](size_t count)
            {
                std::unique_lock<std::mutex> lock(seen.mutex);
                return seen.changed.wait_for(lock, std::chrono::seconds(10),
                                             [&] { return seen.flags.size() >= count; });
            };
            if (!waitFor(1) || seen.flags[0] != 0)
                return 3;
            if (!setLoopbackUp(true))
                return 4;
            if (!waitFor(2) || (seen.flags[1] & REACHABILITY_REACHABLE) == 0)
                return 5;
            api.release(watch);
            return QRWReachabilityChecker::statusForFlags(readReachabilityFlags("localhost")) ==
                           QRW_REACHABILITY_WIFI
                       ? 0
                       : 6;
        });
    if (result == CHILD_SKIPPED)
        GTEST_SKIP() << "unprivileged user and network namespaces are unavailable here";
    EXPECT_EQ(result, 0);
}
