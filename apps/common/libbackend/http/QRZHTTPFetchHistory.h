#pragma once

// What fetchers of one service share between requests: a cookie jar, and a URL cache that makes
// GETs conditional on the ETag of their last response and answers a 304 with the body kept then.
// Lock order: history, then cache (the cache never calls back).

#include "core/NonCopyable.h"
#include "libbackend/http/QRZCookieStorage.h"
#include "libbackend/http/QRZURLCache.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ZORBEL
{

class QRZHTTPFetchHistory : public NonCopyable
{
public:
    // ETags neither remembered nor cached.
    QRZHTTPFetchHistory();
    // Both flags set to shouldCacheETaggedData.
    QRZHTTPFetchHistory(std::uint64_t memoryCapacity, bool shouldCacheETaggedData);

    // Before a request goes out: with ETags remembered, a GET gets "If-None-Match" with the cached
    // ETag (a GET that already has one drops the cached entry instead).
    void updateRequest(QRZURLRequest& request, bool isHTTPGet);
    // After a response other than 304: keeps its ETag (and body, when cached) or forgets the URL.
    void updateFetchHistoryWithRequest(const QRZURLRequest& request, const QRZHTTPURLResponse& response,
                                       const std::optional<std::string>& downloadedData);
    // Reserves the entry while its conditional request is outstanding.
    std::optional<std::string> cachedETagForRequest(const QRZURLRequest& request);
    // Ends the entry's reservation.
    std::optional<std::string> cachedDataForRequest(const QRZURLRequest& request);
    void removeCachedDataForRequest(const QRZURLRequest& request);
    void clearETaggedDataCache();
    void clearHistory();
    void removeAllCookies();

    void setShouldRememberETags(bool remember);
    bool shouldRememberETags() const;
    // YES also remembers ETags; NO after YES clears the cache.
    void setShouldCacheETaggedData(bool cache);
    bool shouldCacheETaggedData() const;
    std::uint64_t memoryCapacity() const { return m_cache.memoryCapacity(); }
    void setMemoryCapacity(std::uint64_t capacity) { m_cache.setMemoryCapacity(capacity); }

    std::shared_ptr<QRZCookieStorage> cookieStorage() const;
    void setCookieStorage(std::shared_ptr<QRZCookieStorage> storage);
    QRZURLCache& etaggedDataCache() { return m_cache; }

private:
    std::optional<std::string> cachedETagLocked(const QRZURLRequest& request);

    mutable std::mutex m_mutex;
    QRZURLCache m_cache;
    bool m_shouldRememberETags = false;
    bool m_shouldCacheETaggedData = false;
    std::shared_ptr<QRZCookieStorage> m_cookieStorage;
};

} // namespace ZORBEL
