#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZORBEL::test
{
// How the server answers one path.
struct HttpRoute
{
    int status = 200;
    std::string body;
    // The body goes out in chunks of this size (0: all at once), each after `chunkDelay`.
    std::size_t chunkSize = 0;
    std::chrono::milliseconds chunkDelay{0};
    // Only this many body bytes are sent (the full length is still announced), then the
    // connection is dropped.
    std::size_t closeAfter = static_cast<std::size_t>(-1);
    // With closeAfter: the connection is held open, silent, instead of dropped, until the
    // server stops, so the transfer stays in progress with a known part of the body received.
    bool holdOpen = false;
    // Reads the request and then sends nothing at all until the server stops.
    bool stall = false;
    // The Content-Length announced instead of the body's, when set: a reply that claims more
    // than it sends.
    std::size_t announcedLength = static_cast<std::size_t>(-1);
    // Sent as the Content-Range field when not empty.
    std::string contentRange{};
};

// A small HTTP/1.1 server on 127.0.0.1 and a port of its own, one thread per connection.
// Every reply carries Content-Length and "Connection: close". Unknown paths answer 404.
class LoopbackHttpServer
{
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool isListening() const { return m_listenFd >= 0; }
    unsigned short port() const { return m_port; }
    std::string url(const std::string& path) const;

    void route(const std::string& path, const HttpRoute& route);

    // Paths of the requests received so far, in order of arrival.
    std::vector<std::string> requests() const;
    std::size_t requestCount(const std::string& path) const;
    // Waits until `count` requests have arrived; false when that takes longer than `timeout`.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Called on the connection's thread as each request arrives, before it is answered.
    void setRequestHook(std::function<void(const std::string& path)> hook);

    // Closes the listener and every connection and joins the threads. The destructor calls it.
    void stop();

private:
    void acceptLoop();
    void serve(int fd);
    bool sendAll(int fd, const char* data, std::size_t size);
    // Sleeps for `delay` unless the server stops first; false when it stopped.
    bool pause(std::chrono::milliseconds delay);

    int m_listenFd = -1;
    unsigned short m_port = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::map<std::string, HttpRoute> m_routes;
    std::vector<std::string> m_requests;
    std::vector<int> m_connections;
    std::function<void(const std::string&)> m_hook;
    std::vector<std::thread> m_threads;
    std::thread m_acceptThread;
};
} // namespace ZORBEL::test
