#include "CollectorFixture.h"

#include "libanalytics/QRWCollector.h"
#include "libanalytics/QRWHitUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace ZORBEL;
using ZORBEL::test::CollectorFixture;
using ZORBEL::test::eventHit;
using ZORBEL::test::ScopedRecordingLogger;
using ZORBEL::test::wallNow;

namespace
{
catalogue::FaultRule status(int code, std::vector<std::pair<std::string, std::string>> headers = {})
{
    catalogue::FaultRule rule;
    rule.status = code;
    rule.body = "refused\n";
    rule.headers = std::move(headers);
    return rule;
}

QRWStoredHit timed(double seconds, const char* session = nullptr)
{
    QRWStoredHit hit;
    hit.timestamp = seconds;
    if (session)
        hit.parameters["&sc"] = session;
    return hit;
}
} // namespace

using AnalyticsDispatcher = CollectorFixture;

TEST_F(AnalyticsDispatcher, EachAnswerOfTheCollectorKeepsOrDeletesTheHits)
{
    ScopedRecordingLogger logger;
    struct Case
    {
        const char* name;
        int hits;
        const char* faultPath;
        catalogue::FaultRule rule;
        size_t collected;
        long stored;
        u32 result;
        const char* method;
        const char* path;
    };
    catalogue::FaultRule closed;
    closed.closeAfterBytes = 0;
    const std::string target = m_server->url() + "/target";
    for (const Case& c : {
             Case{"200 single", 1, nullptr, {}, 1, 0, QRW_DISPATCH_GOOD, "GET", "/collect"},
             Case{"200 batch", 3, nullptr, {}, 3, 0, QRW_DISPATCH_GOOD, "POST", "/batch"},
             Case{"500 single", 1, "/collect", status(500), 0, 1, QRW_DISPATCH_ERROR, "GET", "/collect"},
             Case{"503 batch", 3, "/batch", status(503), 0, 3, QRW_DISPATCH_ERROR, "POST", "/batch"},
             Case{"429", 1, "/collect", status(429, {{"Retry-After", "30"}}), 0, 1, QRW_DISPATCH_ERROR, "GET",
                  "/collect"},
             Case{"408", 1, "/collect", status(408), 0, 1, QRW_DISPATCH_ERROR, "GET", "/collect"},
             Case{"400 refused for good", 2, "/batch", status(400), 0, 0, QRW_DISPATCH_ERROR, "POST",
                  "/batch"},
             Case{"closed mid-reply", 1, "/collect", closed, 1, 1, QRW_DISPATCH_ERROR, "GET", "/collect"},
             Case{"302 to http", 1, "/collect", status(302, {{"Location", target}}), 0, 1, QRW_DISPATCH_ERROR,
                  "GET", "/collect"},
             Case{"batch 404", 3, "/batch", status(404), 0, 3, QRW_DISPATCH_ERROR, "POST", "/batch"},
         })
    {
        SCOPED_TRACE(c.name);
        m_server->clearFaultRules();
        m_server->clearRequests();
        ASSERT_TRUE(m_store->deleteAllHits());
        make(options());
        for (int i = 0; i < c.hits; ++i)
            addHit(eventHit("hit " + std::to_string(i)), wallNow() - 10 + i);
        if (c.faultPath)
            m_server->setFaultRule(c.faultPath, c.rule);

        EXPECT_EQ(dispatch(), c.result);
        EXPECT_EQ(collected().size(), c.collected);
        EXPECT_EQ(stored(), c.stored);
        const auto sent = requests();
        ASSERT_EQ(sent.size(), 1u) << "redirects are answers, never followed";
        EXPECT_EQ(sent[0].method, c.method);
        EXPECT_EQ(sent[0].path, c.path);
        if (c.hits > 1)
        {
            EXPECT_EQ(sent[0].header("Content-Encoding"), "gzip");
        }
        for (const auto& hit : collected())
        {
            EXPECT_EQ(hit.parameter("t"), "event");
            EXPECT_EQ(hit.parameter("cid"), "abc");
            EXPECT_FALSE(hit.parameter("ht").empty());
        }
    }
    EXPECT_EQ(logger->countWarnings("hit(s) rejected: HTTP status 400"), 1u);
}

