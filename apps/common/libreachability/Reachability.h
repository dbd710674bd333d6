#pragma once

// Whether a host, or the internet in general, can be reached, as the reachability flag bits
// (reachable 0x2, is local address 0x10000, is direct 0x20000, ...). Reached through a table of
// five functions so that tests and other platforms can put their own source in its place.
//
// The Linux source watches a netlink route socket on a thread of its own: at start and after
// every change of links, addresses or routes it works the flags out again and calls the callback
// (on that thread) when they differ from the last ones it reported. A target without a host name
// stands for the internet: reachable while a default route exists. A host name is resolved with
// getaddrinfo and reachable while the kernel has a route to one of its addresses; nothing is sent
// to it.

#include <cstdint>

namespace ZORBEL
{

// The flag bits a source reports; Linux sets reachable, and local address with direct for loopback.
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

using ReachabilityFlags = std::uint32_t;
struct ReachabilityTarget;
using ReachabilityCallback = void (*)(ReachabilityTarget* target, ReachabilityFlags flags, void* context);

struct ReachabilityApi
{
    // A target for host (null or empty: the internet); null when it cannot be made.
    ReachabilityTarget* (*createWithName)(const char* host);
    bool (*setCallback)(ReachabilityTarget* target, ReachabilityCallback callback, void* context);
    // Starts watching; the first flags are reported soon after.
    bool (*schedule)(ReachabilityTarget* target);
    // Stops watching; no callback runs once it returns.
    bool (*unschedule)(ReachabilityTarget* target);
    void (*release)(ReachabilityTarget* target);
};

const ReachabilityApi& linuxReachabilityApi();

// The flags of host now (null or empty: the internet). Blocks while the name resolves.
ReachabilityFlags readReachabilityFlags(const char* host);

} // namespace ZORBEL
