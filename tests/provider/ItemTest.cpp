// Content items: downloads from the catalogue server on 127.0.0.1 through the engine's downloader,
// verified installs into the real store, and the listener calls of every step and failure.

#include "provider/ItemTestSupport.h"

#include "libcontent/File.h"
#include "libcontent/Store.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace
{
using namespace ZORBEL;
using namespace ZORBEL::test;
using namespace std::chrono_literals;

// The show id that every story in these tests uses; "7" is also its key in the store.
constexpr unsigned long long SHOW = 7;
constexpr auto PACKAGE = ContentResource::TYPE_PACKAGE;
constexpr auto POSTER = ContentResource::TYPE_POSTER;

// Returns entry names as a set, so the empty and one-file checks on the downloads and staging
// directories do not depend on listing order.
std::set<std::string> namesIn(const std::string& directory)
{
    std::set<std::string> names;
    const TArray<String> entries = file::entries(String(directory.c_str()));
    for (u32 i = 0; i < entries.count(); ++i)
        names.insert(entries[i].c_str());
    return names;
}

class ContentItemTest : public ::testing::Test
{
protected:
    // Builds a catalogue of packages, a poster that is plain text, and the signer certificate
    // written as cert.der for the provider to check packages against. It then starts the catalogue
    // server on loopback, installs fastClock in the downloader, which is shared by the whole
    // process, and makes the provider.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_EQ(::mkdir(m_dir.file("catalogue").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(m_dir.file("catalogue/files").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(m_dir.file("root").c_str(), 0755), 0);
        TempDir::write(m_dir.file("catalogue/catalogue.json"),
                       R"({"shows":[{"showID":7,"package":{"file":"good-1.0.0.zip"}}]})");
        struct Made
        {
            const char* name;
            long long id;
            const char* version;
            EPackageFault fault;
        };
        // One good package per version, and five that fail verification in different ways:
        // unsigned, tampered, signed with another key, built for show 8, and version 1.0.0 while
        // the resource lists 1.1.0.
        for (const Made& made :
             {Made{"good-1.0.0.zip", 7, "1.0.0", PACKAGE_GOOD},
              Made{"good-1.1.0.zip", 7, "1.1.0", PACKAGE_GOOD},
              Made{"unsigned.zip", 7, "1.1.0", PACKAGE_UNSIGNED},
              Made{"tampered.zip", 7, "1.1.0", PACKAGE_TAMPERED},
              Made{"otherkey.zip", 7, "1.1.0", PACKAGE_OTHER_KEY},
              Made{"othershow.zip", 8, "1.1.0", PACKAGE_GOOD}, Made{"older.zip", 7, "1.0.0", PACKAGE_GOOD}})
            ASSERT_TRUE(makePackage(m_dir.file(std::string("catalogue/files/") + made.name), made.id,
                                    made.version, made.fault));
        TempDir::write(m_dir.file("catalogue/files/poster.PNG"), "not really a png");
        const packaging::Bytes& der = TestKeys::get().signer.certificate;
        TempDir::write(m_dir.file("cert.der"), std::string(der.begin(), der.end()));

        catalogue::ServerOptions options;
        options.catalogueDirectory = m_dir.file("catalogue");
        m_server = std::make_unique<catalogue::CatalogueServer>(options);
        std::string error;
        ASSERT_TRUE(m_server->start(error)) << error;
        HTTPDownloader::getInstance()->setClock(&fastClock, nullptr);
        makeProvider();
    }

    void TearDown() override
    {
        // The provider goes first, then the process-wide hooks are put back, so the next test
        // starts with the real clock, free-space check, stream and write functions.
        m_provider.reset();
        HTTPDownloader::getInstance()->setClock(nullptr, nullptr);
        ContentItem::setAvailableBytesFunction(nullptr);
        ContentItem::setOpenStreamFunction(nullptr);
        file::setWriteFunction(nullptr);
    }

    void makeProvider()
    {
        // The old provider is released before the new one is made, so two providers never hold the
        // same root at once.
        m_provider.reset();
        ContentConfig config;
        config.passwordSource = ArchivePasswordSource();
        m_provider = std::make_unique<ItemProvider>(
            root().c_str(), Uri(("file://" + m_dir.file("cert.der")).c_str()), config);
    }

    std::string root() const { return m_dir.file("root"); }
    std::string downloads() const { return root() + "/downloads"; }
    std::string url(const std::string& file) const { return m_server->url() + "/files/" + file; }

    // A story whose catalogue lists the package at that version from that file, and a poster.
    StoryContent* addStory(const std::string& packageFile, const char* version = "1.1.0")
    {
        glintway_show show;
        show.id = ShowId(SHOW);
        show.name = "NAME";
        show.version = version;
        StoryContent* story = m_provider->addStory(SHOW, StoryMetaData(show));
        EXPECT_NE(story, nullptr);
        m_provider->call(
            [&]
            {
                story->addResource(ContentResource(ShowId(SHOW), PACKAGE, "NAME", Version(String(version)),
                                                   Uri(url(packageFile).c_str()), 0));
                story->addResource(ContentResource(ShowId(SHOW), POSTER, "poster", Version(String(version)),
                                                   Uri(url("poster.PNG").c_str()), 0));
                story->addListener(&m_listener);
            });
        m_listener.clear();
        return story;
    }

    void download(StoryContent* story, ContentResource::EType type = PACKAGE)
    {
        // Instance 0 with an empty signature Uri.
        m_provider->downloadContentResource(story->contentId(), type, 0, Uri());
    }

    // Installs version 1.0.0 of the package and forgets its listener calls.
    StoryContent* installOld(const std::string& nextFile)
    {
        StoryContent* story = addStory("good-1.0.0.zip", "1.0.0");
        download(story);
        EXPECT_TRUE(m_listener.waitForEnd());
        EXPECT_TRUE(m_provider->flush());
        EXPECT_EQ(scriptText(), "-- version 1.0.0\nApplication = {}\n");
        // The catalogue moves on to 1.1.0 from another file.
        m_provider->call(
            [&]
            {
                story->updateResource(ContentResource(ShowId(SHOW), PACKAGE, "NAME", Version(String("1.1.0")),
                                                      Uri(url(nextFile).c_str()), 0));
            });
        m_listener.clear();
        return story;
    }

    std::string packageDirectory() const { return root() + "/store/contents/1-7"; }
    std::string scriptText() const { return TempDir::read(packageDirectory() + "/NAME/scripts/app.lua"); }

    // The store item of the package, read on "provider".
    bool storedPackage(std::string& version, std::string& path)
    {
        bool found = false;
        m_provider->call(
            [&]
            {
                if (const StoreItem* item = m_provider->store().get(String("7"), PACKAGE))
                {
                    found = true;
                    version = item->version().c_str();
                    path = item->path().c_str();
                }
            });
        return found;
    }
    u32 storeItemCount()
    {
        u32 count = 0;
        m_provider->call([&] { count = m_provider->store().items().count(); });
        return count;
    }

    TempDir m_dir;
    std::unique_ptr<catalogue::CatalogueServer> m_server;
    RecordingListener m_listener;
    std::unique_ptr<ItemProvider> m_provider;
};

