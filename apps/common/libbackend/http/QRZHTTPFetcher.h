#pragma once

// One HTTP(S) request with retry and back-off, cookies, conditional requests, download to a file
// and per-host scheduling through an optional service; the outcome comes back once, on the
// delegate queue when one is set, else on the run loop of the thread that began the fetch (the
// main loop for a worker thread without run-loop modes). Timers and every date of the fetcher
// are read from that loop's clock. A thread whose own loop receives a fetch's callbacks must
// outlive the fetch (or stop it first).

#include "core/NonCopyable.h"
#include "core/Types.h"
#include "libbackend/base/Error.h"
#include "libbackend/base/OperationQueue.h"
#include "libbackend/base/RunLoop.h"
#include "libbackend/http/QRZCookieStorage.h"
#include "libbackend/http/QRZHTTPFetchHistory.h"
#include "libbackend/http/QRZURLRequest.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ZORBEL
{

class QRZHTTPFetcher;
class QRZHTTPFetcherService;
class QRZTransfer;
struct QRZTransferEvent;

// The URL errors of the transport (libcurl's results mapped to these codes).
inline constexpr const char* kQRZURLErrorDomain = "NSURLErrorDomain";
inline constexpr std::int64_t QRZ_URL_ERROR_UNKNOWN = -1;
inline constexpr std::int64_t QRZ_URL_ERROR_TIMED_OUT = -1001;
inline constexpr std::int64_t QRZ_URL_ERROR_CANNOT_FIND_HOST = -1003;
inline constexpr std::int64_t QRZ_URL_ERROR_CANNOT_CONNECT = -1004;
inline constexpr std::int64_t QRZ_URL_ERROR_CONNECTION_LOST = -1005;
inline constexpr std::int64_t QRZ_URL_ERROR_TOO_MANY_REDIRECTS = -1007;
inline constexpr std::int64_t QRZ_URL_ERROR_DATA_TOO_LONG = -1103;
inline constexpr std::int64_t QRZ_URL_ERROR_UNTRUSTED_CERTIFICATE = -1202;

inline constexpr std::int64_t kQRZHTTPFetcherErrorDownloadFailed = -1;
inline constexpr std::int64_t kQRZHTTPFetcherErrorAuthenticationChallengeFailed = -2;
inline constexpr std::int64_t kQRZHTTPFetcherErrorBackgroundExpiration = -6;
inline constexpr std::int64_t kQRZHTTPFetcherStatusDownloadWriteFailed = -4;

inline constexpr const char* kQRZHTTPFetcherStartedNotification = "kQRZHTTPFetcherStartedNotification";
inline constexpr const char* kQRZHTTPFetcherStoppedNotification = "kQRZHTTPFetcherStoppedNotification";
inline constexpr const char* kQRZHTTPFetcherRetryDelayStartedNotification =
    "kQRZHTTPFetcherRetryDelayStartedNotification";
inline constexpr const char* kQRZHTTPFetcherRetryDelayStoppedNotification =
    "kQRZHTTPFetcherRetryDelayStoppedNotification";
// userInfo keys of fetcher errors.
inline constexpr const char* kQRZHTTPFetcherStatusDataKey = "data";
inline constexpr const char* kQRZHTTPFetcherErrorChallengeKey = "challenge";

enum EQRZCookieStorageMethod : std::int64_t
{
    kQRZHTTPFetcherCookieStorageMethodStatic = 0,
    kQRZHTTPFetcherCookieStorageMethodFetchHistory = 1,
    // There is no system jar here: this method uses the static store, as method 0 does.
    kQRZHTTPFetcherCookieStorageMethodSystemDefault = 2,
    kQRZHTTPFetcherCookieStorageMethodNone = 3,
};

struct QRZURLCredential
{
    std::string user;
    std::string password;
};

// Adds authorization to requests before they go out (an OAuth token, say).
class QRZFetcherAuthorizationProtocol
{
public:
    virtual ~QRZFetcherAuthorizationProtocol() = default;
    // Authorises request (changing its headers) and then calls finished, on any thread, exactly
    // once; an error fails the fetch.
    virtual void authorizeRequest(QRZURLRequest& request,
                                  std::function<void(const std::optional<Error>& error)> finished) = 0;
    virtual bool isAuthorizingRequest(const QRZURLRequest& request) const = 0;
    virtual bool isAuthorizedRequest(const QRZURLRequest& request) const = 0;
    virtual void stopAuthorizationForRequest(const QRZURLRequest& request) = 0;
    // Offered once after a 401: true to make the fetch retry at once with fresh authorization.
    virtual bool primeForRefresh() { return false; }
    virtual bool acceptsFetcherService() const { return false; }
    virtual void setFetcherService(QRZHTTPFetcherService* service) { (void)service; }
};

class QRZHTTPFetcher : public NonCopyable, public std::enable_shared_from_this<QRZHTTPFetcher>
{
public:
    using Data = std::optional<std::string>;
    using CompletionHandler = std::function<void(const Data& data, const std::optional<Error>& error)>;
    // The delegate's finished callback: fetcher, data, error.
    using FinishedCallback = std::function<void(QRZHTTPFetcher&, const Data&, const std::optional<Error>&)>;
    using RetryCallback = std::function<bool(QRZHTTPFetcher&, bool willRetry, const Error&)>;
    using RetryBlock = std::function<bool(bool willRetry, const Error&)>;
    using SentDataCallback =
        std::function<void(QRZHTTPFetcher&, std::uint64_t, std::uint64_t, std::uint64_t)>;
    using SentDataBlock = std::function<void(std::uint64_t, std::uint64_t, std::uint64_t)>;
    using ReceivedDataCallback = std::function<void(QRZHTTPFetcher&, const std::string& dataSoFar)>;
    using ReceivedDataBlock = std::function<void(const std::string& dataSoFar)>;
    using RandomSource = std::function<std::uint16_t()>;
    // Writes to the download file; a test seam for failures such as ENOSPC. Returns what write(2)
    // returns.
    using WriteFunction = std::function<long(int fd, const void* data, std::size_t length)>;

    static constexpr std::uint64_t DEFAULT_MAX_BODY_LENGTH = 32ull * 1024 * 1024;
    static constexpr unsigned MAX_REDIRECTS = 10;
    static constexpr double DEFAULT_MAX_RETRY_INTERVAL_GET = 60.0;
    static constexpr double DEFAULT_MAX_RETRY_INTERVAL_OTHER = 600.0;

    static std::shared_ptr<QRZHTTPFetcher> fetcherWithRequest(const QRZURLRequest& request);
    static std::shared_ptr<QRZHTTPFetcher> fetcherWithURL(const std::optional<QRZURL>& url);
    static std::shared_ptr<QRZHTTPFetcher> fetcherWithURLString(const std::string& text);
    ~QRZHTTPFetcher();

    // "QRZHTTPFetcher 0x... (url)"
    std::string description() const;

    // Starting. Each returns true when the fetch started or was queued by the service.
    bool beginFetchWithDelegate(FinishedCallback finished);
    bool beginFetchWithCompletionHandler(CompletionHandler handler);
    bool beginFetchMayDelay(bool mayDelay, bool mayAuthorize);

    void stopFetching() { stopFetchReleasingCallbacks(true); }
    void stopFetchReleasingCallbacks(bool shouldReleaseCallbacks);
    bool isFetching() const;
    // Runs the loop (or sleeps, with a delegate queue off the main thread) until the fetch has
    // ended and its callbacks are released, or timeout has passed on the loop's clock.
    bool waitForCompletionWithTimeout(double seconds);

    // Results.
    int statusCode() const;
    std::optional<QRZHeaderFields> responseHeaders() const;
    std::optional<QRZHTTPURLResponse> response() const;
    Data downloadedData() const;
    std::uint64_t downloadedLength() const;
    std::uint64_t retryCount() const;

    // The request; change it only before beginning.
    QRZURLRequest mutableRequest() const;
    void setMutableRequest(const QRZURLRequest& request);
    std::optional<QRZURL> redirectedFromURL() const;

    // Retry.
    void setRetryEnabled(bool enabled);
    bool isRetryEnabled() const;
    void setMinRetryInterval(double seconds);
    double minRetryInterval() const;
    void setMaxRetryInterval(double seconds);
    double maxRetryInterval() const;
    void setRetryFactor(double factor);
    double retryFactor() const;
    double nextRetryInterval() const;
    void setRetrySelector(RetryCallback callback);
    void setRetryBlock(RetryBlock block);
    // Where the random minimum interval comes from (16 bits).
    void setRandomSource(RandomSource source);
    bool shouldRetryNowForStatus(int status, const std::optional<Error>& error);

    // Cookies and history.
    void setCookieStorageMethod(std::int64_t method);
    std::int64_t cookieStorageMethod() const;
    std::shared_ptr<QRZCookieStorage> cookieStorage() const;
    void setFetchHistory(std::shared_ptr<QRZHTTPFetchHistory> history);
    std::shared_ptr<QRZHTTPFetchHistory> fetchHistory() const;
    static std::shared_ptr<QRZCookieStorage> staticCookieStorage();

    // Progress.
    void setSentDataSelector(SentDataCallback callback);
    void setSentDataBlock(SentDataBlock block);
    void setReceivedDataSelector(ReceivedDataCallback callback);
    void setReceivedDataBlock(ReceivedDataBlock block);
    static bool doesSupportSentDataCallback() { return true; }

    // Caller's values.
    void setUserData(std::any value);
    std::any userData() const;
    void setProperties(std::map<std::string, std::any> properties);
    std::optional<std::map<std::string, std::any>> properties() const;
    // An empty value removes the key.
    void setProperty(const std::string& key, std::any value);
    std::any propertyForKey(const std::string& key) const;
    void addPropertiesFromDictionary(const std::map<std::string, std::any>& values);
    ZORBEL_PRINTF_FORMAT(2, 3) void setCommentWithFormat(const char* format, ...);
    void setComment(std::string comment);
    std::string comment() const;

    // Body.
    void setBodyData(Data data);
    Data bodyData() const;

    // Download to a file: the body goes to a temporary file beside path and replaces path only on
    // success. maxLength caps the body (0: no cap).
    void setDownloadPath(std::string path, std::uint64_t maxLength = 0);
    std::string downloadPath() const;
    std::string temporaryDownloadPath() const;
    // A body kept in memory beyond this fails with -1103, the limit named as its failure reason.
    void setMaxBodyLength(std::uint64_t bytes);

    // Where callbacks run.
    void setDelegateQueue(OperationQueue* queue); // not owned; must outlive the fetch
    OperationQueue* delegateQueue() const;
    void setRunLoopModes(std::vector<std::string> modes);
    std::vector<std::string> runLoopModes() const;

    // Settings a service hands over.
    void setCredential(std::optional<QRZURLCredential> credential);
    void setProxyCredential(std::optional<QRZURLCredential> credential);
    void setAllowedInsecureSchemes(std::vector<std::string> schemes);
    std::vector<std::string> allowedInsecureSchemes() const;
    void setAllowLocalhostRequest(bool allow);
    bool allowLocalhostRequest() const;
    void setShouldFetchInBackground(bool background);
    void setCAFile(std::string path);
    void setAuthorizer(std::shared_ptr<QRZFetcherAuthorizationProtocol> authorizer);
    std::shared_ptr<QRZFetcherAuthorizationProtocol> authorizer() const;
    void setService(std::shared_ptr<QRZHTTPFetcherService> service);
    std::shared_ptr<QRZHTTPFetcherService> service() const;
    void setServicePriority(std::int64_t priority);
    std::int64_t servicePriority() const;
    std::string serviceHost() const;

    // The background task does nothing here; tests fire its expiry.
    void backgroundFetchExpired();

    static void setWriteFunctionForTesting(WriteFunction write);

private:
    friend class QRZHTTPFetcherService;
    struct EventChannel;

    explicit QRZHTTPFetcher(const QRZURLRequest& request);

    void failToBeginFetchWithError(std::optional<Error> error);
    void finishFailToBegin(std::optional<Error> error);
    void addCookiesToRequest(QRZURLRequest& request, bool sameHostRedirect);
    void handleCookiesForResponse(const QRZHTTPURLResponse& response);
    bool startTransfer(const QRZURLRequest& request);
    void cancelTransferLocked();
    void onTransferEvent(std::uint64_t generation, QRZTransferEvent& event);
    void onResponse(QRZHTTPURLResponse&& response);
    void onData(const std::string& data);
    void onEnd(const QRZTransferEvent& event);
    void onRedirect(const QRZURL& target);
    void onFinishedLoading();
    void onFailed(const Error& error);
    // Without data: the fetch failed before or during the transfer.
    void invokeFetchCallbacks(const std::optional<Error>& error);
    void invokeFetchCallbacks(std::shared_ptr<const Data> data, const std::optional<Error>& error);
    void releaseCallbacks();
    void beginRetryTimer();
    void retryTimerFired();
    void destroyRetryTimer();
    void postStoppedNotificationIfNeeded();
    void deleteTemporaryFile();
    void endWorkIfMarked();
    bool writeToDownloadFile(const std::string& data, std::string& failure);
    RunLoop& timerLoop() const;
    // The service's deferred start: does nothing if the fetcher was stopped after stopCount was read.
    bool beginFetchUnlessStopped(std::uint64_t stopCount);
    bool beginFetch(bool mayDelay, bool mayAuthorize, std::optional<std::uint64_t> stopCount);
    void performOnStartThread(std::function<void()> fn);
    std::optional<Error> checkSchemeLocked(const QRZURLRequest& request) const;

    mutable std::recursive_mutex m_mutex;
    QRZURLRequest m_request;
    std::shared_ptr<QRZTransfer> m_connection;
    std::uint64_t m_generation = 0;
    std::uint64_t m_stopCount = 0; // stops so far; a start queued before a stop must not run
    std::optional<std::string> m_downloadedData;
    std::shared_ptr<const Data> m_finalData; // the body once the fetch has ended
    std::string m_downloadPath;
    std::uint64_t m_downloadMaxLength = 0;
    std::string m_temporaryDownloadPath;
    int m_downloadFd = -1;
    std::uint64_t m_downloadedLength = 0;
    std::uint64_t m_maxBodyLength = DEFAULT_MAX_BODY_LENGTH;
    std::vector<std::string> m_allowedInsecureSchemes;
    bool m_allowLocalhostRequest = false;
    std::optional<QRZURLCredential> m_credential;
    std::optional<QRZURLCredential> m_proxyCredential;
    std::string m_credentialAuthority; // the host:port the credential may go to
    std::string m_caFile;
    std::optional<QRZHTTPURLResponse> m_response;
    std::optional<QRZHTTPURLResponse> m_pendingRedirect;
    unsigned m_redirectCount = 0;
    std::optional<QRZURL> m_redirectedFromURL;
    std::string m_callerCookieHeader;
    FinishedCallback m_finished;
    CompletionHandler m_completionBlock;
    ReceivedDataCallback m_receivedDataSel;
    ReceivedDataBlock m_receivedDataBlock;
    SentDataCallback m_sentDataSel;
    SentDataBlock m_sentDataBlock;
    RetryCallback m_retrySel;
    RetryBlock m_retryBlock;
    bool m_hasConnectionEnded = false;
    bool m_isStopNotificationNeeded = false;
    bool m_shouldFetchInBackground = false;
    RunLoop* m_workLoop = nullptr; // where the transfer in flight is marked
    std::any m_userData;
    std::optional<std::map<std::string, std::any>> m_properties;
    std::vector<std::string> m_runLoopModes;
    OperationQueue* m_delegateQueue = nullptr;
    RunLoop* m_callbackLoop = nullptr; // the loop events and callbacks run on; set at begin
    std::shared_ptr<EventChannel> m_channel;
    std::shared_ptr<QRZHTTPFetchHistory> m_fetchHistory;
    std::int64_t m_cookieStorageMethod = kQRZHTTPFetcherCookieStorageMethodStatic;
    std::shared_ptr<QRZFetcherAuthorizationProtocol> m_authorizer;
    std::shared_ptr<QRZHTTPFetcherService> m_service;
    std::string m_serviceHost;
    std::int64_t m_servicePriority = 0;
    RunLoop* m_startLoop = nullptr; // the loop of the thread the service admitted the fetcher on
    std::thread::id m_startThread;
    bool m_isRetryEnabled = false;
    std::optional<RunLoop::TimerId> m_retryTimer;
    RunLoop* m_retryTimerLoop = nullptr;
    std::uint64_t m_retryCount = 0;
    double m_maxRetryInterval = -1.0;
    double m_minRetryInterval = 0.0;
    double m_retryFactor = 2.0;
    double m_lastRetryInterval = 0.0;
    std::optional<TimePoint> m_initialRequestDate;
    bool m_hasAttemptedAuthRefresh = false;
    RandomSource m_randomSource;
    std::string m_comment = "(No fetcher comment set)";
    // Held while a fetch is under way, so that a caller may drop its reference.
    std::shared_ptr<QRZHTTPFetcher> m_self;
};

// The User-Agent pieces. Blanks and commas become "_"; other whitespace and the sixteen
// characters ()<>@;:\"/[]?={} are removed. Nothing for nothing.
std::optional<std::string> QRZCleanedUserAgentString(const std::optional<std::string>& text);
// "sysname/release hw/machine" from uname, cleaned; "unk" when uname fails. Computed once.
std::string QRZSystemVersionString();
// The configured application id, cleaned, then "/" and the cleaned version when there is one.
std::string QRZApplicationIdentifier();

} // namespace ZORBEL
