// Reading a story manifest of 500, 5,000 or 50,000 files and 200 chunks (time and peak heap), beside tinyxml2
// parsing the same document alone; and streaming one 50 MB chunk archive over loopback into a
// checked, mounted archive, beside the downloader alone writing the same body to a file.
#include "core/Buffer.h"
#include "core/NetworkFileSystem.h"
#include "core/network/HTTPDownloader.h"
#include "network/LoopbackHttpServer.h"
#include "player/story/ChunkTransfer.h"
#include "player/story/StoryManifest.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

using namespace ZORBEL;

// Heap bytes in use and their peak, for the parse benchmarks' memory figures.
namespace
{
// Running total of the usable bytes of every live block made by the replaced global new; untrack
// subtracts the same malloc_usable_size figure, so the count stays balanced block for block.
std::atomic<size_t> s_heapInUse{0};
// Highest value s_heapInUse has reached since a benchmark last reset it to the in-use count at the
// start of an iteration.
std::atomic<size_t> s_heapPeak{0};

// Counts the block's usable size, which can exceed the requested size, then raises the peak with a
// compare-exchange loop; on failure compare_exchange_weak reloads peak, so the loop ends once the
// peak is at least now.
void* track(void* p)
{
    if (!p)
        std::abort(); // a benchmark out of memory has nothing to measure
    // fetch_add returns the total before the add, so the size is added again to get the new total:
    // 1000 bytes in use plus a block of 64 usable bytes gives now = 1064.
    const size_t now = s_heapInUse.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t peak = s_heapPeak.load();
    while (now > peak && !s_heapPeak.compare_exchange_weak(peak, now))
    {
    }
    return p;
}

// A null pointer changes no count; every other block returns to free, matching the malloc in the
// new operators.
void untrack(void* p)
{
    if (p)
        s_heapInUse.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
} // namespace

void* operator new(size_t size)
{
    // A zero-byte request is turned into one byte so that malloc gives a real block rather than a
    // null that track would abort on.
    return track(std::malloc(size ? size : 1));
}
void* operator new[](size_t size)
{
    return track(std::malloc(size ? size : 1));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    void* p = std::malloc(size ? size : 1);
    // The nothrow forms hand back null on failure instead of reaching track's abort.
    return p ? track(p) : nullptr;
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    void* p = std::malloc(size ? size : 1);
    return p ? track(p) : nullptr;
}
void operator delete(void* p) noexcept
{
    untrack(p);
}
void operator delete[](void* p) noexcept
{
    untrack(p);
}
// The sized deletes ignore the size and go through untrack, so the count removed is the usable
// size that track added.
void operator delete(void* p, size_t) noexcept
{
    untrack(p);
}
void operator delete[](void* p, size_t) noexcept
{
    untrack(p);
}

namespace
{
// Builds 200 chunks, then resources spread over 50 groups with chunk r % 200, then 100 states each
// naming chunks s and s + 100, then 99 transitions from s0 to s99; resource 250 becomes
// group0/file250.bin, size 1250, chunk 50.
std::string bigManifest(int resources)
{
    std::string text = "<?xml version=\"1.0\"?>\n<StoryManifest>\n<Chunks>\n";
    for (int c = 0; c < 200; ++c)
        text += "<Chunk ID=\"" + std::to_string(c) + "\" URL=\"https://cdn.example.com/story/chunk_" +
                std::to_string(c) + ".zip\" Hash=\"0123456789abcdef0123456789abcdef\"/>\n";
    text += "</Chunks>\n<Resources>\n";
    for (int r = 0; r < resources; ++r)
        text += "<Resource Name=\"demo/assets/group" + std::to_string(r % 50) + "/file" + std::to_string(r) +
                ".bin\" Hash=\"fedcba9876543210fedcba9876543210\" SizeInBytes=\"" + std::to_string(1000 + r) +
                "\"><ChunkID>" + std::to_string(r % 200) + "</ChunkID></Resource>\n";
    text += "</Resources>\n<StateMachines><StateMachine Name=\"story\" Root=\"s0\"><States>\n";
    for (int s = 0; s < 100; ++s)
        text += "<State Name=\"s" + std::to_string(s) + "\"><ChunkID>" + std::to_string(s) +
                "</ChunkID><ChunkID>" + std::to_string(s + 100) + "</ChunkID></State>\n";
    text += "</States><Transitions>\n";
    for (int s = 0; s + 1 < 100; ++s)
        text += "<Transition From=\"s" + std::to_string(s) + "\" To=\"s" + std::to_string(s + 1) + "\"/>\n";
    text += "</Transitions></StateMachine></StateMachines>\n</StoryManifest>\n";
    return text;
}

// Reports the peak above the iteration's starting in-use count, in KiB; it is set on every
// iteration, so the figure shown is the last iteration's.
void reportHeap(benchmark::State& state, size_t before)
{
    state.counters["peak_heap_KiB"] = static_cast<double>(s_heapPeak.load() - before) / 1024.0;
}

void BM_StoryManifestParse(benchmark::State& state)
{
    const int resources = int(state.range(0));
    const std::string text = bigManifest(resources);
    for (auto _ : state)
    {
        // Resetting the peak to the current total leaves out the manifest text and anything still
        // live from earlier iterations.
        const size_t before = s_heapInUse.load();
        s_heapPeak.store(before);
        StoryManifest manifest;
        const bool parsed = manifest.parse(text.data(), static_cast<u32>(text.size()));
        // A parse that succeeds with too few records still counts as a failure, so the timing only
        // stands for a whole manifest.
        if (!parsed || manifest.getResourceCount() != u32(resources) || manifest.getChunkCount() != 200)
            state.SkipWithError("the manifest did not parse whole");
        // Reading the last resource keeps the parsed records in use.
        benchmark::DoNotOptimize(manifest.getResourceByIndex(u32(resources) - 1));
        reportHeap(state, before);
    }
    // Throughput is measured over the XML text's bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StoryManifestParse)
    ->ArgName("resources")
    ->Arg(500)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

// Reference: tinyxml2 building the same document, with no records kept.
void BM_TinyXml2ParseAlone(benchmark::State& state)
{
    const std::string text = bigManifest(int(state.range(0)));
    for (auto _ : state)
    {
        const size_t before = s_heapInUse.load();
        s_heapPeak.store(before);
        // tinyxml2 parses the same text with entity processing on and whitespace kept, building
        // only its node tree.
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
            state.SkipWithError("tinyxml2 failed");
        benchmark::DoNotOptimize(document.FirstChildElement());
        reportHeap(state, before);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TinyXml2ParseAlone)
    ->ArgName("resources")
    ->Arg(500)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

// 50 MiB of member data; the served archive is slightly larger because of the zip headers.
constexpr size_t ARCHIVE_BYTES = 50u * 1024u * 1024u;

// One 50 MB archive (a single stored member), served from loopback.
struct ChunkServer
{
    test::TempDir dir;
    test::LoopbackHttpServer server;
    std::string url;
    size_t size = 0;

    ChunkServer()
    {
        const std::string path = dir.file("chunk.zip");
        test::writeZip(path, {{"demo/big.bin", test::patternBytes(ARCHIVE_BYTES, 3), false}});
        test::HttpRoute route;
        // The archive is read into memory once, and size records its real length, so every
        // iteration serves the same bytes and throughput counts headers too.
        route.body = test::TempDir::read(path);
        size = route.body.size();
        server.route("/chunk.zip", route);
        url = server.url("/chunk.zip");
    }
};

// Built once on first use and shared by both download benchmarks, so writing and loading the
// archive happens before either timing loop.
ChunkServer& chunkServer()
{
    static ChunkServer s_server;
    return s_server;
}

// Polls every 200 microseconds and returns only once the completion count reaches count.
void waitFor(const std::atomic<u32>& finished, u32 count)
{
    while (finished.load() < count)
        ::usleep(200);
}

void onPlainComplete(int, void* userData)
{
    static_cast<std::atomic<u32>*>(userData)->fetch_add(1);
}

// Download to a temporary file, checksum every member on the transfer thread, rename, mount.
void BM_ChunkDownloadAndMount(benchmark::State& state)
{
    ChunkServer& source = chunkServer();
    NetworkFileSystem network;
    const std::string target = source.dir.file("archive_000.zip");
    for (auto _ : state)
    {
        auto finished = std::make_shared<std::atomic<u32>>(0);
        // The transfer writes to the same target on each iteration, and the finished counter is
        // handed to it so that waitFor can see the download end.
        auto transfer = std::make_shared<ChunkTransfer>(target.c_str(), finished);
        if (!transfer->openFile())
        {
            state.SkipWithError("cannot create the archive file");
            break;
        }
        DownloadRequest request;
        request.m_url = source.url.c_str();
        request.m_destination = DOWNLOAD_TO_FILE;
        request.m_file = transfer->getFile();
        request.m_onComplete = &ChunkTransfer::onDownloadComplete;
        request.m_completeUserData = ChunkTransfer::makeCallbackData(transfer);
        HTTPDownloader::getInstance()->addDownload(request, false);
        // The wait and the mount that follows both lie inside the timed iteration, so the figure
        // covers download, checksum, rename and mount.
        waitFor(*finished, 1);
        if (transfer->getOutcome() != ChunkTransfer::OUTCOME_COMPLETE ||
            !network.mountArchive(target.c_str(), 0))
            state.SkipWithError("the chunk did not arrive whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size));
}
BENCHMARK(BM_ChunkDownloadAndMount)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the downloader alone writing the same body to a file.
void BM_DownloaderAloneToFile(benchmark::State& state)
{
    ChunkServer& source = chunkServer();
    const std::string target = source.dir.file("plain.bin");
    for (auto _ : state)
    {
        FILE* file = std::fopen(target.c_str(), "wb");
        std::atomic<u32> finished{0};
        DownloadRequest request;
        request.m_url = source.url.c_str();
        request.m_destination = DOWNLOAD_TO_FILE;
        request.m_file = file;
        request.m_onComplete = &onPlainComplete;
        request.m_completeUserData = &finished;
        const int id = HTTPDownloader::getInstance()->addDownload(request, false);
        waitFor(finished, 1);
        // The file is closed only after completion, so the next iteration's "wb" open truncates a
        // finished file.
        std::fclose(file);
        // The id returned by addDownload is the only way to ask whether the body arrived, since
        // the callback's status argument is ignored.
        if (HTTPDownloader::getInstance()->checkDownloadStatus(id) != DOWNLOAD_COMPLETED)
            state.SkipWithError("the download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size));
}
BENCHMARK(BM_DownloaderAloneToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
