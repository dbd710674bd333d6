#pragma once

// The story provider's fixtures: the catalogue server on 127.0.0.1 serving a hand-written
// catalogue, a backend client of the test's own set as the content library's backend hook, the
// main run loop pumped by the test (the provider's constructing thread), and listeners that record
// every call as text.

#include "catalogue/CatalogueServer.h"
#include "libbackend/base/RunLoop.h"
#include "libcontent/StoryProvider.h"
#include "libcontent/hostfarm/showListingAPI/ShowListingBackendClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZORBEL::test
{
using Json = nlohmann::json;

// Calls as text, in the order heard, from any thread.
class EventLog
{
public:
    void add(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(text);
        m_changed.notify_all();
    }
    std::vector<std::string> texts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    size_t count(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const std::string& event : m_events)
            n += event.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }
    bool waitFor(const std::string& prefix, size_t times = 1)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60),
                                  [&]
                                  {
                                      size_t n = 0;
                                      for (const std::string& event : m_events)
                                          n += event.rfind(prefix, 0) == 0 ? 1 : 0;
                                      return n >= times;
                                  });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// "version V", "added <show id>", "error CODE MESSAGE", "shutdown".
class ProviderEvents : public IProviderListener, public EventLog
{
public:
    void onRequiredAppVersion(ContentProvider*, const Version& version) override
    {
        add("version " + std::string(version.str().c_str()));
    }
    void onContentAdded(ContentProvider*, long content) override
    {
        // The identifier is the story's address while the provider holds it.
        add("added " + std::string(reinterpret_cast<StoryContent*>(content)->id().tostr().c_str()));
    }
    void onContentRemoved(ContentProvider*, long) override { add("removed"); }
    void onShutdown(ContentProvider*) override { add("shutdown"); }
    void onError(ContentProvider*, const char* message, int code) override
    {
        add("error " + std::to_string(code) + " " + message);
    }
};

// The content identifiers heard, in order (each the story's address while the provider holds it).
class ContentIds : public IProviderListener
{
public:
    void onRequiredAppVersion(ContentProvider*, const Version&) override {}
    void onContentAdded(ContentProvider*, long content) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ids.push_back(content);
    }
    void onContentRemoved(ContentProvider*, long) override {}
    void onShutdown(ContentProvider*) override {}
    void onError(ContentProvider*, const char*, int) override {}
    long last() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ids.empty() ? 0 : m_ids.back();
    }
    long at(size_t index) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return index < m_ids.size() ? m_ids[index] : 0;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<long> m_ids;
};

// "metadata NAME", "resource TYPE INSTANCE local|remote", "download REASON", "failed STATUS".
class ContentEvents : public IContentListener, public EventLog
{
public:
    void onDownload(Reason reason, ContentProvider*, long, const ContentResource&) override
    {
        add("download " + std::to_string(reason));
    }
    void onDownloadProgress(ContentProvider*, long, const ContentResource&, float) override {}
    void onDownloadError(ContentProvider*, long, const ContentResource&, const char*, Status status,
                         const char*) override
    {
        add("failed " + std::to_string(status));
    }
    void onMetaDataUpdated(long, const StoryMetaData& metadata) override
    {
        add("metadata " + std::string(metadata.name().c_str()));
    }
    void onResourceUpdated(long, const ContentResource& resource) override
    {
        add("resource " + std::to_string(resource.type()) + " " + std::to_string(resource.instance()) +
            (resource.local() ? " local" : " remote"));
    }
};

// Runs a function on "provider" after everything queued before it, and waits for it.
inline bool onProvider(StoryProvider& provider, std::function<void()> function)
{
    struct Runner
    {
        void run(std::function<void()> f) { f(); }
    } runner;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::function<void()> wrapped = [&]
    {
        function();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    };
    if (!provider.dispatch<Runner>(&runner, &Runner::run, wrapped))
        return false;
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
}

// One show of the server's catalogue format.
inline Json catalogueShow(long long id, const std::string& name, const std::string& version,
                          const std::string& poster = "")
{
    Json show = {
        {"showID", id},
        {"showName", name},
        {"releaseDate", "2026-12-01T00:00:00Z"},
        {"specialBitFlags", 0},
        {"colorScheme", {{"accent", 1}, {"credits", 2}, {"highlight", 3}, {"primary", 4}, {"text", 5}}},
        {"package",
         {{"file", name + "-" + version + ".zip"},
          {"assetVersion", version},
          {"sizeInBytes", 1000},
          {"sizeInBytesUnpacked", 2000}}}};
    if (!poster.empty())
        show["poster"] = poster;
    return show;
}

struct CatalogueFixture : ::testing::Test
{
    TempDir dir;
    std::string root;
    std::unique_ptr<catalogue::CatalogueServer> server;
    std::unique_ptr<ShowListingBackendClient> backend;
    IShowListingBackend* previousBackend = nullptr;

    void SetUp() override
    {
        root = dir.file("content");
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(dir.file("catalogue/files"));
        previousBackend = ShowListingHooks::registered().backend;
    }
    void TearDown() override
    {
        ShowListingHooks::registered().backend = previousBackend;
        backend.reset();
        // What a failed test left posted runs now.
        RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(1));
        if (server)
            server->stop();
    }

    // Serves the shows (on the same port as before when the server ran already) and sets a fresh
    // backend client on it.
    void serve(const Json& shows, const std::string& latestVersion = "1.0.0")
    {
        TempDir::write(dir.file("catalogue/catalogue.json"),
                       Json({{"latestVersion", latestVersion}, {"shows", shows}}).dump());
        catalogue::ServerOptions options;
        options.catalogueDirectory = dir.file("catalogue");
        if (server)
        {
            options.port = server->port();
            server->stop();
        }
        server = std::make_unique<catalogue::CatalogueServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(error)) << error;
        ShowListingBackendConfig config;
        config.baseURL = server->url();
        config.allowInsecureQueries = true;
        backend = std::make_unique<ShowListingBackendClient>(config);
        // A kept-alive connection would hold the server's stop for seconds.
        backend->service()->setAdditionalHTTPHeaders({{"Connection", "close"}});
        ShowListingHooks::registered().backend = backend.get();
    }

    // Pumps the main loop until both backend calls answered, then waits for their merge.
    bool answered(StoryProvider& provider)
    {
        const bool done =
            RunLoop::main().runUntil([&] { return backend->pendingCalls() == 0; }, std::chrono::seconds(60));
        return done && onProvider(provider, [] {});
    }

    std::string manifestPath() const { return root + "/" + StoryProvider::MANIFEST_NAME; }
    Uri certificate() const { return Uri(("file://" + dir.file("signer.der")).c_str()); }
};
} // namespace ZORBEL::test
