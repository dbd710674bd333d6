#pragma once

// Whether one host can be reached, watched on Linux: a netlink route socket reports link, address
// and route changes on a helper thread; at the start and after each change the host is resolved
// (getaddrinfo) and each address asked for a route (a UDP connect, which sends nothing). The answer
// is a set of reachability flag bits, of which this platform sets only REACHABILITY_REACHABLE.

#include "core/NonCopyable.h"
#include "core/Types.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ZORBEL
{

enum EReachabilityFlags : u32
{
    REACHABILITY_REACHABLE = 0x2,
    REACHABILITY_CONNECTION_REQUIRED = 0x4,
    REACHABILITY_CONNECTION_ON_TRAFFIC = 0x8,
    REACHABILITY_INTERVENTION_REQUIRED = 0x10,
    REACHABILITY_CONNECTION_ON_DEMAND = 0x20,
    REACHABILITY_IS_CELLULAR = 0x40000,
};

class NetworkReachability : public NonCopyable
{
public:
    using Callback = std::function<void(u32 flags)>;
    // Hands a function to the thread that is to run the callback.
    using Poster = std::function<void(std::function<void()>)>;

    explicit NetworkReachability(std::string host);
    ~NetworkReachability();

    void setCallback(Callback callback);
    // Starts watching; the callback gets the flags at once and after every change of them, through
    // poster. False when the netlink socket cannot be opened or it already runs.
    bool schedule(Poster poster);
    void unschedule();
    bool isScheduled() const { return m_thread.joinable(); }

    const std::string& host() const { return m_host; }
    // The flags now (resolves the host: may block for the resolver's timeout).
    static u32 flagsForHost(const std::string& host);

private:
    void watch(int netlink);

    std::string m_host;
    std::mutex m_mutex;
    Callback m_callback;
    Poster m_poster;
    int m_stopFd = -1;
    std::thread m_thread;
};

} // namespace ZORBEL
