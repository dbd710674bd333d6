/*
 * Tests single fetchers end to end against local servers: retry timing and policy, status and
 * transport failures, authentication, ETag revalidation, failures to begin, in-memory and file
 * downloads with their size caps, TLS verification, redirect rules, stopping, callback threads and
 * queues, notifications, user-agent strings and authorizers. Most tests run on the VirtualMainLoop
 * fixture: they begin a fetch with the handler of an Outcome, drive the main loop with
 * runUntilCalled or runUntil until that handler has fired, then check the outcome, the fetcher's
 * state and the requests the server saw. The helpers here build fetchers that may use plain http
 * and record retry-delay notifications against the main loop's clock.
 */
#include "HttpTestSupport.h"

#include "libbackend/base/AppInfo.h"
#include "libbackend/base/NotificationCenter.h"
#include "libbackend/http/QRZHTTPFetcherService.h"
#include "network/LoopbackHttpServer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

using namespace ZORBEL;
using namespace ZORBEL::test;
using namespace std::chrono_literals;

namespace
{
// A fetcher that may speak plain http to the loopback servers.
std::shared_ptr<QRZHTTPFetcher> loopbackFetcher(const std::string& url)
{
    // Cookie storage is set to none here; tests that need cookies or ETags attach a history of
    // their own afterwards.
    std::shared_ptr<QRZHTTPFetcher> fetcher = QRZHTTPFetcher::fetcherWithURLString(url);
    fetcher->setAllowedInsecureSchemes({"http"});
    fetcher->setCookieStorageMethod(kQRZHTTPFetcherCookieStorageMethodNone);
    return fetcher;
}

std::string readFile(const std::string& path)
{
    // Binary mode keeps every byte as written; a file that cannot be opened reads back as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Records the retry-delay notifications of one fetcher with the loop time of each.
struct RetryDelays
{
    // Loop times of each retry-delay start and stop, appended in arrival order so that entry i of
    // both lists belongs to the same delay.
    std::vector<TimePoint> started, stopped;
    NotificationCenter::ObserverId startId, stopId;

    explicit RetryDelays(const QRZHTTPFetcher* fetcher)
    {
        startId = NotificationCenter::defaultCenter().addObserver(
            kQRZHTTPFetcherRetryDelayStartedNotification, fetcher,
            [this](const Notification&) { started.push_back(RunLoop::main().now()); });
        stopId = NotificationCenter::defaultCenter().addObserver(
            kQRZHTTPFetcherRetryDelayStoppedNotification, fetcher,
            [this](const Notification&) { stopped.push_back(RunLoop::main().now()); });
    }
    // Removes both observers, whose lambdas capture this, so no notification reaches a destroyed
    // recorder.
    ~RetryDelays()
    {
        NotificationCenter::defaultCenter().removeObserver(startId);
        NotificationCenter::defaultCenter().removeObserver(stopId);
    }
    // Pairs start i with stop i and converts each difference to seconds; an unmatched trailing
    // start is left out, e.g. starts at 0 and 4.5 with a single stop at 1.5 give {1.5}.
    std::vector<double> delays() const
    {
        std::vector<double> out;
        for (std::size_t i = 0; i < std::min(started.size(), stopped.size()); ++i)
        {
            out.push_back(seconds(stopped[i] - started[i]));
        }
        return out;
    }
};

using Fetch = VirtualMainLoop;
} // namespace

TEST_F(Fetch, RetriesTransientFailuresWithDoublingDelaysOnTheLoopClock)
{
    TestServer server;
    server.on("/busy", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    server.start();
    struct Case
    {
        const char* method;
        std::vector<double> delays;
    };
    // With a minimum of 1.5 s and the default factor of 2 each delay doubles the one before: 1.5,
    // 3, 6 and so on. The test expects nine retries for a POST and six for a GET before the 503 is
    // finally reported.
    const Case cases[] = {
        {"POST", {1.5, 3, 6, 12, 24, 48, 96, 192, 384}},
        {"GET", {1.5, 3, 6, 12, 24, 48}},
    };
    for (const Case& c : cases)
    {
        std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url("/busy"));
        // The request is copied, changed and set back, the pattern these tests use to change a
        // fetcher's request.
        QRZURLRequest request = fetcher->mutableRequest();
        request.method = c.method;
        fetcher->setMutableRequest(request);
        if (std::string(c.method) == "POST")
        {
            fetcher->setBodyData(std::string("payload"));
        }
        fetcher->setRetryEnabled(true);
        fetcher->setMinRetryInterval(1.5);
        RetryDelays delays(fetcher.get());
        Outcome outcome;
        fetcher->beginFetchWithCompletionHandler(outcome.handler());
        ASSERT_TRUE(runUntilCalled(outcome)) << c.method;
        // The delays are compared exactly, each measured on the main loop's clock between a
        // started notification and its matching stopped one.
        EXPECT_EQ(delays.delays(), c.delays) << c.method;
        EXPECT_EQ(delays.started.size(), delays.stopped.size()) << c.method;
        // One retry per delay waited.
        EXPECT_EQ(fetcher->retryCount(), c.delays.size()) << c.method;
        // Nothing more arrives once the callbacks have run.
        RunLoop::main().runUntil([] { return false; }, 1h);
        EXPECT_EQ(outcome.calls, 1) << c.method;
        // The final error carries the last status, 503, in the status domain.
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, kQRZHTTPFetcherStatusDomain);
        EXPECT_EQ(outcome.error->code, 503);
        EXPECT_FALSE(fetcher->isFetching());
    }
}