TEST_F(AnalyticsDispatcher, ServerErrorsBackOffDoublingAndHonourRetryAfter)
{
    struct Case
    {
        catalogue::FaultRule rule;
        double firstWait;
        double secondWait;
    };
    for (const Case& c :
         {Case{status(500), 10, 20}, Case{status(503), 10, 20},
          Case{status(429, {{"Retry-After", "30"}}), 30, 30},
          Case{status(429, {{"Retry-After", "99999"}}), 3600, 3600}, Case{status(408), 10, 20}})
    {
        SCOPED_TRACE(c.rule.status);
        m_server->clearRequests();
        m_server->setFaultRule("/collect", c.rule);
        ASSERT_TRUE(m_store->deleteAllHits());
        make(options());
        addHit(eventHit("kept"));
        const auto seconds = [](double s)
        { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s)); };

        EXPECT_EQ(dispatch(), QRW_DISPATCH_ERROR);
        EXPECT_EQ(dispatch(), QRW_DISPATCH_NO_DATA) << "no request while backing off";
        m_clock->advance(seconds(c.firstWait - 1));
        EXPECT_EQ(dispatch(), QRW_DISPATCH_NO_DATA);
        EXPECT_EQ(requests().size(), 1u);
        m_clock->advance(seconds(1));
        EXPECT_EQ(dispatch(), QRW_DISPATCH_ERROR);
        EXPECT_EQ(requests().size(), 2u);
        m_clock->advance(seconds(c.secondWait - 1));
        EXPECT_EQ(dispatch(), QRW_DISPATCH_NO_DATA);
        m_clock->advance(seconds(1));
        m_server->clearFaultRules();
        EXPECT_EQ(dispatch(), QRW_DISPATCH_GOOD);
        EXPECT_EQ(stored(), 0);
        double backoff = -1;
        m_thread->performAndWait([&] { backoff = m_dispatcher->currentBackoff(); });
        EXPECT_EQ(backoff, 0) << "a 2xx resets the back-off";
    }
}

TEST_F(AnalyticsDispatcher, RefusedBatchesFallBackToSingleHitsForAnHour)
{
    std::atomic<int> willDispatch{0};
    make(options()).addWillDispatchObserver([&] { ++willDispatch; });
    for (int i = 0; i < 4; ++i)
        addHit(eventHit("b" + std::to_string(i)), wallNow() - 10 + i);
    m_server->setFaultRule("/batch", status(404));
    EXPECT_EQ(dispatch(), QRW_DISPATCH_ERROR);
    EXPECT_EQ(stored(), 4);

    EXPECT_EQ(dispatch(), QRW_DISPATCH_GOOD);
    EXPECT_EQ(dispatch(), QRW_DISPATCH_GOOD);
    auto sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].path, "/collect");
    EXPECT_EQ(sent[2].path, "/collect");
    EXPECT_EQ(stored(), 2);

    // Still within the hour: single hits, although the collector would take batches again.
    m_server->clearFaultRules();
    m_clock->advance(std::chrono::seconds(3599));
    EXPECT_EQ(dispatch(), QRW_DISPATCH_GOOD);
    EXPECT_EQ(requests().back().path, "/collect");
    addHit(eventHit("b4"));
    m_clock->advance(std::chrono::seconds(2));
    EXPECT_EQ(dispatch(), QRW_DISPATCH_GOOD);
    EXPECT_EQ(requests().back().path, "/batch");
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(collected().size(), 5u);
    EXPECT_EQ(willDispatch.load(), static_cast<int>(requests().size())) << "one notification per request";
}

TEST_F(AnalyticsDispatcher, ShortSingleHitsGoByGetAndLongerOnesByPlainPost)
{
    QRWRequestBuilder builder;
    // A queue time of several hundred seconds keeps the length of "qt" fixed while the test runs.
    const double when = wallNow() - 500;
    for (size_t length : {size_t(1999), size_t(2000)})
    {
        SCOPED_TRACE(length);
        m_server->clearRequests();
        make(options());
        QRWParameters parameters = eventHit("x");
        QRWStoredHit probe;
        probe.timestamp = when;
        for (const auto& [name, value] : parameters)
            probe.parameters[name] = value.value_or("");
        const size_t base = builder.parametersForHit(probe, wallNow()).size();
        const std::string label(length - base + 1, 'x');
        parameters["&el"] = label;
        addHit(parameters, when);
        EXPECT_EQ(dispatch(), QRW_DISPATCH_GOOD);
        const auto sent = requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].path, "/collect");
        EXPECT_EQ(sent[0].method, length < 2000 ? "GET" : "POST");
        EXPECT_EQ(sent[0].header("Content-Encoding"), "");
        if (length >= 2000)
        {
            EXPECT_EQ(sent[0].body.size(), length);
        }
        ASSERT_EQ(collected().size(), 1u);
        EXPECT_EQ(collected()[0].parameter("el"), label);
        m_server->clearRequests();
    }
}

