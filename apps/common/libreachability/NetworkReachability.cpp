/*
 * Runs the watching behind NetworkReachability on a thread of its own. schedule opens a netlink
 * route socket bound to the link, address and route groups and an eventfd, then starts watch,
 * which owns the socket and closes it on exit. unschedule writes the eventfd to end the loop,
 * joins, and clears the poster. m_mutex guards m_callback and m_poster, which both the owner's
 * thread and the watch thread touch; the callback is never run on the watch thread but handed to
 * the poster.
 */
#include "libreachability/NetworkReachability.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ZORBEL
{

NetworkReachability::NetworkReachability(std::string host) : m_host(std::move(host)) {}

NetworkReachability::~NetworkReachability()
{
    unschedule();
}

void NetworkReachability::setCallback(Callback callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = std::move(callback);
}

u32 NetworkReachability::flagsForHost(const std::string& host)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // Port 443 only completes the address for connect; the loop stops at the first address with a
    // route, and an empty or unresolvable host gives 0.
    if (host.empty() || ::getaddrinfo(host.c_str(), "443", &hints, &found) != 0)
        return 0;
    u32 flags = 0;
    for (addrinfo* address = found; address && flags == 0; address = address->ai_next)
    {
        const int probe = ::socket(address->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (probe < 0)
            continue;
        // Connecting a datagram socket only looks the route up.
        if (::connect(probe, address->ai_addr, address->ai_addrlen) == 0)
            flags = REACHABILITY_REACHABLE;
        ::close(probe);
    }
    ::freeaddrinfo(found);
    return flags;
}

bool NetworkReachability::schedule(Poster poster)
{
    // Refused while a thread already runs, or without a poster to deliver through.
    if (m_thread.joinable() || !poster)
        return false;
    const int netlink = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (netlink < 0)
        return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups =
        RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (::bind(netlink, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 || m_stopFd < 0)
    {
        ::close(netlink);
        if (m_stopFd >= 0)
            ::close(m_stopFd);
        m_stopFd = -1;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_poster = std::move(poster);
    }
    m_thread = std::thread([this, netlink] { watch(netlink); });
    return true;
}

void NetworkReachability::unschedule()
{
    if (!m_thread.joinable())
        return;
    const u64 one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_stopFd, &one, sizeof(one));
    // Joined before m_stopFd is closed so the thread never polls a closed descriptor.
    m_thread.join();
    ::close(m_stopFd);
    m_stopFd = -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_poster = nullptr;
}

void NetworkReachability::watch(int netlink)
{
    // ~0u matches no result of flagsForHost, which is 0 or REACHABILITY_REACHABLE, so the first
    // round always reports.
    u32 last = ~0u;
    bool changed = true;
    char buffer[8192];
    for (;;)
    {
        if (changed)
        {
            const u32 flags = flagsForHost(m_host);
            if (flags != last)
            {
                last = flags;
                std::lock_guard<std::mutex> lock(m_mutex);
                // The callback is copied into the posted function, so a later setCallback does not
                // change a call already queued.
                if (m_poster && m_callback)
                    m_poster([callback = m_callback, flags] { callback(flags); });
            }
        }
        pollfd fds[2] = {{netlink, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        // A failed poll loops back with changed left as it was.
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            break;
        // Any message of the groups may change the route to the host; they are drained and the
        // host asked again.
        changed = false;
        for (;;)
        {
            // MSG_DONTWAIT drains what is queued without blocking; the loop ends at EAGAIN or any
            // other error.
            const ssize_t got = ::recv(netlink, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (got > 0 || (got < 0 && errno == ENOBUFS))
                changed = true; // ENOBUFS: messages were lost, so ask again
            else if (got < 0 && errno == EINTR)
                continue;
            else
                break;
        }
    }
    ::close(netlink);
}

} // namespace ZORBEL