TEST_F(Fetch, GivesUpAfterThreeTimesTheMaximumEvenWhenTheNextDelayIsShort)
{
    TestServer server;
    // Each attempt takes 100 s of loop time.
    server.on("/slow",
              [this](const httplib::Request&, httplib::Response& res)
              {
                  // The handler moves the fixture's clock forward itself, so each attempt costs
                  // 100 s of loop time however fast the reply really is.
                  clock->advance(100s);
                  res.status = 503;
              });
    server.start();
    std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url("/slow"));
    fetcher->setRetryEnabled(true);
    fetcher->setMinRetryInterval(1.0);
    fetcher->setMaxRetryInterval(60.0);
    // A factor of 1 keeps every delay at the 1 s minimum, so only the elapsed time, limited to
    // three times the 60 s maximum (180 s), can end the retries.
    fetcher->setRetryFactor(1.0);
    Outcome outcome;
    fetcher->beginFetchWithCompletionHandler(outcome.handler());
    ASSERT_TRUE(runUntilCalled(outcome));
    // 100 s after the first attempt is within 180 s; 201 s after the second is not.
    EXPECT_EQ(fetcher->retryCount(), 1u);
    EXPECT_EQ(server.count("/slow"), 2u);
    EXPECT_EQ(outcome.error->code, 503);
}

TEST_F(Fetch, StatusesAndTransportFailuresRetryOrReport)
{
    struct Case
    {
        const char* name;
        HttpRoute first;
        bool retried;
        const char* domain; // of the first failure
        std::int64_t code;
    };
    // A body cut off after 10 of its 1000 bytes, which the fetcher reports as a lost connection.
    HttpRoute cut;
    cut.body = std::string(1000, 'c');
    cut.closeAfter = 10;
    // A route that never answers; with the 1 s request timeout set below, the first attempt ends
    // as timed out.
    HttpRoute stall;
    stall.stall = true;
    const Case cases[] = {
        {"503", {503, "busy"}, true, kQRZHTTPFetcherStatusDomain, 503},
        {"408", {408, ""}, true, kQRZHTTPFetcherStatusDomain, 408},
        {"504", {504, ""}, true, kQRZHTTPFetcherStatusDomain, 504},
        {"404", {404, "missing"}, false, kQRZHTTPFetcherStatusDomain, 404},
        {"cut body", cut, true, kQRZURLErrorDomain, QRZ_URL_ERROR_CONNECTION_LOST},
        {"stall", stall, true, kQRZURLErrorDomain, QRZ_URL_ERROR_TIMED_OUT},
    };
    for (const Case& c : cases)
    {
        LoopbackHttpServer server;
        HttpRoute ok;
        ok.body = "fine";
        // The first attempt gets the case's route; the retry block then swaps in the good route so
        // any retry succeeds.
        server.route("/x", c.first);
        std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url("/x"));
        QRZURLRequest request = fetcher->mutableRequest();
        request.timeoutInterval = 1.0;
        fetcher->setMutableRequest(request);
        fetcher->setRetryEnabled(true);
        std::vector<Error> seen;
        // The block records each failure it is asked about and returns the fetcher's own decision
        // unchanged, so which failures are retried is the fetcher's choice: here every case but
        // the 404.
        fetcher->setRetryBlock(
            [&](bool willRetry, const Error& error)
            {
                seen.push_back(error);
                server.route("/x", ok);
                return willRetry;
            });
        Outcome outcome;
        fetcher->beginFetchWithCompletionHandler(outcome.handler());
        ASSERT_TRUE(runUntilCalled(outcome)) << c.name;
        ASSERT_FALSE(seen.empty()) << c.name;
        EXPECT_EQ(seen[0].domain, c.domain) << c.name;
        EXPECT_EQ(seen[0].code, c.code) << c.name;
        if (c.retried)
        {
            EXPECT_FALSE(outcome.error) << c.name;
            EXPECT_EQ(outcome.data, "fine") << c.name;
            EXPECT_EQ(fetcher->statusCode(), 200) << c.name;
        }
        else
        {
            ASSERT_TRUE(outcome.error) << c.name;
            EXPECT_EQ(outcome.error->code, c.code) << c.name;
            // A reported status error carries the response body under the "data" key, here
            // "missing" for the 404.
            EXPECT_EQ(std::any_cast<std::string>(*outcome.error->valueForKey("data")), c.first.body)
                << c.name;
            // One request only, so the 404 was not retried.
            EXPECT_EQ(server.requestCount("/x"), 1u) << c.name;
        }
        EXPECT_EQ(outcome.calls, 1) << c.name;
        server.stop();
    }
}

TEST_F(Fetch, AFinalUnauthorizedWithACredentialFailsAuthentication)
{
    TestServer server;
    server.on("/private",
              [](const httplib::Request& req, httplib::Response& res)
              {
                  res.status = 401;
                  res.set_header("WWW-Authenticate", "Basic realm=\"zorbel\"");
              });
    server.start();
    std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url("/private"));
    // Retry is not enabled, so the 401 that comes back even with the credential sent is final, and
    // it is reported as a failed authentication challenge rather than as a status error.
    fetcher->setCredential(QRZURLCredential{"user", "wrong"});
    Outcome outcome;
    fetcher->beginFetchWithCompletionHandler(outcome.handler());
    ASSERT_TRUE(runUntilCalled(outcome));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, kQRZHTTPFetcherErrorDomain);
    EXPECT_EQ(outcome.error->code, kQRZHTTPFetcherErrorAuthenticationChallengeFailed);
    // The credential went to the server (Basic: "user:wrong").
    std::vector<SeenRequest> seen = server.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().header("Authorization"), "Basic dXNlcjp3cm9uZw==");
}

