#pragma once

// The content bridge's fixtures: the build's demo catalogue (or a copy with another required
// version) served by the catalogue server on 127.0.0.1, a backend client of the test's own set as
// the content library's backend hook, the main run loop pumped by the test, and an application
// delegate model whose alerts, settings and listener calls are recorded.

#include "catalogue/CatalogueServer.h"
#include "libbackend/base/RunLoop.h"
#include "libcatalogue/CatalogueConnection.h"
#include "libcontent/StoryProvider.h"
#include "libcontent/hostfarm/showListingAPI/ShowListingBackendClient.h"
#include "shell/core/AppDelegateModel.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZORBEL::test
{

class MapSettingsStore : public ISettingsStore
{
public:
    std::int64_t readInteger(const std::string& key) const override
    {
        auto found = integers.find(key);
        return found == integers.end() ? 0 : found->second;
    }
    bool readBool(const std::string& key) const override { return readInteger(key) != 0; }
    void writeInteger(const std::string& key, std::int64_t value) override
    {
        integers[key] = value;
        ++writes;
    }
    void writeBool(const std::string& key, bool value) override { writeInteger(key, value ? 1 : 0); }

    std::map<std::string, std::int64_t> integers;
    int writes = 0;
};

// "TITLE MESSAGE [ACTION,ACTION]" per alert; the last alert's actions can be pressed.
class RecordingAlerts : public IAlertPresenter
{
public:
    void showAlert(const std::string& title, const std::string& message,
                   std::vector<AlertAction> actions) override
    {
        std::string text = title + " " + message + " [";
        for (size_t i = 0; i < actions.size(); ++i)
            text += (i ? "," : "") + actions[i].titleKey;
        alerts.push_back(text + "]");
        lastActions = std::move(actions);
    }
    void openUpdatePage() override { ++updatePagesOpened; }

    std::vector<std::string> alerts;
    std::vector<AlertAction> lastActions;
    int updatePagesOpened = 0;
};

// Listener calls as text (main thread only).
class RecordingStoryListener : public StoryProtocol
{
public:
    void storyAdded(const std::shared_ptr<Story>&) override { events.push_back("added"); }
    void storyRemoved(std::int64_t id) override { events.push_back("removed " + std::to_string(id)); }
    void storyError(const std::shared_ptr<Story>&) override { events.push_back("error"); }
    void storyMetadataUpdated(const std::shared_ptr<Story>&,
                              const std::shared_ptr<StoryMetaDataObj>& m) override
    {
        events.push_back("metadata " + m->name());
    }
    void storyResourceUpdated(const std::shared_ptr<Story>&,
                              const std::shared_ptr<ContentResourceObj>& r) override
    {
        events.push_back("resource " + std::to_string(r->type()) + (r->local() ? " local" : " remote"));
    }
    void downloadState(const std::shared_ptr<Story>&, const std::shared_ptr<ContentResourceObj>&,
                       std::int64_t state) override
    {
        events.push_back("state " + std::to_string(state));
    }
    void downloadProgress(const std::shared_ptr<Story>&, const std::shared_ptr<ContentResourceObj>&,
                          double) override
    {
        ++progressReports;
    }
    void downloadError(const std::shared_ptr<Story>&, const std::shared_ptr<ContentResourceObj>&,
                       std::int64_t code, const std::string& cause) override
    {
        events.push_back("download error " + std::to_string(code));
        causes.push_back(cause);
    }

    bool heard(const std::string& event) const
    {
        for (const std::string& e : events)
            if (e == event)
                return true;
        return false;
    }

    std::vector<std::string> events;
    // The causes of the download errors, in order.
    std::vector<std::string> causes;
    int progressReports = 0;
};

struct BridgeFixture : ::testing::Test
{
    TempDir dir;
    std::string root;
    std::string catalogueDir = ZORBEL_BUILD_CATALOGUE;
    std::unique_ptr<CatalogueConnection> connection;
    std::unique_ptr<ShowListingBackendClient> backend;
    IShowListingBackend* previousBackend = nullptr;
    MapSettingsStore settings;
    RecordingAlerts alerts;
    RecordingStoryListener listener;
    std::int64_t freeBytes = -1;
    std::shared_ptr<AppDelegateModel> model;

    void SetUp() override
    {
        root = dir.file("content");
        std::filesystem::create_directories(root);
        previousBackend = ShowListingHooks::registered().backend;
    }
    void TearDown() override
    {
        model.reset();
        ShowListingHooks::registered().backend = previousBackend;
        backend.reset();
        RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(1));
        connection.reset();
    }

    // A copy of the build's catalogue whose reply names requiredVersion.
    std::string catalogueRequiring(const std::string& requiredVersion)
    {
        const std::string copy = dir.file("catalogue-" + requiredVersion);
        std::filesystem::copy(ZORBEL_BUILD_CATALOGUE, copy, std::filesystem::copy_options::recursive);
        std::string text = TempDir::read(copy + "/catalogue.json");
        const std::string key = "\"latestVersion\"";
        const size_t at = text.find(key);
        const size_t open = text.find('"', at + key.size());
        const size_t close = text.find('"', open + 1);
        text.replace(open + 1, close - open - 1, requiredVersion);
        TempDir::write(copy + "/catalogue.json", text);
        return copy;
    }

    // Serves the catalogue (or points at endpoint) with a fresh backend client of the test's own.
    void serve(const std::string& catalogue = ZORBEL_BUILD_CATALOGUE, const std::string& endpoint = "")
    {
        connection = std::make_unique<CatalogueConnection>();
        std::string error;
        ASSERT_TRUE(
            connection->open(endpoint.empty() ? CatalogueConnection::LOCAL : endpoint, catalogue, error))
            << error;
        ShowListingBackendConfig config;
        config.rpcURL = connection->endpoint();
        config.allowInsecureQueries = true;
        backend = std::make_unique<ShowListingBackendClient>(config);
        backend->service()->setAdditionalHTTPHeaders({{"Connection", "close"}});
        // An endpoint that refuses gives up after a second of retries.
        backend->service()->setMaxRetryInterval(CatalogueConnection::MAX_RETRY_INTERVAL_SECONDS / 4);
        ShowListingHooks::registered().backend = backend.get();
    }

    void startModel(const std::string& applicationVersion = "")
    {
        model = std::make_shared<AppDelegateModel>(settings, Bundle(dir.file("bundle")), alerts,
                                                   [this] { return freeBytes; });
        model->addStoryListener(&listener);
        ContentBridgeConfig config;
        config.applicationVersion = applicationVersion;
        model->start(root, CatalogueConnection::localCertificate(catalogueDir), config);
    }

    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        // Some conditions turn true on another thread with nothing posted to this loop (a call
        // that fails on the transfer thread): look again every few milliseconds, not only after a
        // task ran here.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!RunLoop::main().runUntil(done, std::chrono::milliseconds(10)))
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
        }
        return true;
    }

    // Both backend calls answered and merged, and the listener calls that followed delivered.
    bool answered()
    {
        if (!pumpUntil([&] { return backend->pendingCalls() == 0; }))
            return false;
        return settle();
    }

    // Waits until the provider ran everything queued before (without pumping the main loop).
    static bool onProvider(StoryProvider& provider)
    {
        struct Runner
        {
            void run(std::function<void()> f) { f(); }
        };
        static Runner runner;
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::function<void()> mark = [done] { done->store(true); };
        if (!provider.dispatch<Runner>(&runner, &Runner::run, mark))
            return false;
        for (int i = 0; i < 60000 && !done->load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done->load();
    }

    // Runs the provider's queue twice through (content listeners added in the first round replay
    // in the second), pumping the main loop meanwhile.
    bool settle()
    {
        for (int round = 0; round < 2; ++round)
        {
            struct Runner
            {
                void run(std::function<void()> f) { f(); }
            };
            static Runner runner;
            auto done = std::make_shared<bool>(false);
            std::weak_ptr<bool> weak = done;
            std::function<void()> mark = [weak]
            {
                RunLoop::main().post(
                    [weak]
                    {
                        if (auto flag = weak.lock())
                            *flag = true;
                    });
            };
            if (!model->bridge()->provider()->dispatch<Runner>(&runner, &Runner::run, mark))
                return false;
            if (!pumpUntil([&] { return *done; }))
                return false;
        }
        return true;
    }

    std::shared_ptr<Story> demo() const
    {
        for (const auto& story : model->stories())
            if (story->getMetaData() && story->getMetaData()->name() == "demo")
                return story;
        return nullptr;
    }

    // Installs the demo through the model; its package resource once local, or null.
    std::shared_ptr<ContentResourceObj> installDemo()
    {
        std::shared_ptr<Story> story = demo();
        if (!story)
            return nullptr;
        model->downloadStory(story);
        pumpUntil(
            [&]
            {
                return listener.heard("state 4") || listener.heard("download error -1") ||
                       listener.heard("download error -2") || listener.heard("download error -3");
            });
        pumpUntil(
            [&]
            {
                auto package = story->getResource(ContentResource::TYPE_PACKAGE, 0);
                return package && package->local();
            },
            std::chrono::seconds(10));
        auto package = story->getResource(ContentResource::TYPE_PACKAGE, 0);
        return package && package->local() ? package : nullptr;
    }
};

inline std::string pathOfUri(const std::string& uri)
{
    return uri.rfind("file://", 0) == 0 ? uri.substr(7) : uri;
}

} // namespace ZORBEL::test
