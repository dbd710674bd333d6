/*
 * Implements the Linux reachability source. readReachabilityFlags answers once: with no host it
 * looks for a default route in a netlink route dump, with a host it resolves the name and asks the
 * kernel for a route to each address. A ReachabilityTarget from createWithName owns an eventfd
 * used for stopping; schedule starts watch on a new thread, which recomputes the flags after each
 * burst of netlink messages and calls the callback under the target's mutex. unschedule clears
 * running under that mutex, signals the eventfd and joins; release does the same before freeing.
 * The five functions are handed out as one ReachabilityApi table.
 */
#include "libreachability/Reachability.h"

#include "core/Log.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace ZORBEL
{

namespace
{

// A change of routes usually comes as a burst of messages: wait this long for the rest.
constexpr int SETTLE_MS = 50;

// Dumps the routing tables of every family and looks for a default route: destination length 0,
// main table, unicast. A failure to open, send or read counts as no route.
bool hasDefaultRoute()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
    {
        return false;
    }
    struct
    {
        nlmsghdr header;
        rtmsg message;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.rtm_family = AF_UNSPEC;
    bool found = false;
    if (::send(fd, &request, request.header.nlmsg_len, 0) >= 0)
    {
        // Aligned so the buffer can be read as nlmsghdr records.
        alignas(nlmsghdr) char buffer[16384];
        bool done = false;
        while (!done)
        {
            const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0)
            {
                break;
            }
            // Walked by hand: the NLMSG_OK macro compares signed and unsigned lengths.
            const auto length = static_cast<std::size_t>(got);
            for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= length;)
            {
                const auto* header = reinterpret_cast<const nlmsghdr*>(buffer + offset);
                // A record shorter than its header or reaching past the received bytes ends the
                // walk.
                if (header->nlmsg_len < sizeof(nlmsghdr) || offset + header->nlmsg_len > length)
                {
                    done = true;
                    break;
                }
                // The offset moves on before the type checks so the continue below lands on the
                // next record.
                offset += NLMSG_ALIGN(header->nlmsg_len);
                if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR)
                {
                    done = true;
                    break;
                }
                if (header->nlmsg_type != RTM_NEWROUTE)
                {
                    continue;
                }
                const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
                if (route->rtm_dst_len == 0 && route->rtm_table == RT_TABLE_MAIN &&
                    route->rtm_type == RTN_UNICAST)
                {
                    found = true;
                }
            }
        }
    }
    ::close(fd);
    return found;
}

// Whether the kernel has a route to the address: a datagram socket's connect only looks it up.
bool routeExists(const sockaddr* address, socklen_t length)
{
    const int fd = ::socket(address->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        return false;
    }
    const bool ok = ::connect(fd, address, length) == 0;
    ::close(fd);
    return ok;
}

