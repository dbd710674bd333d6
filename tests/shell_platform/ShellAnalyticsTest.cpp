// The shell's analytics as the program sets them up: the real facade over the analytics library.

#include "catalogue/CatalogueServer.h"
#include "libanalytics/QRW.h"
#include "libanalytics/QRWDataStore.h"
#include "libbackend/base/RunLoop.h"
#include "libzorbelclient/ZorbelClient.h"
#include "shell/core/ShellOptions.h"
#include "shell/platform/IAudio.h"
#include "shell/platform/IOSAnalytics.h"
#include "shell/platform/QRWAnalyticsFacade.h"
#include "shell/platform/ScreenDisplayInfo.h"
#include "shell/platform/ShellAnalyticsConfig.h"
#include "shell/platform/ShellServices.h"
#include "support/TempDir.h"
#include "support/WorkingDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ZORBEL;
using ZORBEL::test::TempDir;
using ZORBEL::test::WorkingDirectory;

namespace
{
class FixedAudio : public IAudio
{
public:
    int getVolumeLevel() const override { return 0; }
    int getHeadsetState() const override { return 0; }
    int isMusicPlaying() const override { return 0; }
};
} // namespace

// With no collector configured (the program's default) a script's whole session leaves no hit in
// the store, so nothing can be sent later either, even once a collector is named.
TEST(ShellAnalytics, WithoutACollectorAScriptsSessionIsNeitherStoredNorSent)
{
    TempDir dir;
    {
        QRW instance;
        AnalyticsConfig config;
        config.dataDir = dir.path();
        config.applicationName = "Glintway Stories";
        config.logLevel = IOSAnalytics::LOG_LEVEL;
        QRWAnalyticsFacade facade(instance, config);
        IOSAnalytics analytics(facade, "VX-TEST");
        analytics.initialize(nullptr);
        ASSERT_TRUE(analytics.analyticsIsReady());
        analytics.sendView("Home");
        analytics.sendEvent("story", "play", "demo", 1);
        analytics.sendSessionComplete();
        analytics.dispatch();
        facade.onWillResignActive();
        facade.onWillTerminate();
    }
    // A later run that names a collector finds nothing waiting to be sent.
    QRW later;
    AnalyticsConfig config;
    config.dataDir = dir.path();
    config.collectorUrl = "http://127.0.0.1:9";
    config.logLevel = IOSAnalytics::LOG_LEVEL;
    later.configure(config);
    const auto dispatcher = later.dispatcher();
    ASSERT_TRUE(dispatcher && dispatcher->store());
    EXPECT_EQ(dispatcher->store()->hitCount(), 0);
    later.reset();
}

namespace
{
// A story script's event through the shell's analytics as the program sets them up from its
// command line, to the catalogue server's collector on 127.0.0.1. Returns the collect log.
// With analytics, waits (at most 30 s) until the log holds the event, as the script's own dispatch
// may still be sending when the test's ends.
std::string playAndCollect(bool withAnalytics)
{
    TempDir dir;
    EXPECT_TRUE(dir.isValid());
    std::filesystem::create_directories(dir.file("catalogue"));
    std::ofstream(dir.file("catalogue/catalogue.json")) << "{\"shows\": []}";
    catalogue::ServerOptions serverOptions;
    serverOptions.catalogueDirectory = dir.file("catalogue");
    serverOptions.collectLog = dir.file("hits.jsonl");
    catalogue::CatalogueServer server(serverOptions);
    std::string error;
    EXPECT_TRUE(server.start(error)) << error;
    EXPECT_EQ(server.url().rfind("http://127.0.0.1:", 0), 0u) << server.url();

    std::vector<std::string> arguments = {"zorbel_shell", "--data-dir", dir.file("data"), "--content-root",
                                          dir.file("content")};
    if (withAnalytics)
    {
        arguments.insert(arguments.end(), {"--analytics", server.url()});
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
    {
        argv.push_back(argument.c_str());
    }
    ShellOptions options;
    EXPECT_TRUE(parseShellOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;

    std::filesystem::copy(std::string(ZORBEL_TEST_STORIES) + "/shell_analytics", dir.file("shell_analytics"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir.file("shared"));
    {
        WorkingDirectory cwd(dir.path());
        QRW instance;
        QRWAnalyticsFacade facade(instance,
                                  makeShellAnalyticsConfig(options.analyticsUrl, options.analyticsOptOut,
                                                           options.dataDirectory, ""));
        IOSAnalytics analytics(facade, "VX-TEST");
        FixedAudio audio;
        installShellServices(&analytics, &audio);
        const std::string commandLine =
            "dummy_arg -package shell_analytics -root " + dir.path() + " -shared " + dir.file("shared");
        zorbelConfig_t config{};
        config.arguments = "";
        EXPECT_EQ(zorbelLoad(0, nullptr, &config), 1);
        EXPECT_EQ(zorbelStoryPlay(0, 0, commandLine.c_str(), nullptr, nullptr), 1);
        EXPECT_EQ(zorbelWindowDraw(), 1);
        EXPECT_EQ(zorbelStoryStop(), 1);
        zorbelUnload();
        removeShellServices();
        // The script's own dispatch may still be under way: one more, waited for, sends what is
        // left or learns that nothing is to be sent.
        bool done = false;
        instance.dispatchWithCompletionHandler([&](u32) { done = true; });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(30)));
        if (withAnalytics)
        {
            // The file is polled: nothing wakes the loop when the server writes it.
            const auto logged = [&]
            { return TempDir::read(dir.file("hits.jsonl")).find("shell_analytics") != std::string::npos; };
            for (int step = 0; step < 300 && !logged(); ++step)
                RunLoop::main().runOnce(std::chrono::milliseconds(100));
        }
        facade.onWillTerminate();
        instance.reset();
    }
    return TempDir::read(dir.file("hits.jsonl"));
}
} // namespace

// The program's --analytics option names the collector that receives a story script's event;
// without it nothing reaches the collector.
TEST(ShellAnalytics, AStoryScriptsEventReachesTheCollectorOnlyWithTheAnalyticsOption)
{
    const std::string collected = playAndCollect(true);
    EXPECT_NE(collected.find("shell_analytics"), std::string::npos) << collected;
    EXPECT_NE(collected.find("\"/collect\""), std::string::npos) << collected;
    EXPECT_EQ(playAndCollect(false), "");
}

namespace
{
// A collector on 127.0.0.1 that is never reached: its port is bound but not listening, so
// connections are refused and the hits stay in the store.
class RefusingCollector
{
public:
    RefusingCollector() : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        {
            m_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        }
    }
    ~RefusingCollector()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    RefusingCollector(const RefusingCollector&) = delete;
    RefusingCollector& operator=(const RefusingCollector&) = delete;