TEST_F(Fetch, ETagsMakeConditionalRequestsAndA304GivesTheCachedBody)
{
    TestServer server;
    server.on("/doc",
              [](const httplib::Request& req, httplib::Response& res)
              {
                  if (req.get_header_value("If-None-Match") == "\"v1\"")
                  {
                      res.status = 304;
                      return;
                  }
                  res.set_header("ETag", "\"v1\"");
                  res.set_content("the document", "text/plain");
              });
    server.start();
    // One history shared by both rounds: the first stores the ETag and the body, the second sends
    // If-None-Match and gets the stored body back on the 304.
    auto history = std::make_shared<QRZHTTPFetchHistory>(1024, true);
    for (int round = 0; round < 2; ++round)
    {
        std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url("/doc"));
        fetcher->setFetchHistory(history);
        Outcome outcome;
        fetcher->beginFetchWithCompletionHandler(outcome.handler());
        ASSERT_TRUE(runUntilCalled(outcome));
        EXPECT_FALSE(outcome.error) << round;
        EXPECT_EQ(outcome.data, "the document") << round;
        // statusCode shows what the server actually sent, 304 in the second round, even though the
        // data is the full document.
        EXPECT_EQ(fetcher->statusCode(), round == 0 ? 200 : 304);
    }
    std::vector<SeenRequest> seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].has("If-None-Match"));
    EXPECT_EQ(seen[1].header("If-None-Match"), "\"v1\"");
}

TEST_F(Fetch, FailingToBeginCallsBackOnceOnTheNextLoopTurn)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<QRZHTTPFetcher> fetcher;
        bool reasonGiven;
    };
    // Neither fetcher can start: one has no URL, the other uses plain http without having allowed
    // it; only the second gives a failure reason.
    const Case cases[] = {
        {"no URL", QRZHTTPFetcher::fetcherWithURL(std::nullopt), false},
        {"http not allowed", QRZHTTPFetcher::fetcherWithURLString("http://127.0.0.1:9/"), true},
    };
    for (const Case& c : cases)
    {
        Outcome outcome;
        // beginFetch returns false at once, but the handler is not run inside the call; it is
        // posted and runs on the next turn of the main loop.
        EXPECT_FALSE(c.fetcher->beginFetchWithCompletionHandler(outcome.handler())) << c.name;
        EXPECT_EQ(outcome.calls, 0) << c.name;
        RunLoop::main().runOnce(0ms);
        EXPECT_EQ(outcome.calls, 1) << c.name;
        // A further second of loop time shows the handler was called only once.
        RunLoop::main().runUntil([] { return false; }, 1s);
        EXPECT_EQ(outcome.calls, 1) << c.name;
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_EQ(outcome.error->domain, kQRZHTTPFetcherErrorDomain) << c.name;
        EXPECT_EQ(outcome.error->code, kQRZHTTPFetcherErrorDownloadFailed) << c.name;
        EXPECT_EQ(!outcome.error->failureReason().empty(), c.reasonGiven) << c.name;
        EXPECT_FALSE(outcome.data) << c.name;
    }
}

// Many transfer blocks of differing bytes: every block must land once, in order, whether the
// body is kept in memory (sized from Content-Length, its blocks reused between events) or written
// to a file; and each received-data call sees a prefix of the body.
TEST_F(Fetch, ALargeBodyOfVaryingBytesArrivesIntactInMemoryAndInAFile)
{
    // Six MiB plus 12345 bytes, so the length is not a multiple of any power-of-two block size.
    std::string body(6u * 1024u * 1024u + 12345u, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
    {
        // Each byte depends on both its offset and its 4096-byte page, so a dropped, repeated or
        // misplaced block changes the data: i = 1 gives 131, i = 2 gives 262 & 255 = 6, and i =
        // 4096 gives 0 + 1 = 1.
        body[i] = static_cast<char>((i * 131u + i / 4096u) & 0xFFu);
    }
    TestServer server;
    server.on("/large", [&](const httplib::Request&, httplib::Response& res)
              { res.set_content(body, "application/octet-stream"); });
    server.start();
    ScratchDir dir;
    for (bool toFile : {false, true})
    {
        std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url("/large"));
        // The cap equals the body's length exactly, so a body right at the limit must be accepted.
        fetcher->setMaxBodyLength(body.size());
        const std::string destination = dir.path + "/large.bin";
        if (toFile)
        {
            fetcher->setDownloadPath(destination);
        }
        int progressCalls = 0;
        bool prefixes = true;
        std::size_t lastLength = 0;
        fetcher->setReceivedDataBlock(
            [&](const std::string& soFar)
            {
                ++progressCalls;
                // Only the in-memory case is checked for prefixes; for a file the block is still
                // called and counted.
                if (!toFile)
                {
                    // Each call must see a longer text than the call before, and that text must
                    // match the start of the body.
                    prefixes =
                        prefixes && soFar.size() > lastLength && body.compare(0, soFar.size(), soFar) == 0;
                    lastLength = soFar.size();
                }
            });
        Outcome outcome;
        fetcher->beginFetchWithCompletionHandler(outcome.handler());
        ASSERT_TRUE(runUntilCalled(outcome)) << toFile;
        ASSERT_FALSE(outcome.error) << outcome.error->description();
        EXPECT_GT(progressCalls, 1) << toFile;
        EXPECT_TRUE(prefixes);
        EXPECT_EQ(fetcher->downloadedLength(), body.size()) << toFile;
        // For a file the bytes are read back from the destination, otherwise taken from the
        // handler's data.
        const std::string received = toFile ? readFile(destination) : outcome.data.value_or("");
        EXPECT_TRUE(received == body) << toFile << ": " << received.size() << " bytes";
    }
}

