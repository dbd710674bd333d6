/*
 * Tests QRZURLCache, QRZCachedURLResponse and QRZHTTPFetchHistory. The cache holds bodies up to a
 * byte capacity and prunes the least recently used entry, using a VirtualClock the tests advance
 * by hand. Reserved entries are skipped until their reservation has lasted 60 seconds. The fetch
 * history remembers ETags from responses, adds If-None-Match to later GETs, keeps the body across
 * a 304, and forgets the entry on an error status or a missing ETag. It also owns a cookie jar
 * that clearHistory empties.
 */
#include "libbackend/http/QRZHTTPFetchHistory.h"

#include <gtest/gtest.h>

using namespace ZORBEL;
using namespace std::chrono_literals;

namespace
{
QRZURLRequest request(const char* text)
{
    return QRZURLRequest(QRZURL::parse(text));
}

QRZHTTPURLResponse response(int status, const char* etag)
{
    QRZHTTPURLResponse r;
    r.url = *QRZURL::parse("http://example.com/");
    r.statusCode = status;
    r.headers["Content-Type"] = "text/plain";
    if (etag)
    {
        r.headers["ETag"] = etag;
    }
    return r;
}

struct Cache : ::testing::Test
{
    // The clock is shared with the cache so that advance() changes the use and reservation ages
    // the cache compares.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // The capacity is 100 bytes, and a body counts as its byte length.
    QRZURLCache cache{100, clock};

    void store(const char* url, std::size_t bytes)
    {
        cache.storeCachedResponse(std::make_shared<QRZCachedURLResponse>(
                                      response(200, "\"e\""), std::string(bytes, 'x'), clock->now()),
                                  request(url));
    }
    // Entries are keyed by the URL's string form.
    bool holds(const char* url) { return cache.responses().count(QRZURL::parse(url)->string()) == 1; }
};
} // namespace

TEST_F(Cache, KeepsBodiesBelowTheCapacityOnly)
{
    store("http://a/", 100);
    // A body equal to the capacity is refused, and 99 bytes is the largest that fits.
    EXPECT_FALSE(holds("http://a/"));
    EXPECT_EQ(cache.totalDataSize(), 0u);
    store("http://a/", 99);
    EXPECT_TRUE(holds("http://a/"));
    EXPECT_EQ(cache.totalDataSize(), 99u);
    // Storing again replaces, even when the new body is refused.
    store("http://a/", 100);
    EXPECT_FALSE(holds("http://a/"));
    EXPECT_EQ(cache.totalDataSize(), 0u);
}

TEST_F(Cache, PrunesLeastRecentlyUsedFirst)
{
    store("http://a/", 40);
    clock->advance(1s);
    store("http://b/", 40);
    clock->advance(1s);
    ASSERT_TRUE(cache.cachedResponseForRequest(request("http://a/")));
    clock->advance(1s);
    store("http://c/", 40);
    // a was stored at 0 s, b at 1 s, a was read at 2 s, and c was stored at 3 s. 120 bytes exceed
    // 100, so b, the least recently used, goes and 80 bytes remain.
    EXPECT_TRUE(holds("http://a/"));
    EXPECT_FALSE(holds("http://b/"));
    EXPECT_TRUE(holds("http://c/"));
    EXPECT_EQ(cache.totalDataSize(), 80u);

    cache.setMemoryCapacity(50);
    // Cutting the capacity to 50 prunes a, last used at 2 s, before c, stored at 3 s.
    EXPECT_FALSE(holds("http://a/"));
    EXPECT_TRUE(holds("http://c/"));
}

TEST_F(Cache, ReservedEntrySurvivesPruningUntilItsIntervalHasPassed)
{
    store("http://a/", 60);
    cache.responses().begin()->second->setReservationDate(clock->now());
    clock->advance(1s);
    store("http://b/", 60);
    // The older entry is reserved: the newer one goes, leaving only the reserved one.
    EXPECT_TRUE(holds("http://a/"));
    // 120 bytes exceed the capacity, but a is reserved, so the newer b is pruned instead.
    EXPECT_FALSE(holds("http://b/"));

    store("http://b/", 60);
    EXPECT_EQ(cache.totalDataSize(), 60u);
    // Reserved one second before b was first stored: 59 s old here, 60 s after the next step.
    clock->advance(58s);
    store("http://c/", 60);
    EXPECT_TRUE(holds("http://a/"));
    clock->advance(1s);
    store("http://d/", 60);
    EXPECT_FALSE(holds("http://a/"));
    EXPECT_TRUE(holds("http://d/"));
}

