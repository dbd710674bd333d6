// The story provider and the host's install:
// - a 500-show catalogue served on 127.0.0.1: from the provider's construction to its last
//   onContentAdded, with the main thread's processor time for the two backend replies, beside the
//   curl tool POSTing the same inventory request (the network floor);
// - "ferrowe_host --install demo" from the demo catalogue into an empty content root, beside the
//   curl tool fetching the same package and unzip unpacking it.

#include "CatalogueBenchServer.h"
#include "catalogue/CatalogueServer.h"
#include "libbackend/base/RunLoop.h"
#include "libcontent/StoryProvider.h"
#include "libcontent/hostfarm/showListingAPI/ShowListingBackendClient.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

using namespace ZORBEL;
using Json = nlohmann::json;

namespace
{
constexpr int SHOWS = 500;

double threadCpuMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// The benchmark's catalogue on the shared bench server.
struct Server : bench::CatalogueBenchServer
{
    Server() : bench::CatalogueBenchServer(catalogue()) {}

    static Json catalogue()
    {
        Json shows = Json::array();
        for (int i = 1; i <= SHOWS; ++i)
            shows.push_back({{"showID", i},
                             {"showName", "show" + std::to_string(i)},
                             {"releaseDate", "2026-12-01T00:00:00Z"},
                             {"colorScheme", {{"accent", 1}, {"primary", 2}}},
                             {"package",
                              {{"file", "show" + std::to_string(i) + ".zip"},
                               {"assetVersion", "1.0.0"},
                               {"sizeInBytes", 123456},
                               {"sizeInBytesUnpacked", 234567}}},
                             {"poster", "show" + std::to_string(i) + ".png"}});
        return Json({{"latestVersion", "1.0.0"}, {"shows", shows}});
    }
};

class CountingListener : public IProviderListener
{
public:
    void onRequiredAppVersion(ContentProvider*, const Version&) override {}
    void onContentAdded(ContentProvider*, long) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (added.fetch_add(1) + 1 == SHOWS)
            m_all.notify_all();
    }
    void waitForAll()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_all.wait_for(lock, std::chrono::seconds(60), [&] { return added.load() >= SHOWS; });
    }
    void onContentRemoved(ContentProvider*, long) override {}
    void onShutdown(ContentProvider*) override {}
    void onError(ContentProvider*, const char*, int) override { errors.fetch_add(1); }

    std::atomic<int> added{0};
    std::atomic<int> errors{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_all;
};

void ProviderToLastStory(benchmark::State& state)
{
    Server server;
    if (!server.server)
    {
        state.SkipWithError("the catalogue server did not start");
        return;
    }
    ShowListingBackendConfig config;
    config.baseURL = server.server->url();
    config.allowInsecureQueries = true;
    ShowListingBackendClient client(config);
    IShowListingBackend* previous = ShowListingHooks::registered().backend;
    ShowListingHooks::registered().backend = &client;
    const Uri certificate("file:///nowhere/signer.der");
    double mainMs = 0.0;
    int runs = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        test::TempDir root;
        CountingListener listener;
        state.ResumeTiming();
        auto provider = std::make_unique<StoryProvider>(root.path().c_str(), certificate);
        provider->addListener(&listener);
        // The main thread's share: the two replies' completions (mapping, copying, queueing).
        const double cpuStart = threadCpuMilliseconds();
        RunLoop::main().runUntil([&] { return client.pendingCalls() == 0; }, std::chrono::seconds(60));
        mainMs += threadCpuMilliseconds() - cpuStart;
        // The merge runs on "provider", which the main loop does not hear: wait for the listener.
        listener.waitForAll();
        ++runs;
        state.PauseTiming();
        if (listener.added.load() != SHOWS)
        {
            const std::string message =
                "the catalogue did not arrive whole: " + std::to_string(listener.added.load()) +
                " stories, " + std::to_string(listener.errors.load()) + " errors";
            state.SkipWithError(message.c_str());
        }
        provider->removeListener(&listener);
        provider.reset();
        state.ResumeTiming();
    }
    ShowListingHooks::registered().backend = previous;
    // Two replies per run: the version and the inventory. The version's is small, so the run's whole
    // figure is also given: it bounds the inventory reply's alone.
    state.counters["main_ms_per_reply"] = runs ? mainMs / runs / 2.0 : 0.0;
    state.counters["main_ms_both_replies"] = runs ? mainMs / runs : 0.0;
}
BENCHMARK(ProviderToLastStory)->Unit(benchmark::kMillisecond)->UseRealTime();

void CurlToolInventory(benchmark::State& state)
{
    Server server;
    if (!server.server)
    {
        state.SkipWithError("the catalogue server did not start");
        return;
    }
    const std::string command = server.curlInventoryCommand();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("curl failed");
            break;
        }
}
BENCHMARK(CurlToolInventory)->Unit(benchmark::kMillisecond)->UseRealTime();

void HostInstall(benchmark::State& state)
{
    test::TempDir dir;
    const std::string root = dir.file("content");
    const std::string command = std::string("'") + ZORBEL_HOST_BINARY +
                                "' --catalogue local --catalogue-dir '" ZORBEL_BUILD_CATALOGUE
                                "' --content-root '" +
                                root + "' --install demo >/dev/null 2>&1";
    for (auto _ : state)
    {
        state.PauseTiming();
        std::filesystem::remove_all(root);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("the install failed");
            break;
        }
    }
}
BENCHMARK(HostInstall)->Unit(benchmark::kMillisecond)->UseRealTime();

void CurlAndUnzip(benchmark::State& state)
{
    catalogue::ServerOptions options;
    options.catalogueDirectory = ZORBEL_BUILD_CATALOGUE;
    catalogue::CatalogueServer server(options);
    std::string error;
    if (!server.start(error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    test::TempDir dir;
    const std::string command = "curl -s -o '" + dir.file("demo.zip") + "' '" + server.url() +
                                "/files/demo-1-1.0.0.zip' && unzip -qo '" + dir.file("demo.zip") + "' -d '" +
                                dir.file("unpacked") + "'";
    for (auto _ : state)
    {
        state.PauseTiming();
        std::filesystem::remove_all(dir.file("unpacked"));
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("curl or unzip failed");
            break;
        }
    }
}
BENCHMARK(CurlAndUnzip)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
