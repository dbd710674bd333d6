#pragma once

// Makes fetchers that share one set of settings and one fetch history, and runs at most
// maxRunningFetchersPerHost of them per host at a time: the others wait as delayed and start,
// lowest priority value first (in the order they were delayed on a tie), as running ones stop.

#include "core/NonCopyable.h"
#include "libbackend/http/QRZHTTPFetcher.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZORBEL
{

class QRZHTTPFetcherService : public NonCopyable, public std::enable_shared_from_this<QRZHTTPFetcherService>
{
public:
    static constexpr std::uint64_t DEFAULT_MAX_RUNNING_FETCHERS_PER_HOST = 10;
    using FetcherList = std::vector<std::shared_ptr<QRZHTTPFetcher>>;

    static std::shared_ptr<QRZHTTPFetcherService> create();

    std::shared_ptr<QRZHTTPFetcher> fetcherWithRequest(const QRZURLRequest& request);
    std::shared_ptr<QRZHTTPFetcher> fetcherWithURL(const std::optional<QRZURL>& url);
    std::shared_ptr<QRZHTTPFetcher> fetcherWithURLString(const std::string& text);

    // Called by fetchers: admission (true: start now) and release.
    bool fetcherShouldBeginFetching(const std::shared_ptr<QRZHTTPFetcher>& fetcher);
    void fetcherDidStop(const std::shared_ptr<QRZHTTPFetcher>& fetcher);

    bool isDelayingFetcher(const std::shared_ptr<QRZHTTPFetcher>& fetcher) const;
    std::size_t numberOfFetchers() const;
    std::size_t numberOfRunningFetchers() const;
    std::size_t numberOfDelayedFetchers() const;
    // Running, then delayed fetchers of the URL's host whose request URL equals url.
    std::optional<FetcherList> issuedFetchersWithRequestURL(const QRZURL& url) const;
    void stopAllFetchers();
    // Begins or stops a fetcher on the thread that began it.
    void startFetcher(const std::shared_ptr<QRZHTTPFetcher>& fetcher, std::uint64_t stops);
    void stopFetcher(const std::shared_ptr<QRZHTTPFetcher>& fetcher);
    bool waitForCompletionOfAllFetchersWithTimeout(double seconds);

    // Settings handed to every fetcher made.
    void setMaxRunningFetchersPerHost(std::uint64_t limit);
    std::uint64_t maxRunningFetchersPerHost() const;
    void setDelegateQueue(OperationQueue* queue);
    void setRunLoopModes(std::vector<std::string> modes);
    void setUserAgent(std::string userAgent);
    std::string userAgent() const;
    void setTimeout(double seconds);
    void setCredential(std::optional<QRZURLCredential> credential);
    void setProxyCredential(std::optional<QRZURLCredential> credential);
    void setCookieStorageMethod(std::int64_t method);
    std::int64_t cookieStorageMethod() const;
    void setAllowedInsecureSchemes(std::vector<std::string> schemes);
    void setAllowLocalhostRequest(bool allow);
    void setShouldFetchInBackground(bool background);
    // Trusted certificates for https (private CAs); empty: the system's.
    void setCAFile(std::string path);
    std::string caFile() const;
    void setAuthorizer(std::shared_ptr<QRZFetcherAuthorizationProtocol> authorizer);
    std::shared_ptr<QRZFetcherAuthorizationProtocol> authorizer() const;
    std::shared_ptr<QRZHTTPFetchHistory> fetchHistory() const { return m_fetchHistory; }

    // History shortcuts.
    void setShouldCacheETaggedData(bool cache) { m_fetchHistory->setShouldCacheETaggedData(cache); }
    bool shouldCacheETaggedData() const { return m_fetchHistory->shouldCacheETaggedData(); }
    void setETaggedDataCacheCapacity(std::uint64_t bytes) { m_fetchHistory->setMemoryCapacity(bytes); }
    std::uint64_t ETaggedDataCacheCapacity() const { return m_fetchHistory->memoryCapacity(); }
    void setShouldRememberETags(bool remember) { m_fetchHistory->setShouldRememberETags(remember); }
    bool shouldRememberETags() const { return m_fetchHistory->shouldRememberETags(); }
    void clearETaggedDataCache() { m_fetchHistory->clearETaggedDataCache(); }
    void clearHistory() { m_fetchHistory->clearHistory(); }

private:
    QRZHTTPFetcherService();
    bool isRunningFetcher(const std::shared_ptr<QRZHTTPFetcher>& fetcher) const;
    static std::string hostOf(const QRZHTTPFetcher& fetcher);

    mutable std::mutex m_mutex;
    std::map<std::string, FetcherList> m_delayedHosts;
    std::map<std::string, FetcherList> m_runningHosts;
    std::uint64_t m_maxRunningFetchersPerHost = DEFAULT_MAX_RUNNING_FETCHERS_PER_HOST;
    std::shared_ptr<QRZHTTPFetchHistory> m_fetchHistory;
    OperationQueue* m_delegateQueue = nullptr;
    std::vector<std::string> m_runLoopModes;
    std::string m_userAgent;
    double m_timeout = 0.0;
    std::optional<QRZURLCredential> m_credential;
    std::optional<QRZURLCredential> m_proxyCredential;
    std::int64_t m_cookieStorageMethod = kQRZHTTPFetcherCookieStorageMethodFetchHistory;
    std::vector<std::string> m_allowedInsecureSchemes;
    bool m_allowLocalhostRequest = false;
    bool m_shouldFetchInBackground = false;
    std::string m_caFile;
    std::shared_ptr<QRZFetcherAuthorizationProtocol> m_authorizer;
};

} // namespace ZORBEL