TEST_F(AnalyticsDispatcher, ManyLargeHitsGoInBatchesThatFitTheBodyLimit)
{
    make(options());
    const double start = wallNow() - 100;
    for (int i = 0; i < 25; ++i)
        addHit(eventHit(std::to_string(i) + ":" + std::string(600, 'p')), start + i * 0.5 + (i >= 7 ? 3 : 0));
    u32 result = QRW_DISPATCH_GOOD;
    for (int round = 0; round < 30 && result == QRW_DISPATCH_GOOD; ++round)
        result = dispatch();
    EXPECT_EQ(result, QRW_DISPATCH_NO_DATA);
    EXPECT_EQ(stored(), 0);
    ASSERT_EQ(collected().size(), 25u);
    for (size_t i = 0; i < 25; ++i)
        EXPECT_EQ(collected()[i].parameter("el").rfind(std::to_string(i) + ":", 0), 0u) << "in order";
    for (const auto& request : requests())
    {
        const size_t lines = std::count(request.body.begin(), request.body.end(), '\n') + 1;
        EXPECT_LE(lines, 20u);
        EXPECT_LE(request.body.size(), 8192u) << "line feeds included";
    }
    EXPECT_GE(requests().size(), 3u);
}

TEST_F(AnalyticsDispatcher, AFailedCompressionSendsTheBatchUncompressed)
{
    QRWBatchingDispatcher& dispatcher = make(options());
    dispatcher.requestBuilder().setCompressor([](std::string_view, QRWCompressionUtil::EMode)
                                              { return std::optional<std::string>(); });
    for (int i = 0; i < 3; ++i)
        addHit(eventHit("c" + std::to_string(i)), wallNow() - 5 + i);
    EXPECT_EQ(dispatch(), QRW_DISPATCH_GOOD);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].header("Content-Encoding"), "");
    EXPECT_EQ(requests()[0].header("Content-Length"), std::to_string(requests()[0].body.size()));
    EXPECT_EQ(collected().size(), 3u);
    EXPECT_EQ(stored(), 0);
}

TEST_F(AnalyticsDispatcher, SamplingKeepsTheSameClientIdsEveryTime)
{
    ASSERT_LT(QRWHitUtil::vqHash("abc") % 10000, 5000u);
    ASSERT_GE(QRWHitUtil::vqHash("a") % 10000, 5000u);
    QRWBatchingDispatcher& dispatcher = make(options());
    for (const char* rate : {"50", "50.0", "fifty"})
    {
        QRWParameters kept = eventHit("kept", "abc");
        kept["&sf"] = rate;
        QRWParameters dropped = eventHit("dropped", "a");
        dropped["&sf"] = rate;
        dispatcher.queueDispatch(kept);
        dispatcher.queueDispatch(dropped);
    }
    settle();
    // "fifty" is no number: both of its hits are kept.
    EXPECT_EQ(stored(), 4);
}

TEST_F(AnalyticsDispatcher, HitsOlderThanThirtyDaysAreDeletedUnsent)
{
    make(options());
    addHit(eventHit("old"), wallNow() - 31 * 86400.0);
    addHit(eventHit("fresh"));
    EXPECT_EQ(dispatch(), QRW_DISPATCH_GOOD);
    ASSERT_EQ(collected().size(), 1u);
    EXPECT_EQ(collected()[0].parameter("el"), "fresh");
    EXPECT_EQ(stored(), 0);
}