TEST_F(Fetch, DownloadsToAFileReplacingTheDestinationOnlyOnSuccess)
{
    TestServer server;
    server.on("/file", [](const httplib::Request&, httplib::Response& res)
              { res.set_content(std::string(100000, 'f'), "application/octet-stream"); });
    server.on("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.start();
    ScratchDir dir;
    const std::string destination = dir.path + "/out.bin";
    {
        // A file already at the destination, which only a successful download may replace.
        std::ofstream(destination) << "old";
    }
    struct Case
    {
        const char* path;
        bool failingWrites;
        std::string expectedFile;
        std::int64_t errorCode; // 0: success
    };
    // In order: a 404, a transfer whose writes all fail, and a success; the first two must leave
    // "old" in place.
    const Case cases[] = {
        {"/gone", false, "old", 404},
        {"/file", true, "old", kQRZHTTPFetcherStatusDownloadWriteFailed},
        {"/file", false, std::string(100000, 'f'), 0},
    };
    for (const Case& c : cases)
    {
        if (c.failingWrites)
        {
            // Every write to the download file fails with ENOSPC, which the fetcher reports as a
            // write failure in the status domain.
            QRZHTTPFetcher::setWriteFunctionForTesting(
                [](int, const void*, std::size_t) -> long
                {
                    errno = ENOSPC;
                    return -1;
                });
        }
        std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url(c.path));
        fetcher->setDownloadPath(destination);
        Outcome outcome;
        fetcher->beginFetchWithCompletionHandler(outcome.handler());
        // Right after the fetch begins, the directory holds the old file and the temporary one.
        EXPECT_EQ(dir.entries().size(), 2u) << c.path; // the temporary file beside the destination
        ASSERT_TRUE(runUntilCalled(outcome)) << c.path;
        // Reset as soon as the fetch ends so that the next case writes normally.
        QRZHTTPFetcher::setWriteFunctionForTesting(nullptr);
        std::string written = readFile(destination);
        EXPECT_TRUE(written == c.expectedFile)
            << c.path << ": " << written.size() << " bytes, " << fetcher->downloadedLength() << " received, "
            << (outcome.error ? outcome.error->description() : "no error") << " case code " << c.errorCode
            << " calls " << outcome.calls;
        // Whatever the result, the temporary file is gone and only out.bin remains.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.bin"}) << c.path;
        if (c.errorCode == 0)
        {
            EXPECT_FALSE(outcome.error);
            EXPECT_EQ(fetcher->downloadedLength(), 100000u);
        }
        else
        {
            ASSERT_TRUE(outcome.error) << c.path;
            EXPECT_EQ(outcome.error->domain, kQRZHTTPFetcherStatusDomain) << c.path;
            EXPECT_EQ(outcome.error->code, c.errorCode) << c.path;
        }
    }
}

TEST_F(Fetch, BodiesBeyondTheirCapFail)
{
    TestServer server;
    server.on("/big", [](const httplib::Request&, httplib::Response& res)
              { res.set_content(std::string(5000, 'b'), "application/octet-stream"); });
    server.start();
    ScratchDir dir;
    for (bool toFile : {false, true})
    {
        std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url("/big"));
        if (toFile)
        {
            // For a file the cap is the second argument of setDownloadPath, in memory it is
            // setMaxBodyLength; either way the 5000-byte body exceeds 4096.
            fetcher->setDownloadPath(dir.path + "/big", 4096);
        }
        else
        {
            fetcher->setMaxBodyLength(4096);
        }
        Outcome outcome;
        fetcher->beginFetchWithCompletionHandler(outcome.handler());
        ASSERT_TRUE(runUntilCalled(outcome));
        ASSERT_TRUE(outcome.error) << toFile;
        EXPECT_EQ(outcome.error->domain, kQRZURLErrorDomain);
        EXPECT_EQ(outcome.error->code, QRZ_URL_ERROR_DATA_TOO_LONG);
        // The cause is the limit, not libcurl's account of the write it refused.
        EXPECT_EQ(outcome.error->failureReason(), "the reply is larger than 4096 bytes") << toFile;
        // A failed download leaves no file behind, neither temporary nor final.
        EXPECT_TRUE(dir.entries().empty());
    }
}

TEST_F(Fetch, TLSIsVerifiedAgainstTheGivenCAFile)
{
    ThrowawayCertificate certificate;
    ScratchDir dir;
    const std::string caFile = dir.path + "/ca.pem";
    ASSERT_TRUE(certificate.writePEM(caFile));
    // The server presents the throwaway certificate, which only the CA file written above makes
    // trusted.
    TestServer server(&certificate);
    server.on("/secure", [](const httplib::Request&, httplib::Response& res)
              { res.set_content("secret", "text/plain"); });
    server.start();
    struct Case
    {
        const char* name;
        std::string caFile;
        std::int64_t code; // 0: success
    };
    // With no CA file given, the throwaway certificate is not trusted and the first case fails
    // verification.
    const Case cases[] = {
        {"untrusted", "", QRZ_URL_ERROR_UNTRUSTED_CERTIFICATE},
        {"trusted through the CA file", caFile, 0},
    };
    for (const Case& c : cases)
    {
        // Built without loopbackFetcher: the URL is https, so no insecure scheme needs allowing.
        std::shared_ptr<QRZHTTPFetcher> fetcher = QRZHTTPFetcher::fetcherWithURLString(server.url("/secure"));
        fetcher->setCAFile(c.caFile);
        Outcome outcome;
        fetcher->beginFetchWithCompletionHandler(outcome.handler());
        ASSERT_TRUE(runUntilCalled(outcome)) << c.name;
        if (c.code == 0)
        {
            EXPECT_FALSE(outcome.error) << c.name;
            EXPECT_EQ(outcome.data, "secret") << c.name;
        }
        else
        {
            ASSERT_TRUE(outcome.error) << c.name;
            EXPECT_EQ(outcome.error->domain, kQRZURLErrorDomain) << c.name;
            EXPECT_EQ(outcome.error->code, c.code) << c.name;
        }
    }
}

