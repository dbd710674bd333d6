/*
 * Fills the bodies, binds a system-chosen loopback port and starts serve on its own thread, which
 * polls for connections and hands each accepted socket to a detached answer thread. m_answering
 * counts those threads from accept until they close their socket. The destructor sets m_stopping,
 * joins the serve thread, closes the listener and then waits for m_answering to reach zero,
 * because the detached threads read m_small and m_large.
 */
#pragma once

// A loopback HTTP server for the download benchmarks: "/small" answers a small body, every other
// path the large one (bytes (i * 131) & 0xFF), each with its Content-Length and "Connection:
// close". One thread per connection, so that a slow reader never holds up the next request.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace ZORBEL::bench
{

class LoopbackBodyServer
{
public:
    explicit LoopbackBodyServer(size_t largeSize, size_t smallSize = 1024)
        : m_large(largeSize, '\0'), m_small(smallSize, 's')
    {
        for (size_t i = 0; i < m_large.size(); ++i)
            m_large[i] = static_cast<char>((i * 131) & 0xFF);
        // The zeroed address leaves port 0, so the system picks a free port and getsockname reads
        // it back; on any failure the constructor returns with m_base empty and no thread, so
        // url() gives empty strings.
        m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_listenFd < 0 ||
            ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_listenFd, 64) != 0 ||
            ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        m_thread = std::thread(&LoopbackBodyServer::serve, this);
    }

    ~LoopbackBodyServer()
    {
        m_stopping.store(true);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        // Answers still sending read the bodies: wait until the last one has closed its socket.
        while (m_answering.load() > 0)
            std::this_thread::yield();
    }

    LoopbackBodyServer(const LoopbackBodyServer&) = delete;
    LoopbackBodyServer& operator=(const LoopbackBodyServer&) = delete;

    // Empty when the server could not listen.
    std::string url(const char* path) const { return m_base.empty() ? std::string() : m_base + path; }

private:
    void serve()
    {
        while (!m_stopping.load())
        {
            pollfd entry{m_listenFd, POLLIN, 0};
            // The 50 ms timeout bounds how long the destructor's join waits before the loop sees
            // m_stopping.
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            const int fd = ::accept(m_listenFd, nullptr, nullptr);
            if (fd < 0)
                continue;
            // Counted before the thread starts, so the destructor cannot see zero while an answer
            // is about to run.
            m_answering.fetch_add(1);
            std::thread(&LoopbackBodyServer::answer, this, fd).detach();
        }
    }

    void answer(int fd)
    {
        std::string request;
        char chunk[4096];
        // Reads until the blank line that ends the headers; a closed or failed socket ends the
        // read early and still gets an answer, the large body unless " /small " arrived.
        while (request.find("\r\n\r\n") == std::string::npos)
        {
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n <= 0)
                break;
            request.append(chunk, static_cast<size_t>(n));
        }
        const std::string& body = request.find(" /small ") != std::string::npos ? m_small : m_large;
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        if (sendAll(fd, head.data(), head.size()))
            sendAll(fd, body.data(), body.size());
        ::close(fd);
        m_answering.fetch_sub(1);
    }

    static bool sendAll(int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            // MSG_NOSIGNAL makes a vanished peer a failed send rather than a SIGPIPE; a short send
            // moves on to the bytes that remain.
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    std::string m_large;
    std::string m_small;
    std::string m_base;
    int m_listenFd = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_answering{0};
    std::thread m_thread;
};

} // namespace ZORBEL::bench
