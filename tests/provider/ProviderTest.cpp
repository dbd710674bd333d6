// The content provider's queue: every public operation queues its protected partner with copies of
// its arguments on "provider", calls run in queue order, listeners register once, and stopping
// drops what is still queued without ever starting the thread again.

#include "libcontent/ContentItem.h"
#include "provider/ProviderTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <thread>

namespace
{
using namespace ZORBEL;
using namespace ZORBEL::test;
using namespace std::chrono_literals;

Uri uri(const std::string& text)
{
    return Uri(text.c_str());
}

// Each public operation must return true. After one flush, the recorded calls must appear in the
// same order, each on the thread named "provider", with its arguments printed as text.
TEST(ContentProviderQueue, EachPublicOperationQueuesItsPartnerWithCopiesOfItsArguments)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingProvider provider(dir.path().c_str(), uri("file:///nowhere/cert.der"));
    CountingProviderListener listener;
    // TYPE_POSTER prints as 2 and TYPE_PACKAGE as 1 in the expected argument texts below, which
    // read "content,type,instance" followed by any Uris.
    const auto P = ContentResource::TYPE_POSTER;
    struct Row
    {
        std::function<bool()> call;
        const char* name;
        std::string arguments;
    };
    const std::vector<Row> rows = {
        {[&] { return provider.addListener(&listener); }, "doAddListener", "listener"},
        {[&] { return provider.removeListener(&listener); }, "doRemoveListener", "listener"},
        {[&] { return provider.addContentListener(11, nullptr); }, "doAddContentListener", "11"},
        {[&] { return provider.removeContentListener(12, nullptr); }, "doRemoveContentListener", "12"},
        {[&]
         {
             // The caller's Uri is gone before the queued call runs.
             auto signature = std::make_unique<Uri>("https://example.invalid/sig");
             // The Uri is destroyed when this lambda returns, before the queued call runs; the
             // expected text still showing its address means the queued call holds its own copy.
             return provider.downloadContentResource(13, P, 2, *signature);
         },
         "doDownloadResource", "13,2,2 https://example.invalid/sig"},
        {[&] { return provider.cancelDownloadContentResource(14, P, 3); }, "doCancelDownloadResource",
         "14,2,3"},
        {[&] { return provider.unloadContentResource(15, P, 4); }, "doUnloadContentResource", "15,2,4"},
        {[&] { return provider.unloadContentResources(true); }, "doUnloadContentResources", "1"},
        {[&] { return provider.unloadContentResources(false); }, "doUnloadContentResources", "0"},
        {[&]
         {
             auto local = std::make_unique<Uri>("file:///tmp/a.zip");
             // The default signature Uri prints as nothing, hence the two spaces in the expected
             // text before removeSource's "1".
             return provider.loadContentResource(16, ContentResource::TYPE_PACKAGE, 0, *local, Uri(), true);
         },
         "doLoadContentResource", "16,1,0 file:///tmp/a.zip  1"},
    };
    // The queue's thread is started by the first queued call, not by construction.
    EXPECT_FALSE(provider.isStarted()) << "no call yet, no thread";
    for (const Row& row : rows)
        EXPECT_TRUE(row.call());
    ASSERT_TRUE(provider.flush());

    const std::vector<RecordingProvider::Call> calls = provider.calls();
    ASSERT_EQ(calls.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(calls[i].name, rows[i].name);
        EXPECT_EQ(calls[i].arguments, rows[i].arguments);
        // record reads the name of the thread it runs on, so this proves each protected partner
        // ran on the queue's thread and not on the test's.
        EXPECT_EQ(calls[i].thread, "provider");
    }
}

