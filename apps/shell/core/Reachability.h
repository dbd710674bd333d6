#pragma once

// Network status for the shell: the reachability flag bits mapped to the three status values, and
// the helper's three flags that the download gate reads.

#include "libreachability/Reachability.h"

#include <cstdint>
#include <string>

namespace ZORBEL
{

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
