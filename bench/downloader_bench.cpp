// Fetching a 50 MB body from a loopback server through HTTPDownloader (into a Buffer and into a
// file), beside the reference: the curl command-line tool fetching the same URL to /dev/null.
#include "core/Buffer.h"
#include "core/network/HTTPDownloader.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace ZORBEL;

namespace
{
constexpr size_t BODY_SIZE = 50u * 1024u * 1024u;

// Serves the same body to every request, one connection at a time, from 127.0.0.1.
class BodyServer
{
public:
    BodyServer() : m_body(BODY_SIZE, '\0')
    {
        for (size_t i = 0; i < m_body.size(); ++i)
            m_body[i] = static_cast<char>((i * 131) & 0xFF);
        m_head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                 std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n";

        m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_listenFd < 0 ||
            ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_listenFd, 16) != 0 ||
            ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/body.bin";
        m_thread = std::thread(&BodyServer::serve, this);
    }

    ~BodyServer()
    {
        m_stopping.store(true);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listenFd >= 0)
            ::close(m_listenFd);
    }

    const std::string& url() const { return m_url; }

private:
    void serve()
    {
        while (!m_stopping.load())
        {
            pollfd entry{m_listenFd, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            const int fd = ::accept(m_listenFd, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::string request;
            char chunk[4096];
            while (request.find("\r\n\r\n") == std::string::npos)
            {
                const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
                if (n <= 0)
                    break;
                request.append(chunk, static_cast<size_t>(n));
            }
            if (sendAll(fd, m_head.data(), m_head.size()))
                sendAll(fd, m_body.data(), m_body.size());
            ::close(fd);
        }
    }

    static bool sendAll(int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    std::string m_body;
    std::string m_head;
    std::string m_url;
    int m_listenFd = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

BodyServer& server()
{
    static BodyServer s_server;
    return s_server;
}

// Completion of one queued download, waited for by the benchmark thread.
struct Completion
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;

    static void onComplete(int, void* userData)
    {
        Completion* self = static_cast<Completion*>(userData);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->finished = true;
        self->done.notify_all();
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return finished; });
    }
};

// One queued download of the body, from addDownload to its completion callback.
bool download(DownloadRequest request)
{
    Completion completion;
    request.m_url = server().url().c_str();
    request.m_onComplete = &Completion::onComplete;
    request.m_completeUserData = &completion;
    const int id = HTTPDownloader::getInstance()->addDownload(request, false);
    completion.wait();
    return HTTPDownloader::getInstance()->checkDownloadStatus(id) == DOWNLOAD_COMPLETED;
}

// Into memory. Argument 0: a fresh buffer for every download (what a first download of a file
// gets); 1: one buffer kept between downloads, so its allocation is already there.
void BM_HTTPDownloaderToBuffer(benchmark::State& state)
{
    if (server().url().empty())
    {
        state.SkipWithError("no loopback server");
        return;
    }
    const bool reused = state.range(0) != 0;
    auto kept = std::make_unique<Buffer>();
    for (auto _ : state)
    {
        std::unique_ptr<Buffer> fresh = reused ? nullptr : std::make_unique<Buffer>();
        Buffer& buffer = reused ? *kept : *fresh;
        buffer.clear();
        DownloadRequest request;
        request.m_destination = DOWNLOAD_TO_BUFFER;
        request.m_buffer = &buffer;
        if (!download(request) || buffer.size() != BODY_SIZE)
        {
            state.SkipWithError("download failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BODY_SIZE));
}
BENCHMARK(BM_HTTPDownloaderToBuffer)
    ->ArgName("reusedBuffer")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_HTTPDownloaderToFile(benchmark::State& state)
{
    FILE* sink = std::fopen("/dev/null", "wb");
    if (server().url().empty() || !sink)
    {
        state.SkipWithError("no loopback server or /dev/null");
        if (sink)
            std::fclose(sink);
        return;
    }
    for (auto _ : state)
    {
        DownloadRequest request;
        request.m_destination = DOWNLOAD_TO_FILE;
        request.m_file = sink;
        if (!download(request))
        {
            state.SkipWithError("download failed");
            break;
        }
    }
    std::fclose(sink);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BODY_SIZE));
}
BENCHMARK(BM_HTTPDownloaderToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the curl tool, process start-up included, writing to /dev/null.
void BM_CurlCommandLine(benchmark::State& state)
{
    if (server().url().empty())
    {
        state.SkipWithError("no loopback server");
        return;
    }
    const std::string command = "curl -s -f -o /dev/null '" + server().url() + "'";
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("curl failed (is the curl tool installed?)");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BODY_SIZE));
}
BENCHMARK(BM_CurlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