TEST(ContentProviderQueue, ListenersRegisterOnceAndTheHostInterfaceQueuesToo)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingProvider provider(dir.path().c_str(), Uri());
    CountingProviderListener first;
    CountingProviderListener second;
    ListenerHost<IProviderListener>& host = provider;

    // Through the host's interface: queued, and run once (doAddListener must not re-queue itself).
    EXPECT_TRUE(host.addListener(&first));
    EXPECT_TRUE(provider.addListener(&first));
    EXPECT_TRUE(provider.addListener(&second));
    EXPECT_TRUE(provider.addListener(nullptr));
    ASSERT_TRUE(provider.flush());
    auto listeners = provider.listeners();
    // Only two listeners remain because the base registration rejects both the duplicate and the
    // null, as the plain host below shows.
    ASSERT_EQ(listeners->count(), 2u);
    EXPECT_EQ((*listeners)[0], &first);
    EXPECT_EQ((*listeners)[1], &second);
    // Four records, since record runs before the base call and so logs the rejected adds too.
    EXPECT_EQ(provider.calls().size(), 4u);

    EXPECT_TRUE(host.removeListener(&first));
    // Queued behind the first removal, so by the time it runs first is already gone.
    EXPECT_TRUE(provider.removeListener(&first)); // absent by then: nothing happens
    ASSERT_TRUE(provider.flush());
    listeners = provider.listeners();
    ASSERT_EQ(listeners->count(), 1u);
    EXPECT_EQ((*listeners)[0], &second);

    // The host's own operations, as doAddListener calls them.
    ListenerHost<IProviderListener> plain;
    EXPECT_FALSE(plain.addListener(nullptr));
    EXPECT_TRUE(plain.addListener(&first));
    EXPECT_FALSE(plain.addListener(&first));
    EXPECT_FALSE(plain.removeListener(&second));
    EXPECT_TRUE(plain.removeListener(&first));
    EXPECT_EQ(plain.listeners()->count(), 0u);
}

// The first queued call blocks the thread while five more wait behind it. A stop made meanwhile
// lets the blocker finish, destroys the five unrun, and refuses later calls without restarting the
// thread.
TEST(ContentProviderQueue, CallsRunInQueueOrderAndStoppingDropsTheQueuedOnesForGood)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    auto provider = std::make_unique<RecordingProvider>(dir.path().c_str(), Uri());
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> blockerRunning{false};
    std::atomic<bool> blockerFinished{false};
    std::vector<int> order;
    // Each of the five queued functions captures a copy of token, so its use count tells how many
    // of them still exist.
    auto token = std::make_shared<int>(0);

    ASSERT_TRUE(provider->dispatch<RecordingProvider>(provider.get(), &RecordingProvider::run,
                                                      std::function<void()>(
                                                          [&]
                                                          {
                                                              blockerRunning = true;
                                                              opened.wait();
                                                              order.push_back(0);
                                                              blockerFinished = true;
                                                          })));
    for (int i = 1; i <= 5; ++i)
        provider->dispatch<RecordingProvider>(
            provider.get(), &RecordingProvider::run,
            std::function<void()>([&order, i, token] { order.push_back(i); }));
    // Waiting until the blocker runs ensures the five calls sit in the queue behind it rather than
    // having run already.
    while (!blockerRunning)
        std::this_thread::sleep_for(1ms);
    // 6 is the test's own token plus the five queued copies; the blocker captures by reference and
    // adds none.
    EXPECT_EQ(token.use_count(), 6);

    // Stop on another thread while the first call still runs; it finishes, the rest never run.
    std::thread stopper([&] { provider->cancel(); });
    while (!provider->isStopped())
        std::this_thread::sleep_for(1ms);
    gate.set_value();
    stopper.join();
    EXPECT_TRUE(blockerFinished);
    EXPECT_EQ(order, std::vector<int>{0});
    // A count of 1 means the five functions were destroyed with the queue, not merely skipped.
    EXPECT_EQ(token.use_count(), 1) << "queued calls were not destroyed";

    // After the stop a call is destroyed unrun and the thread does not come back.
    EXPECT_FALSE(provider->dispatch<RecordingProvider>(
        provider.get(), &RecordingProvider::run,
        std::function<void()>([&order, token] { order.push_back(9); })));
    // addListener still returns true after the stop, yet the thread must not start again for it.
    EXPECT_TRUE(provider->addListener(nullptr));
    EXPECT_FALSE(provider->isStarted());
    EXPECT_EQ(token.use_count(), 1);
    // The destructor calls cancel once more; order must still hold only the blocker's 0.
    provider.reset();
    EXPECT_EQ(order, std::vector<int>{0});

    // In order when nothing stops them.
    RecordingProvider ordered(dir.path().c_str(), Uri());
    std::vector<int> seen;
    // 200 calls queued from one thread must run in exactly the order they were queued.
    for (int i = 0; i < 200; ++i)
        ordered.dispatch<RecordingProvider>(&ordered, &RecordingProvider::run,
                                            std::function<void()>([&seen, i] { seen.push_back(i); }));
    ASSERT_TRUE(ordered.flush());
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(seen[size_t(i)], i);
}

