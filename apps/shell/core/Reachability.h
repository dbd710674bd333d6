#pragma once

// Network status for the shell: the reachability flag bits (the values the flag source reports),
// their mapping to the three status values, and the helper's three flags that the download gate
// reads.

#include <cstdint>
#include <string>

namespace ZORBEL
{

enum EReachabilityFlag : std::uint32_t
{
    REACHABILITY_TRANSIENT = 0x1,
    REACHABILITY_REACHABLE = 0x2,
    REACHABILITY_CONNECTION_REQUIRED = 0x4,
    REACHABILITY_ON_TRAFFIC = 0x8,
    REACHABILITY_INTERVENTION_REQUIRED = 0x10,
    REACHABILITY_ON_DEMAND = 0x20,
    REACHABILITY_IS_LOCAL_ADDRESS = 0x10000,
    REACHABILITY_IS_DIRECT = 0x20000,
    REACHABILITY_IS_WWAN = 0x40000,
};

enum ENetworkStatus : int
{
    NETWORK_STATUS_NOT_REACHABLE = 0,
    NETWORK_STATUS_REACHABLE_VIA_WIFI = 1,
    NETWORK_STATUS_REACHABLE_VIA_WWAN = 2,
};

// "Reachability Flag Status: WR tcCiDld <caller>\n", each letter '-' when its bit is clear.
std::string reachabilityFlagsLine(std::uint32_t flags, const char* caller);

// Both log their flags line first.
ENetworkStatus networkStatusForFlags(std::uint32_t flags);
ENetworkStatus localWiFiStatusForFlags(std::uint32_t flags);

// The helper's view of the network: whether the internet and the catalogue's host answer, and
// whether any answer came yet (the start-up screen waits for it).
class ReachabilityState
{
public:
    // Clears the three flags (a new start).
    void reset();
    // One notification from either source, with the status each reports now.
    void checkNetworkStatus(ENetworkStatus internetStatus, ENetworkStatus hostStatus);

    bool internetActive() const { return m_internetActive; }
    bool hostActive() const { return m_hostActive; }
    bool firstResponseAvailable() const { return m_firstResponseAvailable; }

private:
    bool m_internetActive = false;
    bool m_hostActive = false;
    bool m_firstResponseAvailable = false;
};

} // namespace ZORBEL
