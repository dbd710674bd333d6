#include "CollectorFixture.h"

#include "libanalytics/QRW.h"
#include "libanalytics/QRWCrashReporter.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
    std::abort();
}

class AnalyticsCrashReport : public CollectorFixture
{
protected:
    // Forks a child that reports an uncaught exception to the collector; the child's wait status.
    int crashInChild(bool holdFacadeLock)
    {
        const std::string url = m_server->url();
        const std::string dataDir = m_dir.path() + "/child";
        const pid_t child = ::fork();
        if (child == 0)
        {
            // The parent's worker does not exist in the child: everything is made anew and left
            // to the process's end.
            auto* worker = new QRWThread();
            auto store = std::make_shared<QRWDataStore>(dataDir, *worker);
            auto* completion = new RunLoop();
            auto* facade = new QRW();
            AnalyticsConfig config;
            config.collectorUrl = url;
            config.dataDir = dataDir;
            facade->configure(config);
            facade->setDispatcherFactory(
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
            facade->trackerWithTrackingId("UA-9");
            facade->setTrackUncaughtExceptions(true);
            if (holdFacadeLock)
            {
                std::mutex mutex;
                std::condition_variable held;
                bool locked = false;
                std::thread(
                    [&]
                    {
                        facade->lock().lock();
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
            std::thread([] { throw std::runtime_error("the story fell over"); }).join();
            ::_exit(3);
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

    static inline test::FakeReachability s_reachability;
};
} // namespace

TEST_F(AnalyticsCrashReport, AnUncaughtExceptionIsReportedBeforeTheProcessEnds)
{
    for (bool holdLock : {false, true})
    {
        SCOPED_TRACE(holdLock ? "facade lock held elsewhere" : "facade free");
        m_server->clearRequests();
        const int status = crashInChild(holdLock);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), SIGABRT) << "the previous handler ends the process";
        const auto hits = collected();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].parameter("t"), "exception");
        EXPECT_EQ(hits[0].parameter("exf"), "1");
        EXPECT_EQ(hits[0].parameter("exd").rfind("std::runtime_error\nTrace:", 0), 0u)
            << hits[0].parameter("exd");
        EXPECT_EQ(hits[0].parameter("tid"), "UA-9");
    }
}

TEST(AnalyticsCrashReporter, InstallingTwiceRemembersThePreviousHandlerOnce)
{
    const std::terminate_handler original = std::set_terminate(&firstHandler);
    QRWCrashReporter::install(nullptr);
    QRWCrashReporter::install(nullptr);
    EXPECT_TRUE(QRWCrashReporter::isInstalled());
    QRWCrashReporter::uninstall();
    EXPECT_EQ(std::get_terminate(), &firstHandler);
    QRWCrashReporter::uninstall();
    EXPECT_EQ(std::get_terminate(), &firstHandler);
    std::set_terminate(original);
}
