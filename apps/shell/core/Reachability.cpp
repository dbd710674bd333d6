/*
 * Turns the platform's reachability flag word into the shell's three network statuses, and keeps
 * the last statuses the reachability helper reported. networkStatusForFlags judges the internet in
 * general, and localWiFiStatusForFlags judges a directly attached link. Each first logs the flags
 * as a line of letters built by reachabilityFlagsLine. ReachabilityState receives both statuses at
 * once through checkNetworkStatus, keeps them as booleans, and records whether any notification
 * arrived since the last reset.
 */
#include "shell/core/Reachability.h"

#include "core/Log.h"

namespace ZORBEL
{

std::string reachabilityFlagsLine(std::uint32_t flags, const char* caller)
{
    // A set bit becomes its letter and a clear bit becomes '-', so the line keeps a fixed width;
    // with every bit clear it reads "-- -------" followed by the caller.
    const auto bit = [flags](std::uint32_t mask, char letter) { return (flags & mask) ? letter : '-'; };
    std::string line = "Reachability Flag Status: ";
    line += bit(REACHABILITY_IS_WWAN, 'W');
    line += bit(REACHABILITY_REACHABLE, 'R');
    line += ' ';
    line += bit(REACHABILITY_TRANSIENT, 't');
    line += bit(REACHABILITY_CONNECTION_REQUIRED, 'c');
    line += bit(REACHABILITY_ON_TRAFFIC, 'C');
    line += bit(REACHABILITY_INTERVENTION_REQUIRED, 'i');
    line += bit(REACHABILITY_ON_DEMAND, 'D');
    line += bit(REACHABILITY_IS_LOCAL_ADDRESS, 'l');
    line += bit(REACHABILITY_IS_DIRECT, 'd');
    line += ' ';
    line += caller ? caller : "";
    line += '\n';
    return line;
}

ENetworkStatus networkStatusForFlags(std::uint32_t flags)
{
    Log::message("%s", reachabilityFlagsLine(flags, "networkStatusForFlags").c_str());
    if (!(flags & REACHABILITY_REACHABLE))
    {
        return NETWORK_STATUS_NOT_REACHABLE;
    }
    if (flags & REACHABILITY_IS_WWAN)
    {
        return NETWORK_STATUS_REACHABLE_VIA_WWAN;
    }
    // Only reachable, non-WWAN flags get here. A connection made on demand or on traffic counts as
    // Wi-Fi unless the user must step in. For example, REACHABLE|CONNECTION_REQUIRED|ON_TRAFFIC
    // gives Wi-Fi, while REACHABLE|CONNECTION_REQUIRED alone falls through to not reachable.
    if ((flags & (REACHABILITY_ON_DEMAND | REACHABILITY_ON_TRAFFIC)) &&
        !(flags & REACHABILITY_INTERVENTION_REQUIRED))
    {
        return NETWORK_STATUS_REACHABLE_VIA_WIFI;
    }
    return (flags & REACHABILITY_CONNECTION_REQUIRED) ? NETWORK_STATUS_NOT_REACHABLE
                                                      : NETWORK_STATUS_REACHABLE_VIA_WIFI;
}

ENetworkStatus localWiFiStatusForFlags(std::uint32_t flags)
{
    Log::message("%s", reachabilityFlagsLine(flags, "localWiFiStatusForFlags").c_str());
    // Both bits must be set; a reachable flag word without the direct bit counts as not reachable
    // here.
    const std::uint32_t both = REACHABILITY_REACHABLE | REACHABILITY_IS_DIRECT;
    return (flags & both) == both ? NETWORK_STATUS_REACHABLE_VIA_WIFI : NETWORK_STATUS_NOT_REACHABLE;
}

void ReachabilityState::reset()
{
    m_internetActive = false;
    m_hostActive = false;
    m_firstResponseAvailable = false;
}

void ReachabilityState::checkNetworkStatus(ENetworkStatus internetStatus, ENetworkStatus hostStatus)
{
    switch (internetStatus)
    {
    case NETWORK_STATUS_REACHABLE_VIA_WWAN:
        Log::message("The internet is working via WWAN.");
        break;
    case NETWORK_STATUS_REACHABLE_VIA_WIFI:
        Log::message("The internet is working via WIFI.");
        break;
    default:
        Log::message("The internet is down.");
        break;
    }
    // Any status other than NOT_REACHABLE counts as active.
    m_internetActive = internetStatus != NETWORK_STATUS_NOT_REACHABLE;
    switch (hostStatus)
    {
    case NETWORK_STATUS_REACHABLE_VIA_WWAN:
        Log::message("A gateway to the host server is working via WWAN.");
        break;
    case NETWORK_STATUS_REACHABLE_VIA_WIFI:
        Log::message("A gateway to the host server is working via WIFI.");
        break;
    default:
        Log::message("A gateway to the host server is down.");
        break;
    }
    m_hostActive = hostStatus != NETWORK_STATUS_NOT_REACHABLE;
    // Set on every call and cleared only by reset, so it means that at least one answer has come.
    m_firstResponseAvailable = true;
}

} // namespace ZORBEL