using Texts = std::vector<std::string>;

// The event text that ends a successful package install into directory at version.
std::string installedText(const std::string& directory, const char* version)
{
    return "updated 1 file://" + directory + " " + version;
}

TEST_F(ContentItemTest, AGoodPackageInstallsWithEveryStepOnItsThread)
{
    StoryContent* story = addStory("good-1.1.0.zip");
    download(story);
    ASSERT_TRUE(m_listener.waitForEnd());
    ASSERT_TRUE(m_provider->flush());
    // A complete install gives reasons 0 to 3 in order, then the update event.
    EXPECT_EQ(m_listener.texts(), (Texts{"reason 0", "reason 1", "reason 2", "reason 3",
                                         installedText(packageDirectory(), "1.1.0")}));
    std::thread::id providerThread;
    m_provider->call([&] { providerThread = std::this_thread::get_id(); });
    for (const RecordingListener::Event& event : m_listener.events())
    {
        // Only reason 1 and the progress events come from the transfer's thread; every other event
        // comes from the provider thread.
        const bool transfer = event.text == "reason 1" || event.text == "progress";
        EXPECT_EQ(event.thread == providerThread, !transfer) << event.text;
    }
    EXPECT_EQ(scriptText(), "-- version 1.1.0\nApplication = {}\n");
    std::string version;
    std::string path;
    ASSERT_TRUE(storedPackage(version, path));
    EXPECT_EQ(version, "1.1.0");
    EXPECT_EQ(path, packageDirectory());
    // The downloaded archive is removed once it is installed.
    EXPECT_TRUE(namesIn(downloads()).empty());

    // Installed at its catalogue version: asking again does nothing at all.
    m_listener.clear();
    // texts(true) also includes events the default call leaves out. Asking again for an installed
    // package at the catalogue version gives no events at all and sends no request to the server.
    m_server->clearRequests();
    download(story);
    ASSERT_TRUE(m_provider->flush());
    EXPECT_TRUE(m_listener.texts(true).empty());
    EXPECT_TRUE(m_server->requests().empty());
}

TEST_F(ContentItemTest, PackagesThatDoNotVerifyAreRefusedAndTheInstalledVersionStays)
{
    struct Row
    {
        const char* file;
        bool overInstalled;
    };
    // Each bad file is tried both on a fresh story and over an installed 1.0.0. Every one must
    // fail with error -2, and over 1.0.0 the old version must stay in the store, on disk and as
    // the resource's local version.
    for (const Row& row : {Row{"unsigned.zip", false}, Row{"tampered.zip", false}, Row{"otherkey.zip", false},
                           Row{"othershow.zip", false}, Row{"older.zip", false}, Row{"tampered.zip", true},
                           Row{"othershow.zip", true}, Row{"older.zip", true}})
    {
        SCOPED_TRACE(std::string(row.file) + (row.overInstalled ? " over 1.0.0" : ""));
        StoryContent* story = row.overInstalled ? installOld(row.file) : addStory(row.file);
        const std::string before = scriptText();
        download(story);
        ASSERT_TRUE(m_listener.waitForEnd());
        ASSERT_TRUE(m_provider->flush());
        EXPECT_EQ(m_listener.texts(),
                  (Texts{"reason 0", "reason 1", "reason 2", "error -2 Signature verification failed."}));
        std::string version;
        std::string path;
        EXPECT_EQ(storedPackage(version, path), row.overInstalled);
        if (row.overInstalled)
        {
            EXPECT_EQ(version, "1.0.0");
            EXPECT_EQ(scriptText(), before);
            const ContentResource package = story->resources()[u32(story->findResource(PACKAGE, 0))];
            EXPECT_TRUE(package.local());
            EXPECT_EQ(std::string(package.localVersion().str().c_str()), "1.0.0");
        }
        EXPECT_TRUE(namesIn(downloads()).empty());
        // A refused package leaves nothing in the store's staging directory either.
        EXPECT_TRUE(namesIn(root() + "/store/staging").empty());
        // Removing the story and its store entry resets the state, so each row starts from
        // nothing.
        m_provider->removeStory(story);
        m_provider->call([&] { m_provider->store().remove(String("7"), PACKAGE); });
        m_listener.clear();
    }
}

