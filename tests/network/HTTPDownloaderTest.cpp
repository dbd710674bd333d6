/*
 * Drives the process-wide HTTPDownloader against loopback HTTP and TLS servers. It checks what
 * reaches buffers and files, the order and thread of completion callbacks, queue order, failures
 * and their reasons, resumed transfers, progress timing and cancelling. DownloaderTest records
 * every id it adds. Its TearDown cancels whatever is still queued or transferring and waits for
 * every completion before the server, watcher and buffers are destroyed; it then puts the timeouts
 * back to their defaults and clears the clock. Because one downloader serves every test in the
 * process, a test's timeouts and clock must be undone before the next test starts.
 * DownloaderProgressConcurrency installs ManualClock, so progress reports depend only on how far
 * the test moves time.
 */
#include "core/Buffer.h"
#include "core/network/HTTPDownloader.h"
#include "network/DownloadWatcher.h"
#include "network/LoopbackHttpServer.h"
#include "network/LoopbackTlsServer.h"
#include "support/ClosedPort.h"
#include "support/TempDir.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;
using namespace std::chrono_literals;

namespace
{
// Bytes that do not repeat with any short period, so a dropped or doubled block shows.
std::string patternBody(std::size_t size)
{
    // Byte i is (131*i + i/251) mod 256: i = 1 gives 131 and i = 2 gives 262 mod 256 = 6. The
    // i/251 term shifts the sequence every 251 bytes, so it does not repeat every 256.
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return body;
}

std::string contents(const Buffer& buffer)
{
    // A buffer that never allocated has no data pointer; it reads as empty.
    if (!buffer.data())
        return std::string();
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

HTTPDownloader* downloader()
{
    return HTTPDownloader::getInstance();
}

u32 statusOf(int id)
{
    return downloader()->checkDownloadStatus(id);
}

bool waitForStatus(int id, u32 status, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 2 ms until the status matches, returning false once the timeout has passed
    // without a match.
    while (statusOf(id) != status)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The downloader's time source in tests: it moves only when the test advances it, and counts
// its readings, so a test can wait until a transfer has looked at it again.
class ManualClock
{
public:
    // A static function, so it can be handed to setClock as a plain function pointer with the
    // clock as user data. Each reading counts and wakes waitForReads.
    static u64 read(void* user)
    {
        ManualClock* self = static_cast<ManualClock*>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        ++self->m_reads;
        self->m_changed.notify_all();
        return self->m_now;
    }

    void advance(u64 microseconds)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Does not notify: waiters wait on the read count, which only read changes.
        m_now += microseconds;
    }

    u64 reads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }

    bool waitForReads(u64 count, std::chrono::milliseconds timeout = 30s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_reads >= count; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Far from zero, so that a transfer time taken from the raw reading shows.
    u64 m_now = 123456789;
    u64 m_reads = 0;
};

HttpRoute bodyRoute(std::string body, std::size_t chunkSize = 0, std::chrono::milliseconds delay = 0ms)
{
    HttpRoute route;
    route.body = std::move(body);
    route.chunkSize = chunkSize;
    route.chunkDelay = delay;
    return route;
}

// Owns the server, the watcher and the destinations of a test's downloads. Whatever a test
// leaves running is cancelled and waited for before any of them goes away.
class DownloaderTest : public ::testing::Test
{
protected:
    // Fails before any download is added if the loopback server is not listening.
    void SetUp() override { ASSERT_TRUE(m_server.isListening()); }

    void TearDown() override
    {
        std::vector<int> ids;
        {
            std::lock_guard<std::mutex> lock(m_idsMutex);
            // Copied so the lock is released before calling the downloader. The request hook from
            // watchForOverlaps takes the same lock on the server's side.
            ids = m_ids;
        }
        for (int id : ids)
        {
            const u32 status = statusOf(id);
            // Only live downloads are cancelled; finished ones have already called back.
            if (status == DOWNLOAD_QUEUED || status == DOWNLOAD_TRANSFERRING)
                downloader()->cancelDownload(id);
        }
        // Each added id completes once, whether completed, failed or cancelled, so the number to
        // wait for is the number added. If they do not finish, the process aborts rather than
        // destroy a watcher or buffer a transfer may still call into.
        if (!m_watcher.waitForCompletions(ids.size(), 60s))
        {
            std::fprintf(stderr, "downloads still running at the end of the test\n");
            std::abort();
        }
        // The downloader outlives the test, so settings a test changed are put back here.
        downloader()->setTimeouts(HTTPDownloader::DEFAULT_CONNECT_TIMEOUT_SECONDS,
                                  HTTPDownloader::DEFAULT_STALL_TIMEOUT_SECONDS);
        // Every transfer has ended, so none still reads a test's clock.
        downloader()->setClock(nullptr, nullptr);
    }

    Buffer* newBuffer()
    {
        // Buffers are owned by the fixture, so they outlive every transfer that writes into them
        // until TearDown has waited.
        m_buffers.push_back(std::make_unique<Buffer>());
        return m_buffers.back().get();
    }

    DownloadRequest toBuffer(const std::string& url, Buffer* buffer)
    {
        // Completion and progress of the request both report to m_watcher; the caller still has to
        // add it.
        DownloadRequest request;
        request.m_url = url.c_str();
        request.m_destination = DOWNLOAD_TO_BUFFER;
        request.m_buffer = buffer;
        m_watcher.attach(request);
        return request;
    }

    DownloadRequest toFile(const std::string& url, FILE* file)
    {
        DownloadRequest request;
        request.m_url = url.c_str();
        request.m_destination = DOWNLOAD_TO_FILE;
        request.m_file = file;
        request.m_fileName = "target";
        m_watcher.attach(request);
        return request;
    }

    int add(const DownloadRequest& request, bool synchronous = false)
    {
        // A synchronous request has already finished when addDownload returns. Its id is recorded
        // afterwards all the same, so TearDown and the overlap hook see every id.
        const int id = downloader()->addDownload(request, synchronous);
        std::lock_guard<std::mutex> lock(m_idsMutex);
        m_ids.push_back(id);
        return id;
    }

    // Counts requests that arrive while some other download of the process is transferring.
    void watchForOverlaps()
    {
        // The hook runs as each request reaches the server, and reads the statuses of every id
        // recorded so far.
        m_server.setRequestHook(
            [this](const std::string&)
            {
                std::vector<int> ids;
                {
                    std::lock_guard<std::mutex> lock(m_idsMutex);
                    ids = m_ids;
                }
                int transferring = 0;
                for (int id : ids)
                    transferring += statusOf(id) == DOWNLOAD_TRANSFERRING ? 1 : 0;
                // The download being served may not be in the list yet, so one is all it may see.
                if (transferring > 1)
                    m_overlaps.fetch_add(1);
            });
    }

    LoopbackHttpServer m_server;
    DownloadWatcher m_watcher;
    std::vector<std::unique_ptr<Buffer>> m_buffers;
    // Fixed storage for the buffer that cannot grow, in FailedTransfersEndAsFailed; kept in the
    // fixture so it outlasts that transfer.
    char m_fixedBytes[16] = {};
    std::mutex m_idsMutex;
    std::vector<int> m_ids;
    // Atomic because the request hook increments it on the server's thread.
    std::atomic<int> m_overlaps{0};
};

// Empty subclasses give groups of tests their own suite names on the shared fixture.
class DownloaderTransferConcurrency : public DownloaderTest
{
};
class DownloaderQueueConcurrency : public DownloaderTest
{
};
class DownloaderFailureConcurrency : public DownloaderTest
{
};
// Transfers of these tests measure their time on m_clock.
class DownloaderProgressConcurrency : public DownloaderTest
{
protected:
    // Starts a transfer of a quarter of its announced body, after which the server keeps the
    // connection open and sends nothing more, and advances the clock a second at a time until the
    // quarter is reported (the first reports may come before the bytes are in) or 30 s have
    // passed; latest is the last report.
    ::testing::AssertionResult reportQuarterThenStall(const char* path, int& id, float& latest)
    {
        HttpRoute quarter = bodyRoute(patternBody(8000));
        // 2000 of the 8000 announced bytes is a quarter. Holding the connection open keeps the
        // transfer from ending while the clock moves.
        quarter.closeAfter = 2000;
        quarter.holdOpen = true;
        m_server.route(path, quarter);
        id = add(toBuffer(m_server.url(path), newBuffer()));
        // The transfer has taken its start time.
        if (!m_clock.waitForReads(1))
            return ::testing::AssertionFailure() << "the transfer never read the clock";
        latest = 0.0f;
        // Each step adds a second of clock time and expects one more report than the step before.
        // The loop stops once the latest report reaches a quarter.
        for (std::size_t count = 1; count <= 30 && latest < 0.25f; ++count)
        {
            m_clock.advance(1000000);
            if (!m_watcher.waitForProgress(count))
                return ::testing::AssertionFailure() << "no report " << count;
            latest = progressOf(id).back();
        }
        return ::testing::AssertionSuccess();
    }

    void SetUp() override
    {
        DownloaderTest::SetUp();
        // Installed before any download of the test is added, so every transfer of these tests
        // reads m_clock.
        downloader()->setClock(&ManualClock::read, &m_clock);
    }

    std::vector<float> progressOf(int id) const
    {
        // Keeps only this download's reports, in arrival order.
        std::vector<float> values;
        for (const DownloadWatcher::Progress& report : m_watcher.progress())
        {
            if (report.id == id)
                values.push_back(report.value);
        }
        return values;
    }

    ManualClock m_clock;
};
class DownloaderCancelConcurrency : public DownloaderTest
{
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Transfers that succeed

TEST_F(DownloaderTransferConcurrency, BodyIsAppendedToTheBufferOrWrittenToTheFile)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    // 300 KB plus 7 bytes in 64 KB chunks 5 ms apart: the body arrives over several writes and
    // ends with a short chunk.
    const std::string large = patternBody(300 * 1024 + 7);
    m_server.route("/large", bodyRoute(large, 64 * 1024, 5ms));
    m_server.route("/empty", bodyRoute(""));

    // What is already in the destination stays in front of the body.
    Buffer* buffer = newBuffer();
    // "head" sits in the buffer before the download is added.
    std::memcpy(buffer->allocAligned(4, 1), "head", 4);
    const int bufferId = add(toBuffer(m_server.url("/large"), buffer));

    const std::string path = dir.file("large.bin");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // The file already holds "xy", and the body has to follow it.
    std::fputs("xy", file);
    const int fileId = add(toFile(m_server.url("/large"), file));

    Buffer* emptyBuffer = newBuffer();
    const int emptyId = add(toBuffer(m_server.url("/empty"), emptyBuffer));

    // The file is closed only after all three have completed, since the downloader writes through
    // it until then.
    ASSERT_TRUE(m_watcher.waitForCompletions(3));
    std::fclose(file);

    EXPECT_EQ(statusOf(bufferId), DOWNLOAD_COMPLETED);
    EXPECT_EQ(statusOf(fileId), DOWNLOAD_COMPLETED);
    EXPECT_EQ(statusOf(emptyId), DOWNLOAD_COMPLETED);
    // == inside EXPECT_TRUE prints the size on a mismatch instead of the whole body.
    EXPECT_TRUE(contents(*buffer) == "head" + large) << "buffer holds " << buffer->size() << " bytes";
    const std::string written = TempDir::read(path);
    EXPECT_TRUE(written == "xy" + large) << "file holds " << written.size() << " bytes";
    EXPECT_EQ(emptyBuffer->size(), 0u);

    for (int id : {bufferId, fileId, emptyId})
    {
        EXPECT_EQ(m_watcher.completionCount(id), 1) << "download " << id;
        // Queued downloads complete on their transfer thread, never on the caller's.
        EXPECT_NE(m_watcher.completionThread(id), std::this_thread::get_id()) << "download " << id;
    }
}

TEST_F(DownloaderTransferConcurrency, ADeclaredLengthSizesTheBufferOnlyUpToACap)
{
    // A reply that claims a gigabyte and sends 64 KB: the buffer is sized from the claim only up
    // to the cap, holds what came, and the transfer fails for the missing rest.
    const std::string sent = patternBody(64 * 1024);
    HttpRoute lying = bodyRoute(sent);
    // 2^30 bytes announced, 64 KB sent.
    lying.announcedLength = std::size_t(1) << 30;
    m_server.route("/lying", lying);
    Buffer* buffer = newBuffer();
    const int id = add(toBuffer(m_server.url("/lying"), buffer));
    ASSERT_TRUE(m_watcher.waitForCompletions(1));
    EXPECT_EQ(statusOf(id), DOWNLOAD_FAILED);
    EXPECT_LE(buffer->capacity(), 64u * 1024 * 1024);
    EXPECT_TRUE(contents(*buffer) == sent) << "buffer holds " << buffer->size() << " bytes";
}

TEST_F(DownloaderTransferConcurrency, UnknownIdsAreReportedAsUnknown)
{
    m_server.route("/small", bodyRoute("small"));
    const int id = add(toBuffer(m_server.url("/small"), newBuffer()));
    ASSERT_TRUE(m_watcher.waitForCompletions(1));

    EXPECT_EQ(statusOf(id), DOWNLOAD_COMPLETED);
    // None of these ids names a download: the status is unknown and cancelDownload returns false.
    for (int unknown : {0, -1, id + 1, id + 100000})
    {
        EXPECT_EQ(statusOf(unknown), DOWNLOAD_UNKNOWN) << "id " << unknown;
        EXPECT_FALSE(downloader()->cancelDownload(unknown)) << "id " << unknown;
    }
}

TEST(DownloaderIds, FirstIdOfAProcessIsOne)
{
    // A fresh process, whatever other tests of this program did before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Synchronous requests end before addDownload returns; only the two ids are checked.
    // std::_Exit skips destructors and static teardown, so nothing after the check can change the
    // exit code.
    EXPECT_EXIT(
        {
            DownloadRequest request;
            request.m_url = "http://127.0.0.1:1/";
            const int first = HTTPDownloader::getInstance()->addDownload(request, true);
            const int second = HTTPDownloader::getInstance()->addDownload(request, true);
            std::_Exit(first == 1 && second == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------
// The queue

TEST_F(DownloaderQueueConcurrency, QueuedDownloadsRunOneAtATimeInIdOrder)
{
    for (const char* path : {"/a", "/b", "/c"})
        m_server.route(path, bodyRoute(patternBody(8000), 2000, 30ms));
    watchForOverlaps();

    // Each completion callback waits to see the next transfer's request arrive: the next
    // download must already have been started when a finished one reports.
    std::atomic<int> completions{0};
    std::atomic<int> nextStartedFirst{0};
    m_watcher.setCompletionHook(
        [&](int)
        {
            // The first completion (index 0) waits for the second request and the second for the
            // third. The third has no next download, so at most 2 can count.
            const int index = completions.fetch_add(1);
            // If the next download started only after this callback returned, the wait would run
            // out after 5 s and nothing would be counted.
            if (index < 2 && m_server.waitForRequests(static_cast<std::size_t>(index) + 2, 5s))
                nextStartedFirst.fetch_add(1);
        });

    const int a = add(toBuffer(m_server.url("/a"), newBuffer()));
    const int b = add(toBuffer(m_server.url("/b"), newBuffer()));
    const int c = add(toBuffer(m_server.url("/c"), newBuffer()));
    ASSERT_TRUE(m_watcher.waitForCompletions(3));

    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);
    // The server saw the paths in the order the downloads were added.
    EXPECT_EQ(m_server.requests(), (std::vector<std::string>{"/a", "/b", "/c"}));
    EXPECT_EQ(m_watcher.completed(), (std::vector<int>{a, b, c}));
    EXPECT_EQ(m_overlaps.load(), 0);
    EXPECT_EQ(nextStartedFirst.load(), 2);
    for (int id : {a, b, c})
        EXPECT_EQ(statusOf(id), DOWNLOAD_COMPLETED);
}

TEST_F(DownloaderQueueConcurrency, SynchronousRequestIsTransferredOnceOnTheCallingThread)
{
    const std::string body = patternBody(20000);
    m_server.route("/sync", bodyRoute(body, 5000));
    m_server.route("/after", bodyRoute("after"));

    Buffer* buffer = newBuffer();
    // true makes the transfer run inside addDownload on this thread.
    const int id = add(toBuffer(m_server.url("/sync"), buffer), true);

    // Over when addDownload returns, reported on this thread.
    EXPECT_EQ(statusOf(id), DOWNLOAD_COMPLETED);
    EXPECT_EQ(m_watcher.completionCount(id), 1);
    EXPECT_EQ(m_watcher.completionThread(id), std::this_thread::get_id());
    EXPECT_TRUE(contents(*buffer) == body);

    // Running the queue afterwards must not fetch the synchronous request a second time.
    const int after = add(toBuffer(m_server.url("/after"), newBuffer()));
    ASSERT_TRUE(m_watcher.waitForCompletions(2));
    EXPECT_EQ(statusOf(after), DOWNLOAD_COMPLETED);
    // The server saw /sync once in all, even after the queue ran.
    EXPECT_EQ(m_server.requestCount("/sync"), 1u);
    EXPECT_EQ(m_watcher.completionCount(id), 1);
    EXPECT_TRUE(contents(*buffer) == body) << "buffer holds " << buffer->size() << " bytes";
}

TEST_F(DownloaderQueueConcurrency, DownloadsAddedFromManyThreadsEachRunOnce)
{
    const std::string body = patternBody(2048);
    m_server.route("/n", bodyRoute(body));
    watchForOverlaps();

    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 6;
    std::vector<Buffer*> buffers;
    // 4 threads of 6 downloads give 24, each with its own buffer.
    for (int i = 0; i < THREADS * PER_THREAD; ++i)
        buffers.push_back(newBuffer());

    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < PER_THREAD; ++i)
                    add(toBuffer(m_server.url("/n"), buffers[static_cast<std::size_t>(t * PER_THREAD + i)]));
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(m_watcher.waitForCompletions(THREADS * PER_THREAD));

    std::vector<int> ids;
    {
        std::lock_guard<std::mutex> lock(m_idsMutex);
        ids = m_ids;
    }
    // The set is as large as the list only if no id was handed out twice.
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    for (int id : ids)
    {
        EXPECT_EQ(statusOf(id), DOWNLOAD_COMPLETED) << "download " << id;
        EXPECT_EQ(m_watcher.completionCount(id), 1) << "download " << id;
    }
    for (Buffer* buffer : buffers)
        EXPECT_TRUE(contents(*buffer) == body);
    // One request per download, so none was fetched twice or skipped.
    EXPECT_EQ(m_server.requestCount("/n"), ids.size());
    EXPECT_EQ(m_overlaps.load(), 0);
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST_F(DownloaderFailureConcurrency, FailedTransfersEndAsFailed)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string localPath = dir.file("local.txt");
    TempDir::write(localPath, "a local file the downloader must not read");

    HttpRoute forbidden = bodyRoute("forbidden page");
    forbidden.status = 403;
    HttpRoute broken = bodyRoute("internal error page");
    broken.status = 500;
    HttpRoute truncated = bodyRoute(patternBody(64 * 1024), 4096);
    // A 64 KB body in 4096-byte chunks, with the connection dropped after 10000 bytes.
    truncated.closeAfter = 10000;
    m_server.route("/forbidden", forbidden);
    m_server.route("/broken", broken);
    m_server.route("/truncated", truncated);
    // Connect and stall limits of ten seconds each, in the order of the defaults restored in
    // TearDown.
    downloader()->setTimeouts(10, 10);

    struct Case
    {
        std::string label;
        std::string url;
        bool nothingWritten;
        // What the failure's account says.
        std::string failure;
    };
    // failure is matched as a substring: "onnect" matches connect with either case of its first
    // letter. The empty url's "" is found in any text, so that row only needs some failure text.
    const std::vector<Case> cases = {
        {"404 status", m_server.url("/missing"), true, "HTTP status 404"},
        {"403 status", m_server.url("/forbidden"), true, "HTTP status 403"},
        {"500 status", m_server.url("/broken"), true, "HTTP status 500"},
        {"connection closed mid-body", m_server.url("/truncated"), false, "bytes remaining to read"},
        {"refused port", "http://127.0.0.1:" + std::to_string(closedPort()) + "/x", true, "onnect"},
        {"unresolvable host", "http://nonexistent.invalid/x", true, "resolve"},
        {"file scheme", "file://" + localPath, true, "file"},
        {"empty url", "", true, ""},
    };

    std::vector<int> ids;
    std::vector<Buffer*> buffers;
    for (const Case& item : cases)
    {
        buffers.push_back(newBuffer());
        ids.push_back(add(toBuffer(item.url, buffers.back())));
    }
    // A destination that cannot grow: the body does not fit, and the transfer is abandoned.
    m_server.route("/large", bodyRoute(patternBody(64 * 1024)));
    // Wraps the 16 bytes of m_fixedBytes with size 0; the 64 KB body cannot fit.
    m_buffers.push_back(std::make_unique<Buffer>(m_fixedBytes, 0, static_cast<u32>(sizeof(m_fixedBytes))));
    const int fixedId = add(toBuffer(m_server.url("/large"), m_buffers.back().get()));
    // Eight cases and the fixed buffer make nine completions.
    ASSERT_TRUE(m_watcher.waitForCompletions(cases.size() + 1, 120s));
    EXPECT_EQ(statusOf(fixedId), DOWNLOAD_FAILED);
    EXPECT_EQ(m_watcher.completionCount(fixedId), 1);

    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(statusOf(ids[i]), DOWNLOAD_FAILED);
        EXPECT_EQ(m_watcher.completionCount(ids[i]), 1);
        DownloadTransferInfo info;
        ASSERT_TRUE(downloader()->transferInfo(ids[i], info));
        EXPECT_TRUE(info.failure.hasText());
        EXPECT_NE(std::string(info.failure.c_str()).find(cases[i].failure), std::string::npos)
            << info.failure.c_str();
        if (cases[i].nothingWritten)
        {
            EXPECT_EQ(buffers[i]->size(), 0u);
        }
    }
    // The truncated body stopped where the server dropped the connection.
    EXPECT_LE(buffers[3]->size(), 10000u);
}

TEST_F(DownloaderFailureConcurrency, StalledServerFailsAndTheQueueMovesOn)
{
    HttpRoute silent;
    // The server never answers this request.
    silent.stall = true;
    // Headers, then a body that would start only after a minute.
    HttpRoute stuck = bodyRoute(patternBody(1000), 100, 60s);
    m_server.route("/silent", silent);
    m_server.route("/stuck", stuck);
    m_server.route("/next", bodyRoute("next"));
    // A one-second stall limit ends both stalled transfers quickly; five seconds for connecting.
    downloader()->setTimeouts(5, 1);

    const int silentId = add(toBuffer(m_server.url("/silent"), newBuffer()));
    const int stuckId = add(toBuffer(m_server.url("/stuck"), newBuffer()));
    Buffer* nextBuffer = newBuffer();
    const int nextId = add(toBuffer(m_server.url("/next"), nextBuffer));
    ASSERT_TRUE(m_watcher.waitForCompletions(3, 40s));

    EXPECT_EQ(statusOf(silentId), DOWNLOAD_FAILED);
    EXPECT_EQ(statusOf(stuckId), DOWNLOAD_FAILED);
    EXPECT_EQ(statusOf(nextId), DOWNLOAD_COMPLETED);
    EXPECT_EQ(contents(*nextBuffer), "next");
    // Failed downloads complete in their queue turn, and the next one runs after them.
    EXPECT_EQ(m_watcher.completed(), (std::vector<int>{silentId, stuckId, nextId}));
}

TEST_F(DownloaderFailureConcurrency, HttpsPeerThatCannotBeVerifiedFails)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    LoopbackTlsServer tls(dir.path());
    ASSERT_TRUE(tls.isReady());
    downloader(); // libcurl's global set-up

    // The server is sound: a client told to trust its certificate gets the page.
    {
        // A separate libcurl handle trusting the server's certificate shows the server works, so
        // the downloader's failure below comes from verifying the peer.
        std::string received;
        CURL* easy = curl_easy_init();
        ASSERT_NE(easy, nullptr);
        curl_easy_setopt(easy, CURLOPT_URL, tls.url("/").c_str());
        curl_easy_setopt(easy, CURLOPT_CAINFO, tls.certificatePath().c_str());
        // No signals for timeouts, as libcurl needs in a program with other threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
        curl_easy_setopt(
            easy, CURLOPT_WRITEFUNCTION,
            +[](char* data, size_t size, size_t count, void* user)
            {
                static_cast<std::string*>(user)->append(data, size * count);
                // Returning the full size tells libcurl every byte was taken; less would end the
                // transfer.
                return size * count;
            });
        const CURLcode result = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        ASSERT_EQ(result, CURLE_OK) << curl_easy_strerror(result);
        EXPECT_EQ(received, "hello");
        EXPECT_EQ(tls.handshakes(), 1);
    }

    Buffer* buffer = newBuffer();
    const int id = add(toBuffer(tls.url("/"), buffer));
    ASSERT_TRUE(m_watcher.waitForCompletions(1));
    EXPECT_EQ(statusOf(id), DOWNLOAD_FAILED);
    EXPECT_EQ(buffer->size(), 0u);
    EXPECT_EQ(tls.handshakes(), 1) << "the downloader accepted a certificate nobody vouches for";
}

// ---------------------------------------------------------------------------------------------
// Resumed transfers, limits, statuses and private CAs

TEST_F(DownloaderTransferConcurrency, ResumeAppendsOnA206AndRestartsOnA200AndEveryOtherStatusFails)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string whole = patternBody(40 * 1024);
    // 10 KB are already on disk; the rest of the 40960-byte body starts at byte 10240.
    const std::size_t kept = 10 * 1024;
    const std::string rest = "bytes 10240-40959/40960";
    struct Row
    {
        const char* name;
        int status;
        std::string body;
        std::string contentRange;
        u64 maxBytes;
        u32 expectedStatus;
        std::string expectedFile;
        bool resumed;
        bool rangeRefused;
    };
    // "stopsShortOfTheEnd" ends at 11239, below the last byte 40959. "limitedWhole" allows 40959
    // bytes against a 40960-byte body, one too few. "withinLimit" allows exactly 40960. Rows with
    // an empty expected file are failures whose contents are not compared.
    const Row rows[] = {
        {"partial", 206, whole.substr(kept), rest, 0, DOWNLOAD_COMPLETED, whole, true, false},
        {"partialOfUnknownTotal", 206, whole.substr(kept), "bytes 10240-40959/*", 0, DOWNLOAD_COMPLETED,
         whole, true, false},
        {"ignored", 200, whole, "", 0, DOWNLOAD_COMPLETED, whole, false, false},
        // The whole body under 206: written from 0, never after the bytes kept.
        {"wholeAs206", 206, whole, "bytes 0-40959/40960", 0, DOWNLOAD_COMPLETED, whole, false, false},
        // 206 replies that do not continue at the offset asked for: nothing is spliced.
        {"noContentRange", 206, whole, "", 0, DOWNLOAD_FAILED, whole.substr(0, kept), false, true},
        {"rangeClaimedForWholeBody", 206, whole, rest, 0, DOWNLOAD_FAILED, whole.substr(0, kept), false,
         true},
        {"otherOffset", 206, whole.substr(5000), "bytes 5000-40959/40960", 0, DOWNLOAD_FAILED,
         whole.substr(0, kept), false, true},
        {"stopsShortOfTheEnd", 206, whole.substr(kept, 1000), "bytes 10240-11239/40960", 0, DOWNLOAD_FAILED,
         whole.substr(0, kept), false, true},
        {"unsatisfiable", 416, "", "bytes */40960", 0, DOWNLOAD_FAILED, whole.substr(0, kept), false, false},
        {"redirect", 302, "moved", "", 0, DOWNLOAD_FAILED, "", false, false},
        {"limited", 206, whole.substr(kept), rest, 20 * 1024, DOWNLOAD_FAILED, "", true, false},
        {"limitedWhole", 200, whole, "", whole.size() - 1, DOWNLOAD_FAILED, "", false, false},
        {"withinLimit", 206, whole.substr(kept), rest, whole.size(), DOWNLOAD_COMPLETED, whole, true, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        HttpRoute route = bodyRoute(row.body);
        route.status = row.status;
        route.contentRange = row.contentRange;
        m_server.route(std::string("/") + row.name, route);

        const std::string path = dir.file(row.name);
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // The file starts with the first 10 KB, as an earlier partial download would leave it.
        std::fwrite(whole.data(), 1, kept, file);
        DownloadRequest request = toFile(m_server.url(std::string("/") + row.name), file);
        request.m_resumeFrom = kept;
        request.m_maxBytes = row.maxBytes;
        // Rows share the watcher, so each waits for one completion more than before it was added.
        const std::size_t before = m_watcher.completed().size();
        const int id = add(request);
        ASSERT_TRUE(m_watcher.waitForCompletions(before + 1));
        std::fclose(file);

        EXPECT_EQ(statusOf(id), row.expectedStatus);
        DownloadTransferInfo info;
        ASSERT_TRUE(downloader()->transferInfo(id, info));
        EXPECT_EQ(info.httpStatus, row.status);
        EXPECT_EQ(info.resumed, row.resumed);
        EXPECT_EQ(info.rangeRefused, row.rangeRefused);
        EXPECT_EQ(info.failure.hasText(), row.expectedStatus != DOWNLOAD_COMPLETED) << info.failure.c_str();
        const std::string written = TempDir::read(path);
        // A failed row with an empty expected file has only its size limit checked below.
        if (!row.expectedFile.empty() || row.expectedStatus == DOWNLOAD_COMPLETED)
        {
            EXPECT_TRUE(written == row.expectedFile) << written.size() << " bytes";
        }
        if (row.expectedStatus == DOWNLOAD_COMPLETED)
        {
            // bytesWritten counts this reply's body only: 30720 bytes for "partial", not the kept
            // 10 KB.
            EXPECT_EQ(info.bytesWritten, row.body.size());
        }
        if (row.maxBytes > 0)
        {
            EXPECT_LE(written.size(), row.maxBytes);
        }
    }
    DownloadTransferInfo unknown;
    // No download has this id.
    EXPECT_FALSE(downloader()->transferInfo(1 << 30, unknown));
}

TEST_F(DownloaderFailureConcurrency, ACaFileLetsAPrivatelySignedPeerThrough)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    LoopbackTlsServer tls(dir.path());
    ASSERT_TRUE(tls.isReady());

    Buffer* trusted = newBuffer();
    DownloadRequest request = toBuffer(tls.url("/"), trusted);
    // The server's own certificate serves as the CA file, so the peer verifies.
    request.m_caFile = tls.certificatePath().c_str();
    const int trustedId = add(request);
    ASSERT_TRUE(m_watcher.waitForCompletions(1));
    EXPECT_EQ(statusOf(trustedId), DOWNLOAD_COMPLETED);
    EXPECT_EQ(contents(*trusted), "hello");

    // A CA file that vouches for nobody: refused.
    Buffer* refused = newBuffer();
    request = toBuffer(tls.url("/"), refused);
    request.m_caFile = (dir.path() + "/missing.pem").c_str();
    const int refusedId = add(request);
    // Two completions: the trusted download's and this one's.
    ASSERT_TRUE(m_watcher.waitForCompletions(2));
    EXPECT_EQ(statusOf(refusedId), DOWNLOAD_FAILED);
    EXPECT_EQ(refused->size(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Progress

TEST_F(DownloaderProgressConcurrency, ReportsAreASecondOfTransferTimeApart)
{
    // Small chunks close together: the transfer reads the clock many times between two steps.
    m_server.route("/trickle", bodyRoute(patternBody(400000), 100, 5ms));
    const int id = add(toBuffer(m_server.url("/trickle"), newBuffer()));

    struct Step
    {
        const char* label;
        u64 advance;
        std::size_t reports;
    };
    // Reports are counted in total. A report comes once a second of clock time has passed since
    // the start or the last report. The 10 s jump yields one report, not ten, and the next comes a
    // full second after the jump.
    const Step steps[] = {
        {"clock standing at the start", 0, 0},
        {"just under a second", 999999, 0},
        {"a full second", 1, 1},
        {"another second", 1000000, 2},
        {"half a second", 500000, 2},
        {"a second since the last report", 500000, 3},
        {"ten seconds at once", 10000000, 4},
        {"just under a second after the jump", 999999, 4},
        {"a second after the jump", 1, 5},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.label);
        m_clock.advance(step.advance);
        if (step.reports > 0)
        {
            ASSERT_TRUE(m_watcher.waitForProgress(step.reports));
        }
        // Further readings of the clock as it now stands add no report.
        ASSERT_TRUE(m_clock.waitForReads(m_clock.reads() + 5)) << "the transfer stopped reading the clock";
        ASSERT_EQ(progressOf(id).size(), step.reports);
    }
    EXPECT_EQ(statusOf(id), DOWNLOAD_TRANSFERRING);

    const std::vector<float> values = progressOf(id);
    // Every report lies between 0 and 1 and never goes down.
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        EXPECT_GE(values[i], 0.0f) << "report " << i;
        EXPECT_LE(values[i], 1.0f) << "report " << i;
        if (i > 0)
        {
            EXPECT_GE(values[i], values[i - 1]) << "report " << i;
        }
    }
}

TEST_F(DownloaderProgressConcurrency, ReportIsTheFractionOfTheBodyReceived)
{
    int id = 0;
    float latest = 0.0f;
    ASSERT_TRUE(reportQuarterThenStall("/quarter", id, latest));
    // 2000 of 8000 bytes received is 0.25.
    EXPECT_FLOAT_EQ(latest, 0.25f);
    for (float value : progressOf(id))
        EXPECT_LE(value, 0.25f);
    EXPECT_EQ(statusOf(id), DOWNLOAD_TRANSFERRING);
}

TEST_F(DownloaderProgressConcurrency, ASilentServerIsNotReportedAsProgress)
{
    int id = 0;
    float latest = 0.0f;
    ASSERT_TRUE(reportQuarterThenStall("/silent", id, latest));
    ASSERT_FLOAT_EQ(latest, 0.25f);

    // Seconds pass without a byte: no report, however often the transfer reads the clock.
    const std::size_t reports = progressOf(id).size();
    // Three seconds, each followed by two more readings of the clock, with no bytes arriving.
    for (int second = 0; second < 3; ++second)
    {
        m_clock.advance(1000000);
        ASSERT_TRUE(m_clock.waitForReads(m_clock.reads() + 2)) << "the transfer stopped reading the clock";
    }
    EXPECT_EQ(progressOf(id).size(), reports);
    EXPECT_EQ(statusOf(id), DOWNLOAD_TRANSFERRING);
}

TEST_F(DownloaderProgressConcurrency, TransferWithinASecondOfItsOwnStartReportsNothing)
{
    m_server.route("/short", bodyRoute(patternBody(20000), 1000, 2ms));

    const int first = add(toBuffer(m_server.url("/short"), newBuffer()));
    ASSERT_TRUE(m_watcher.waitForCompletions(1));
    // At least three readings show the transfer used the manual clock, with no report since the
    // time never moved.
    ASSERT_GE(m_clock.reads(), 3u) << "the transfer never read the clock";

    // Time that passes between transfers is not counted against the next one.
    m_clock.advance(5000000);
    const int second = add(toBuffer(m_server.url("/short"), newBuffer()));
    ASSERT_TRUE(m_watcher.waitForCompletions(2));

    EXPECT_EQ(statusOf(first), DOWNLOAD_COMPLETED);
    EXPECT_EQ(statusOf(second), DOWNLOAD_COMPLETED);
    // Neither transfer reported, although the clock moved 5 s between them.
    EXPECT_TRUE(m_watcher.progress().empty()) << m_watcher.progress().size() << " reports";
}

// ---------------------------------------------------------------------------------------------
// Cancelling

TEST_F(DownloaderCancelConcurrency, CancellingARunningTransferEndsItAsCancelled)
{
    const std::string body = patternBody(200000);
    // 100 chunks 50 ms apart take about 5 s, so the cancel lands mid-transfer.
    m_server.route("/slow", bodyRoute(body, 2000, 50ms));

    Buffer* buffer = newBuffer();
    const int id = add(toBuffer(m_server.url("/slow"), buffer));
    ASSERT_TRUE(m_server.waitForRequests(1, 10s));
    ASSERT_TRUE(waitForStatus(id, DOWNLOAD_TRANSFERRING, 10s));

    EXPECT_TRUE(downloader()->cancelDownload(id));
    // The status is cancelled as soon as cancelDownload returns, before the completion callback
    // has run.
    EXPECT_EQ(statusOf(id), DOWNLOAD_CANCELLED);
    ASSERT_TRUE(m_watcher.waitForCompletions(1, 10s));

    EXPECT_EQ(statusOf(id), DOWNLOAD_CANCELLED);
    EXPECT_EQ(m_watcher.completionCount(id), 1);
    // The buffer holds only part of the body.
    EXPECT_LT(buffer->size(), body.size());
}

TEST_F(DownloaderCancelConcurrency, CancelledQueuedDownloadEndsInItsTurnWithoutTransferring)
{
    m_server.route("/slow", bodyRoute(patternBody(200000), 2000, 50ms));
    m_server.route("/queued", bodyRoute("queued"));
    m_server.route("/later", bodyRoute("later"));

    const int running = add(toBuffer(m_server.url("/slow"), newBuffer()));
    const int queued = add(toBuffer(m_server.url("/queued"), newBuffer()));
    Buffer* laterBuffer = newBuffer();
    const int later = add(toBuffer(m_server.url("/later"), laterBuffer));
    ASSERT_TRUE(m_server.waitForRequests(1, 10s));

    EXPECT_TRUE(downloader()->cancelDownload(queued));
    EXPECT_EQ(statusOf(queued), DOWNLOAD_CANCELLED);
    // Cancelling one queued download leaves the others queued.
    EXPECT_EQ(statusOf(later), DOWNLOAD_QUEUED);
    EXPECT_TRUE(downloader()->cancelDownload(running));
    ASSERT_TRUE(m_watcher.waitForCompletions(3));

    // The cancelled queued download still completes in its turn, after the running one.
    EXPECT_EQ(m_watcher.completed(), (std::vector<int>{running, queued, later}));
    EXPECT_EQ(statusOf(running), DOWNLOAD_CANCELLED);
    EXPECT_EQ(statusOf(queued), DOWNLOAD_CANCELLED);
    EXPECT_EQ(statusOf(later), DOWNLOAD_COMPLETED);
    EXPECT_EQ(contents(*laterBuffer), "later");
    // The cancelled download never reached the server.
    EXPECT_EQ(m_server.requests(), (std::vector<std::string>{"/slow", "/later"}));
}

TEST_F(DownloaderCancelConcurrency, CancelIsFinalWhateverItRacesWith)
{
    m_server.route("/quick", bodyRoute(patternBody(512)));

    // Each cancel lands at a different point: queued, starting, transferring or already done.
    std::vector<int> ids;
    for (int i = 0; i < 30; ++i)
    {
        const int id = add(toBuffer(m_server.url("/quick"), newBuffer()));
        ids.push_back(id);
        // Delays grow from 0 to 4350 µs in 150 µs steps, so each cancel meets the download at a
        // different stage.
        std::this_thread::sleep_for(std::chrono::microseconds(i * 150));
        EXPECT_TRUE(downloader()->cancelDownload(id));
        EXPECT_EQ(statusOf(id), DOWNLOAD_CANCELLED);
    }
    ASSERT_TRUE(m_watcher.waitForCompletions(ids.size()));
    for (int id : ids)
    {
        // Cancel holds to the end: no later completion turns the status back.
        EXPECT_EQ(statusOf(id), DOWNLOAD_CANCELLED) << "download " << id;
        EXPECT_EQ(m_watcher.completionCount(id), 1) << "download " << id;
    }
}