TEST_F(Fetch, RedirectsUpgradeNeverDowngradeAndKeepCookies)
{
    ThrowawayCertificate certificate;
    ScratchDir dir;
    const std::string caFile = dir.path + "/ca.pem";
    ASSERT_TRUE(certificate.writePEM(caFile));
    TestServer tls(&certificate);
    TestServer plain;
    // Echoes the Cookie header, so the body shows which cookies reached the TLS server.
    tls.on("/final", [](const httplib::Request& req, httplib::Response& res)
           { res.set_content("tls:" + req.get_header_value("Cookie"), "text/plain"); });
    // Asks for plain http on the TLS server's own port: fetched over https.
    tls.on("/down", [&tls](const httplib::Request&, httplib::Response& res)
           { res.set_redirect("http://127.0.0.1:" + std::to_string(tls.port()) + "/final"); });
    plain.on("/up",
             [&tls](const httplib::Request&, httplib::Response& res)
             {
                 // The cookie is set over plain http with path /, and the redirect goes to the TLS
                 // server; the echoed "tls:r=1" shows the cookie was sent on the https request.
                 res.set_header("Set-Cookie", "r=1; Path=/");
                 res.set_redirect(tls.url("/final"), 302);
             });
    plain.on("/final",
             [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
    tls.start();
    plain.start();
    struct Case
    {
        std::string url;
        const char* body;
    };
    // The first case upgrades from http to https and keeps its cookie; the second is sent down to
    // http but stays on https, and its fresh history holds no cookie, hence "tls:".
    const Case cases[] = {
        {plain.url("/up"), "tls:r=1"},
        {tls.url("/down"), "tls:"},
    };
    for (const Case& c : cases)
    {
        std::shared_ptr<QRZHTTPFetcher> fetcher = QRZHTTPFetcher::fetcherWithURLString(c.url);
        fetcher->setAllowedInsecureSchemes({"http"});
        fetcher->setCAFile(caFile);
        // A new history per case, so the first case's cookie cannot reach the second.
        fetcher->setFetchHistory(std::make_shared<QRZHTTPFetchHistory>());
        Outcome outcome;
        fetcher->beginFetchWithCompletionHandler(outcome.handler());
        ASSERT_TRUE(runUntilCalled(outcome)) << c.url;
        EXPECT_FALSE(outcome.error) << c.url;
        EXPECT_EQ(outcome.data, c.body) << c.url;
        // redirectedFromURL keeps the starting URL, while the request's URL has moved to https in
        // both cases.
        EXPECT_EQ(fetcher->redirectedFromURL()->string(), c.url);
        EXPECT_EQ(fetcher->mutableRequest().url->scheme, "https");
    }
    // The plain server's /final was never asked for, so no redirect fell back to http.
    EXPECT_EQ(plain.count("/final"), 0u);
}

TEST_F(Fetch, RedirectsToAnotherHostCarryNeitherAuthorizationNorItsCookies)
{
    TestServer first, second;
    first.on("/start", [&second](const httplib::Request&, httplib::Response& res)
             { res.set_redirect(second.url("/landing", "localhost")); });
    second.on("/landing",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    first.start();
    second.start();
    auto history = std::make_shared<QRZHTTPFetchHistory>();
    QRZCookieDate now = history->cookieStorage()->now();
    // One cookie for each host; each server must receive only its own, since cookies are matched
    // by host name and not by port.
    history->cookieStorage()->setCookies(
        {*QRZParseSetCookie("first=1", *QRZURL::parse(first.url("/")), now),
         *QRZParseSetCookie("second=2", *QRZURL::parse("http://localhost/"), now)});
    std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(first.url("/start"));
    fetcher->setFetchHistory(history);
    QRZURLRequest request = fetcher->mutableRequest();
    // Both a header set by hand and a credential; neither may be sent to the second host.
    request.setValueForHTTPHeaderField("Authorization", "Bearer token");
    fetcher->setMutableRequest(request);
    fetcher->setCredential(QRZURLCredential{"u", "p"});
    Outcome outcome;
    fetcher->beginFetchWithCompletionHandler(outcome.handler());
    ASSERT_TRUE(runUntilCalled(outcome));
    EXPECT_EQ(outcome.data, "ok");
    std::vector<SeenRequest> atFirst = first.seen(), atSecond = second.seen();
    ASSERT_EQ(atFirst.size(), 1u);
    EXPECT_EQ(atFirst[0].header("Authorization"), "Bearer token");
    EXPECT_EQ(atFirst[0].header("Cookie"), "first=1");
    ASSERT_EQ(atSecond.size(), 1u);
    EXPECT_FALSE(atSecond[0].has("Authorization"));
    EXPECT_EQ(atSecond[0].header("Cookie"), "second=2");
}

TEST_F(Fetch, TheEleventhRedirectFails)
{
    TestServer server;
    // Each /hop/N redirects to /hop/N+1, so the chain never ends by itself.
    server.on(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res)
              { res.set_redirect("/hop/" + std::to_string(std::stoi(req.matches[1]) + 1)); });
    server.start();
    std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url("/hop/0"));
    Outcome outcome;
    fetcher->beginFetchWithCompletionHandler(outcome.handler());
    ASSERT_TRUE(runUntilCalled(outcome));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, kQRZURLErrorDomain);
    EXPECT_EQ(outcome.error->code, QRZ_URL_ERROR_TOO_MANY_REDIRECTS);
    // Eleven requests: the first and ten followed redirects; the redirect returned to the eleventh
    // is refused.
    EXPECT_EQ(server.seen().size(), 11u);
}

