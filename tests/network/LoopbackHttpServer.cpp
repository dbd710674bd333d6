#include "network/LoopbackHttpServer.h"
#include "network/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace ZORBEL::test
{
namespace
{
// Unlisted codes get the generic phrase "Status", so a route may use any status number and still
// send a well-formed status line.
const char* reasonPhrase(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}
} // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    // On failure no accept thread is started, so stop finds nothing to join and no request is ever
    // answered.
    m_listenFd = openLoopbackListener(64, m_port);
    if (m_listenFd < 0)
        return;
    m_acceptThread = std::thread(&LoopbackHttpServer::acceptLoop, this);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop();
}

std::string LoopbackHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void LoopbackHttpServer::route(const std::string& path, const HttpRoute& route)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces any earlier route for the same path; serve matches the request target exactly,
    // query string included.
    m_routes[path] = route;
}

std::vector<std::string> LoopbackHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::size_t LoopbackHttpServer::requestCount(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::size_t>(std::count(m_requests.begin(), m_requests.end(), path));
}

bool LoopbackHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns false if the timeout passes first; serve notifies after logging each path.
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void LoopbackHttpServer::setRequestHook(std::function<void(const std::string& path)> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hook = std::move(hook);
}

void LoopbackHttpServer::stop()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Later calls return at once, so the destructor may follow an explicit stop.
        if (m_stopping)
            return;
        m_stopping = true;
        // Shutting the sockets wakes serve threads blocked in recv or send; threads waiting in
        // pause are woken by the notify below.
        for (int fd : m_connections)
            ::shutdown(fd, SHUT_RDWR);
    }
    m_changed.notify_all();
    // Joined before taking m_threads, because acceptLoop can still add a thread until it sees
    // m_stopping.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    {
        // The accept loop has ended, so no connection thread is added after this.
        std::lock_guard<std::mutex> lock(m_mutex);
        threads.swap(m_threads);
    }
    for (std::thread& thread : threads)
        thread.join();
    if (m_listenFd >= 0)
    {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}

void LoopbackHttpServer::acceptLoop()
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return;
        }
        pollfd entry{m_listenFd, POLLIN, 0};
        // The 20 ms timeout bounds how long the loop takes to notice m_stopping; timeouts and
        // errors both just retry.
        if (::poll(&entry, 1, 20) <= 0)
            continue;
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        // A connection accepted after stop began would miss stop's shutdown pass, so it is closed
        // here instead.
        if (m_stopping)
        {
            ::close(fd);
            return;
        }
        m_connections.push_back(fd);
        m_threads.emplace_back(&LoopbackHttpServer::serve, this, fd);
    }
}

bool LoopbackHttpServer::pause(std::chrono::milliseconds delay)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns true only if the whole delay passed without stop, so loops on it end as soon as stop
    // notifies.
    m_changed.wait_for(lock, delay, [&] { return m_stopping; });
    return !m_stopping;
}

bool LoopbackHttpServer::sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void LoopbackHttpServer::serve(int fd)
{
    // Read the request head; the body of a GET is empty.
    std::string head;
    char chunk[1024];
    // Reading ends at the blank line, at 16384 bytes, or on close or error; bytes past the headers
    // are ignored.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384)
    {
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            break;
        head.append(chunk, static_cast<std::size_t>(n));
    }

    std::string path;
    const std::size_t start = head.find(' ');
    // For "GET /x HTTP/1.1", start is 3 and end is 6, giving "/x"; without two spaces the path
    // stays empty, is not logged and gets a 404.
    const std::size_t end = start == std::string::npos ? std::string::npos : head.find(' ', start + 1);
    if (end != std::string::npos)
        path = head.substr(start + 1, end - start - 1);

    HttpRoute route;
    bool known = false;
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The hook is copied and called without the lock, so it can call route or requests without
        // deadlocking.
        hook = m_hook;
    }
    if (hook && !path.empty())
        hook(path);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!path.empty())
        {
            m_requests.push_back(path);
            const auto found = m_routes.find(path);
            known = found != m_routes.end();
            if (known)
                route = found->second;
        }
    }
    m_changed.notify_all();
    if (!known)
    {
        route = HttpRoute{};
        route.status = 404;
        route.body = "not found";
    }

    if (route.stall)
    {
        while (pause(std::chrono::milliseconds(50)))
        {
        }
    }
    else
    {
        std::string reply =
            "HTTP/1.1 " + std::to_string(route.status) + " " + reasonPhrase(route.status) +
            "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
            std::to_string(route.announcedLength != static_cast<std::size_t>(-1) ? route.announcedLength
                                                                                 : route.body.size()) +
            "\r\nConnection: close\r\n" +
            (route.contentRange.empty() ? std::string() : "Content-Range: " + route.contentRange + "\r\n") +
            "\r\n";
        bool open = sendAll(fd, reply.data(), reply.size());
        // With a body of 10, closeAfter 4 and chunkSize 3, the loop sends 3 bytes, then 1, and
        // closes while 10 were announced.
        const std::size_t limit = std::min(route.body.size(), route.closeAfter);
        // A chunkSize of 0 sends the whole limit in one step; the max keeps the step nonzero.
        const std::size_t step = route.chunkSize ? route.chunkSize : std::max<std::size_t>(limit, 1);
        for (std::size_t sent = 0; open && sent < limit; sent += step)
        {
            // The delay comes before every chunk, including the first; a stop during it drops the
            // rest of the body.
            if (route.chunkDelay.count() > 0 && !pause(route.chunkDelay))
                break;
            open = sendAll(fd, route.body.data() + sent, std::min(step, limit - sent));
        }
        if (open && route.holdOpen)
        {
            while (pause(std::chrono::milliseconds(50)))
            {
            }
        }
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    // The descriptor leaves m_connections before it is closed, so stop never shuts down a closed
    // or reused descriptor.
    m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), fd), m_connections.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}
} // namespace ZORBEL::test