TEST_F(ContentItemTest, FailedTransfersReportDownloadFailedAndLeaveNothingBehind)
{
    struct Row
    {
        int status;
        const char* body;
        const char* contentType;
        Texts expected;
    };
    // Error statuses, including a redirect, end with error -1. A 200 carrying an HTML page is
    // downloaded normally and is then refused at signature verification.
    const Row rows[] = {
        {404, "gone", "", {"reason 0", "error -1 Download failed."}},
        {500, "broken", "", {"reason 0", "error -1 Download failed."}},
        {302, "moved", "", {"reason 0", "error -1 Download failed."}},
        // An HTML page where the package should be is a package that does not verify.
        {200,
         "<html><body>Sign in</body></html>",
         "text/html",
         {"reason 0", "reason 1", "reason 2", "error -2 Signature verification failed."}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.status);
        catalogue::FaultRule rule;
        rule.status = row.status;
        rule.body = row.body;
        rule.contentType = row.contentType;
        m_server->setFaultRule("/files/good-1.1.0.zip", rule);
        StoryContent* story = addStory("good-1.1.0.zip");
        download(story);
        ASSERT_TRUE(m_listener.waitForEnd());
        ASSERT_TRUE(m_provider->flush());
        Texts texts = m_listener.texts();
        // Whether reason 1 arrives before an error status varies, so it is removed before
        // comparing.
        if (row.status != 200)
            texts.erase(std::remove(texts.begin(), texts.end(), "reason 1"), texts.end());
        EXPECT_EQ(texts, row.expected);
        EXPECT_TRUE(namesIn(downloads()).empty());
        EXPECT_EQ(storeItemCount(), 0u);
        // The error names what failed and why.
        const std::vector<std::string> causes = m_listener.causes();
        ASSERT_EQ(causes.size(), 1u);
        if (row.status != 200)
        {
            // For an HTTP failure the cause gives the URL and the status code.
            EXPECT_EQ(causes[0], url("good-1.1.0.zip") + ": HTTP status " + std::to_string(row.status));
        }
        else
        {
            // For the HTML page the cause names the downloaded file under the downloads directory.
            EXPECT_NE(causes[0].find(downloads()), std::string::npos) << causes[0];
        }
        m_provider->removeStory(story);
        m_listener.clear();
    }

    // Nothing listening, and a body cut short of its length: both failed downloads, with the URL
    // and the transfer's own account.
    struct Broken
    {
        std::string url;
        int64_t closeAfter;
        std::string cause;
    };
    // Starts a second server only to get a free port and stops it at once, so a connection to that
    // port is refused. The port is the text after the last ':' of its URL.
    const int refused = [&]
    {
        catalogue::ServerOptions options;
        options.catalogueDirectory = m_dir.file("catalogue");
        catalogue::CatalogueServer gone(options);
        std::string error;
        EXPECT_TRUE(gone.start(error)) << error;
        const std::string text = gone.url();
        gone.stop();
        return std::atoi(text.substr(text.rfind(':') + 1).c_str());
    }();
    // closeAfter -1 leaves the live server's responses whole, since the refused row never reaches
    // it. 5000 cuts the body after 5000 bytes. "onnect" matches the cause text whether it spells
    // the word with a capital letter or not.
    const Broken broken[] = {
        {"http://127.0.0.1:" + std::to_string(refused) + "/files/good-1.1.0.zip", -1, "onnect"},
        {url("good-1.1.0.zip"), 5000, "bytes remaining to read"},
    };
    for (const Broken& row : broken)
    {
        SCOPED_TRACE(row.url);
        catalogue::FaultRule cut;
        cut.closeAfterBytes = row.closeAfter;
        m_server->setFaultRule("/files/good-1.1.0.zip", cut);
        // The story is built here instead of with addStory because the refused row's URL is not on
        // m_server, and these rows need no poster.
        StoryContent* story = m_provider->addStory(SHOW, StoryMetaData(glintway_show()));
        ASSERT_NE(story, nullptr);
        m_provider->call(
            [&]
            {
                story->addResource(ContentResource(ShowId(SHOW), PACKAGE, "NAME", Version(String("1.1.0")),
                                                   Uri(row.url.c_str()), 0));
                story->addListener(&m_listener);
            });
        m_listener.clear();
        download(story);
        ASSERT_TRUE(m_listener.waitForEnd());
        ASSERT_TRUE(m_provider->flush());
        EXPECT_EQ(m_listener.texts().back(), "error -1 Download failed.");
        const std::vector<std::string> causes = m_listener.causes();
        ASSERT_EQ(causes.size(), 1u);
        // The cause must start with the URL followed by ": ".
        EXPECT_EQ(causes[0].rfind(row.url + ": ", 0), 0u) << causes[0];
        EXPECT_NE(causes[0].find(row.cause), std::string::npos) << causes[0];
        m_server->clearFaultRules();
        m_provider->removeStory(story);
        m_provider->call([&] { m_provider->store().remove(String("7"), PACKAGE); });
        // A cut transfer may leave a part file behind; removing it here keeps the next row from
        // resuming from it.
        for (const std::string& name : namesIn(downloads()))
            file::remove(String((downloads() + "/" + name).c_str()), false);
        m_listener.clear();
    }
}