    const std::string& url() const { return m_url; }

private:
    int m_socket;
    std::string m_url;
};
} // namespace

// A run in which no story set analytics up makes no analytics file when the window is minimised
// or the shell quits, whether or not a collector was named.
TEST(ShellAnalytics, QuittingAndMinimisingWithoutAStorysAnalyticsMakeNoFile)
{
    for (const char* collector : {"", "http://127.0.0.1:9"})
    {
        TempDir dir;
        QRW instance;
        QRWAnalyticsFacade facade(instance, makeShellAnalyticsConfig(collector, false, dir.path(), ""));
        facade.onWillResignActive();
        facade.onWillResignActive();
        facade.onWillTerminate();
        // The store's thread has done whatever it was asked before the files are looked for.
        if (const auto dispatcher = instance.existingDispatcher())
            dispatcher->store()->hitCount();
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            left.push_back(entry.path().string());
        EXPECT_TRUE(left.empty()) << collector << ": " << left.size() << " left, first "
                                  << (left.empty() ? "" : left.front());
        instance.reset();
    }
}

// The window being minimised saves the hits waiting in memory, as quitting does. They wait there
// while the store's file cannot be opened (here a directory stands in its place).
TEST(ShellAnalytics, TheMinimiseHookSavesTheHitsWaitingInMemory)
{
    TempDir dir;
    RefusingCollector collector;
    ASSERT_FALSE(collector.url().empty());
    const std::string storeFile = dir.file("analytics/") + QRWDataStore::CURRENT_FILE;
    std::filesystem::create_directories(storeFile);
    {
        QRW instance;
        QRWAnalyticsFacade facade(instance, makeShellAnalyticsConfig(collector.url(), false, dir.path(), ""));
        IOSAnalytics analytics(facade, "VX-TEST");
        analytics.initialize(nullptr);
        analytics.sendEvent("story", "play", "demo", 1);
        const auto dispatcher = instance.dispatcher();
        ASSERT_TRUE(dispatcher && dispatcher->store());
        const auto where = [&]
        {
            const std::vector<QRWStoredHit> hits = dispatcher->store()->fetchHitsWithLimit(0);
            return hits.size() == 1 ? static_cast<int>(hits[0].id.file) : -1;
        };
        EXPECT_EQ(where(), static_cast<int>(QRW_STORE_MEMORY));
        std::filesystem::remove(storeFile);
        facade.onWillResignActive();
        EXPECT_EQ(where(), static_cast<int>(QRW_STORE_CURRENT));
        instance.reset();
    }
}

// The hits report the size of the shell's screen while it is known, and no size otherwise.
TEST(ShellAnalytics, HitsReportTheScreensSizeWhenItIsKnown)
{
    struct Case
    {
        int width;
        int height;
        const char* reported;
    };
    for (const Case& c : {Case{750, 1334, "750x1334"}, Case{1920, 1080, "1920x1080"}, Case{0, 0, nullptr}})
    {
        TempDir dir;
        RefusingCollector collector;
        ASSERT_FALSE(collector.url().empty());
        ScreenDisplayInfo display;
        display.setSize(c.width, c.height);
        QRW instance;
        QRWAnalyticsFacade facade(instance, makeShellAnalyticsConfig(collector.url(), false, dir.path(), ""),
                                  &display);
        IOSAnalytics analytics(facade, "VX-TEST");
        analytics.initialize(nullptr);
        analytics.sendView("Home");
        const auto dispatcher = instance.dispatcher();
        ASSERT_TRUE(dispatcher && dispatcher->store());
        const std::vector<QRWStoredHit> hits = dispatcher->store()->fetchHitsWithLimit(0);
        ASSERT_EQ(hits.size(), 1u) << c.width;
        const auto size = hits[0].parameters.find("&sr");
        if (c.reported)
        {
            ASSERT_NE(size, hits[0].parameters.end()) << c.width;
            EXPECT_EQ(size->second, c.reported);
        }
        else
            EXPECT_EQ(size, hits[0].parameters.end());
        instance.reset();
    }
}
