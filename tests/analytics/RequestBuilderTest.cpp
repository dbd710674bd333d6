#include "AnalyticsTestSupport.h"
#include "libanalytics/QRWRequestBuilder.h"

#include <gtest/gtest.h>

using namespace ZORBEL;
using ZORBEL::test::ScopedRecordingLogger;

namespace
{
QRWStoredHit storedHit(QRWHitParameters parameters, f64 timestamp)
{
    QRWStoredHit hit;
    hit.parameters = std::move(parameters);
    hit.timestamp = timestamp;
    return hit;
}
} // namespace

TEST(AnalyticsRequestBuilder, HitsEncodeToTheCollectionProtocol)
{
    QRWRequestBuilder builder;
    const f64 T = 1700000000.25;
    struct Case
    {
        const char* name;
        QRWHitParameters parameters;
        f64 now;
        std::string expected;
    };
    for (const Case& c : {
             Case{"event",
                  {{"&t", "event"}, {"&ec", "a b"}, {"useSecure", "0"}, {"qrwVersion", "3.10"}},
                  T,
                  "ec=a+b&t=event&ht=1700000000250"},
             Case{"queued", {{"&t", "event"}}, T + 1.5, "t=event&ht=1700000000250&qt=1500"},
             Case{"bare and escaped",
                  {{"&aip", ""}, {"&cd", "Caf\xC3\xA9 & a=b"}, {"&z", "77"}, {"&_u", ".L9"}},
                  T,
                  "_u=.L9&aip&cd=Caf%C3%A9+%26+a%3Db&ht=1700000000250&z=77"},
         })
        EXPECT_EQ(builder.parametersForHit(storedHit(c.parameters, T), c.now), c.expected) << c.name;
}

TEST(AnalyticsRequestBuilder, RequestsCarryTheirHeadersAndBodies)
{
    QRWRequestBuilder builder;
    std::string payload = "t=event&ec=a&ht=1\nt=screenview&cd=b&ht=2";

    QRWRequest get = builder.requestGetUrl("https://c.example/collect", "t=event");
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.url, "https://c.example/collect?t=event");
    EXPECT_EQ(get.header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(get.header("User-Agent").rfind("VexmoorAnalytics/3.10 (", 0), 0u);
    EXPECT_TRUE(get.body.empty());

    QRWRequest plain =
        builder.requestPostUrl("https://c.example/batch", payload, QRWRequestBuilder::COMPRESSION_NONE);
    EXPECT_EQ(plain.body, payload);
    EXPECT_EQ(plain.header("Content-Encoding"), "");
    EXPECT_EQ(plain.header("Content-Length"), std::to_string(payload.size()));

    QRWRequest gzip =
        builder.requestPostUrl("https://c.example/batch", payload, QRWRequestBuilder::COMPRESSION_GZIP);
    EXPECT_EQ(gzip.method, "POST");
    EXPECT_EQ(gzip.header("Content-Encoding"), "gzip");
    EXPECT_EQ(gzip.header("Content-Length"), std::to_string(gzip.body.size()));
    EXPECT_EQ(gzip.body.compare(0, 3, "\x1F\x8B\x08"), 0);
    EXPECT_EQ(QRWCompressionUtil::dataByInflating(gzip.body), std::optional<std::string>(payload));

    QRWRequest deflate =
        builder.requestPostUrl("https://c.example/batch", payload, QRWRequestBuilder::COMPRESSION_DEFLATE);
    EXPECT_EQ(deflate.header("Content-Encoding"), "deflate");
    EXPECT_EQ(static_cast<unsigned char>(deflate.body[0]), 0x78u);
    EXPECT_EQ(QRWCompressionUtil::dataByInflating(deflate.body), std::optional<std::string>(payload));
}

TEST(AnalyticsRequestBuilder, AFailedCompressionSendsThePayloadUncompressed)
{
    QRWRequestBuilder builder;
    builder.setCompressor([](std::string_view, QRWCompressionUtil::EMode)
                          { return std::optional<std::string>(); });
    ScopedRecordingLogger logger;
    QRWRequest request =
        builder.requestPostUrl("https://c.example/batch", "t=event", QRWRequestBuilder::COMPRESSION_GZIP);
    EXPECT_EQ(request.body, "t=event");
    EXPECT_EQ(request.header("Content-Encoding"), "");
    EXPECT_EQ(request.header("Content-Length"), "7");
    EXPECT_EQ(logger->countWarnings("compression failed"), 1u);
}