TEST_F(ContentItemTest, ARangeThatDoesNotContinueThePartFileIsNeverSplicedAndAWholePartInstalls)
{
    const std::string packagePath = m_dir.file("catalogue/files/good-1.1.0.zip");
    const u64 size = file::size(String(packagePath.c_str()));
    // The Content-Range of the whole file: for a 10000-byte package, "bytes 0-9999/10000".
    const std::string whole = "bytes 0-" + std::to_string(size - 1) + "/" + std::to_string(size);
    struct Row
    {
        const char* label;
        // How much of the package the ".part" holds before the second attempt.
        u64 kept;
        bool wholeAsPartial;
        // The Content-Range the server sends with the whole file (with wholeAsPartial).
        std::string contentRange;
        bool installs;
    };
    // The part file keeps 40% of the package: 4000 bytes for a 10000-byte package.
    const u64 cut = size * 4 / 10;
    // The server sends the whole file under 206. It may label it correctly as starting at 0, or
    // claim it is the rest starting at the cut, or give no Content-Range. The last row has a part
    // file that already holds every listed byte.
    const Row rows[] = {
        {"the whole file under 206, said so", cut, true, whole, true},
        {"the whole file under 206, claimed as the rest", cut, true,
         "bytes " + std::to_string(cut) + "-" + std::to_string(size - 1) + "/" + std::to_string(size), false},
        {"the whole file under 206 without Content-Range", cut, true, "", false},
        {"a part file that holds the whole listed package", size, false, "", true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        glintway_show show;
        show.id = ShowId(SHOW);
        show.name = "NAME";
        show.version = "1.1.0";
        // The story lists the full package size, which the last row's complete part file matches.
        show.downloadSize = size;
        StoryContent* story = m_provider->addStory(SHOW, StoryMetaData(show));
        ASSERT_NE(story, nullptr);
        m_provider->call(
            [&]
            {
                story->addResource(ContentResource(ShowId(SHOW), PACKAGE, "NAME", Version(String("1.1.0")),
                                                   Uri(url("good-1.1.0.zip").c_str()), 0));
                story->addListener(&m_listener);
            });
        // The ".part" an interrupted transfer left: the first bytes of the package.
        catalogue::FaultRule first;
        first.closeAfterBytes = static_cast<int64_t>(row.kept);
        // The first attempt is cut only when kept is below the size; the last row lets it finish.
        if (row.kept < size)
            m_server->setFaultRule("/files/good-1.1.0.zip", first);
        m_listener.clear();
        download(story);
        ASSERT_TRUE(m_listener.waitForEnd());
        ASSERT_TRUE(m_provider->flush());
        if (row.kept == size)
        {
            // The whole package arrived; its ".part" is made again by hand, complete.
            ASSERT_EQ(m_listener.texts().back(), installedText(packageDirectory(), "1.1.0"));
            // The installed package is unloaded, and its part file is written back under the name
            // the downloader uses, holding the whole package.
            m_provider->call([&] { story->unloadResource(PACKAGE, 0, true); });
            const std::string name =
                ContentItem::downloadName(String("7"), PACKAGE, 0, Uri(url("good-1.1.0.zip").c_str()))
                    .c_str();
            TempDir::write(downloads() + "/" + name + ".part", TempDir::read(packagePath));
        }
        const std::set<std::string> parts = namesIn(downloads());
        ASSERT_EQ(parts.size(), 1u);
        ASSERT_EQ(file::size(String((downloads() + "/" + *parts.begin()).c_str())), row.kept);

        catalogue::FaultRule second;
        second.wholeAsPartial = row.wholeAsPartial;
        if (!row.contentRange.empty())
            second.headers.push_back({"Content-Range", row.contentRange});
        m_server->clearFaultRules();
        // The last row's second attempt goes to a server with no fault rule at all.
        if (row.wholeAsPartial)
            m_server->setFaultRule("/files/good-1.1.0.zip", second);
        m_listener.clear();
        download(story);
        ASSERT_TRUE(m_listener.waitForEnd());
        ASSERT_TRUE(m_provider->flush());
        if (row.installs)
        {
            EXPECT_EQ(m_listener.texts().back(), installedText(packageDirectory(), "1.1.0"));
            EXPECT_EQ(scriptText(), "-- version 1.1.0\nApplication = {}\n");
        }
        else
        {
            // A download error, not a signature failure, and nothing kept to splice onto later.
            EXPECT_EQ(m_listener.texts().back(), "error -1 Download failed.");
            const std::vector<std::string> causes = m_listener.causes();
            ASSERT_EQ(causes.size(), 1u) << ::testing::PrintToString(causes);
            // A refused range ends with error -1, and the cause mentions Content-Range.
            EXPECT_NE(causes[0].find("Content-Range"), std::string::npos) << causes[0];
        }
        // Whether it installs or fails, no part file remains afterwards.
        EXPECT_TRUE(namesIn(downloads()).empty());

        m_server->clearFaultRules();
        m_provider->removeStory(story);
        m_provider->call([&] { m_provider->store().remove(String("7"), PACKAGE); });
        m_listener.clear();
    }
}

TEST_F(ContentItemTest, AnInterruptedDownloadResumesFromItsPartFile)
{
    for (const bool serverIgnoresRange : {false, true})
    {
        SCOPED_TRACE(serverIgnoresRange ? "server ignores the range" : "server honours the range");
        const std::string packagePath = m_dir.file("catalogue/files/good-1.1.0.zip");
        const u64 size = file::size(String(packagePath.c_str()));
        catalogue::FaultRule cut;
        // Cutting at 40% makes the first attempt fail with a part file holding some of the package
        // but not all of it.
        cut.closeAfterBytes = static_cast<int64_t>(size * 4 / 10);
        m_server->setFaultRule("/files/good-1.1.0.zip", cut);
        m_server->clearRequests();
        StoryContent* story = addStory("good-1.1.0.zip");
        download(story);
        ASSERT_TRUE(m_listener.waitForEnd());
        ASSERT_TRUE(m_provider->flush());
        Texts texts = m_listener.texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "error -1 Download failed.");
        const std::set<std::string> parts = namesIn(downloads());
        ASSERT_EQ(parts.size(), 1u);
        const std::string part = *parts.begin();
        // The part file's name starts with "7-1-0-".
        EXPECT_EQ(part.rfind("7-1-0-", 0), 0u) << part;
        const u64 kept = file::size(String((downloads() + "/" + part).c_str()));
        EXPECT_GT(kept, 0u);
        EXPECT_LT(kept, size);

        catalogue::FaultRule second;
        // In the second pass the server answers the Range request with the whole file instead of
        // the rest; the download must still install.
        second.ignoreRange = serverIgnoresRange;
        if (serverIgnoresRange)
            m_server->setFaultRule("/files/good-1.1.0.zip", second);
        else
            m_server->clearFaultRules();
        m_listener.clear();
        download(story);
        ASSERT_TRUE(m_listener.waitForEnd());
        ASSERT_TRUE(m_provider->flush());
        EXPECT_EQ(m_listener.texts().back(), installedText(packageDirectory(), "1.1.0"));
        EXPECT_EQ(scriptText(), "-- version 1.1.0\nApplication = {}\n");
        const std::vector<catalogue::LoggedRequest> requests = m_server->requests();
        // Exactly two requests: the first without Range, the second asking for the bytes from the
        // part file's size onward.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].header("Range"), "");
        EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(kept) + "-");
        EXPECT_TRUE(namesIn(downloads()).empty());

        m_server->clearFaultRules();
        m_provider->removeStory(story);
        m_provider->call([&] { m_provider->store().remove(String("7"), PACKAGE); });
        m_listener.clear();
    }
}

