#include "AnalyticsTestSupport.h"
#include "libanalytics/QRWRequestBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The in-place encoder of hits against QRWStringUtil::percentEncode, the item-by-item rules: every
// byte value in a name and in a value, long items that outgrow the first buffer, and mixed texts.
TEST(AnalyticsRequestBuilder, HitEncodingMatchesPercentEncodingOfEachItem)
{
    QRWRequestBuilder builder;
    const f64 T = 1700000000.25;
    const std::string times = "ht=1700000000250";
    const auto expectedOf = [&](const QRWHitParameters& parameters)
    {
        std::string expected;
        for (const auto& [name, value] : parameters)
        {
            if (name.empty() || name.front() != '&' || name == "&z")
                continue;
            expected += QRWRequestBuilder::encodeParameter(name, value) + "&";
        }
        expected += times;
        auto cacheBuster = parameters.find("&z");
        if (cacheBuster != parameters.end())
            expected += "&" + QRWRequestBuilder::encodeParameter(cacheBuster->first, cacheBuster->second);
        return expected;
    };

    for (int byte = 0; byte < 256; ++byte)
    {
        const std::string c(1, static_cast<char>(byte));
        const QRWHitParameters parameters = {{"&n" + c, "v" + c + c + "w"}, {"&" + c, c}};
        EXPECT_EQ(builder.parametersForHit(storedHit(parameters, T), T), expectedOf(parameters))
            << "byte " << byte;
    }

    std::string everyByte;
    for (int byte = 255; byte >= 0; --byte)
        everyByte += static_cast<char>(byte);
    for (const QRWHitParameters& parameters : std::vector<QRWHitParameters>{
             {{"&cd", everyByte}, {"&z", everyByte}},
             {{"&el", std::string(3000, '%')},
              {"&ea", std::string(700, ' ')},
              {"&ec", std::string(900, 'x')}},
             {{"&" + everyByte, ""}, {"&dl", "https://c.example/a b?c=d&e=\xC3\xA9#f"}, {"cid", "not sent"}},
             {{"&", "empty name"}, {"&t", ""}, {"&ul", "en-gb"}},
         })
        EXPECT_EQ(builder.parametersForHit(storedHit(parameters, T), T), expectedOf(parameters));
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
