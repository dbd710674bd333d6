/*
 * Checks crash reporting. A child process configures the shared facade with a dispatcher aimed at
 * the fixture's server, turns on uncaught-exception tracking and throws on a thread. The parent
 * then checks that one exception hit reached the server and that the child still died by SIGABRT.
 * This runs once with the facade lock free and once with it held by a parked thread. A second test
 * checks that installing the reporter twice and uninstalling it leaves the earlier terminate
 * handler in place.
 */
#include "CollectorFixture.h"

#include "libanalytics/QRW.h"
#include "libanalytics/QRWCrashReporter.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace ZORBEL;
using ZORBEL::test::CollectorFixture;

namespace
{
void firstHandler()
{
    // Ends the process the same way the default terminate handler does.
    std::abort();
}

class AnalyticsCrashReport : public CollectorFixture
{
protected:
    // Runs AnalyticsCrashChild in a process of its own (forked, then the test program started
    // afresh: a fork alone would inherit locks that the parent's threads hold); its wait status.
    int crashInChild(bool holdFacadeLock)
    {
        const std::string url = m_server->url();
        const std::string dataDir = m_dir.path() + "/child";
        // The child runs /proc/self/exe with a filter so that only the crashing test runs. If exec
        // fails, _exit(127) ends the child without running the parent's exit handlers, and 127
        // shows up as the exit code.
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::setenv("ZORBEL_TEST_CRASH_URL", url.c_str(), 1);
            ::setenv("ZORBEL_TEST_CRASH_DIR", dataDir.c_str(), 1);
            ::setenv("ZORBEL_TEST_CRASH_HOLD_LOCK", holdFacadeLock ? "1" : "0", 1);
            ::execl("/proc/self/exe", "analytics_tests", "--gtest_filter=AnalyticsCrashChild.ReportsAndDies",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        // The report is bounded in the child; this only keeps a broken child from hanging CI.
        for (int waited = 0; waited < 3000; ++waited)
        {
            if (::waitpid(child, &status, WNOHANG) == child)
                return status;
            ::usleep(10000);
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return status;
    }
};

// Kept at namespace scope so that the table lambdas' captured this stays valid for as long as the
// facade keeps its dispatcher.
test::FakeReachability s_reachability;
} // namespace

// The crashing child of AnalyticsCrashReport; skipped when run on its own.
TEST(AnalyticsCrashChild, ReportsAndDies)
{
    const char* url = std::getenv("ZORBEL_TEST_CRASH_URL");
    const char* dataDir = std::getenv("ZORBEL_TEST_CRASH_DIR");
    const char* hold = std::getenv("ZORBEL_TEST_CRASH_HOLD_LOCK");
    if (!url || !dataDir || !hold)
        GTEST_SKIP() << "run by AnalyticsCrashReport in a process of its own";
    auto store = std::make_shared<QRWDataStore>(dataDir);
    // The loop is never deleted, so it stays alive for as long as the facade's dispatcher may use
    // it, up to the child's death.
    auto* completion = new RunLoop();
    QRW& facade = QRW::sharedInstance();
    AnalyticsConfig config;
    config.collectorUrl = url;
    config.dataDir = dataDir;
    facade.configure(config);
    // The factory ignores its bool argument and builds the same dispatcher either way.
    facade.setDispatcherFactory(
        [store, completion](const AnalyticsConfig& given, bool)
        {
            QRWBatchingDispatcher::Options options;
            options.collector = QRWCollector::fromConfig(given);
            options.completionLoop = completion;
            options.reachabilityApi = s_reachability.api();
            options.dispatchInterval = 0;
            options.initialDispatchDelay = -1;
            return QRWBatchingDispatcher::create(store, options);
        });
    facade.trackerWithTrackingId("UA-9");
    facade.setTrackUncaughtExceptions(true);
    // A detached thread takes the facade lock and parks in pause() forever. The main thread waits
    // until locked is set, so the exception is thrown only once the lock is held and the reporter
    // cannot take it.
    if (std::string(hold) == "1")
    {
        std::mutex mutex;
        std::condition_variable held;
        bool locked = false;
        std::thread(
            [&]
            {
                QRW::sharedInstance().lock().lock();
                {
                    std::lock_guard<std::mutex> guard(mutex);
                    locked = true;
                }
                held.notify_all();
                ::pause();
            })
            .detach();
        std::unique_lock<std::mutex> guard(mutex);
        held.wait(guard, [&] { return locked; });
    }
    // Thrown on a thread of its own: the test body would catch it.
    std::thread([] { throw std::runtime_error("the story fell over"); }).join();
    // Reached only if the terminate path returns instead of ending the process.
    FAIL() << "the process outlived its uncaught exception";
}

TEST_F(AnalyticsCrashReport, AnUncaughtExceptionIsReportedBeforeTheProcessEnds)
{
    for (bool holdLock : {false, true})
    {
        SCOPED_TRACE(holdLock ? "facade lock held elsewhere" : "facade free");
        // Clears the server's request log before each child, so hits from the first run do not
        // count in the second.
        m_server->clearRequests();
        const int status = crashInChild(holdLock);
        // When the child exited instead of being killed, its exit code is shown, for example 127
        // if exec failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), SIGABRT) << "the previous handler ends the process";
        const auto hits = collected();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].parameter("t"), "exception");
        EXPECT_EQ(hits[0].parameter("exf"), "1");
        // exd starts with the exception's type name followed by "\nTrace:"; exf "1" is what this
        // exception hit carries.
        EXPECT_EQ(hits[0].parameter("exd").rfind("std::runtime_error\nTrace:", 0), 0u)
            << hits[0].parameter("exd");
        EXPECT_EQ(hits[0].parameter("tid"), "UA-9");
    }
}

TEST(AnalyticsCrashReporter, InstallingTwiceRemembersThePreviousHandlerOnce)
{
    // firstHandler becomes the current handler, and the original is kept so it can be restored at
    // the end.
    const std::terminate_handler original = std::set_terminate(&firstHandler);
    // The second install must not record the reporter's own handler as the previous one, or
    // uninstall would not bring back firstHandler.
    QRWCrashReporter::install(nullptr);
    QRWCrashReporter::install(nullptr);
    EXPECT_TRUE(QRWCrashReporter::isInstalled());
    QRWCrashReporter::uninstall();
    EXPECT_EQ(std::get_terminate(), &firstHandler);
    // A second uninstall changes nothing and leaves firstHandler in place.
    QRWCrashReporter::uninstall();
    EXPECT_EQ(std::get_terminate(), &firstHandler);
    std::set_terminate(original);
}