TEST_F(Fetch, StoppingDuringTheTransferGivesNoCallbackAndLeavesNoFile)
{
    LoopbackHttpServer server;
    HttpRoute held;
    held.body = std::string(100000, 'h');
    // Sends the first 1000 bytes and then keeps the connection open without sending more, so the
    // fetch is still running when it is stopped.
    held.closeAfter = 1000;
    held.holdOpen = true;
    server.route("/held", held);
    ScratchDir dir;
    std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url("/held"));
    fetcher->setDownloadPath(dir.path + "/held.bin");
    Outcome outcome;
    std::uint64_t received = 0;
    fetcher->setReceivedDataBlock([&](const std::string& data) { received += data.size(); });
    int stopped = 0;
    NotificationCenter::ObserverId id = NotificationCenter::defaultCenter().addObserver(
        kQRZHTTPFetcherStoppedNotification, fetcher.get(), [&](const Notification&) { ++stopped; });
    fetcher->beginFetchWithCompletionHandler(outcome.handler());
    // Waits until those bytes have arrived, within an hour of loop time.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return received >= 1000; }, 1h));
    EXPECT_TRUE(fetcher->isFetching());
    // The stop takes effect inside the call: isFetching is already false when it returns.
    fetcher->stopFetching();
    EXPECT_FALSE(fetcher->isFetching());
    // More loop time shows nothing posted before the stop calls the handler afterwards.
    RunLoop::main().runUntil([] { return false; }, 1s);
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_EQ(stopped, 1);
    // Neither the destination nor a temporary file is left behind.
    EXPECT_TRUE(dir.entries().empty());
    NotificationCenter::defaultCenter().removeObserver(id);
    server.stop();
}

TEST_F(Fetch, AFetchBegunOnAWorkerThreadCallsBackOnTheMainLoop)
{
    TestServer server;
    server.on("/w",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("w", "text/plain"); });
    server.start();
    std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url("/w"));
    Outcome outcome;
    // The fetch is begun and the worker ended before the main loop runs, so the handler can only
    // run on the main loop's thread, which is the test's own.
    std::thread worker([&] { fetcher->beginFetchWithCompletionHandler(outcome.handler()); });
    worker.join();
    ASSERT_TRUE(runUntilCalled(outcome));
    EXPECT_EQ(outcome.thread, std::this_thread::get_id());
    EXPECT_EQ(outcome.data, "w");
}

TEST_F(Fetch, CallbacksOnADelegateQueueComeInOrderOnce)
{
    TestServer server;
    server.on("/q", [](const httplib::Request&, httplib::Response& res)
              { res.set_content(std::string(200000, 'q'), "text/plain"); });
    server.start();
    OperationQueue queue(3);
    std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url("/q"));
    // Callbacks go to a queue of three threads, so the data block and the completion may run on
    // different threads; the mutex guards what they record.
    fetcher->setDelegateQueue(&queue);
    std::mutex mutex;
    std::vector<std::size_t> sizes;
    int finished = 0;
    std::optional<std::string> finalData;
    fetcher->setReceivedDataBlock(
        [&](const std::string& soFar)
        {
            std::lock_guard<std::mutex> lock(mutex);
            sizes.push_back(soFar.size());
        });
    fetcher->beginFetchWithDelegate(
        [&](QRZHTTPFetcher&, const QRZHTTPFetcher::Data& data, const std::optional<Error>&)
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++finished;
            finalData = data;
        });
    // Waiting for completion and then for the queue to drain ensures every posted callback has run
    // before the checks.
    EXPECT_TRUE(fetcher->waitForCompletionWithTimeout(60));
    queue.waitUntilAllFinished();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(finished, 1);
    ASSERT_TRUE(finalData);
    EXPECT_EQ(finalData->size(), 200000u);
    // Sorted sizes show the data-block calls ran in arrival order even across the queue's threads,
    // and the last one saw the whole body.
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), 200000u);
}

TEST_F(Fetch, NotificationsPairUpAndBackgroundExpiryReportsOnce)
{
    LoopbackHttpServer server;
    HttpRoute stall;
    stall.stall = true;
    server.route("/s", stall);
    std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url("/s"));
    int started = 0, stopped = 0;
    auto& center = NotificationCenter::defaultCenter();
    // Observes only notifications sent by this fetcher.
    auto a = center.addObserver(kQRZHTTPFetcherStartedNotification, fetcher.get(),
                                [&](const Notification&) { ++started; });
    auto b = center.addObserver(kQRZHTTPFetcherStoppedNotification, fetcher.get(),
                                [&](const Notification&) { ++stopped; });
    Outcome outcome;
    fetcher->beginFetchWithCompletionHandler(outcome.handler());
    // The started notification has already arrived when beginFetch returns.
    EXPECT_EQ(started, 1);
    // The stalled fetch is ended by background expiry: one callback with the background-expiration
    // error and one stopped notification, pairing the started one.
    fetcher->backgroundFetchExpired();
    RunLoop::main().runUntil([] { return false; }, 1s);
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, kQRZHTTPFetcherErrorBackgroundExpiration);
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(fetcher->isFetching());
    center.removeObserver(a);
    center.removeObserver(b);
    server.stop();
}