// A download stream whose writes fail as on a full disk.
FILE* fullDiskStream(int fd)
{
    cookie_io_functions_t functions{};
    functions.write = [](void*, const char*, size_t) -> ssize_t
    {
        errno = ENOSPC;
        return -1;
    };
    functions.close = [](void* cookie) -> int
    { return ::close(static_cast<int>(reinterpret_cast<intptr_t>(cookie))); };
    return fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "w", functions);
}

// Set as file's write function, so every write during unpacking fails with ENOSPC.
long failingWrite(int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}

// Reports only 1024 bytes free in the store, whatever store is passed in.
u64 noSpace(const Store&)
{
    return 1024;
}

TEST_F(ContentItemTest, AFullDiskFailsCleanlyAndKeepsTheInstalledVersion)
{
    // While downloading: -1 and the partial file goes.
    {
        // A download stream that cannot write ends the transfer with error -1 and takes the part
        // file away.
        ContentItem::setOpenStreamFunction(&fullDiskStream);
        StoryContent* story = addStory("good-1.1.0.zip");
        download(story);
        ASSERT_TRUE(m_listener.waitForEnd());
        ASSERT_TRUE(m_provider->flush());
        EXPECT_EQ(m_listener.texts().back(), "error -1 Download failed.");
        EXPECT_TRUE(namesIn(downloads()).empty());
        ContentItem::setOpenStreamFunction(nullptr);
        m_provider->removeStory(story);
        m_listener.clear();
    }
    struct Row
    {
        const char* name;
        std::function<void()> fault;
    };
    // A write failure while unpacking and a free-space check that reports too little both end with
    // error -3 after a complete download.
    const Row rows[] = {
        {"unpacking", [] { file::setWriteFunction(&failingWrite); }},
        {"too little free space", [] { ContentItem::setAvailableBytesFunction(&noSpace); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        StoryContent* story = installOld("good-1.1.0.zip");
        const std::string before = scriptText();
        row.fault();
        download(story);
        ASSERT_TRUE(m_listener.waitForEnd());
        ASSERT_TRUE(m_provider->flush());
        // The hooks are reset right after the attempt, so the checks and cleanup below run with
        // real writes and space.
        file::setWriteFunction(nullptr);
        ContentItem::setAvailableBytesFunction(nullptr);
        EXPECT_EQ(m_listener.texts(),
                  (Texts{"reason 0", "reason 1", "reason 2", "error -3 Unknown store error."}));
        std::string version;
        std::string path;
        ASSERT_TRUE(storedPackage(version, path));
        EXPECT_EQ(version, "1.0.0");
        EXPECT_EQ(scriptText(), before);
        // The failed update leaves 1.0.0 in the store and on disk, and the resource still counts
        // as local.
        EXPECT_TRUE(story->resources()[u32(story->findResource(PACKAGE, 0))].local());
        EXPECT_TRUE(namesIn(root() + "/store/staging").empty());
        EXPECT_TRUE(namesIn(downloads()).empty());
        m_provider->removeStory(story);
        m_provider->call([&] { m_provider->store().remove(String("7"), PACKAGE); });
        m_listener.clear();
    }
}

TEST_F(ContentItemTest, ACancelledTransferIsSilentAfterReasonFourAndLeavesNoPartFile)
{
    catalogue::FaultRule slow;
    // Each chunk is delayed 20 ms, so the transfer is still running when the cancel arrives.
    slow.chunkDelayMilliseconds = 20;
    m_server->setFaultRule("/files/good-1.1.0.zip", slow);
    StoryContent* story = addStory("good-1.1.0.zip");
    download(story);
    ASSERT_TRUE(m_listener.waitFor("reason 1"));
    m_provider->cancelDownloadContentResource(story->contentId(), PACKAGE, 0);
    // Cancelling after reason 1 is answered with reason 4.
    ASSERT_TRUE(m_listener.waitFor("reason 4"));
    // The transfer ends soon after; its completion says nothing and takes the partial file away.
    for (int i = 0; i < 3000 && !namesIn(downloads()).empty(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(namesIn(downloads()).empty());
    ASSERT_TRUE(m_provider->flush());
    Texts texts = m_listener.texts(true);
    ASSERT_FALSE(texts.empty());
    // Reason 4 stays the last event, so the transfer's own completion reports nothing, and only
    // one reason 0 was sent.
    EXPECT_EQ(texts.back(), "reason 4");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "reason 0"), 1);
    EXPECT_EQ(storeItemCount(), 0u);
}

TEST_F(ContentItemTest, PostersAreCopiedUnverifiedButOnlyOverHttpsOrLoopback)
{
    StoryContent* story = addStory("good-1.1.0.zip");
    download(story, POSTER);
    ASSERT_TRUE(m_listener.waitForEnd());
    ASSERT_TRUE(m_provider->flush());
    // The poster is copied into the store's contents directory without verification and keeps its
    // .PNG extension.
    const std::string stored = root() + "/store/contents/2-7-7-2-0.PNG";
    EXPECT_EQ(m_listener.texts(), (Texts{"reason 0", "reason 1", "reason 2", "reason 3",
                                         "updated 2 file://" + stored + " 1.1.0"}));
    EXPECT_EQ(TempDir::read(stored), "not really a png");

    // Plain http to another host is refused before anything is sent.
    m_listener.clear();
    m_server->clearRequests();
    glintway_show show;
    show.name = "other";
    StoryContent* other = m_provider->addStory(9, StoryMetaData(show));
    m_provider->call(
        [&]
        {
            other->addResource(ContentResource(ShowId(9), POSTER, "poster", Version(String("1.0.0")),
                                               Uri("http://example.com/poster.png"), 0));
            other->addListener(&m_listener);
        });
    m_listener.clear();
    // No waitForEnd here: the http URL to another host is refused before any transfer starts, so
    // flush is enough to collect the error.
    download(other, POSTER);
    ASSERT_TRUE(m_provider->flush());
    EXPECT_EQ(m_listener.texts(), (Texts{"error -1 Download failed."}));
    EXPECT_TRUE(m_server->requests().empty());
    EXPECT_TRUE(namesIn(downloads()).empty());
}

TEST_F(ContentItemTest, UpdatesSwapTheInstalledVersionOnlyOnceTheNewOneIsCommitted)
{
    StoryContent* story = installOld("good-1.1.0.zip");
    download(story);
    ASSERT_TRUE(m_listener.waitForEnd());
    ASSERT_TRUE(m_provider->flush());
    EXPECT_EQ(m_listener.texts(), (Texts{"reason 0", "reason 1", "reason 2", "reason 3",
                                         installedText(packageDirectory(), "1.1.0")}));
    EXPECT_EQ(scriptText(), "-- version 1.1.0\nApplication = {}\n");
    EXPECT_EQ(storeItemCount(), 1u);
    // The update replaces the old version: one store item and one contents directory, not 1.0.0
    // kept beside 1.1.0.
    EXPECT_EQ(namesIn(root() + "/store/contents"), (std::set<std::string>{"1-7"}));
}

TEST_F(ContentItemTest, ALocalArchiveInstallsAndItsSourceStaysWhenAsked)
{
    StoryContent* story = addStory("good-1.1.0.zip");
    const std::string source = m_dir.file("catalogue/files/good-1.1.0.zip");
    m_provider->loadContentResource(story->contentId(), PACKAGE, 0, Uri(("file://" + source).c_str()), Uri(),
                                    false);
    ASSERT_TRUE(m_provider->flush());
    EXPECT_EQ(m_listener.texts(),
              (Texts{"reason 2", "reason 3", installedText(packageDirectory(), "1.1.0")}));
    EXPECT_TRUE(file::isfile(String(source.c_str())));
    EXPECT_EQ(scriptText(), "-- version 1.1.0\nApplication = {}\n");

    // Unloading takes it out of the store; unloading again notifies nobody.
    m_listener.clear();
    m_provider->unloadContentResource(story->contentId(), PACKAGE, 0);
    // The second unload finds nothing loaded and sends no event.
    m_provider->unloadContentResource(story->contentId(), PACKAGE, 0);
    ASSERT_TRUE(m_provider->flush());
    EXPECT_EQ(m_listener.texts(), (Texts{"updated 1 remote"}));
    EXPECT_EQ(storeItemCount(), 0u);
}

TEST_F(ContentItemTest, ListenersHearTheStoryOnAddAndResourcesUpdateOnlyWhenTheyChange)
{
    StoryContent* story = addStory("good-1.1.0.zip");
    RecordingListener late;
    bool changed = true;
    bool unchanged = true;
    m_provider->call(
        [&]
        {
            // Adding a listener that is already present returns false. The first add replays the
            // story's metadata and its current resources to that listener.
            EXPECT_TRUE(story->addListener(&late));
            EXPECT_FALSE(story->addListener(&late));
            // An update with the same version returns false and sends nothing; a newer version
            // returns true and sends one more event, and the story still has one poster.
            unchanged = story->updateResource(ContentResource(
                ShowId(SHOW), POSTER, "poster", Version(String("1.1.0")), Uri(url("poster.PNG").c_str()), 0));
            changed = story->updateResource(ContentResource(
                ShowId(SHOW), POSTER, "poster", Version(String("1.2.0")), Uri(url("poster.PNG").c_str()), 0));
        });
    EXPECT_EQ(late.texts(),
              (Texts{"metadata NAME", "updated 1 remote", "updated 2 remote", "updated 2 remote"}));
    EXPECT_FALSE(unchanged);
    EXPECT_TRUE(changed);
    EXPECT_EQ(story->numResources(POSTER), 1u);
    // late is a local, so it is removed on the provider thread before it goes out of scope.
    m_provider->call([&] { story->removeListener(&late); });
}
} // namespace

namespace
{
// The crash tests' children run this test program afresh with one child test selected and their
// settings in the environment: a bare fork of this process would inherit locks held by the
// catalogue server's and the provider's threads (the sanitizers' allocator lock among them) and
// could wait for ever. posix_spawn allocates nothing in the child, so everything is built here.
pid_t spawnChild(const char* testName, const std::vector<std::string>& settings)
{
    // The child runs only the named ContentItemChild test.
    const std::string filter = std::string("--gtest_filter=ContentItemChild.") + testName;
    std::vector<std::string> environment = settings;
    // Inherited ZORBEL_TEST_ITEM_ variables are dropped (17 is the length of that prefix), so only
    // the settings passed here reach the child.
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "ZORBEL_TEST_ITEM_", 17) != 0)
            environment.emplace_back(*entry);
    // envp points into the strings of environment, which stay alive until posix_spawn has
    // returned.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char program[] = "provider_tests";
    std::vector<char*> argv = {program, const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = -1;
    // /proc/self/exe starts this same test binary again; -1 is returned when the spawn fails.
    if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return child;
}

// The child's wait status; a child that outlives two minutes is killed so a broken one cannot hang
// the run (it then reports as killed by SIGTERM, which no test accepts).
int waitForChild(pid_t child)
{
    int status = 0;
    // 12000 polls 10 ms apart make the two-minute limit; an interrupted waitpid is retried, and
    // any other error returns -1.
    for (int waited = 0; waited < 12000; ++waited)
    {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return status;
        if (done < 0 && errno != EINTR)
            return -1;
        ::usleep(10000);
    }
    ::kill(child, SIGTERM);
    // After SIGTERM the wait blocks until the child is reaped, retrying when interrupted.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return status;
}

const char* setting(const char* name)
{
    // nullptr when the variable is not set, which makes a child test skip.
    return std::getenv(name);
}

class KillingListener : public RecordingListener
{
public:
    void onDownloadProgress(ContentProvider* provider, long content, const ContentResource& resource,
                            float progress) override
    {
        RecordingListener::onDownloadProgress(provider, content, resource, progress);
        // The first progress above zero kills the process at once with SIGKILL, so part of the
        // package is on disk and no cleanup code runs.
        if (progress > 0)
            ::kill(::getpid(), SIGKILL);
    }
};

long killingWrite(int, const void*, size_t)
{
    ::kill(::getpid(), SIGKILL);
    return -1;
}

// A provider on the parent's root with the package resource of SHOW at 1.1.0 from `remote`.
struct ChildProvider
{
    ChildProvider(const char* root, const char* certificate, const char* remote, IContentListener* listener)
    {
        // Sets up the child's own downloader clock and provider on the parent's root and
        // certificate, with one package resource at 1.1.0.
        HTTPDownloader::getInstance()->setClock(&fastClock, nullptr);
        ContentConfig config;
        config.passwordSource = ArchivePasswordSource();
        provider = std::make_unique<ItemProvider>(root, Uri(certificate), config);
        glintway_show show;
        show.name = "NAME";
        story = provider->addStory(SHOW, StoryMetaData(show));
        provider->call(
            [&]
            {
                story->addResource(
                    ContentResource(ShowId(SHOW), PACKAGE, "NAME", Version(String("1.1.0")), Uri(remote), 0));
                story->addListener(listener);
            });
    }

    std::unique_ptr<ItemProvider> provider;
    StoryContent* story = nullptr;
};
} // namespace

