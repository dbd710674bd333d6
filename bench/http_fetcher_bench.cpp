// The HTTP fetcher against references in the same run: a 50 MB body from a loopback server into
// memory and into a file, beside the curl tool fetching the same URL to /dev/null; and 1,000
// sequential 1 KB GETs through the fetcher service on the run loop, beside a bare libcurl easy
// handle doing the same.
#include "libbackend/base/RunLoop.h"
#include "libbackend/http/QRZHTTPFetcherService.h"
#include "LoopbackBodyServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// 50 MiB, which is under the 64 MiB body limit set on the in-memory fetch.
constexpr size_t BIG_SIZE = 50u * 1024u * 1024u;
constexpr size_t SMALL_SIZE = 1024u;
constexpr int SMALL_REQUESTS = 1000;

// One loopback server for the whole run, started on first use. It is given both body sizes, and
// the checks below compare against them.
bench::LoopbackBodyServer& server()
{
    static bench::LoopbackBodyServer s_server(BIG_SIZE, SMALL_SIZE);
    return s_server;
}

// One fetch on the main run loop, to its completion.
bool fetchOnce(const std::shared_ptr<QRZHTTPFetcher>& fetcher, size_t expected)
{
    // Both flags live on this stack frame and are set by the handler. The handler must run before
    // runUntil returns for the result to count.
    bool done = false;
    bool ok = false;
    fetcher->beginFetchWithCompletionHandler(
        [&](const QRZHTTPFetcher::Data& data, const std::optional<Error>& error)
        {
            done = true;
            // An expected size of 0 skips the size check; the file download passes 0 and checks
            // its length afterwards.
            ok = !error && (expected == 0 || (data && data->size() == expected));
        });
    // Turns the main run loop until the handler has run or five minutes pass. On timeout, ok is
    // still false and the fetch counts as failed.
    RunLoop::main().runUntil([&] { return done; }, std::chrono::minutes(5));
    return ok;
}

void BM_FetcherToMemory(benchmark::State& state)
{
    for (auto _ : state)
    {
        // A new fetcher is made each iteration, so setting one up is timed too.
        std::shared_ptr<QRZHTTPFetcher> fetcher = QRZHTTPFetcher::fetcherWithURLString(server().url("/big"));
        fetcher->setAllowedInsecureSchemes({"http"});
        // Set above BIG_SIZE, so the 50 MiB body is within the limit.
        fetcher->setMaxBodyLength(64u * 1024u * 1024u);
        if (!fetchOnce(fetcher, BIG_SIZE))
        {
            state.SkipWithError("fetch failed");
            // After break, the byte count below is still reported for the iterations that ran.
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BIG_SIZE));
}
BENCHMARK(BM_FetcherToMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FetcherToFile(benchmark::State& state)
{
    // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the directory.
    // It returns null on failure.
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
        // The size is checked through downloadedLength rather than through the handler's data.
        if (!fetchOnce(fetcher, 0) || fetcher->downloadedLength() != BIG_SIZE)
        {
            state.SkipWithError("fetch failed");
            break;
        }
    }
    // Removed after the loop, whether the loop ended normally or on an error.
    std::filesystem::remove_all(directory);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BIG_SIZE));
}
BENCHMARK(BM_FetcherToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference for both: the curl tool, a process of its own, to /dev/null.
void BM_CurlToolToDevNull(benchmark::State& state)
{
    // Each iteration starts a curl process, so process start-up is inside the reference figure.
    const std::string command = "curl -s -o /dev/null " + server().url("/big");
    for (auto _ : state)
    {
        // Any non-zero status from std::system, including a shell that cannot find curl, ends the
        // benchmark.
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BIG_SIZE));
}
BENCHMARK(BM_CurlToolToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

// The curl tool into a file beside the fetcher's: what the file system adds to the download.
void BM_CurlToolToFile(benchmark::State& state)
{
    std::string directory = (std::filesystem::temp_directory_path() / "zorbel-curl-bench-XXXXXX").string();
    if (!::mkdtemp(directory.data()))
    {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string command = "curl -s -o " + directory + "/big.bin " + server().url("/big");
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("curl failed");
            break;
        }
    }
    std::filesystem::remove_all(directory);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BIG_SIZE));
}
BENCHMARK(BM_CurlToolToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Service1000SmallGets(benchmark::State& state)
{
    // One service serves all requests, and each request still gets its own fetcher from it.
    std::shared_ptr<QRZHTTPFetcherService> service = QRZHTTPFetcherService::create();
    service->setAllowedInsecureSchemes({"http"});
    const std::string url = server().url("/small");
    for (auto _ : state)
    {
        for (int i = 0; i < SMALL_REQUESTS; ++i)
        {
            // Each GET waits for its completion before the next one starts, so the 1,000 requests
            // are strictly sequential.
            if (!fetchOnce(service->fetcherWithURLString(url), SMALL_SIZE))
            {
                state.SkipWithError("fetch failed");
                return;
            }
        }
    }
}
BENCHMARK(BM_Service1000SmallGets)->Unit(benchmark::kMillisecond)->UseRealTime();

// A libcurl write callback. It adds the chunk length to the counter passed as user data and
// returns that length in full, because returning fewer bytes makes libcurl abort the transfer.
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
    // Options are set once. Reusing the same easy handle lets libcurl keep its connection across
    // the 1,000 transfers.
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    // Stops libcurl from using signals, which it may otherwise use for timeouts.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    for (auto _ : state)
    {
        for (int i = 0; i < SMALL_REQUESTS; ++i)
        {
            // Reset before each transfer, so the check compares one body's length against 1,024
            // bytes.
            received = 0;
            if (curl_easy_perform(easy) != CURLE_OK || received != SMALL_SIZE)
            {
                state.SkipWithError("transfer failed");
                // Cleaned up on this early return as well, since the cleanup at the end is
                // skipped.
                curl_easy_cleanup(easy);
                return;
            }
        }
    }
    curl_easy_cleanup(easy);
}
BENCHMARK(BM_BareEasyHandle1000SmallGets)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