TEST(FetcherValues, PropertiesCommentAndDescription)
{
    std::shared_ptr<QRZHTTPFetcher> fetcher = QRZHTTPFetcher::fetcherWithURLString("https://example.com/a");
    // No property map exists until a value is stored; storing an empty std::any creates none, and
    // storing one for an existing key removes that key.
    EXPECT_FALSE(fetcher->properties());
    fetcher->setProperty("k", std::any());
    EXPECT_FALSE(fetcher->properties());
    fetcher->setProperty("k", 1);
    fetcher->addPropertiesFromDictionary({{"j", std::string("x")}});
    EXPECT_EQ(std::any_cast<int>(fetcher->propertyForKey("k")), 1);
    EXPECT_EQ(fetcher->properties()->size(), 2u);
    fetcher->setProperty("k", std::any());
    EXPECT_FALSE(fetcher->propertyForKey("k").has_value());
    // Without a comment the fetcher reports a fixed placeholder text.
    EXPECT_EQ(fetcher->comment(), "(No fetcher comment set)");
    // The comment is built printf-style from the format and its arguments.
    fetcher->setCommentWithFormat("%s (page %lu)", "inventory", 3ul);
    EXPECT_EQ(fetcher->comment(), "inventory (page 3)");
    std::string text = fetcher->description();
    // The description starts with the class name and the object's address and contains the URL in
    // parentheses.
    EXPECT_EQ(text.rfind("QRZHTTPFetcher 0x", 0), 0u);
    EXPECT_NE(text.find(" (https://example.com/a)"), std::string::npos);
    EXPECT_TRUE(QRZHTTPFetcher::doesSupportSentDataCallback());
}

TEST(FetcherValues, RetryPolicyAndTheRandomMinimum)
{
    std::shared_ptr<QRZHTTPFetcher> fetcher = QRZHTTPFetcher::fetcherWithURLString("https://example.com/");
    struct Case
    {
        std::uint16_t random;
        double minimum;
    };
    // Passing 0 as the minimum picks one between 1 and 2 s from the random source as 1 + r /
    // 65535: r = 0 gives 1, r = 65535 gives 2 and r = 32768 gives about 1.5.
    for (const Case& c : {Case{0, 1.0}, Case{65535, 2.0}, Case{32768, 1.0 + 32768.0 / 65535.0}})
    {
        fetcher->setRandomSource([random = c.random] { return random; });
        fetcher->setMinRetryInterval(0);
        EXPECT_DOUBLE_EQ(fetcher->minRetryInterval(), c.minimum);
    }
    fetcher->setRetryEnabled(true);
    // A maximum of -1 and a factor of 2 are the defaults once retry is enabled; setting the
    // maximum to 0 keeps -1.
    EXPECT_DOUBLE_EQ(fetcher->maxRetryInterval(), -1.0);
    EXPECT_DOUBLE_EQ(fetcher->retryFactor(), 2.0);
    fetcher->setMinRetryInterval(3.0);
    fetcher->setMaxRetryInterval(0);
    EXPECT_DOUBLE_EQ(fetcher->maxRetryInterval(), -1.0);
    fetcher->setMaxRetryInterval(100);
    // Before any retry has happened, the next interval is the minimum, 3 s.
    EXPECT_DOUBLE_EQ(fetcher->nextRetryInterval(), 3.0);
}

