// Fetching a 50 MB body from a loopback server through HTTPDownloader (into a Buffer and into a
// file), beside the reference: the curl command-line tool fetching the same URL to /dev/null.
#include "core/Buffer.h"
#include "core/network/HTTPDownloader.h"
#include "LoopbackBodyServer.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

using namespace ZORBEL;

namespace
{
constexpr size_t BODY_SIZE = 50u * 1024u * 1024u;

// The body's URL; empty when the server could not listen.
const std::string& bodyUrl()
{
    static bench::LoopbackBodyServer s_server(BODY_SIZE);
    static const std::string s_url = s_server.url("/body.bin");
    return s_url;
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
    request.m_url = bodyUrl().c_str();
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
    if (bodyUrl().empty())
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
    if (bodyUrl().empty() || !sink)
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
    if (bodyUrl().empty())
    {
        state.SkipWithError("no loopback server");
        return;
    }
    const std::string command = "curl -s -f -o /dev/null '" + bodyUrl() + "'";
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