TEST_F(Cache, DescriptionsNameSizesAndReservations)
{
    auto entry =
        std::make_shared<QRZCachedURLResponse>(response(200, "\"e\""), std::string(7, 'x'), clock->now());
    EXPECT_NE(entry->description().find("bytes:7 useDate:"), std::string::npos);
    EXPECT_EQ(entry->description().find("resDate:"), std::string::npos);
    entry->setReservationDate(clock->now());
    EXPECT_NE(entry->description().find(" resDate:"), std::string::npos);
    EXPECT_EQ(entry->description().rfind("QRZCachedURLResponse 0x", 0), 0u);
    cache.storeCachedResponse(entry, request("http://a/"));
    std::string text = cache.description();
    EXPECT_EQ(text.rfind("QRZURLCache 0x", 0), 0u);
    EXPECT_NE(text.find("{responses:{http://a/ = QRZCachedURLResponse"), std::string::npos) << text;
}

TEST(FetchHistory, MakesGETsConditionalAndAnswersWithTheCachedBody)
{
    QRZHTTPFetchHistory history(1000, true);
    QRZURLRequest first = request("http://example.com/");
    // The second argument is true for a GET and false for the POST below. With nothing remembered
    // yet, no condition is added.
    history.updateRequest(first, true);
    EXPECT_FALSE(first.valueForHTTPHeaderField("If-None-Match"));
    history.updateFetchHistoryWithRequest(first, response(200, "\"v1\""), std::string("body"));

    QRZURLRequest second = request("http://example.com/");
    history.updateRequest(second, true);
    EXPECT_EQ(second.valueForHTTPHeaderField("If-None-Match"), "\"v1\"");
    // Adding the condition reserves the cached entry, and fetching its body clears the reservation
    // again.
    EXPECT_TRUE(history.etaggedDataCache().responses().begin()->second->reservationDate());
    EXPECT_EQ(history.cachedDataForRequest(second), "body");
    EXPECT_FALSE(history.etaggedDataCache().responses().begin()->second->reservationDate());

    // Not for a POST; a GET with its own condition drops the entry.
    QRZURLRequest post = request("http://example.com/");
    history.updateRequest(post, false);
    EXPECT_FALSE(post.valueForHTTPHeaderField("If-None-Match"));
    QRZURLRequest own = request("http://example.com/");
    own.setValueForHTTPHeaderField("If-None-Match", "\"mine\"");
    history.updateRequest(own, true);
    EXPECT_EQ(own.valueForHTTPHeaderField("If-None-Match"), "\"mine\"");
    // A request carrying its own If-None-Match is left as it is, and the cached entry is dropped.
    EXPECT_EQ(history.cachedDataForRequest(own), std::nullopt);
}

TEST(FetchHistory, ForgetsOnErrorsOrMissingETagsAndFollowsItsFlags)
{
    QRZHTTPFetchHistory history(1000, true);
    QRZURLRequest r = request("http://example.com/");
    history.updateFetchHistoryWithRequest(r, response(200, "\"v1\""), std::string("body"));
    // A 304 with no ETag and no body keeps the stored entry.
    history.updateFetchHistoryWithRequest(r, response(304, nullptr), std::nullopt);
    EXPECT_EQ(history.cachedDataForRequest(r), "body");
    // An error status drops the entry even when it carries an ETag.
    history.updateFetchHistoryWithRequest(r, response(500, "\"v2\""), std::string("err"));
    EXPECT_EQ(history.cachedDataForRequest(r), std::nullopt);
    history.updateFetchHistoryWithRequest(r, response(200, "\"v1\""), std::string("body"));
    // A 200 without an ETag replaces the remembered entry with nothing.
    history.updateFetchHistoryWithRequest(r, response(200, nullptr), std::string("other"));
    EXPECT_EQ(history.cachedDataForRequest(r), std::nullopt);

    // Remembering without caching keeps the ETag only.
    QRZHTTPFetchHistory remembering;
    EXPECT_FALSE(remembering.shouldRememberETags());
    remembering.setShouldRememberETags(true);
    remembering.updateFetchHistoryWithRequest(r, response(200, "\"v1\""), std::string("body"));
    EXPECT_EQ(remembering.cachedETagForRequest(r), "\"v1\"");
    // value_or treats an absent body and an empty one alike: either way no body was kept.
    EXPECT_FALSE(remembering.cachedDataForRequest(r).value_or(std::string()).size());
    remembering.setShouldCacheETaggedData(true);
    // Turning on data caching also turns on ETag remembering.
    EXPECT_TRUE(remembering.shouldRememberETags());
    remembering.updateFetchHistoryWithRequest(r, response(200, "\"v1\""), std::string("body"));
    remembering.setShouldCacheETaggedData(false);
    // After data caching is turned off, no ETag is returned for the request.
    EXPECT_EQ(remembering.cachedETagForRequest(r), std::nullopt);

    history.cookieStorage()->setCookies(
        {QRZParseSetCookie("a=1", *QRZURL::parse("http://example.com/"), history.cookieStorage()->now())
             .value()});
    history.updateFetchHistoryWithRequest(r, response(200, "\"v1\""), std::string("body"));
    // clearHistory empties both the cookie jar and the ETag cache.
    history.clearHistory();
    EXPECT_TRUE(history.cookieStorage()->cookies().empty());
    EXPECT_TRUE(history.etaggedDataCache().responses().empty());
}