TEST(UserAgent, CleanerReplacesBlanksAndCommasAndDropsSeparators)
{
    struct Case
    {
        std::optional<std::string> in;
        std::optional<std::string> out;
    };
    // Blanks and commas become underscores, control characters and the other separators are
    // dropped, and a missing string stays missing; e.g. "My App, 2" gives "My_App__2", one
    // underscore for the comma and one for the blank.
    const Case cases[] = {
        {std::nullopt, std::nullopt}, {"", ""},
        {"My App, 2", "My_App__2"},   {"a\tb\nc\rd", "abcd"},
        {"()<>@;:\\\"/[]?={}x", "x"}, {"Zorbel/1.0 (Linux)", "Zorbel1.0_Linux"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(QRZCleanedUserAgentString(c.in), c.out) << c.in.value_or("(none)");
    }
    // The system string starts with the OS name and contains a hardware part after " hw/".
    std::string system = QRZSystemVersionString();
    EXPECT_NE(system.find(" hw/"), std::string::npos);
    EXPECT_EQ(system.rfind("Linux/", 0), 0u);
    std::string app = QRZApplicationIdentifier();
    // The application identifier is the cleaned application id, a slash, and the version as it is.
    EXPECT_EQ(app, *QRZCleanedUserAgentString(std::string(applicationId())) + "/" + applicationVersion());
}

namespace
{
// Signs requests with a token; a refresh after a 401 moves to the next token.
struct TokenAuthorizer : QRZFetcherAuthorizationProtocol
{
    // The token sent is tokens[current]; a refresh advances current but never past the last token,
    // so further refreshes keep sending t2.
    std::vector<std::string> tokens{"t1", "t2"};
    std::size_t current = 0;
    int refreshes = 0;

    void authorizeRequest(QRZURLRequest& request,
                          std::function<void(const std::optional<Error>& error)> finished) override
    {
        request.setValueForHTTPHeaderField("Authorization", "Bearer " + tokens[current]);
        finished(std::nullopt);
    }
    // Never reports an authorization in progress, since authorizeRequest finishes before it
    // returns.
    bool isAuthorizingRequest(const QRZURLRequest&) const override { return false; }
    bool isAuthorizedRequest(const QRZURLRequest& request) const override
    {
        // A request counts as authorized only while it carries the current token, so after a
        // refresh one signed with t1 no longer does.
        return request.valueForHTTPHeaderField("Authorization") == "Bearer " + tokens[current];
    }
    void stopAuthorizationForRequest(const QRZURLRequest&) override {}
    bool primeForRefresh() override
    {
        ++refreshes;
        current = std::min(current + 1, tokens.size() - 1);
        return true;
    }
};
} // namespace

TEST_F(Fetch, AnAuthorizerSignsRequestsAndOneRefreshFollowsA401)
{
    TestServer server;
    server.on("/api",
              [](const httplib::Request& req, httplib::Response& res)
              {
                  // Only the second token is accepted, so the first request, signed with t1, gets
                  // a 401, and the fetcher must refresh once and send again with t2.
                  if (req.get_header_value("Authorization") != "Bearer t2")
                  {
                      res.status = 401;
                      return;
                  }
                  res.set_content("signed", "text/plain");
              });
    server.start();
    auto authorizer = std::make_shared<TokenAuthorizer>();
    std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url("/api"));
    fetcher->setAuthorizer(authorizer);
    Outcome outcome;
    EXPECT_TRUE(fetcher->beginFetchWithCompletionHandler(outcome.handler()));
    ASSERT_TRUE(runUntilCalled(outcome));
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.data, "signed");
    // Exactly one refresh and two requests in all: the 401 is not met again.
    EXPECT_EQ(authorizer->refreshes, 1);
    std::vector<SeenRequest> seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer t1");
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer t2");
}

// A fetch stopped while its authorizer is still working stays stopped when the answer comes.
TEST_F(Fetch, AnAuthorizationAnsweredAfterAStopStartsNothing)
{
    // Keeps the completion instead of calling it, so the test decides when authorization answers;
    // it never reports a request as authorized.
    struct HeldAuthorizer : TokenAuthorizer
    {
        std::function<void(const std::optional<Error>&)> held;
        void authorizeRequest(QRZURLRequest& request,
                              std::function<void(const std::optional<Error>& error)> finished) override
        {
            request.setValueForHTTPHeaderField("Authorization", "Bearer t1");
            held = std::move(finished);
        }
        bool isAuthorizedRequest(const QRZURLRequest&) const override { return false; }
    };
    TestServer server;
    server.on("/api",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("late", "text/plain"); });
    server.start();
    auto authorizer = std::make_shared<HeldAuthorizer>();
    std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url("/api"));
    fetcher->setAuthorizer(authorizer);
    Outcome outcome;
    ASSERT_TRUE(fetcher->beginFetchWithCompletionHandler(outcome.handler()));
    ASSERT_TRUE(authorizer->held);
    // The fetch is stopped while the authorizer still holds its completion.
    fetcher->stopFetchReleasingCallbacks(false);
    // Taken out of the authorizer, which the fetcher holds: the answer holds the fetcher.
    std::function<void(const std::optional<Error>&)> answer;
    answer.swap(authorizer->held);
    // Answering after the stop must neither send the request nor call the handler.
    answer(std::nullopt);
    // Dropping the answer lets go of what it holds of the fetcher before the loop runs.
    answer = nullptr;
    // Loop time for anything the late answer might have posted to run.
    RunLoop::main().runUntil([] { return false; }, 300ms);
    EXPECT_FALSE(fetcher->isFetching());
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(Fetch, SentDataProgressCountsTheWholeBody)
{
    TestServer server;
    server.on("/upload", [](const httplib::Request& req, httplib::Response& res)
              { res.set_content(std::to_string(req.body.size()), "text/plain"); });
    server.start();
    std::shared_ptr<QRZHTTPFetcher> fetcher = loopbackFetcher(server.url("/upload"));
    const std::string body(300000, 'u');
    // Setting a body makes the request a POST, as checked below, and the body's length becomes the
    // expected total.
    fetcher->setBodyData(body);
    QRZURLRequest request = fetcher->mutableRequest();
    request.setValueForHTTPHeaderField("Content-Type", "application/octet-stream");
    fetcher->setMutableRequest(request);
    std::uint64_t sum = 0, lastTotal = 0, expected = 0;
    // written is the amount sent in this call, total the running sum and totalExpected the body's
    // length: the written amounts must add up to the final total, which must grow with each call.
    fetcher->setSentDataBlock(
        [&](std::uint64_t written, std::uint64_t total, std::uint64_t totalExpected)
        {
            sum += written;
            EXPECT_GT(total, lastTotal);
            lastTotal = total;
            expected = totalExpected;
        });
    Outcome outcome;
    fetcher->beginFetchWithCompletionHandler(outcome.handler());
    ASSERT_TRUE(runUntilCalled(outcome));
    EXPECT_EQ(outcome.data, "300000")
        << fetcher->statusCode() << " " << (outcome.error ? outcome.error->description() : "");
    EXPECT_EQ(fetcher->mutableRequest().method, "POST");
    EXPECT_EQ(sum, body.size());
    EXPECT_EQ(lastTotal, body.size());
    EXPECT_EQ(expected, body.size());
}
