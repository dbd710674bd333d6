// The HTTP fetcher against references in the same run: a 50 MB body from a loopback server into
// memory and into a file, beside the curl tool fetching the same URL to /dev/null; and 1,000
// sequential 1 KB GETs through the fetcher service on the run loop, beside a bare libcurl easy
// handle doing the same.
#include "libbackend/base/RunLoop.h"
#include "libbackend/http/QRZHTTPFetcherService.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace ZORBEL;

namespace
{
constexpr size_t BIG_SIZE = 50u * 1024u * 1024u;
constexpr size_t SMALL_SIZE = 1024u;
constexpr int SMALL_REQUESTS = 1000;

// Serves "/big" (50 MB) and anything else as 1 KB, one connection per request, from 127.0.0.1;
// a thread per connection so that a slow reader never holds up the next request.
class BodyServer
{
public:
    BodyServer() : m_big(BIG_SIZE, '\0'), m_small(SMALL_SIZE, 's')
    {
        for (size_t i = 0; i < m_big.size(); ++i)
            m_big[i] = static_cast<char>((i * 131) & 0xFF);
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

    std::string url(const char* path) const { return m_base.empty() ? std::string() : m_base + path; }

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
            std::thread(&BodyServer::answer, this, fd).detach();
        }
    }

    void answer(int fd)
    {
        std::string request;
        char chunk[4096];
        while (request.find("\r\n\r\n") == std::string::npos)
        {
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n <= 0)
                break;
            request.append(chunk, static_cast<size_t>(n));
        }
        const std::string& body = request.find(" /big ") != std::string::npos ? m_big : m_small;
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        if (sendAll(fd, head.data(), head.size()))
            sendAll(fd, body.data(), body.size());
        ::close(fd);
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

    std::string m_big;
    std::string m_small;
    std::string m_base;
    int m_listenFd = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

BodyServer& server()
{
    static BodyServer s_server;
    return s_server;
}

// One fetch on the main run loop, to its completion.
bool fetchOnce(const std::shared_ptr<QRZHTTPFetcher>& fetcher, size_t expected)
{
    bool done = false;
    bool ok = false;
    fetcher->beginFetchWithCompletionHandler(
        [&](const QRZHTTPFetcher::Data& data, const std::optional<Error>& error)
        {
            done = true;
            ok = !error && (expected == 0 || (data && data->size() == expected));
        });
    RunLoop::main().runUntil([&] { return done; }, std::chrono::minutes(5));
    return ok;
}

void BM_FetcherToMemory(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::shared_ptr<QRZHTTPFetcher> fetcher = QRZHTTPFetcher::fetcherWithURLString(server().url("/big"));
        fetcher->setAllowedInsecureSchemes({"http"});
        fetcher->setMaxBodyLength(64u * 1024u * 1024u);
        if (!fetchOnce(fetcher, BIG_SIZE))
        {
            state.SkipWithError("fetch failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BIG_SIZE));
}
BENCHMARK(BM_FetcherToMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FetcherToFile(benchmark::State& state)
{
    std::string directory = (std::filesystem::temp_directory_path() / "zorbel-fetcher-bench-XXXXXX").string();
    if (!::mkdtemp(directory.data()))
    {
        state.SkipWithError("no scratch directory");
        return;
    }
    for (auto _ : state)
    {
        std::shared_ptr<QRZHTTPFetcher> fetcher = QRZHTTPFetcher::fetcherWithURLString(server().url("/big"));
        fetcher->setAllowedInsecureSchemes({"http"});
        fetcher->setDownloadPath(directory + "/big.bin");
        if (!fetchOnce(fetcher, 0) || fetcher->downloadedLength() != BIG_SIZE)
        {
            state.SkipWithError("fetch failed");
            break;
        }
    }
    std::filesystem::remove_all(directory);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BIG_SIZE));
}
BENCHMARK(BM_FetcherToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference for both: the curl tool, a process of its own, to /dev/null.
void BM_CurlToolToDevNull(benchmark::State& state)
{
    const std::string command = "curl -s -o /dev/null " + server().url("/big");
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BIG_SIZE));
}
BENCHMARK(BM_CurlToolToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Service1000SmallGets(benchmark::State& state)
{
    std::shared_ptr<QRZHTTPFetcherService> service = QRZHTTPFetcherService::create();
    service->setAllowedInsecureSchemes({"http"});
    const std::string url = server().url("/small");
    for (auto _ : state)
    {
        for (int i = 0; i < SMALL_REQUESTS; ++i)
        {
            if (!fetchOnce(service->fetcherWithURLString(url), SMALL_SIZE))
            {
                state.SkipWithError("fetch failed");
                return;
            }
        }
    }
}
BENCHMARK(BM_Service1000SmallGets)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t discard(char*, size_t size, size_t count, void* user)
{
    *static_cast<size_t*>(user) += size * count;
    return size * count;
}

// The reference: one easy handle, the same 1,000 GETs in a row.
void BM_BareEasyHandle1000SmallGets(benchmark::State& state)
{
    CURL* easy = curl_easy_init();
    const std::string url = server().url("/small");
    size_t received = 0;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    for (auto _ : state)
    {
        for (int i = 0; i < SMALL_REQUESTS; ++i)
        {
            received = 0;
            if (curl_easy_perform(easy) != CURLE_OK || received != SMALL_SIZE)
            {
                state.SkipWithError("transfer failed");
                curl_easy_cleanup(easy);
                return;
            }
        }
    }
    curl_easy_cleanup(easy);
}
BENCHMARK(BM_BareEasyHandle1000SmallGets)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
