// The shell's analytics as the program sets them up: the real facade over the analytics library.

#include "libanalytics/QRW.h"
#include "shell/platform/IOSAnalytics.h"
#include "shell/platform/QRWAnalyticsFacade.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace ZORBEL;
using ZORBEL::test::TempDir;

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
