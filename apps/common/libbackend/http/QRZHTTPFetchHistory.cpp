/*
 * Holds the per-service ETag cache and the shared cookie jar, and tells a fetcher how to prepare a
 * request and what to keep from its response. A fetcher calls updateRequest before sending, to add
 * If-None-Match from the cached ETag; it calls updateFetchHistoryWithRequest after a response, to
 * store or forget the URL; and on a 304 it calls cachedDataForRequest to get back the kept body.
 * cachedETagLocked stamps a reservation date on an entry while its conditional request is pending,
 * and cachedDataForRequest clears it. One std::mutex guards the two flags, the cache calls and the
 * jar pointer; the jar itself has a lock of its own.
 */
#include "libbackend/http/QRZHTTPFetchHistory.h"

namespace ZORBEL
{

namespace
{
constexpr int HTTP_NOT_MODIFIED = 304;
}

// Uses the cache's default capacity with both flags off.
QRZHTTPFetchHistory::QRZHTTPFetchHistory() : QRZHTTPFetchHistory(QRZURLCache::DEFAULT_MEMORY_CAPACITY, false)
{
}

QRZHTTPFetchHistory::QRZHTTPFetchHistory(std::uint64_t memoryCapacity, bool shouldCacheETaggedData)
    : m_cache(memoryCapacity), m_shouldRememberETags(shouldCacheETaggedData),
      m_shouldCacheETaggedData(shouldCacheETaggedData), m_cookieStorage(std::make_shared<QRZCookieStorage>())
{
}

void QRZHTTPFetchHistory::updateRequest(QRZURLRequest& request, bool isHTTPGet)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With ETags forgotten, or for a method other than GET, the request goes out unchanged.
    if (!m_shouldRememberETags || !isHTTPGet)
    {
        return;
    }
    if (request.valueForHTTPHeaderField("If-None-Match"))
    {
        // The caller made its own condition; a cached body could answer the wrong one.
        m_cache.removeCachedResponseForRequest(request);
        return;
    }
    if (std::optional<std::string> etag = cachedETagLocked(request))
    {
        request.setValueForHTTPHeaderField("If-None-Match", *etag);
    }
}

void QRZHTTPFetchHistory::updateFetchHistoryWithRequest(const QRZURLRequest& request,
                                                        const QRZHTTPURLResponse& response,
                                                        const std::optional<std::string>& downloadedData)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A response without headers, or a 304, leaves the entry alone; a 304 must still find the
    // stored body.
    if (!m_shouldRememberETags || response.headers.empty() || response.statusCode == HTTP_NOT_MODIFIED)
    {
        return;
    }
    std::optional<std::string> etag = response.valueForHTTPHeaderField("Etag");
    // A response without an ETag, or with a status above 299, removes the entry, so that a stale
    // ETag is not sent again.
    if (!etag || response.statusCode > 299)
    {
        m_cache.removeCachedResponseForRequest(request);
        return;
    }
    // The body is kept only when data caching is on; otherwise only the response and its ETag are
    // stored, and a later 304 finds no data.
    auto entry = std::make_shared<QRZCachedURLResponse>(
        response, m_shouldCacheETaggedData ? downloadedData : std::nullopt, m_cache.now());
    m_cache.storeCachedResponse(std::move(entry), request);
}

std::optional<std::string> QRZHTTPFetchHistory::cachedETagLocked(const QRZURLRequest& request)
{
    // Must be called with m_mutex held; it is shared by updateRequest and cachedETagForRequest.
    std::shared_ptr<QRZCachedURLResponse> entry = m_cache.cachedResponseForRequest(request);
    if (!entry)
    {
        return std::nullopt;
    }
    std::optional<std::string> etag = entry->response().valueForHTTPHeaderField("Etag");
    // Only an entry that has an ETag is stamped with the cache's clock.
    if (etag)
    {
        entry->setReservationDate(m_cache.now());
    }
    return etag;
}

std::optional<std::string> QRZHTTPFetchHistory::cachedETagForRequest(const QRZURLRequest& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return cachedETagLocked(request);
}

std::optional<std::string> QRZHTTPFetchHistory::cachedDataForRequest(const QRZURLRequest& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<QRZCachedURLResponse> entry = m_cache.cachedResponseForRequest(request);
    if (!entry)
    {
        return std::nullopt;
    }
    // The reservation ends here; the data may be absent when only the ETag was kept.
    entry->setReservationDate(std::nullopt);
    return entry->data();
}

void QRZHTTPFetchHistory::removeCachedDataForRequest(const QRZURLRequest& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cache.removeCachedResponseForRequest(request);
}

void QRZHTTPFetchHistory::clearETaggedDataCache()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cache.removeAllCachedResponses();
}

void QRZHTTPFetchHistory::clearHistory()
{
    // Each call takes the lock on its own: m_mutex is not recursive, and removeAllCookies locks it
    // again through cookieStorage.
    clearETaggedDataCache();
    removeAllCookies();
}

void QRZHTTPFetchHistory::removeAllCookies()
{
    // The jar pointer is copied under the lock and cleared outside it, since the jar has its own
    // mutex and stays alive through the copy even if it is replaced meanwhile.
    std::shared_ptr<QRZCookieStorage> storage = cookieStorage();
    if (storage)
    {
        storage->removeAllCookies();
    }
}

void QRZHTTPFetchHistory::setShouldRememberETags(bool remember)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool wasRemembering = m_shouldRememberETags;
    m_shouldRememberETags = remember;
    // Only turning remembering off clears the cache; turning it on keeps what is there.
    if (wasRemembering && !remember)
    {
        m_cache.removeAllCachedResponses();
    }
}

bool QRZHTTPFetchHistory::shouldRememberETags() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shouldRememberETags;
}

void QRZHTTPFetchHistory::setShouldCacheETaggedData(bool cache)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool wasCaching = m_shouldCacheETaggedData;
    m_shouldCacheETaggedData = cache;
    // Caching bodies needs their ETags, so turning caching on also turns remembering on.
    if (cache)
    {
        m_shouldRememberETags = true;
    }
    if (wasCaching && !cache)
    {
        m_cache.removeAllCachedResponses();
    }
}

bool QRZHTTPFetchHistory::shouldCacheETaggedData() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shouldCacheETaggedData;
}

std::shared_ptr<QRZCookieStorage> QRZHTTPFetchHistory::cookieStorage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cookieStorage;
}

void QRZHTTPFetchHistory::setCookieStorage(std::shared_ptr<QRZCookieStorage> storage)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null jar is accepted; removeAllCookies then does nothing and fetchers using this history
    // send no jar cookies.
    m_cookieStorage = std::move(storage);
}

} // namespace ZORBEL