// The children of the crash tests below; skipped when run on their own.
TEST(ContentItemChild, DownloadsUntilKilled)
{
    const char* root = setting("ZORBEL_TEST_ITEM_ROOT");
    const char* certificate = setting("ZORBEL_TEST_ITEM_CERT");
    const char* remote = setting("ZORBEL_TEST_ITEM_URL");
    if (!root || !certificate || !remote)
        GTEST_SKIP() << "run by ContentItemTest in a process of its own";
    KillingListener killer;
    ChildProvider child(root, certificate, remote, &killer);
    // The download is started and the listener kills the process. Sleeping covers the transfer; if
    // no kill comes, _exit(3) leaves a status that the parent's SIGKILL check rejects.
    child.provider->downloadContentResource(child.story->contentId(), PACKAGE, 0, Uri());
    ::sleep(60);
    ::_exit(3);
}

TEST(ContentItemChild, UnpacksWithFailingWrites)
{
    const char* root = setting("ZORBEL_TEST_ITEM_ROOT");
    const char* certificate = setting("ZORBEL_TEST_ITEM_CERT");
    const char* remote = setting("ZORBEL_TEST_ITEM_URL");
    const char* archive = setting("ZORBEL_TEST_ITEM_ARCHIVE");
    const char* kind = setting("ZORBEL_TEST_ITEM_KIND");
    if (!root || !certificate || !remote || !archive || !kind)
        GTEST_SKIP() << "run by ContentItemTest in a process of its own";
    RecordingListener listener;
    ChildProvider child(root, certificate, remote, &listener);
    if (std::strcmp(kind, "killed") == 0)
    {
        // The "killed" kind dies on the first unpack write, and the parent expects SIGKILL.
        file::setWriteFunction(&killingWrite);
    }
    else
    {
        ::signal(SIGXFSZ, SIG_IGN);
        // The other kind caps file size at 64 KiB and ignores SIGXFSZ, so writes past the cap fail
        // with an error instead of a signal.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    child.provider->loadContentResource(child.story->contentId(), PACKAGE, 0, Uri(archive), Uri(), false);
    child.provider->flush();
    const std::vector<std::string> texts = listener.texts();
    ::_exit(!texts.empty() && texts.back() == "error -3 Unknown store error." ? 0 : 1);
}

TEST_F(ContentItemTest, AProcessKilledMidDownloadResumesFromThePartFileAfterRestart)
{
    catalogue::FaultRule slow;
    slow.chunkDelayMilliseconds = 10;
    // 10 ms chunks keep the child's transfer going long enough to be killed partway through.
    m_server->setFaultRule("/files/good-1.1.0.zip", slow);
    // The child uses the same root, so this process's provider is released first.
    m_provider.reset();

    const pid_t child =
        spawnChild("DownloadsUntilKilled", {"ZORBEL_TEST_ITEM_ROOT=" + root(),
                                            "ZORBEL_TEST_ITEM_CERT=file://" + m_dir.file("cert.der"),
                                            "ZORBEL_TEST_ITEM_URL=" + url("good-1.1.0.zip")});
    ASSERT_GT(child, 0);
    const int status = waitForChild(child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const std::set<std::string> parts = namesIn(downloads());
    ASSERT_EQ(parts.size(), 1u);
    const u64 kept = file::size(String((downloads() + "/" + *parts.begin()).c_str()));
    EXPECT_GT(kept, 0u);

    m_server->clearFaultRules();
    m_server->clearRequests();
    // After the restart, a single request resumes from the part file the killed child left.
    makeProvider();
    StoryContent* story = addStory("good-1.1.0.zip");
    download(story);
    ASSERT_TRUE(m_listener.waitForEnd());
    ASSERT_TRUE(m_provider->flush());
    EXPECT_EQ(m_listener.texts().back(), installedText(packageDirectory(), "1.1.0"));
    const std::vector<catalogue::LoggedRequest> requests = m_server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Range"), "bytes=" + std::to_string(kept) + "-");
    EXPECT_TRUE(namesIn(downloads()).empty());
}

TEST_F(ContentItemTest, AProcessKilledOrRefusedWritesWhileUnpackingKeepsTheInstalledVersion)
{
    // The child updates over an installed 1.0.0 from this same root.
    installOld("good-1.1.0.zip");
    const std::string archive = m_dir.file("catalogue/files/good-1.1.0.zip");
    const std::string before = scriptText();
    m_provider->flush();
    // The child opens the same root: this process's provider must not hold it meanwhile.
    m_provider.reset();

    for (const bool killed : {true, false})
    {
        SCOPED_TRACE(killed ? "killed" : "file size limit");
        const pid_t child = spawnChild(
            "UnpacksWithFailingWrites",
            {"ZORBEL_TEST_ITEM_ROOT=" + root(), "ZORBEL_TEST_ITEM_CERT=file://" + m_dir.file("cert.der"),
             "ZORBEL_TEST_ITEM_URL=" + url("good-1.1.0.zip"), "ZORBEL_TEST_ITEM_ARCHIVE=file://" + archive,
             std::string("ZORBEL_TEST_ITEM_KIND=") + (killed ? "killed" : "limit")});
        ASSERT_GT(child, 0);
        const int status = waitForChild(child);
        if (killed)
        {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        }
        else
        {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }

        // A restart finishes or undoes what the store had under way: 1.0.0 stays.
        m_listener.clear();
        makeProvider();
        StoryContent* restarted = addStory("good-1.1.0.zip");
        // The new provider finds the store as the dead child left it and must still report 1.0.0
        // as local, with one contents directory.
        const ContentResource package = restarted->resources()[u32(restarted->findResource(PACKAGE, 0))];
        EXPECT_TRUE(package.local());
        EXPECT_EQ(std::string(package.localVersion().str().c_str()), "1.0.0");
        EXPECT_EQ(scriptText(), before);
        EXPECT_EQ(namesIn(root() + "/store/contents"), (std::set<std::string>{"1-7"}));
        m_provider.reset();
    }
}

TEST_F(ContentItemTest, HttpsDownloadsTrustTheConfiguredCaOnly)
{
    ASSERT_TRUE(makeTlsFiles(m_dir.file("tls.pem"), m_dir.file("tls-key.pem")));
    catalogue::ServerOptions options;
    options.catalogueDirectory = m_dir.file("catalogue");
    options.tlsCertificate = m_dir.file("tls.pem");
    options.tlsKey = m_dir.file("tls-key.pem");
    // The same catalogue served over TLS with a certificate made for this test.
    m_server = std::make_unique<catalogue::CatalogueServer>(options);
    std::string error;
    ASSERT_TRUE(m_server->start(error)) << error;
    ASSERT_EQ(m_server->url().rfind("https://", 0), 0u);

    for (const bool trusted : {false, true})
    {
        SCOPED_TRACE(trusted ? "with the CA file" : "without it");
        m_provider.reset();
        ContentConfig config;
        config.passwordSource = ArchivePasswordSource();
        if (trusted)
            config.caFile = m_dir.file("tls.pem").c_str();
        m_provider = std::make_unique<ItemProvider>(
            root().c_str(), Uri(("file://" + m_dir.file("cert.der")).c_str()), config);
        m_listener.clear();
        StoryContent* story = addStory("good-1.1.0.zip");
        download(story);
        ASSERT_TRUE(m_listener.waitForEnd());
        ASSERT_TRUE(m_provider->flush());
        if (trusted)
            EXPECT_EQ(m_listener.texts().back(), installedText(packageDirectory(), "1.1.0"));
        else
        {
            Texts texts = m_listener.texts();
            // The transfer may report progress (of nothing) before the handshake fails.
            texts.erase(std::remove(texts.begin(), texts.end(), "reason 1"), texts.end());
            EXPECT_EQ(texts, (Texts{"reason 0", "error -1 Download failed."}));
        }
        EXPECT_TRUE(namesIn(downloads()).empty());
    }
}

TEST_F(ContentItemTest, RepeatedRequestsStartOneTransferAndUnloadingAllReachesEveryInstance)
{
    catalogue::FaultRule slow;
    // 5 ms chunks keep the first transfer running while the two repeated requests arrive.
    slow.chunkDelayMilliseconds = 5;
    m_server->setFaultRule("/files/good-1.1.0.zip", slow);
    StoryContent* story = addStory("good-1.1.0.zip");
    download(story);
    download(story);
    download(story);
    ASSERT_TRUE(m_listener.waitForEnd());
    ASSERT_TRUE(m_provider->flush());
    Texts texts = m_listener.texts(true);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "reason 0"), 1);
    // The repeated requests start no second transfer: one reason 0 and one request to the server.
    EXPECT_EQ(m_server->requests().size(), 1u);
    // The first report is reason 1 and then the progress; later ones only progress.
    const auto first = std::find(texts.begin(), texts.end(), "reason 1");
    ASSERT_NE(first, texts.end());
    EXPECT_EQ(*(first + 1), "progress");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "reason 1"), 1);

    // A bonus image whose instance is beyond the count of its type.
    const std::string image = m_dir.file("bonus.jpg");
    TempDir::write(image, "jpeg bytes");
    m_provider->call(
        [&]
        {
            // Instance 5 of a type with no earlier instances.
            story->addResource(ContentResource(ShowId(SHOW), ContentResource::TYPE_BONUS_IMAGE, "bonus",
                                               Version(String("1.1.0")), Uri("https://example.com/bonus.jpg"),
                                               5));
        });
    // true removes the source file once it is loaded.
    m_provider->loadContentResource(story->contentId(), ContentResource::TYPE_BONUS_IMAGE, 5,
                                    Uri(("file://" + image).c_str()), Uri(), true);
    ASSERT_TRUE(m_provider->flush());
    EXPECT_FALSE(file::isfile(String(image.c_str()))) << "the source is removed when asked";
    EXPECT_EQ(storeItemCount(), 2u);
    m_listener.clear();
    m_provider->unloadContentResources(false);
    ASSERT_TRUE(m_provider->flush());
    EXPECT_EQ(storeItemCount(), 0u);
    // Unloading everything sends one event for each loaded resource: the package and the bonus
    // image.
    EXPECT_EQ(m_listener.texts(), (Texts{"updated 1 remote", "updated 6 remote"}));
}
