// The story provider and the host's install:
// - a 500-show catalogue served on 127.0.0.1: from the provider's construction to its last
//   onContentAdded, with the main thread's processor time for the inventory reply on its own and for
//   both backend replies, beside the curl tool POSTing the same inventory request (the network
//   floor);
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

// The client's calls, except that the inventory call is held until release(): the version reply is
// then pumped and measured on its own before the inventory is sent, so the main thread's time for
// each reply is measured apart, never split by estimate.
class HeldInventoryBackend : public IShowListingBackend
{
public:
    explicit HeldInventoryBackend(ShowListingBackendClient& client) : m_client(client) {}

    CallId getRequiredAppVersion(RequiredAppVersionCallback callback, void* userData) override
    {
        return m_client.getRequiredAppVersion(callback, userData);
    }
    CallId getFullShowInventory(ShowInventoryCallback callback, void* userData) override
    {
        m_heldCallback = callback;
        m_heldUserData = userData;
        m_held = true;
        m_inventoryCall = 0;
        return HELD_CALL;
    }
    void cancel(CallId call) override
    {
        if (call != HELD_CALL)
        {
            m_client.cancel(call);
            return;
        }
        if (m_held)
            m_held = false;
        else if (m_inventoryCall != 0)
            m_client.cancel(m_inventoryCall);
    }
    // Sends the held inventory call; false when none is held.
    bool release()
    {
        if (!m_held)
            return false;
        m_held = false;
        m_inventoryCall = m_client.getFullShowInventory(m_heldCallback, m_heldUserData);
        return true;
    }

private:
    // Far above the client's own ids, which count from 1.
    static constexpr CallId HELD_CALL = ~CallId(0);

    ShowListingBackendClient& m_client;
    ShowInventoryCallback m_heldCallback = nullptr;
    void* m_heldUserData = nullptr;
    bool m_held = false;
    CallId m_inventoryCall = 0;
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
    HeldInventoryBackend backend(client);
    IShowListingBackend* previous = ShowListingHooks::registered().backend;
    ShowListingHooks::registered().backend = &backend;
    const Uri certificate("file:///nowhere/signer.der");
    double versionMs = 0.0;
    double inventoryMs = 0.0;
    int runs = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        test::TempDir root;
        CountingListener listener;
        state.ResumeTiming();
        auto provider = std::make_unique<StoryProvider>(root.path().c_str(), certificate);
        provider->addListener(&listener);
        // The main thread's share of each reply, one after the other: the version reply's delivery,
        // then the inventory's from sending the request to its completion (mapping, queueing to
        // "provider", freeing the reply).
        const double versionStart = threadCpuMilliseconds();
        RunLoop::main().runUntil([&] { return client.pendingCalls() == 0; }, std::chrono::seconds(60));
        const double inventoryStart = threadCpuMilliseconds();
        versionMs += inventoryStart - versionStart;
        if (!backend.release())
        {
            state.SkipWithError("the provider made no inventory call");
            break;
        }
        RunLoop::main().runUntil([&] { return client.pendingCalls() == 0; }, std::chrono::seconds(60));
        inventoryMs += threadCpuMilliseconds() - inventoryStart;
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
    state.counters["main_ms_inventory_reply"] = runs ? inventoryMs / runs : 0.0;
    state.counters["main_ms_version_reply"] = runs ? versionMs / runs : 0.0;
    state.counters["main_ms_both_replies"] = runs ? (versionMs + inventoryMs) / runs : 0.0;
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