TEST(ContentProviderQueue, AProviderThatNeverReceivedACallStartsNoThread)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        RecordingProvider provider(dir.path().c_str(), Uri());
        EXPECT_FALSE(provider.isStarted());
    }
    // Nothing queued, nothing run, and the downloads directory exists.
    struct stat info;
    // Constructing the provider alone creates downloads/ under its root, as a directory with mode
    // 0755.
    ASSERT_EQ(::stat(dir.file("downloads").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

// Construction leaves only the regular .part files in downloads/, removing the .zip, the stray
// file, the directory and the symlink named link.part. pruneDownloads then removes every part file
// whose name without ".part" is not in the list it is given.
TEST(ContentProviderDownloads, StartUpKeepsOnlyPartFilesAndPruningDropsTheUnlisted)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::mkdir(dir.file("downloads").c_str(), 0755), 0);
    for (const char* name : {"7-1-0-0a0b0c0d.part", "8-2-0-01020304.part", "7-1-0.zip", "stray.txt"})
        TempDir::write(dir.file(std::string("downloads/") + name), "x");
    ASSERT_EQ(::mkdir(dir.file("downloads/leftover").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("/etc/passwd", dir.file("downloads/link.part").c_str()), 0);

    RecordingProvider provider(dir.path().c_str(), Uri());
    std::set<std::string> left;
    TArray<String> names = file::entries(provider.downloadsDir());
    for (u32 i = 0; i < names.count(); ++i)
        left.insert(names[i].c_str());
    EXPECT_EQ(left, (std::set<std::string>{"7-1-0-0a0b0c0d.part", "8-2-0-01020304.part"}));

    TArray<String> keep;
    keep.pushBack(String("8-2-0-01020304"));
    // Only "8-2-0-01020304" is listed, so 7-1-0-0a0b0c0d.part must go.
    provider.pruneDownloads(keep);
    names = file::entries(provider.downloadsDir());
    ASSERT_EQ(names.count(), 1u);
    EXPECT_STREQ(names[0].c_str(), "8-2-0-01020304.part");
}
} // namespace

namespace
{
// Download names read "id-type-instance-" plus the remote Uri's hash as eight hex digits. A
// different Uri gives a different name, and the id "../x" gives the same name as id "0".
TEST(ContentItemNames, DownloadNamesExtensionsAndLoopbackHosts)
{
    using ZORBEL::ContentItem;
    const Uri remote("https://cdn.example.com/shows/7/Package.ZIP?sig=a/b.c#frag");
    const std::string name = ContentItem::downloadName(String("7"), 1, 0, remote).c_str();
    char expected[64];
    std::snprintf(expected, sizeof(expected), "7-1-0-%08x", remote.hash());
    EXPECT_EQ(name, expected);
    EXPECT_NE(name,
              ContentItem::downloadName(String("7"), 1, 0, Uri("https://cdn.example.com/other.zip")).c_str());
    EXPECT_STREQ(ContentItem::downloadName(String("../x"), 2, 3, remote).c_str(),
                 ContentItem::downloadName(String("0"), 2, 3, remote).c_str());

    struct Row
    {
        const char* uri;
        const char* extension;
    };
    // The extension comes from the last path segment only, after its final dot and with its case
    // kept. The query and fragment are ignored, and a missing path, a trailing slash, a dot in a
    // directory, a leading-dot name or a trailing dot all give none.
    for (const Row& row :
         {Row{"https://a.b/c/poster.png", "png"}, Row{"https://a.b/c/poster.PNG?x=1.jpg", "PNG"},
          Row{"https://a.b/c/strings#part.txt", ""}, Row{"https://example.com", ""},
          Row{"https://example.com/", ""}, Row{"https://a.b/dir.d/file", ""},
          Row{"https://a.b/file.tar.gz", "gz"}, Row{"https://a.b/x.%2F..", ""},
          Row{"https://a.b/.hidden", ""}})
        EXPECT_STREQ(ContentItem::remoteExtension(Uri(row.uri)).c_str(), row.extension) << row.uri;

    struct Host
    {
        const char* url;
        bool loopback;
    };
    for (const Host& host :
         {Host{"http://127.0.0.1:8080/x", true}, Host{"http://127.1.2.3/x", true},
          Host{"http://localhost/x", true}, Host{"http://[::1]:80/x", true},
          Host{"http://127.0.0.1.example.com/x", false}, Host{"http://localhost.example.com/x", false},
          Host{"http://127.0.0.1@example.com/x", false}, Host{"http://128.0.0.1/x", false},
          Host{"http://127.0.0.256/x", false}, Host{"http://example.com/127.0.0.1", false}})
        EXPECT_EQ(ContentItem::isLoopbackUrl(host.url), host.loopback) << host.url;
}
} // namespace
