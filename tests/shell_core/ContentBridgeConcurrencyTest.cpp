// The content bridge's threads without Qt: the content library calls on "provider" and on the
// transfer thread while the test's thread runs the main run loop; the bridge destroyed while the
// backend hangs calls nobody afterwards, and a model dropped with posts in flight runs none.

#include "shell_core/ShellBridgeTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ZORBEL;
using namespace ZORBEL::test;
using namespace std::chrono_literals;

namespace
{
using ContentBridgeConcurrencyTest = BridgeFixture;

// A listening socket on 127.0.0.1 that never accepts: a request to it hangs.
class SilentPort
{
public:
    SilentPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Counts every call the owner hears, from any thread.
class CountingView : public IProviderView
{
public:
    void onAppVersionChanged(int, const char*) override { ++calls; }
    void onContentAdded(long) override { ++calls; }
    void onContentRemoved(long) override { ++calls; }
    void onMetadataUpdated(long, const StoryMetaData&) override { ++calls; }
    void onResourceUpdated(long, const ContentResource&) override { ++calls; }
    void onPostInstall(long, ContentProvider*, const ContentResource&) override { ++calls; }
    void onResourceDownloaded(long, download::EReason, ContentProvider*, const ContentResource&) override
    {
        ++calls;
    }
    void onDownloadProgress(long, ContentProvider*, const ContentResource&, double) override { ++calls; }
    void onDownloadError(long, ContentProvider*, const ContentResource&, int, const std::string&) override
    {
        ++calls;
    }

    std::atomic<int> calls{0};
};
} // namespace

TEST_F(ContentBridgeConcurrencyTest, TheDemoInstallsWhileTheMainLoopRunsOnTheTestsThread)
{
    serve();
    startModel();
    ASSERT_TRUE(answered());
    const auto package = installDemo();
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(listener.heard("state 4"));
    EXPECT_TRUE(std::filesystem::is_directory(pathOfUri(package->localUri())));
    model->terminate();
    EXPECT_EQ(model->bridge(), nullptr);
}

TEST_F(ContentBridgeConcurrencyTest, ABridgeDestroyedWhileTheInventoryHangsCallsNobodyAfterwards)
{
    // A first run stores the catalogue, so that the next start has stories to announce.
    serve();
    startModel();
    ASSERT_TRUE(answered());
    model->terminate();
    model.reset();

    SilentPort silent;
    ASSERT_GT(silent.port(), 0);
    for (int round = 0; round < 3; ++round)
    {
        backend = nullptr;
        serve(ZORBEL_BUILD_CATALOGUE, "http://127.0.0.1:" + std::to_string(silent.port()) + "/api/rpc");
        CountingView view;
        ContentProviderDelegate* bridge = createContentProviderDelegate(
            &view, root.c_str(), CatalogueConnection::localCertificate(catalogueDir).c_str());
        RunLoop::main().runUntil([] { return false; }, 20ms);
        ASSERT_GT(backend->pendingCalls(), 0u);
        destroyContentProviderDelegate(bridge);
        const int heard = view.calls.load();
        RunLoop::main().runUntil([] { return false; }, 50ms);
        EXPECT_EQ(view.calls.load(), heard);
    }

    // A model dropped while its stories' posts wait on the main loop: they run and do nothing.
    backend = nullptr;
    serve(ZORBEL_BUILD_CATALOGUE, "http://127.0.0.1:" + std::to_string(silent.port()) + "/api/rpc");
    listener.events.clear();
    startModel();
    // The stored stories' announcements are on their way to the main loop before the model goes.
    ASSERT_TRUE(onProvider(*model->bridge()->provider()));
    model.reset();
    RunLoop::main().runUntil([] { return false; }, 50ms);
    EXPECT_TRUE(listener.events.empty());
}
