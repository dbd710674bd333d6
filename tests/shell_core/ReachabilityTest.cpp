/*
 * Checks the mapping from a reachability flag word to one of three network states, the text line
 * logged for each mapping, and ReachabilityState, which records the first answer and whether the
 * internet and the host are up. Each mapping call prints its flags line to stdout, so the tests
 * capture stdout around these calls, either to keep the run quiet or to check the line.
 */
#include "shell/core/Reachability.h"

#include <gtest/gtest.h>

using namespace ZORBEL;

TEST(ShellReachability, FlagsMapToTheThreeStatusValues)
{
    const struct
    {
        std::uint32_t flags;
        ENetworkStatus network;
    } cases[] = {
        {0x2, NETWORK_STATUS_REACHABLE_VIA_WIFI},     // reachable, nothing required
        {0x40002, NETWORK_STATUS_REACHABLE_VIA_WWAN}, // cellular
        {0x6, NETWORK_STATUS_NOT_REACHABLE},          // needs a connection nobody makes
        {0xE, NETWORK_STATUS_REACHABLE_VIA_WIFI},     // ... made on traffic
        {0x1E, NETWORK_STATUS_NOT_REACHABLE},         // ... but only with the user's help
        {0x26, NETWORK_STATUS_REACHABLE_VIA_WIFI},    // ... made on demand
        {0, NETWORK_STATUS_NOT_REACHABLE},
        {0x40000, NETWORK_STATUS_NOT_REACHABLE}, // cellular bit without reachable
    };
    ::testing::internal::CaptureStdout();
    for (const auto& c : cases)
    {
        // A failure prints the flag word in hex.
        EXPECT_EQ(networkStatusForFlags(c.flags), c.network) << std::hex << c.flags;
    }
    ::testing::internal::GetCapturedStdout();

    ::testing::internal::CaptureStdout();
    // The local WiFi status is reachable only when both 0x20000 and 0x2 are set; either bit alone
    // gives NOT_REACHABLE.
    EXPECT_EQ(localWiFiStatusForFlags(0x20002), NETWORK_STATUS_REACHABLE_VIA_WIFI);
    EXPECT_EQ(localWiFiStatusForFlags(0x2), NETWORK_STATUS_NOT_REACHABLE);
    EXPECT_EQ(localWiFiStatusForFlags(0x20000), NETWORK_STATUS_NOT_REACHABLE);
    const std::string local = ::testing::internal::GetCapturedStdout();
    // The logged line ends with the name of the function that produced it.
    EXPECT_NE(local.find("Reachability Flag Status: -R ------d localWiFiStatusForFlags"), std::string::npos);
}

TEST(ShellReachability, EveryMappingLogsItsFlagsLine)
{
    ::testing::internal::CaptureStdout();
    networkStatusForFlags(0x2);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Reachability Flag Status: -R ------- networkStatusForFlags"), std::string::npos)
        << output;
    // Each flag bit shows as a letter in a fixed place: every bit set shows all the letters, none
    // set shows dashes, and the caller's label and a newline end the line.
    EXPECT_EQ(reachabilityFlagsLine(0x7003F, "x"), "Reachability Flag Status: WR tcCiDld x\n");
    EXPECT_EQ(reachabilityFlagsLine(0, "y"), "Reachability Flag Status: -- ------- y\n");
}

TEST(ShellReachability, TheFirstAnswerIsMarkedAlsoWhenNothingIsReachable)
{
    // A new state has no answer yet.
    ReachabilityState state;
    EXPECT_FALSE(state.firstResponseAvailable());
    ::testing::internal::CaptureStdout();
    // The first call sets firstResponseAvailable whatever the statuses are, and logs one line for
    // the internet and one for the host.
    state.checkNetworkStatus(NETWORK_STATUS_NOT_REACHABLE, NETWORK_STATUS_NOT_REACHABLE);
    std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(state.firstResponseAvailable());
    EXPECT_FALSE(state.internetActive());
    EXPECT_FALSE(state.hostActive());
    EXPECT_NE(output.find("The internet is down."), std::string::npos);
    EXPECT_NE(output.find("A gateway to the host server is down."), std::string::npos);

    ::testing::internal::CaptureStdout();
    // The first argument is the internet status and the second the host status, and each log line
    // names its route.
    state.checkNetworkStatus(NETWORK_STATUS_REACHABLE_VIA_WWAN, NETWORK_STATUS_REACHABLE_VIA_WIFI);
    output = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(state.internetActive());
    EXPECT_TRUE(state.hostActive());
    EXPECT_NE(output.find("The internet is working via WWAN."), std::string::npos);
    EXPECT_NE(output.find("A gateway to the host server is working via WIFI."), std::string::npos);

    // reset clears all three flags at once.
    state.reset();
    EXPECT_FALSE(state.firstResponseAvailable() || state.internetActive() || state.hostActive());
}