TEST_F(AnalyticsDispatcher, OptingOutDeletesTheStoredHitsAndDropsNewOnes)
{
    QRWBatchingDispatcher& dispatcher = make(options());
    dispatcher.queueDispatch(eventHit("one"));
    dispatcher.queueDispatch(eventHit("two"));
    settle();
    EXPECT_EQ(stored(), 2);
    dispatcher.setOptOut(true);
    dispatcher.queueDispatch(eventHit("three"));
    settle();
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(dispatch(), QRW_DISPATCH_NO_DATA);
    EXPECT_EQ(m_connections.load(), 0);

    dispatcher.setOptOut(false);
    dispatcher.queueDispatch(eventHit("four"));
    EXPECT_EQ(dispatch(), QRW_DISPATCH_GOOD);
    ASSERT_EQ(collected().size(), 1u);
    EXPECT_EQ(collected()[0].parameter("el"), "four");
}

TEST_F(AnalyticsDispatcher, WithoutCollectorNothingIsStoredAndNoConnectionIsMade)
{
    QRWBatchingDispatcher& dispatcher = make(options(false));
    dispatcher.queueDispatch(eventHit("nowhere"));
    dispatcher.setDispatchInterval(1);
    settle();
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(dispatch(), QRW_DISPATCH_NO_DATA);
    EXPECT_EQ(m_connections.load(), 0);
    EXPECT_EQ(m_reachability.created, 0);
}

TEST_F(AnalyticsDispatcher, WhileUnreachableNoTimerRunsAndNothingIsSent)
{
    QRWBatchingDispatcher& dispatcher = make(options());
    dispatcher.setDispatchInterval(120);
    addHit(eventHit("waiting"));
    settle();
    bool timer = false;
    m_thread->performAndWait([&] { timer = dispatcher.hasTimer(); });
    EXPECT_TRUE(timer);
    m_thread->performAndWait([&] { m_reachability.callback(0); });
    m_thread->performAndWait([&] { timer = dispatcher.hasTimer(); });
    EXPECT_FALSE(timer);
    EXPECT_EQ(dispatch(), QRW_DISPATCH_NO_DATA);
    EXPECT_EQ(m_connections.load(), 0);
    m_thread->performAndWait([&] { m_reachability.callback(0x2); });
    EXPECT_EQ(dispatch(), QRW_DISPATCH_GOOD);
}

TEST_F(AnalyticsDispatcher, AHitThatCanNeverFitIsDroppedNotReportedAsSent)
{
    ScopedRecordingLogger logger;
    make(options());
    addHit(eventHit(std::string(9000, 'L')), wallNow() - 2);
    addHit(eventHit("small"));
    EXPECT_EQ(dispatch(), QRW_DISPATCH_GOOD);
    ASSERT_EQ(collected().size(), 1u);
    EXPECT_EQ(collected()[0].parameter("el"), "small");
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(logger->countWarnings("dropped: too large"), 1u);
}

TEST(AnalyticsBatching, BatchesEndAtTheLargestGapOrAtASessionBoundary)
{
    struct Case
    {
        const char* name;
        std::vector<QRWStoredHit> hits;
        size_t maxHits;
        bool bySession;
        size_t expected;
    };
    for (const Case& c : {
             Case{"gap before the third", {timed(0), timed(0.1), timed(5), timed(5.1)}, 4, false, 2},
             Case{"tie: the later gap", {timed(0), timed(1), timed(2)}, 3, false, 2},
             Case{"capped by m", {timed(0), timed(10), timed(10.1), timed(10.2)}, 1, false, 1},
             Case{"out of order is no gap", {timed(5), timed(1), timed(1.5)}, 3, false, 2},
             Case{"session start", {timed(0), timed(1), timed(2), timed(3, "start"), timed(4)}, 5, true, 3},
             Case{"session end", {timed(0), timed(1, "end"), timed(2), timed(3)}, 4, true, 2},
             Case{"no session marks", {timed(0), timed(1), timed(2)}, 3, true, 3},
         })
        EXPECT_EQ(c.bySession ? QRWBatchingDispatcher::batchBySessionSplit(c.hits, c.maxHits)
                              : QRWBatchingDispatcher::batchByTimeGap(c.hits, c.maxHits),
                  c.expected)
            << c.name;
}