bool isLoopback(const sockaddr* address)
{
    if (address->sa_family == AF_INET)
    {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6)
    {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

} // namespace

ReachabilityFlags readReachabilityFlags(const char* host)
{
    // A null or empty host stands for the internet: reachable while a default route exists.
    if (!host || !host[0])
    {
        return hasDefaultRoute() ? ReachabilityFlags(REACHABILITY_REACHABLE) : 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // Port 9 (discard) only gives connect a complete address; nothing is sent.
    if (::getaddrinfo(host, "9", &hints, &found) != 0 || !found)
    {
        return 0;
    }
    ReachabilityFlags flags = 0;
    // The first address with a route decides; a loopback one adds local address and direct.
    for (const addrinfo* entry = found; entry; entry = entry->ai_next)
    {
        if (routeExists(entry->ai_addr, entry->ai_addrlen))
        {
            flags = REACHABILITY_REACHABLE;
            if (isLoopback(entry->ai_addr))
            {
                flags |= REACHABILITY_IS_LOCAL_ADDRESS | REACHABILITY_IS_DIRECT;
            }
            break;
        }
    }
    ::freeaddrinfo(found);
    return flags;
}

// State shared by the owner's calls and the watch thread; made by createWithName and freed only by
// release.
struct ReachabilityTarget
{
    std::string host;
    std::mutex mutex; // guards callback and context against unschedule
    ReachabilityCallback callback = nullptr;
    void* context = nullptr;
    std::thread thread;
    int stopFd = -1;
    // True from schedule until unschedule; read under mutex before each callback.
    std::atomic<bool> running{false};
};

namespace
{

// Runs on the target's thread until stopFd becomes readable. Without a netlink socket it still
// reports once and then waits on stopFd alone.
void watch(ReachabilityTarget* target)
{
    const int netlink = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (netlink >= 0)
    {
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups =
            RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        if (::bind(netlink, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        {
            Log::warning("Reachability: netlink bind failed (%s); changes are not watched",
                         std::strerror(errno));
        }
    }
    // first forces the initial report even when the flags are 0.
    bool first = true;
    ReachabilityFlags last = 0;
    for (;;)
    {
        const ReachabilityFlags flags = readReachabilityFlags(target->host.c_str());
        if (first || flags != last)
        {
            first = false;
            last = flags;
            std::lock_guard<std::mutex> lock(target->mutex);
            // The callback runs with the mutex held, so it must not call setCallback or unschedule
            // on the same target.
            if (target->running && target->callback)
            {
                target->callback(target, flags, target->context);
            }
        }
        pollfd fds[2] = {{target->stopFd, POLLIN, 0}, {netlink, POLLIN, 0}};
        // An interrupted poll falls through to a settle, drain and recomputation.
        if (::poll(fds, netlink >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
        {
            break;
        }
        if (fds[0].revents)
        {
            break;
        }
        // Let the burst settle, then drain it: one recomputation per change.
        ::poll(&fds[0], 1, SETTLE_MS);
        char buffer[8192];
        // The socket is non-blocking, so this ends once the queue is empty.
        while (netlink >= 0 && ::recv(netlink, buffer, sizeof(buffer), 0) > 0)
        {
        }
    }
    if (netlink >= 0)
    {
        ::close(netlink);
    }
}

ReachabilityTarget* createWithName(const char* host)
{
    auto* target = new ReachabilityTarget;
    target->host = host ? host : "";
    // Non-blocking so schedule can drain it without waiting.
    target->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (target->stopFd < 0)
    {
        delete target;
        return nullptr;
    }
    return target;
}

bool setCallback(ReachabilityTarget* target, ReachabilityCallback callback, void* context)
{
    if (!target)
    {
        return false;
    }
    std::lock_guard<std::mutex> lock(target->mutex);
    target->callback = callback;
    target->context = context;
    return true;
}

bool schedule(ReachabilityTarget* target)
{
    // exchange sets running and refuses a second schedule in one step.
    if (!target || target->running.exchange(true))
    {
        return false;
    }
    std::uint64_t count;
    // Counts left by an earlier unschedule are cleared first, or the new thread would stop at
    // once.
    while (::read(target->stopFd, &count, sizeof(count)) > 0)
    {
    }
    target->thread = std::thread(watch, target);
    return true;
}

bool unschedule(ReachabilityTarget* target)
{
    if (!target || !target->running)
    {
        return false;
    }
    {
        // Waits for a callback in progress; none starts after this.
        std::lock_guard<std::mutex> lock(target->mutex);
        target->running = false;
    }
    const std::uint64_t one = 1;
    const ssize_t written = ::write(target->stopFd, &one, sizeof(one));
    (void)written;
    // After the join the thread no longer touches the target.
    target->thread.join();
    return true;
}

void release(ReachabilityTarget* target)
{
    if (!target)
    {
        return;
    }
    // Stopped first so the thread cannot use the target once it is freed.
    unschedule(target);
    ::close(target->stopFd);
    delete target;
}

// In the order of the ReachabilityApi fields.
const ReachabilityApi LINUX_API = {createWithName, setCallback, schedule, unschedule, release};

} // namespace

const ReachabilityApi& linuxReachabilityApi()
{
    return LINUX_API;
}

} // namespace ZORBEL
