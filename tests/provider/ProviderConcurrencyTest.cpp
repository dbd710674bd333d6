// Content items under threads: listeners come and go while progress flows on the transfer thread,
// cancels race completions, and a provider is destroyed while its transfer still runs.

#include "provider/ItemTestSupport.h"

#include "libcontent/File.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <thread>

namespace
{
using namespace ZORBEL;
using namespace ZORBEL::test;
using namespace std::chrono_literals;

constexpr auto PACKAGE = ContentResource::TYPE_PACKAGE;

// Builds one catalogue with show 7 whose package is good.zip, signed by the tests' own key, and
// serves it. It writes that key's certificate to cert.der for the provider rooted at root/, and
// gives story 7 one package resource pointing at the server's copy. Each test then drives that
// single download.
class ProviderConcurrency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A fresh TempDir holds none of these directories yet, so mkdir must return 0; a failure
        // stops SetUp before the server starts.
        ASSERT_EQ(::mkdir(m_dir.file("catalogue").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(m_dir.file("catalogue/files").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(m_dir.file("root").c_str(), 0755), 0);
        TempDir::write(m_dir.file("catalogue/catalogue.json"),
                       R"({"shows":[{"showID":7,"package":{"file":"good.zip"}}]})");
        // 64 KiB of filler instead of the default 256 KiB keeps each of the twenty cancel rounds
        // short, while the body still takes several writes.
        ASSERT_TRUE(makePackage(m_dir.file("catalogue/files/good.zip"), 7, "1.0.0", PACKAGE_GOOD, 64 * 1024));
        const packaging::Bytes& der = TestKeys::get().signer.certificate;
        // The provider below is given this file as its certificate, so packages signed by
        // TestKeys' main signer verify for it.
        TempDir::write(m_dir.file("cert.der"), std::string(der.begin(), der.end()));
        catalogue::ServerOptions options;
        options.catalogueDirectory = m_dir.file("catalogue");
        m_server = std::make_unique<catalogue::CatalogueServer>(options);
        std::string error;
        ASSERT_TRUE(m_server->start(error)) << error;
        // With fastClock, every progress callback of libcurl reports. The downloader is one shared
        // instance, so TearDown puts its clock back.
        HTTPDownloader::getInstance()->setClock(&fastClock, nullptr);
        ContentConfig config;
        config.passwordSource = ArchivePasswordSource();
        m_provider = std::make_unique<ItemProvider>(
            m_dir.file("root").c_str(), Uri(("file://" + m_dir.file("cert.der")).c_str()), config);
        glintway_show show;
        show.name = "NAME";
        m_story = m_provider->addStory(7, StoryMetaData(show));
        ASSERT_NE(m_story, nullptr);
        const std::string url = m_server->url() + "/files/good.zip";
        m_provider->call(
            [&]
            {
                // ShowId 7 and the name NAME match the catalogue entry and the id and story name
                // makePackage signed, so the downloaded package checks out against this resource.
                m_story->addResource(ContentResource(ShowId(7), PACKAGE, "NAME", Version(String("1.0.0")),
                                                     Uri(url.c_str()), 0));
            });
    }

    void TearDown() override
    {
        // The provider goes first, while the server and the temporary directory, destroyed later
        // as members, still exist for any transfer it is ending.
        m_provider.reset();
        HTTPDownloader::getInstance()->setClock(nullptr, nullptr);
    }

    // Polls root/downloads every 5 ms until it holds no entries. Returns false once the timeout
    // passes with entries still there, so a part file left behind fails the caller.
    bool downloadsEmpty(std::chrono::seconds timeout = 60s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (file::entries(String(m_dir.file("root/downloads").c_str())).count() != 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Delays each chunk the server sends for good.zip, which stretches the transfer so listeners
    // can churn, or the provider can be destroyed, while it runs.
    void slowDown(int milliseconds)
    {
        catalogue::FaultRule slow;
        slow.chunkDelayMilliseconds = milliseconds;
        m_server->setFaultRule("/files/good.zip", slow);
    }

    TempDir m_dir;
    std::unique_ptr<catalogue::CatalogueServer> m_server;
    std::unique_ptr<ItemProvider> m_provider;
    StoryContent* m_story = nullptr;
};

// One listener stays registered for the whole transfer while another thread adds and removes eight
// others, one at a time, every millisecond until the transfer ends.
TEST_F(ProviderConcurrency, ListenersComeAndGoWhileProgressFlows)
{
    slowDown(5);
    RecordingListener steady;
    std::vector<std::unique_ptr<RecordingListener>> passing;
    for (int i = 0; i < 8; ++i)
        passing.push_back(std::make_unique<RecordingListener>());
    const long id = m_story->contentId();
    m_provider->addContentListener(id, &steady);
    m_provider->downloadContentResource(id, PACKAGE, 0, Uri());
    std::atomic<bool> done{false};
    std::thread churn(
        [&]
        {
            for (int round = 0; !done; ++round)
            {
                // round modulo 8 cycles through the eight listeners, so each one is added and
                // removed many times over.
                RecordingListener* listener = passing[size_t(round) % passing.size()].get();
                m_provider->addContentListener(id, listener);
                std::this_thread::sleep_for(1ms);
                m_provider->removeContentListener(id, listener);
            }
        });
    // waitForEnd returns on "reason 3" or on any error, with false only after 60 s; done is set
    // before the ASSERT so the churn thread is always joined.
    const bool ended = steady.waitForEnd();
    done = true;
    churn.join();
    ASSERT_TRUE(ended);
    // flush waits until every call queued before it has run, so callbacks still queued reach
    // steady before its texts are read.
    ASSERT_TRUE(m_provider->flush());
    const std::vector<std::string> texts = steady.texts();
    ASSERT_GE(texts.size(), 3u);
    // Progress texts are left out by texts(); of the last three texts, "reason 2" then "reason 3"
    // must come right before the final one, which is not checked.
    EXPECT_EQ(texts[texts.size() - 3], "reason 2");
    EXPECT_EQ(texts[texts.size() - 2], "reason 3");
    // Once removed (all of them are by now), a listener hears nothing more.
    std::vector<size_t> counts;
    for (const auto& listener : passing)
        counts.push_back(listener->events().size());
    // Unloading makes fresh listener calls; the counts were taken after churn was joined, so any
    // growth would come from a listener that had already been removed.
    m_provider->unloadContentResource(id, PACKAGE, 0);
    ASSERT_TRUE(m_provider->flush());
    for (size_t i = 0; i < passing.size(); ++i)
        EXPECT_EQ(passing[i]->events().size(), counts[i]);
}

// Twenty rounds each start a download and cancel it after round × 500 µs (0 to 9.5 ms), so the
// cancel lands at varying points against the transfer's completion.
TEST_F(ProviderConcurrency, ACancelRacingTheCompletionEndsInOneOutcome)
{
    RecordingListener listener;
    const long id = m_story->contentId();
    m_provider->addContentListener(id, &listener);
    ASSERT_TRUE(m_provider->flush());
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        // Cleared each round so the round's texts begin with its own "reason 0".
        listener.clear();
        m_provider->downloadContentResource(id, PACKAGE, 0, Uri());
        std::this_thread::sleep_for(std::chrono::microseconds(round * 500));
        m_provider->cancelDownloadContentResource(id, PACKAGE, 0);
        // Either the cancel came first (reason 4, and the completion deletes the file) or the
        // transfer did (its install, queued by the completion, arrives in its own time).
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;)
        {
            const std::vector<std::string> seen = listener.texts();
            const bool cancelled = std::find(seen.begin(), seen.end(), "reason 4") != seen.end();
            const bool ended = !seen.empty() && (seen.back().rfind("updated 1 file://", 0) == 0 ||
                                                 seen.back().rfind("error", 0) == 0);
            // A cancel counts only once the downloads directory is empty, since the completion
            // deletes the part file. downloadsEmpty may itself wait up to 60 s here.
            if ((cancelled && downloadsEmpty()) || ended)
                break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(m_provider->flush());
        std::vector<std::string> texts = listener.texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), "reason 0");
        const bool cancelled = texts.back() == "reason 4";
        const bool installed = texts.back().rfind("updated 1 file://", 0) == 0;
        // Exactly one of the two endings must be last; an error text fails here even though it
        // ended the wait.
        EXPECT_TRUE(cancelled || installed) << texts.back();
        // Unloading between rounds makes the next round download the package again instead of
        // finding it installed.
        m_provider->unloadContentResource(id, PACKAGE, 0);
        ASSERT_TRUE(m_provider->flush());
    }
}

TEST_F(ProviderConcurrency, AProviderDestroyedMidTransferLeavesNoPartFileAndNoCallbackBehind)
{
    // With each chunk delayed 20 ms, the transfer is still running when the provider is destroyed
    // just after "reason 1".
    slowDown(20);
    RecordingListener listener;
    m_provider->addContentListener(m_story->contentId(), &listener);
    m_provider->downloadContentResource(m_story->contentId(), PACKAGE, 0, Uri());
    ASSERT_TRUE(listener.waitFor("reason 1"));
    m_provider.reset();
    // Counted right after the destruction; any callback arriving later would raise it.
    const size_t heard = listener.events().size();
    // The transfer ends at its next callback; its completion finds the item gone and cleans up.
    EXPECT_TRUE(downloadsEmpty());
    // Gives a late callback 50 ms to show up before the count is compared.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(listener.events().size(), heard);
}
} // namespace