TEST(AnalyticsCollector, OnlyHttpsOrLoopbackHttpIsAccepted)
{
    ScopedRecordingLogger logger;
    struct Case
    {
        const char* url;
        bool accepted;
        const char* host;
    };
    for (const Case& c : {
             Case{"http://example.org", false, ""},
             Case{"https://collector.example.org", true, "collector.example.org"},
             Case{"https://collector.example.org:8443/analytics/", true, "collector.example.org"},
             Case{"http://127.0.0.1:8080", true, "127.0.0.1"},
             Case{"http://127.1.2.3", true, "127.1.2.3"},
             Case{"http://[::1]:9", true, "::1"},
             Case{"http://[::1]", true, "::1"},
             Case{"https://[2001:db8::1]/x", true, "2001:db8::1"},
             Case{"https://[2001:db8::1", false, ""},
             Case{"http://localhost:9", true, "localhost"},
             Case{"http://128.0.0.1", false, ""},
             Case{"http://127.0.0.1.example.org", false, ""},
             Case{"ftp://127.0.0.1", false, ""},
             Case{"https://user:secret@example.org", false, ""},
             Case{"https://example.org?x=1", false, ""},
             Case{"https://example.org:port", false, ""},
         })
    {
        AnalyticsConfig config;
        config.collectorUrl = c.url;
        const QRWCollector collector = QRWCollector::fromConfig(config);
        EXPECT_EQ(collector.isSet(), c.accepted) << c.url;
        EXPECT_EQ(collector.host, c.host) << c.url;
        if (c.accepted)
        {
            EXPECT_EQ(collector.batchUrl.substr(collector.batchUrl.size() - 6), "/batch");
        }
    }
    EXPECT_EQ(logger->errors().size(), 8u);
    for (const std::string& error : logger->errors())
        EXPECT_EQ(error.find("secret"), std::string::npos) << "a refused URL's login is not logged";
    EXPECT_FALSE(QRWCollector::fromConfig(AnalyticsConfig()).isSet());
}

TEST_F(AnalyticsDispatcher, TheCollectorInflatesBodiesUpToOneMebibyte)
{
    QRWRequestBuilder builder;
    const std::string url = m_server->url() + "/batch";
    const std::string payload = "t=event&ec=a&ht=1\nt=screenview&cd=b+c&ht=2";
    for (auto compression : {QRWRequestBuilder::COMPRESSION_GZIP, QRWRequestBuilder::COMPRESSION_DEFLATE})
    {
        const QRWResponse response =
            QRWURLConnection::sendSynchronously(builder.requestPostUrl(url, payload, compression), {});
        EXPECT_FALSE(response.error.has_value());
        EXPECT_EQ(response.status, 200);
    }
    const auto hits = collected();
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0].encoding, "gzip");
    EXPECT_EQ(hits[3].encoding, "deflate");
    EXPECT_EQ(hits[3].parameter("cd"), "b c");

    // Two mebibytes that gzip to a few kilobytes are refused without being kept.
    const std::string bomb(2 * 1024 * 1024, 'a');
    const QRWResponse refused = QRWURLConnection::sendSynchronously(
        builder.requestPostUrl(url, bomb, QRWRequestBuilder::COMPRESSION_GZIP), {});
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(collected().size(), 4u);

    std::ifstream log(m_dir.path() + "/hits.jsonl");
    std::string line;
    size_t lines = 0;
    while (std::getline(log, line))
    {
        ++lines;
        EXPECT_NE(line.find("\"path\":\"/batch\""), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 4u);
}

TEST_F(AnalyticsDispatcher, ACancelledConnectionReportsACancellation)
{
    catalogue::FaultRule slow;
    slow.status = 200;
    slow.body = std::string(64 * 1024, 's');
    slow.chunkDelayMilliseconds = 200;
    m_server->setFaultRule("/collect", slow);
    QRWRequestBuilder builder;
    std::optional<QRWResponse> result;
    {
        QRWURLConnection connection(builder.requestGetUrl(m_server->url() + "/collect", "t=event"), m_loop,
                                    [&](QRWResponse response) { result = std::move(response); }, {});
        connection.cancel();
        ASSERT_TRUE(m_loop.runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
    }
    ASSERT_TRUE(result->error.has_value());
    EXPECT_EQ(result->error->code, QRWURLConnection::ERROR_CANCELLED);
}
