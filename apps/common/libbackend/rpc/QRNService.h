#pragma once

// The JSON-RPC 2.0 client: a query (or a batch) becomes one HTTP POST on a fetcher of the
// service's own fetcher service; the reply is parsed on the parse queue, built into model objects,
// every failure is mapped to one error value, and the ticket, the object and the error reach the
// caller's handler on the thread where the fetcher called back (the thread that sent the request,
// which must run its run loop). A service is used from that one thread; only parsing runs elsewhere.

#include "core/NonCopyable.h"
#include "libbackend/base/Error.h"
#include "libbackend/base/OperationQueue.h"
#include "libbackend/http/QRZHTTPFetcher.h"
#include "libbackend/http/QRZHTTPFetcherService.h"
#include "libbackend/model/QRNObject.h"
#include "libbackend/rpc/QRNQuery.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZORBEL
{

class QRNService;

inline constexpr const char* kQRNServiceTicketParsingStartedNotification =
    "kQRNServiceTicketParsingStartedNotification";
inline constexpr const char* kQRNServiceTicketParsingStoppedNotification =
    "kQRNServiceTicketParsingStoppedNotification";
// kQRNServiceErrorDomain codes.
inline constexpr std::int64_t kQRNErrorQueryResultMissing = -3000;
inline constexpr std::int64_t kQRNErrorWaitTimedOut = -3001;

// A delegate's callbacks: the name the fetch is labelled with, and the call, which holds its target.
struct QRNFinishedSelector
{
    std::string name;
    QRNCompletionHandler call;
    explicit operator bool() const { return static_cast<bool>(call); }
};
using QRNRetryBlock = std::function<bool(QRNServiceTicket& ticket, bool willRetry, const Error& error)>;
struct QRNRetrySelector
{
    std::string name;
    QRNRetryBlock call;
    explicit operator bool() const { return static_cast<bool>(call); }
};
using QRNUploadProgressBlock =
    std::function<void(QRNServiceTicket& ticket, std::uint64_t delivered, std::uint64_t total)>;
struct QRNUploadProgressSelector
{
    std::string name;
    QRNUploadProgressBlock call;
    explicit operator bool() const { return static_cast<bool>(call); }
};

// One request in flight; handed to every callback. Used on the thread that sent it.
class QRNServiceTicket : public NonCopyable, public std::enable_shared_from_this<QRNServiceTicket>
{
public:
    // A ticket filled from the service: properties, surrogates, retry and paging settings, API key
    // and progress callbacks.
    static std::shared_ptr<QRNServiceTicket> ticketForService(const std::shared_ptr<QRNService>& service);
    virtual ~QRNServiceTicket() = default;

    // Stops the request: no callback runs afterwards. Releases the fetcher and the service.
    void cancelTicket();

    const std::shared_ptr<QRNService>& service() const { return m_service; }
    const std::shared_ptr<QRZHTTPFetcher>& objectFetcher() const { return m_objectFetcher; }
    void setObjectFetcher(std::shared_ptr<QRZHTTPFetcher> fetcher) { m_objectFetcher = std::move(fetcher); }
    // The fetcher's HTTP status; 0 before a response.
    int statusCode() const { return m_objectFetcher ? m_objectFetcher->statusCode() : 0; }
    // The batch's query with that id when a batch is executing; null otherwise.
    std::shared_ptr<QRNQuery> queryForRequestID(const std::string& requestID) const;

    // The caller's values; an empty value removes the key.
    void setProperty(const std::string& key, std::any value);
    const std::any* propertyForKey(const std::string& key) const;
    void setProperties(std::map<std::string, std::any> properties) { m_properties = std::move(properties); }
    const std::map<std::string, std::any>& properties() const { return m_properties; }
    void setUserData(std::any value) { setProperty("_userData", std::move(value)); }
    const std::any* userData() const { return propertyForKey("_userData"); }

    const std::shared_ptr<const QRNSurrogates>& surrogates() const { return m_surrogates; }
    void setSurrogates(std::shared_ptr<const QRNSurrogates> surrogates)
    {
        m_surrogates = std::move(surrogates);
    }

    // A callback also makes the current fetcher report sent data.
    void setUploadProgressSelector(QRNUploadProgressSelector selector);
    void setUploadProgressBlock(QRNUploadProgressBlock block);
    const QRNUploadProgressSelector& uploadProgressSelector() const { return m_uploadProgressSelector; }
    const QRNUploadProgressBlock& uploadProgressBlock() const { return m_uploadProgressBlock; }
    // The fetcher cannot pause: these do nothing, and nothing is paused.
    void pauseUpload() {}
    void resumeUpload() {}
    bool isUploadPaused() const { return false; }

    bool isRetryEnabled() const { return m_isRetryEnabled; }
    void setRetryEnabled(bool enabled) { m_isRetryEnabled = enabled; }
    double maxRetryInterval() const { return m_maxRetryInterval; }
    void setMaxRetryInterval(double seconds) { m_maxRetryInterval = seconds; }
    const QRNRetrySelector& retrySelector() const { return m_retrySelector; }
    void setRetrySelector(QRNRetrySelector selector) { m_retrySelector = std::move(selector); }
    const QRNRetryBlock& retryBlock() const { return m_retryBlock; }
    void setRetryBlock(QRNRetryBlock block) { m_retryBlock = std::move(block); }
    bool shouldFetchNextPages() const { return m_shouldFetchNextPages; }
    void setShouldFetchNextPages(bool fetch) { m_shouldFetchNextPages = fetch; }
    const std::string& APIKey() const { return m_APIKey; }

    const std::shared_ptr<QRNObject>& postedObject() const { return m_postedObject; }
    void setPostedObject(std::shared_ptr<QRNObject> object) { m_postedObject = std::move(object); }
    const std::shared_ptr<QRNQueryProtocol>& executingQuery() const { return m_executingQuery; }
    void setExecutingQuery(std::shared_ptr<QRNQueryProtocol> query) { m_executingQuery = std::move(query); }
    const std::shared_ptr<QRNQueryProtocol>& originalQuery() const { return m_originalQuery; }
    void setOriginalQuery(std::shared_ptr<QRNQueryProtocol> query) { m_originalQuery = std::move(query); }
    const QRNValue& fetchedObject() const { return m_fetchedObject; }
    void setFetchedObject(QRNValue object) { m_fetchedObject = std::move(object); }
    const std::optional<Error>& fetchError() const { return m_fetchError; }
    void setFetchError(std::optional<Error> error) { m_fetchError = std::move(error); }
    unsigned long pagesFetchedCounter() const { return m_pagesFetchedCounter; }
    void setPagesFetchedCounter(unsigned long count) { m_pagesFetchedCounter = count; }
    const std::shared_ptr<Operation>& parseOperation() const { return m_parseOperation; }
    void setParseOperation(std::shared_ptr<Operation> operation) { m_parseOperation = std::move(operation); }
    bool isREST() const { return m_isREST; }
    void setIsREST(bool rest) { m_isREST = rest; }
    bool hasCalledCallback() const { return m_hasCalledCallback; }
    void setHasCalledCallback(bool called) { m_hasCalledCallback = called; }
    bool isCancelled() const { return m_isCancelled; }

    // "QRNServiceTicket <address>: {service:<service>[ devKey:<key>][ authorizer:<a>] fetcher:<f> }"
    std::string description() const;

protected:
    explicit QRNServiceTicket(const std::shared_ptr<QRNService>& service);
    friend class QRNService;

private:
    std::shared_ptr<QRNService> m_service;
    std::map<std::string, std::any> m_properties;
    std::shared_ptr<const QRNSurrogates> m_surrogates;
    QRNUploadProgressSelector m_uploadProgressSelector;
    QRNUploadProgressBlock m_uploadProgressBlock;
    bool m_isRetryEnabled = false;
    double m_maxRetryInterval = 0.0;
    QRNRetrySelector m_retrySelector;
    QRNRetryBlock m_retryBlock;
    bool m_shouldFetchNextPages = false;
    std::string m_APIKey;
    std::shared_ptr<QRZHTTPFetcher> m_objectFetcher;
    std::shared_ptr<QRNObject> m_postedObject;
    std::shared_ptr<QRNQueryProtocol> m_executingQuery;
    std::shared_ptr<QRNQueryProtocol> m_originalQuery;
    QRNValue m_fetchedObject;
    std::optional<Error> m_fetchError;
    unsigned long m_pagesFetchedCounter = 0;
    std::shared_ptr<Operation> m_parseOperation;
    bool m_isREST = false;
    bool m_hasCalledCallback = false;
    bool m_isCancelled = false;
};

// The fetcher's ticket (its "_ticket" property), or null.
std::shared_ptr<QRNServiceTicket> QRNTicketOfFetcher(const QRZHTTPFetcher& fetcher);

class QRNService : public NonCopyable, public std::enable_shared_from_this<QRNService>
{
public:
    using Ticket = std::shared_ptr<QRNServiceTicket>;
    // The all-ones value: "not chosen"; a service stores 1,000,000 in its place, the fetcher
    // reporting sent data.
    static constexpr std::uint64_t DEFAULT_SERVICE_UPLOAD_CHUNK_SIZE = ~std::uint64_t(0);
    static constexpr std::uint64_t UPLOAD_CHUNK_SIZE = 1000000;
    // The replies the service reads are capped in memory.
    static constexpr std::uint64_t MAX_REPLY_BYTES = 16ull << 20;
    // Pages after the first that one request may follow.
    static constexpr unsigned long MAX_NEXT_PAGES = 26;
    // The token this library adds to the User-Agent, with QRNFrameworkVersionString().
    static constexpr const char* LIBRARY_TOKEN = "ZorbelRPC";

    // A service of class T, initialised (T's init() runs after the base's).
    template <typename T = QRNService> static std::shared_ptr<T> create()
    {
        std::shared_ptr<T> service(new T());
        service->init();
        return service;
    }
    virtual ~QRNService();

    // Entry points; each returns the request's ticket, or null when nothing was sent.
    Ticket executeQuery(const std::shared_ptr<QRNQueryProtocol>& query, QRNCompletionHandler handler);
    Ticket executeQuery(const std::shared_ptr<QRNQueryProtocol>& query, QRNFinishedSelector selector);
    // Parameters (an object, or null for none) and/or an object inserted as "resource".
    Ticket fetchObjectWithMethodNamed(const std::string& method, const JsonValue& parameters,
                                      const QRNClass* objectClass, QRNFinishedSelector selector);
    Ticket fetchObjectWithMethodNamed(const std::string& method,
                                      const std::shared_ptr<QRNObject>& insertingObject,
                                      const QRNClass* objectClass, QRNFinishedSelector selector);
    Ticket fetchObjectWithMethodNamed(const std::string& method, const JsonValue& parameters,
                                      const std::shared_ptr<QRNObject>& insertingObject,
                                      const QRNClass* objectClass, QRNFinishedSelector selector);
    Ticket fetchObjectWithMethodNamed(const std::string& method, const JsonValue& parameters,
                                      const QRNClass* objectClass, QRNCompletionHandler handler);
    Ticket fetchObjectWithMethodNamed(const std::string& method,
                                      const std::shared_ptr<QRNObject>& insertingObject,
                                      const QRNClass* objectClass, QRNCompletionHandler handler);
    Ticket fetchObjectWithMethodNamed(const std::string& method, const JsonValue& parameters,
                                      const std::shared_ptr<QRNObject>& insertingObject,
                                      const QRNClass* objectClass, QRNCompletionHandler handler);
    // The central send of one query.
    Ticket fetchObjectWithMethodNamed(const std::string& method, const QRNClass* objectClass,
                                      const JsonValue& parameters,
                                      const std::shared_ptr<QRNObject>& bodyObject, std::string requestID,
                                      const QRNStringMap& urlQueryParameters, QRNFinishedSelector selector,
                                      QRNCompletionHandler handler,
                                      const std::shared_ptr<QRNQueryProtocol>& executingQuery, Ticket ticket);

    // REST: JSON bodies to plain URLs ("data"-wrapped when isRESTDataWrapperRequired), with
    // entity tags. Null for an absent URL.
    Ticket fetchObjectWithURL(const std::optional<std::string>& url, const QRNClass* objectClass,
                              const std::shared_ptr<QRNObject>& bodyObject, const std::string& ETag,
                              const std::string& httpMethod, bool mayAuthorize, QRNFinishedSelector selector,
                              QRNCompletionHandler handler, Ticket ticket);
    Ticket fetchObjectWithURL(const std::optional<std::string>& url, QRNCompletionHandler handler);
    Ticket fetchObjectWithURL(const std::optional<std::string>& url, const QRNClass* objectClass,
                              QRNFinishedSelector selector);
    Ticket fetchPublicObjectWithURL(const std::optional<std::string>& url, const QRNClass* objectClass,
                                    QRNFinishedSelector selector);
    Ticket fetchObjectByInsertingObject(const std::shared_ptr<QRNObject>& object,
                                        const std::optional<std::string>& url, QRNCompletionHandler handler);
    Ticket fetchObjectByUpdatingObject(const std::shared_ptr<QRNObject>& object,
                                       const std::optional<std::string>& url, QRNCompletionHandler handler);
    Ticket deleteResourceURL(const std::optional<std::string>& url, const std::string& ETag,
                             QRNCompletionHandler handler);

    // Runs the current thread's loop until the ticket has called back or timeout seconds have
    // passed; the error is the ticket's, or -3001 when it had not called back. True without error.
    bool waitForTicket(const Ticket& ticket, double timeout, QRNValue* fetchedObject,
                       std::optional<Error>* error);
    static void invokeCallback(const QRNFinishedSelector& selector, QRNServiceTicket& ticket,
                               const QRNValue& object, const std::optional<Error>& error);

    // The request object of one call (without serialising).
    JsonValue rpcPayloadForMethodNamed(const std::string& method, const JsonValue& parameters,
                                       const std::shared_ptr<QRNObject>& bodyObject,
                                       const std::string& requestID) const;
    // "<base> ZorbelRPC/2.0 <system>[ <addition>] (gzip)", or the base itself when it names the
    // library already.
    std::string requestUserAgent() const;

    // Settings.
    const std::optional<std::string>& rpcURL() const { return m_rpcURL; }
    void setRpcURL(std::optional<std::string> url) { m_rpcURL = std::move(url); }
    const std::optional<std::string>& rpcUploadURL() const { return m_rpcUploadURL; }
    void setRpcUploadURL(std::optional<std::string> url) { m_rpcUploadURL = std::move(url); }
    const std::string& apiVersion() const { return m_apiVersion; }
    void setApiVersion(std::string version) { m_apiVersion = std::move(version); }
    const std::string& APIKey() const { return m_APIKey; }
    void setAPIKey(std::string key) { m_APIKey = std::move(key); }
    const std::string& userAgent() const { return m_userAgent; }
    // Cleaned as the fetcher cleans User-Agent texts; the exact form keeps the text.
    void setUserAgent(const std::string& userAgent);
    void setExactUserAgent(std::string userAgent) { m_userAgent = std::move(userAgent); }
    const std::string& userAgentAddition() const { return m_userAgentAddition; }
    void setUserAgentAddition(std::string addition) { m_userAgentAddition = std::move(addition); }
    const std::shared_ptr<QRZHTTPFetcherService>& fetcherService() const { return m_fetcherService; }
    void setFetcherService(std::shared_ptr<QRZHTTPFetcherService> service)
    {
        m_fetcherService = std::move(service);
    }
    // Null: replies are parsed on the thread the fetcher called back on.
    const std::shared_ptr<OperationQueue>& parseQueue() const { return m_parseQueue; }
    void setParseQueue(std::shared_ptr<OperationQueue> queue) { m_parseQueue = std::move(queue); }
    bool isRetryEnabled() const { return m_isRetryEnabled; }
    void setRetryEnabled(bool enabled) { m_isRetryEnabled = enabled; }
    double maxRetryInterval() const { return m_maxRetryInterval; }
    void setMaxRetryInterval(double seconds) { m_maxRetryInterval = seconds; }
    const QRNRetrySelector& retrySelector() const { return m_retrySelector; }
    void setRetrySelector(QRNRetrySelector selector) { m_retrySelector = std::move(selector); }
    const QRNRetryBlock& retryBlock() const { return m_retryBlock; }
    void setRetryBlock(QRNRetryBlock block) { m_retryBlock = std::move(block); }
    const QRNUploadProgressSelector& uploadProgressSelector() const { return m_uploadProgressSelector; }
    void setUploadProgressSelector(QRNUploadProgressSelector selector)
    {
        m_uploadProgressSelector = std::move(selector);
    }
    const QRNUploadProgressBlock& uploadProgressBlock() const { return m_uploadProgressBlock; }
    void setUploadProgressBlock(QRNUploadProgressBlock block) { m_uploadProgressBlock = std::move(block); }
    bool shouldFetchNextPages() const { return m_shouldFetchNextPages; }
    void setShouldFetchNextPages(bool fetch) { m_shouldFetchNextPages = fetch; }
    const std::shared_ptr<const QRNSurrogates>& surrogates() const { return m_surrogates; }
    void setSurrogates(std::shared_ptr<const QRNSurrogates> surrogates)
    {
        m_surrogates = std::move(surrogates);
    }
    bool isRESTDataWrapperRequired() const { return m_isRESTDataWrapperRequired; }
    void setRESTDataWrapperRequired(bool required) { m_isRESTDataWrapperRequired = required; }
    const QRNStringMap& urlQueryParameters() const { return m_urlQueryParameters; }
    void setURLQueryParameters(QRNStringMap parameters) { m_urlQueryParameters = std::move(parameters); }
    const QRNStringMap& additionalHTTPHeaders() const { return m_additionalHTTPHeaders; }
    void setAdditionalHTTPHeaders(QRNStringMap headers) { m_additionalHTTPHeaders = std::move(headers); }
    // Lets fetchers speak plain http and reach the loopback host.
    bool allowInsecureQueries() const { return m_allowInsecureQueries; }
    void setAllowInsecureQueries(bool allow) { m_allowInsecureQueries = allow; }
    std::uint64_t serviceUploadChunkSize() const { return m_serviceUploadChunkSize; }
    void setServiceUploadChunkSize(std::uint64_t size);
    const std::map<std::string, std::any>& serviceProperties() const { return m_serviceProperties; }
    void setServiceProperties(std::map<std::string, std::any> properties)
    {
        m_serviceProperties = std::move(properties);
    }
    // An empty value removes the key.
    void setServiceProperty(const std::string& key, std::any value);
    const std::any* servicePropertyForKey(const std::string& key) const;
    void setServiceUserData(std::any value) { setServiceProperty("_userData", std::move(value)); }

    // Kept by the fetcher service.
    void setCookieStorageMethod(std::int64_t method) { m_fetcherService->setCookieStorageMethod(method); }
    std::int64_t cookieStorageMethod() const { return m_fetcherService->cookieStorageMethod(); }
    void setShouldFetchInBackground(bool background)
    {
        m_fetcherService->setShouldFetchInBackground(background);
    }
    void setDelegateQueue(OperationQueue* queue);
    OperationQueue* delegateQueue() const { return m_delegateQueue; }
    void setRunLoopModes(std::vector<std::string> modes);
    const std::vector<std::string>& runLoopModes() const { return m_runLoopModes; }
    void setAuthorizer(std::shared_ptr<QRZFetcherAuthorizationProtocol> authorizer)
    {
        m_fetcherService->setAuthorizer(std::move(authorizer));
    }
    std::shared_ptr<QRZFetcherAuthorizationProtocol> authorizer() const
    {
        return m_fetcherService->authorizer();
    }
    // Trusted certificates for https (PEM); empty: the system's.
    void setCAFile(std::string path) { m_fetcherService->setCAFile(std::move(path)); }

protected:
    QRNService() = default;
    // Subclasses set their endpoint here, after calling the base's.
    virtual void init();
    // The ticket class of the service: a subclass may make its own.
    virtual Ticket makeTicket();

private:
    struct FetchState;

    Ticket coreFetch(std::optional<std::string> url, const QRNClass* objectClass,
                     const std::shared_ptr<QRNObject>& bodyObject, std::optional<std::string> dataToPost,
                     const std::string& ETag, const std::string& httpMethod, bool mayAuthorize, bool isREST,
                     QRNFinishedSelector selector, QRNCompletionHandler handler,
                     const std::shared_ptr<QRNQueryProtocol>& executingQuery, Ticket ticket);
    Ticket executeBatchQuery(const std::shared_ptr<QRNBatchQuery>& batch, QRNFinishedSelector selector,
                             QRNCompletionHandler handler, Ticket ticket);
    QRZURLRequest requestForURL(const QRZURL& url, const std::string& ETag, const std::string& httpMethod,
                                bool isREST, const std::shared_ptr<QRNObject>& bodyObject,
                                const QRNStringMap& queryHeaders) const;
    void objectFetcherFinished(QRZHTTPFetcher& fetcher, const QRZHTTPFetcher::Data& data,
                               const std::optional<Error>& error);
    bool objectFetcherWillRetry(QRZHTTPFetcher& fetcher, bool willRetry, const Error& error);
    void parseObjectFromDataOfFetcher(const std::shared_ptr<QRZHTTPFetcher>& fetcher,
                                      const Operation* operation);
    void handleParsedObjectForFetcher(const std::shared_ptr<QRZHTTPFetcher>& fetcher);
    Error mappedFetchError(const QRZHTTPFetcher& fetcher, const Error& error) const;
    std::shared_ptr<QRNQueryProtocol> nextPageQuery(const std::shared_ptr<QRNQueryProtocol>& query,
                                                    const QRNValue& result, QRNServiceTicket& ticket) const;
    bool fetchNextPage(const std::shared_ptr<QRNQueryProtocol>& query, QRNFinishedSelector selector,
                       QRNCompletionHandler handler, const Ticket& ticket);
    static QRNValue mergedNewResultObject(const QRNValue& newResult, const QRNValue& oldResult,
                                          const std::shared_ptr<QRNQueryProtocol>& query);

    friend class QRNServiceTicket;

    std::optional<std::string> m_rpcURL;
    std::optional<std::string> m_rpcUploadURL;
    std::string m_apiVersion;
    std::string m_APIKey;
    std::string m_userAgent;
    std::string m_userAgentAddition;
    std::shared_ptr<QRZHTTPFetcherService> m_fetcherService;
    std::shared_ptr<OperationQueue> m_parseQueue;
    bool m_isRetryEnabled = false;
    double m_maxRetryInterval = 0.0;
    QRNRetrySelector m_retrySelector;
    QRNRetryBlock m_retryBlock;
    QRNUploadProgressSelector m_uploadProgressSelector;
    QRNUploadProgressBlock m_uploadProgressBlock;
    bool m_shouldFetchNextPages = false;
    std::shared_ptr<const QRNSurrogates> m_surrogates;
    bool m_isRESTDataWrapperRequired = false;
    QRNStringMap m_urlQueryParameters;
    QRNStringMap m_additionalHTTPHeaders;
    bool m_allowInsecureQueries = false;
    std::uint64_t m_serviceUploadChunkSize = DEFAULT_SERVICE_UPLOAD_CHUNK_SIZE;
    std::map<std::string, std::any> m_serviceProperties;
    OperationQueue* m_delegateQueue = nullptr; // not owned; must outlive the requests
    std::vector<std::string> m_runLoopModes;
};

} // namespace ZORBEL
