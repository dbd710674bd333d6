/*
 * Sends JSON-RPC and REST requests through an HTTP fetcher and delivers each reply to the caller's
 * selector, handler and query completion blocks. Every entry point funnels into coreFetch.
 * coreFetch builds the request, makes or reuses a ticket, and stores a FetchState and the ticket
 * as fetcher properties. objectFetcherFinished reads them back, parses the body on the parse
 * queue, and hands the result to handleParsedObjectForFetcher on the delegate queue or the
 * fetching thread's loop. Clearing the fetcher's properties finishes or cancels a fetch. When next
 * pages are wanted, delivery instead chains another fetch on the same ticket and merges items
 * across pages.
 */
#include "libbackend/rpc/QRNService.h"

#include "libbackend/base/NotificationCenter.h"
#include "libbackend/base/QRNJSONParser.h"
#include "libbackend/base/QRNUtilities.h"
#include "libbackend/base/RunLoop.h"
#include "libbackend/model/QRNRuntimeCommon.h"
#include "libbackend/rpc/QRNReply.h"

#include <chrono>
#include <atomic>
#include <cstdio>
#include <set>

namespace ZORBEL
{

namespace
{
// Fetcher property keys. The ticket holds its fetcher and the fetcher holds the ticket under
// TICKET_KEY, so each stays alive until the properties are cleared.
constexpr const char* TICKET_KEY = "_ticket";
constexpr const char* STATE_KEY = "_fetchState";

std::string addressText(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", address);
    return text;
}

QRNUtilities::Parameters parametersOf(const QRNStringMap& map)
{
    return QRNUtilities::Parameters(map.begin(), map.end());
}

// The URL text with the parameters appended; nothing for no URL.
std::optional<std::string> withParameters(const std::optional<std::string>& url,
                                          const QRNStringMap& parameters)
{
    // A missing URL stays missing, which later makes coreFetch return no ticket.
    if (!url)
    {
        return std::nullopt;
    }
    return QRNUtilities::URLWithString(*url, parametersOf(parameters));
}

// Real work the loop must wait for rather than jump its virtual clock over; ended once.
class WorkMark : public NonCopyable
{
public:
    // beginWork here is paired with exactly one endWork, whether end() runs first or the
    // destructor does.
    explicit WorkMark(RunLoop& loop) : m_loop(loop) { m_loop.beginWork(); }
    ~WorkMark() { end(); }
    void end()
    {
        // exchange lets only the first caller reach endWork, on whichever thread it runs.
        if (!m_ended.exchange(true))
        {
            m_loop.endWork();
        }
    }

private:
    RunLoop& m_loop;
    std::atomic<bool> m_ended{false};
};
} // namespace

// What one fetch carries from its start to its delivery. Parsing reads only this (never the
// ticket, which the sending thread may cancel meanwhile).
struct QRNService::FetchState
{
    const QRNClass* objectClass = nullptr;
    QRNFinishedSelector selector;
    QRNCompletionHandler handler;
    bool isREST = false;
    bool isRESTDataWrapperRequired = false;
    std::shared_ptr<const QRNSurrogates> surrogates;
    // The loop of the thread that received the fetch callback. Delivery is posted back to it when
    // there is no delegate queue.
    RunLoop* callbackLoop = nullptr;
    std::vector<std::string> runLoopModes;
    bool parseNotification = false;
    // Held by shared pointer so the parse closure can keep the map it was built with.
    std::shared_ptr<const QRNBatchClassMap> batchClassMap;
    // Set by delivery from the parse result. fetchError is also set directly when the fetch itself
    // failed.
    QRNValue parsedObject;
    std::optional<Error> fetchError;
};

// ---------------------------------------------------------------------------------------------
// Ticket

std::shared_ptr<QRNServiceTicket>
QRNServiceTicket::ticketForService(const std::shared_ptr<QRNService>& service)
{
    // Tickets must be owned by a shared pointer, because cancelTicket calls shared_from_this.
    return std::shared_ptr<QRNServiceTicket>(new QRNServiceTicket(service));
}

QRNServiceTicket::QRNServiceTicket(const std::shared_ptr<QRNService>& service) : m_service(service)
{
    // A null service leaves every setting at its default.
    if (!service)
    {
        return;
    }
    // The service's settings are copied at creation, so later changes to the service do not reach
    // tickets already made.
    m_properties = service->serviceProperties();
    m_surrogates = service->surrogates();
    m_uploadProgressSelector = service->uploadProgressSelector();
    m_uploadProgressBlock = service->uploadProgressBlock();
    m_isRetryEnabled = service->isRetryEnabled();
    m_maxRetryInterval = service->maxRetryInterval();
    m_retrySelector = service->retrySelector();
    m_retryBlock = service->retryBlock();
    m_shouldFetchNextPages = service->shouldFetchNextPages();
    m_APIKey = service->APIKey();
}

void QRNServiceTicket::cancelTicket()
{
    // Keeps this ticket alive while the fetcher's hold on it is dropped.
    std::shared_ptr<QRNServiceTicket> self = shared_from_this();
    m_isCancelled = true;
    // Cancelling the parse operation stops a pending parse from delivering. Delivery also checks
    // the cancelled flag.
    if (m_parseOperation)
    {
        m_parseOperation->cancel();
        m_parseOperation.reset();
    }
    if (m_objectFetcher)
    {
        m_objectFetcher->stopFetching();
        // Clearing the fetcher's properties drops its hold on this ticket and on the FetchState. A
        // late finish callback then finds neither and returns.
        m_objectFetcher->setProperties({});
        m_objectFetcher.reset();
    }
    m_properties.clear();
    m_uploadProgressSelector = {};
    m_uploadProgressBlock = nullptr;
    m_retryBlock = nullptr;
    if (m_executingQuery)
    {
        // Drops the running query's handlers, then points back at the original query so a
        // next-page query does not stay current.
        m_executingQuery->executionDidStop();
    }
    m_executingQuery = m_originalQuery;
    // Without a service, a parse that is still in flight finds no owner service in deliver and
    // drops its result.
    m_service.reset();
}

std::shared_ptr<QRNQuery> QRNServiceTicket::queryForRequestID(const std::string& requestID) const
{
    // Only a batch can map ids. A single query, or no query, gives null.
    if (!m_executingQuery || !m_executingQuery->isBatchQuery())
    {
        return nullptr;
    }
    return std::static_pointer_cast<QRNBatchQuery>(m_executingQuery)->queryForRequestID(requestID);
}

void QRNServiceTicket::setProperty(const std::string& key, std::any value)
{
    // An empty any removes the key instead of storing an empty value.
    if (value.has_value())
    {
        m_properties[key] = std::move(value);
    }
    else
    {
        m_properties.erase(key);
    }
}

const std::any* QRNServiceTicket::propertyForKey(const std::string& key) const
{
    auto found = m_properties.find(key);
    return found == m_properties.end() ? nullptr : &found->second;
}

void QRNServiceTicket::setUploadProgressSelector(QRNUploadProgressSelector selector)
{
    m_uploadProgressSelector = std::move(selector);
    // The callback is installed only when a fetcher exists and the ticket still has a service.
    // coreFetch calls this again after setting the fetcher, so a selector set earlier takes effect
    // then.
    if (m_uploadProgressSelector && m_objectFetcher && m_service)
    {
        std::weak_ptr<QRNService> service = m_service;
        // The lambda captures nothing and finds the ticket through the fetcher's property, so it
        // never keeps the ticket alive. Once the properties are cleared, progress stops being
        // reported.
        m_objectFetcher->setSentDataSelector(
            [](QRZHTTPFetcher& fetcher, std::uint64_t, std::uint64_t sent, std::uint64_t expected)
            {
                if (std::shared_ptr<QRNServiceTicket> ticket = QRNTicketOfFetcher(fetcher))
                {
                    if (ticket->uploadProgressSelector())
                    {
                        ticket->uploadProgressSelector().call(*ticket, sent, expected);
                    }
                    if (ticket->uploadProgressBlock())
                    {
                        ticket->uploadProgressBlock()(*ticket, sent, expected);
                    }
                }
            });
    }
}

void QRNServiceTicket::setUploadProgressBlock(QRNUploadProgressBlock block)
{
    m_uploadProgressBlock = std::move(block);
    if (m_uploadProgressBlock)
    {
        // The same reporting path as the selector's.
        QRNUploadProgressSelector selector = m_uploadProgressSelector;
        // The sent-data callback is installed only through a selector. With a block alone, a no-op
        // selector installs it and is then cleared. The callback checks the selector and the block
        // at each call, so afterwards only the block runs.
        setUploadProgressSelector(
            selector ? selector
                     : QRNUploadProgressSelector{"", [](QRNServiceTicket&, std::uint64_t, std::uint64_t) {}});
        if (!selector)
        {
            m_uploadProgressSelector = {};
        }
    }
}

std::string QRNServiceTicket::description() const
{
    std::string text = "QRNServiceTicket " + addressText(this) + ": {service:" +
                       (m_service ? "QRNService " + addressText(m_service.get()) : std::string("(null)"));
    if (!m_APIKey.empty())
    {
        text += " devKey:" + m_APIKey;
    }
    if (m_objectFetcher && m_objectFetcher->authorizer())
    {
        text += " authorizer:" + addressText(m_objectFetcher->authorizer().get());
    }
    return text + " fetcher:" + (m_objectFetcher ? m_objectFetcher->description() : std::string("(null)")) +
           " }";
}

std::shared_ptr<QRNServiceTicket> QRNTicketOfFetcher(const QRZHTTPFetcher& fetcher)
{
    // propertyForKey hands back the stored any. An absent key, or a value of another type, gives
    // null.
    std::any value = fetcher.propertyForKey(TICKET_KEY);
    const auto* ticket = std::any_cast<std::shared_ptr<QRNServiceTicket>>(&value);
    return ticket ? *ticket : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Service

QRNService::~QRNService() = default;

void QRNService::init()
{
    // Must run before setDelegateQueue or setRunLoopModes, which use the fetcher service without
    // checking it.
    m_fetcherService = QRZHTTPFetcherService::create();
    m_parseQueue = std::make_shared<OperationQueue>();
    // The default marker is resolved to a concrete size by setServiceUploadChunkSize.
    setServiceUploadChunkSize(DEFAULT_SERVICE_UPLOAD_CHUNK_SIZE);
}

QRNService::Ticket QRNService::makeTicket()
{
    return QRNServiceTicket::ticketForService(shared_from_this());
}

void QRNService::setServiceUploadChunkSize(std::uint64_t size)
{
    // The marker picks a size according to whether the fetcher can report sent data. Any other
    // value is kept as given.
    if (size == DEFAULT_SERVICE_UPLOAD_CHUNK_SIZE)
    {
        // The fetcher reports sent data, so chunks may be large.
        size = QRZHTTPFetcher::doesSupportSentDataCallback() ? UPLOAD_CHUNK_SIZE : 75000;
    }
    m_serviceUploadChunkSize = size;
}

void QRNService::setUserAgent(const std::string& userAgent)
{
    // A user agent that cleaning rejects becomes empty, and requestUserAgent then falls back to
    // the application identifier.
    m_userAgent = QRZCleanedUserAgentString(userAgent).value_or(std::string());
}

void QRNService::setServiceProperty(const std::string& key, std::any value)
{
    if (value.has_value())
    {
        m_serviceProperties[key] = std::move(value);
    }
    else
    {
        m_serviceProperties.erase(key);
    }
}

const std::any* QRNService::servicePropertyForKey(const std::string& key) const
{
    auto found = m_serviceProperties.find(key);
    return found == m_serviceProperties.end() ? nullptr : &found->second;
}

void QRNService::setDelegateQueue(OperationQueue* queue)
{
    m_delegateQueue = queue;
    m_fetcherService->setDelegateQueue(queue);
}

void QRNService::setRunLoopModes(std::vector<std::string> modes)
{
    m_runLoopModes = modes;
    m_fetcherService->setRunLoopModes(std::move(modes));
}

std::string QRNService::requestUserAgent() const
{
    std::string base = m_userAgent.empty() ? QRZApplicationIdentifier() : m_userAgent;
    // A base that already contains the library token, compared without case, is sent as is, so the
    // token is never added twice.
    if (QRZLowercase(base).find(QRZLowercase(LIBRARY_TOKEN)) != std::string::npos)
    {
        return base;
    }
    const std::string addition = m_userAgentAddition.empty() ? std::string() : " " + m_userAgentAddition;
    // A base "App/1" with no addition becomes "App/1 <token>/<version> <system version> (gzip)".
    return base + " " + LIBRARY_TOKEN + "/" + QRNFrameworkVersionString() + " " + QRZSystemVersionString() +
           addition + " (gzip)";
}

JsonValue QRNService::rpcPayloadForMethodNamed(const std::string& method, const JsonValue& parameters,
                                               const std::shared_ptr<QRNObject>& bodyObject,
                                               const std::string& requestID) const
{
    JsonValue payload = JsonValue::object();
    JsonObject& members = *payload.asObject();
    members.set("jsonrpc", "2.0");
    members.set("method", method);
    // The id is always sent as text. elementID also accepts numeric ids in replies.
    members.set("id", requestID);
    if (!m_apiVersion.empty())
    {
        members.set("apiVersion", m_apiVersion);
    }
    JsonValue params = parameters;
    // Without an API key or a body, the given parameters are used as they are. They are still sent
    // only if they form a non-empty object.
    if (!m_APIKey.empty() || bodyObject)
    {
        params = JsonValue::object();
        if (parameters.isObject())
        {
            for (const auto& [key, value] : *parameters.asObject())
            {
                params.asObject()->set(key, value);
            }
        }
        // A "key" parameter the caller set wins over the service key.
        if (!m_APIKey.empty() && !params.asObject()->contains("key"))
        {
            params.asObject()->set("key", m_APIKey);
        }
        // A body whose JSON is null adds no "resource". An API key still forces params to be an
        // object.
        if (bodyObject && !bodyObject->JSON().isNull())
        {
            params.asObject()->set("resource", bodyObject->JSON());
        }
    }
    // With no parameters, no key and no body, the payload holds only jsonrpc, method, id and
    // apiVersion when one is set.
    if (params.isObject() && !params.asObject()->empty())
    {
        members.set("params", params);
    }
    return payload;
}

QRZURLRequest QRNService::requestForURL(const QRZURL& url, const std::string& ETag,
                                        const std::string& httpMethod, bool isREST,
                                        const std::shared_ptr<QRNObject>& bodyObject,
                                        const QRNStringMap& queryHeaders) const
{
    QRZURLRequest request(url);
    request.method = httpMethod.empty() ? "GET" : httpMethod;
    request.timeoutInterval = QRZURLRequest::DEFAULT_TIMEOUT_INTERVAL;
    request.setValueForHTTPHeaderField("User-Agent", requestUserAgent());
    request.setValueForHTTPHeaderField("Accept", isREST ? "application/json" : "application/json-rpc");
    request.setValueForHTTPHeaderField("Content-Type", isREST ? "application/json; charset=utf-8"
                                                              : "application/json-rpc; charset=utf-8");
    request.setValueForHTTPHeaderField("Cache-Control", "no-cache");
    if (isREST)
    {
        std::string tag = ETag;
        // An explicit ETag wins over the body object's "etag" member.
        if (tag.empty() && bodyObject)
        {
            const JsonValue* etag = bodyObject->JSONValueForKey("etag");
            tag = etag ? etag->asString() : std::string();
        }
        if (!tag.empty())
        {
            // Reads send If-None-Match. PUT, DELETE and PATCH send If-Match, except for weak tags
            // starting with "W/". POST sends neither.
            if (httpMethod.empty() || httpMethod == "GET")
            {
                request.setValueForHTTPHeaderField("If-None-Match", tag);
            }
            else if ((httpMethod == "PUT" || httpMethod == "DELETE" || httpMethod == "PATCH") &&
                     tag.rfind("W/", 0) != 0)
            {
                request.setValueForHTTPHeaderField("If-Match", tag);
            }
        }
    }
    // Query headers are set last, after the service headers and the defaults above.
    for (const auto& [name, value] : m_additionalHTTPHeaders)
    {
        request.setValueForHTTPHeaderField(name, value);
    }
    for (const auto& [name, value] : queryHeaders)
    {
        request.setValueForHTTPHeaderField(name, value);
    }
    return request;
}

QRNService::Ticket QRNService::executeQuery(const std::shared_ptr<QRNQueryProtocol>& query,
                                            QRNCompletionHandler handler)
{
    if (!query)
    {
        return nullptr;
    }
    if (query->isBatchQuery())
    {
        return executeBatchQuery(std::static_pointer_cast<QRNBatchQuery>(query), {}, std::move(handler),
                                 nullptr);
    }
    // The copy becomes the ticket's executing and original query and carries the completion block.
    // The caller's query can therefore be changed or reused while the request runs.
    std::shared_ptr<QRNQuery> copy = std::static_pointer_cast<QRNQuery>(query->copyQuery());
    return fetchObjectWithMethodNamed(copy->methodName(), copy->expectedObjectClass(), copy->parameters(),
                                      copy->bodyObject(), copy->requestID(), copy->urlQueryParameters(), {},
                                      std::move(handler), copy, nullptr);
}

QRNService::Ticket QRNService::executeQuery(const std::shared_ptr<QRNQueryProtocol>& query,
                                            QRNFinishedSelector selector)
{
    if (!query)
    {
        return nullptr;
    }
    if (query->isBatchQuery())
    {
        return executeBatchQuery(std::static_pointer_cast<QRNBatchQuery>(query), std::move(selector), nullptr,
                                 nullptr);
    }
    std::shared_ptr<QRNQuery> copy = std::static_pointer_cast<QRNQuery>(query->copyQuery());
    return fetchObjectWithMethodNamed(copy->methodName(), copy->expectedObjectClass(), copy->parameters(),
                                      copy->bodyObject(), copy->requestID(), copy->urlQueryParameters(),
                                      std::move(selector), nullptr, copy, nullptr);
}

QRNService::Ticket QRNService::fetchObjectWithMethodNamed(const std::string& method,
                                                          const JsonValue& parameters,
                                                          const QRNClass* objectClass,
                                                          QRNFinishedSelector selector)
{
    // These overloads differ only in what they pass on: parameters, an inserting object, a
    // selector or a handler. None of them gives a request id, so one is drawn below.
    return fetchObjectWithMethodNamed(method, objectClass, parameters, nullptr, {}, {}, std::move(selector),
                                      nullptr, nullptr, nullptr);
}

QRNService::Ticket QRNService::fetchObjectWithMethodNamed(const std::string& method,
                                                          const std::shared_ptr<QRNObject>& insertingObject,
                                                          const QRNClass* objectClass,
                                                          QRNFinishedSelector selector)
{
    return fetchObjectWithMethodNamed(method, objectClass, JsonValue(), insertingObject, {}, {},
                                      std::move(selector), nullptr, nullptr, nullptr);
}

QRNService::Ticket QRNService::fetchObjectWithMethodNamed(const std::string& method,
                                                          const JsonValue& parameters,
                                                          const std::shared_ptr<QRNObject>& insertingObject,
                                                          const QRNClass* objectClass,
                                                          QRNFinishedSelector selector)
{
    return fetchObjectWithMethodNamed(method, objectClass, parameters, insertingObject, {}, {},
                                      std::move(selector), nullptr, nullptr, nullptr);
}

QRNService::Ticket QRNService::fetchObjectWithMethodNamed(const std::string& method,
                                                          const JsonValue& parameters,
                                                          const QRNClass* objectClass,
                                                          QRNCompletionHandler handler)
{
    return fetchObjectWithMethodNamed(method, objectClass, parameters, nullptr, {}, {}, {},
                                      std::move(handler), nullptr, nullptr);
}

QRNService::Ticket QRNService::fetchObjectWithMethodNamed(const std::string& method,
                                                          const std::shared_ptr<QRNObject>& insertingObject,
                                                          const QRNClass* objectClass,
                                                          QRNCompletionHandler handler)
{
    return fetchObjectWithMethodNamed(method, objectClass, JsonValue(), insertingObject, {}, {}, {},
                                      std::move(handler), nullptr, nullptr);
}

QRNService::Ticket QRNService::fetchObjectWithMethodNamed(const std::string& method,
                                                          const JsonValue& parameters,
                                                          const std::shared_ptr<QRNObject>& insertingObject,
                                                          const QRNClass* objectClass,
                                                          QRNCompletionHandler handler)
{
    return fetchObjectWithMethodNamed(method, objectClass, parameters, insertingObject, {}, {}, {},
                                      std::move(handler), nullptr, nullptr);
}

QRNService::Ticket QRNService::fetchObjectWithMethodNamed(
    const std::string& method, const QRNClass* objectClass, const JsonValue& parameters,
    const std::shared_ptr<QRNObject>& bodyObject, std::string requestID,
    const QRNStringMap& urlQueryParameters, QRNFinishedSelector selector, QRNCompletionHandler handler,
    const std::shared_ptr<QRNQueryProtocol>& executingQuery, Ticket ticket)
{
    if (method.empty())
    {
        return nullptr;
    }
    if (requestID.empty())
    {
        // A missing request id draws the next counter value, just as a new query would.
        requestID = QRNQuery::nextRequestID();
    }
    const std::shared_ptr<const QRNUploadParameters> upload =
        executingQuery ? executingQuery->uploadParameters() : nullptr;
    std::optional<std::string> data;
    // A query set to send only its upload builds no JSON payload.
    if (!upload || !upload->shouldSendUploadOnly)
    {
        const JsonValue payload = rpcPayloadForMethodNamed(method, parameters, bodyObject, requestID);
        data = QRNJSONParser::dataWithObject(&payload, false, nullptr);
        if (!data)
        {
            // A payload that cannot be encoded sends nothing.
            return nullptr;
        }
    }
    // A URL that is not set reaches coreFetch as missing and yields no ticket.
    std::optional<std::string> url = upload ? m_rpcUploadURL : m_rpcURL;
    if (!urlQueryParameters.empty())
    {
        url = withParameters(url, urlQueryParameters);
    }
    // Calls made without a query may always authorize.
    const bool mayAuthorize = !executingQuery || !executingQuery->shouldSkipAuthorization();
    Ticket sent =
        coreFetch(std::move(url), objectClass, bodyObject, std::move(data), {}, "POST", mayAuthorize, false,
                  std::move(selector), std::move(handler), executingQuery, std::move(ticket));
    if (sent && sent->objectFetcher())
    {
        // The comment names the method and, from the second page on, adds a 1-based page number.
        // After one next page the counter is 1 and the comment reads "method (page 2)".
        const unsigned long pages = sent->pagesFetchedCounter();
        if (pages == 0)
        {
            sent->objectFetcher()->setComment(method);
        }
        else
        {
            sent->objectFetcher()->setCommentWithFormat("%s (page %lu)", method.c_str(), pages + 1);
        }
    }
    return sent;
}

QRNService::Ticket QRNService::executeBatchQuery(const std::shared_ptr<QRNBatchQuery>& batch,
                                                 QRNFinishedSelector selector, QRNCompletionHandler handler,
                                                 Ticket ticket)
{
    // The batch is copied before checking. The payload and later delivery then use the copy's
    // queries and their copied completion blocks.
    std::shared_ptr<QRNBatchQuery> copy = batch->copy();
    if (copy->queries().empty())
    {
        return nullptr;
    }
    JsonValue payload = JsonValue::array();
    std::set<std::string> seen;
    for (const std::shared_ptr<QRNQuery>& query : copy->queries())
    {
        const std::string& id = query->requestID();
        // A query with no method, no id or a repeated id fails the whole batch before anything is
        // sent, since replies are matched back by id.
        if (query->methodName().empty() || id.empty() || !seen.insert(id).second)
        {
            return nullptr;
        }
        payload.asArray()->push_back(
            rpcPayloadForMethodNamed(query->methodName(), query->parameters(), query->bodyObject(), id));
    }
    std::optional<std::string> data = QRNJSONParser::dataWithObject(&payload, false, nullptr);
    if (!data)
    {
        return nullptr;
    }
    // URL query parameters come from the caller's batch, because copy() does not carry them.
    std::optional<std::string> url = withParameters(m_rpcURL, batch->urlQueryParameters());
    // The reply is always built into a QRNBatchResult. Per-query classes come from the class map
    // made when the fetch finishes.
    return coreFetch(std::move(url), &QRNBatchResult::staticClass(), nullptr, std::move(data), {}, "POST",
                     !copy->shouldSkipAuthorization(), false, std::move(selector), std::move(handler), copy,
                     std::move(ticket));
}

QRNService::Ticket QRNService::fetchObjectWithURL(const std::optional<std::string>& url,
                                                  const QRNClass* objectClass,
                                                  const std::shared_ptr<QRNObject>& bodyObject,
                                                  const std::string& ETag, const std::string& httpMethod,
                                                  bool mayAuthorize, QRNFinishedSelector selector,
                                                  QRNCompletionHandler handler, Ticket ticket)
{
    if (!url)
    {
        return nullptr;
    }
    std::optional<std::string> data;
    if (bodyObject)
    {
        // A body whose JSON is null is sent as {}, or as {"data":{}} when the wrapper is required.
        JsonValue body = bodyObject->JSON().isNull() ? JsonValue::object() : bodyObject->JSON();
        if (m_isRESTDataWrapperRequired)
        {
            JsonValue wrapped = JsonValue::object();
            wrapped.asObject()->set("data", body);
            body = wrapped;
        }
        data = QRNJSONParser::dataWithObject(&body, false, nullptr);
        if (!data)
        {
            return nullptr;
        }
    }
    return coreFetch(url, objectClass, bodyObject, std::move(data), ETag, httpMethod, mayAuthorize, true,
                     std::move(selector), std::move(handler), nullptr, std::move(ticket));
}

QRNService::Ticket QRNService::fetchObjectWithURL(const std::optional<std::string>& url,
                                                  QRNCompletionHandler handler)
{
    return fetchObjectWithURL(url, nullptr, nullptr, {}, {}, true, {}, std::move(handler), nullptr);
}

QRNService::Ticket QRNService::fetchObjectWithURL(const std::optional<std::string>& url,
                                                  const QRNClass* objectClass, QRNFinishedSelector selector)
{
    return fetchObjectWithURL(url, objectClass, nullptr, {}, {}, true, std::move(selector), nullptr, nullptr);
}

QRNService::Ticket QRNService::fetchPublicObjectWithURL(const std::optional<std::string>& url,
                                                        const QRNClass* objectClass,
                                                        QRNFinishedSelector selector)
{
    // The same fetch with authorization disabled.
    return fetchObjectWithURL(url, objectClass, nullptr, {}, {}, false, std::move(selector), nullptr,
                              nullptr);
}

QRNService::Ticket QRNService::fetchObjectByInsertingObject(const std::shared_ptr<QRNObject>& object,
                                                            const std::optional<std::string>& url,
                                                            QRNCompletionHandler handler)
{
    // A null object gives no class and no body, so the POST goes out empty.
    return fetchObjectWithURL(url, object ? &object->objectClass() : nullptr, object, {}, "POST", true, {},
                              std::move(handler), nullptr);
}

QRNService::Ticket QRNService::fetchObjectByUpdatingObject(const std::shared_ptr<QRNObject>& object,
                                                           const std::optional<std::string>& url,
                                                           QRNCompletionHandler handler)
{
    return fetchObjectWithURL(url, object ? &object->objectClass() : nullptr, object, {}, "PUT", true, {},
                              std::move(handler), nullptr);
}

QRNService::Ticket QRNService::deleteResourceURL(const std::optional<std::string>& url,
                                                 const std::string& ETag, QRNCompletionHandler handler)
{
    // The ETag becomes If-Match unless it is weak.
    return fetchObjectWithURL(url, nullptr, nullptr, ETag, "DELETE", true, {}, std::move(handler), nullptr);
}

QRNService::Ticket QRNService::coreFetch(std::optional<std::string> url, const QRNClass* objectClass,
                                         const std::shared_ptr<QRNObject>& bodyObject,
                                         std::optional<std::string> dataToPost, const std::string& ETag,
                                         const std::string& httpMethod, bool mayAuthorize, bool isREST,
                                         QRNFinishedSelector selector, QRNCompletionHandler handler,
                                         const std::shared_ptr<QRNQueryProtocol>& executingQuery,
                                         Ticket ticket)
{
    if (!url)
    {
        return nullptr;
    }
    if (!ticket)
    {
        // A next page passes in the existing ticket, so callbacks, page counter and fetched object
        // carry across pages.
        ticket = makeTicket();
    }
    ticket->setIsREST(isREST);
    // Service parameters are appended to every URL. The API key is appended only for REST, since
    // JSON-RPC carries it in params.
    url = withParameters(url, m_urlQueryParameters);
    if (isREST && !m_APIKey.empty())
    {
        url = withParameters(url, {{"key", m_APIKey}});
    }
    std::optional<QRZURL> parsed = url ? QRZURL::parse(*url) : std::nullopt;
    if (!parsed)
    {
        return nullptr;
    }
    QRZURLRequest request =
        requestForURL(*parsed, ETag, httpMethod, isREST, bodyObject,
                      executingQuery ? executingQuery->additionalHTTPHeaders() : QRNStringMap());
    ticket->setPostedObject(bodyObject);
    ticket->setExecutingQuery(executingQuery);
    // The first query sent on a ticket stays its original query. Next pages change only the
    // executing query.
    if (!ticket->originalQuery())
    {
        ticket->setOriginalQuery(executingQuery);
    }
    if (executingQuery && executingQuery->uploadParameters())
    {
        // There is no upload fetcher: nothing is sent.
        return nullptr;
    }
    std::shared_ptr<QRZHTTPFetcher> fetcher = m_fetcherService->fetcherWithRequest(request);
    // The fetcher is told the most reply bytes it may take, MAX_REPLY_BYTES.
    fetcher->setMaxBodyLength(MAX_REPLY_BYTES);
    if (m_allowInsecureQueries)
    {
        fetcher->setAllowLocalhostRequest(true);
        fetcher->setAllowedInsecureSchemes({"http"});
    }
    if (selector)
    {
        // For JSON-RPC calls, fetchObjectWithMethodNamed replaces this comment with the method
        // name after coreFetch returns.
        fetcher->setComment(selector.name);
    }
    if (!mayAuthorize)
    {
        fetcher->setAuthorizer(nullptr);
    }
    fetcher->setRetryEnabled(ticket->isRetryEnabled());
    fetcher->setMaxRetryInterval(ticket->maxRetryInterval());
    // Weak, because the fetcher holds the retry callback and must not keep the service alive
    // through it.
    std::weak_ptr<QRNService> weakSelf = weak_from_this();
    if (ticket->retrySelector() || ticket->retryBlock())
    {
        fetcher->setRetrySelector(
            [weakSelf](QRZHTTPFetcher& f, bool willRetry, const Error& error)
            {
                std::shared_ptr<QRNService> self = weakSelf.lock();
                // Once the service is gone, the fetcher's own decision stands.
                return self ? self->objectFetcherWillRetry(f, willRetry, error) : willRetry;
            });
    }
    ticket->setObjectFetcher(fetcher);

    auto state = std::make_shared<FetchState>();
    state->objectClass = objectClass;
    state->selector = std::move(selector);
    state->handler = std::move(handler);
    state->isREST = isREST;
    state->isRESTDataWrapperRequired = m_isRESTDataWrapperRequired;
    state->surrogates = ticket->surrogates();
    // From here the fetcher holds the state and the ticket while the ticket holds the fetcher.
    // Only clearing the properties breaks that loop.
    fetcher->setProperty(STATE_KEY, state);
    fetcher->setProperty(TICKET_KEY, ticket);
    fetcher->setBodyData(std::move(dataToPost));
    if (ticket->uploadProgressSelector() || ticket->uploadProgressBlock())
    {
        // Re-installs the progress callback now that a fetcher exists.
        ticket->setUploadProgressSelector(ticket->uploadProgressSelector());
    }

    // The request holds the service until it has been delivered.
    std::shared_ptr<QRNService> self = shared_from_this();
    const bool began = fetcher->beginFetchWithDelegate(
        [self](QRZHTTPFetcher& f, const QRZHTTPFetcher::Data& data, const std::optional<Error>& error)
        { self->objectFetcherFinished(f, data, error); });
    // A fetch that did not begin, or that already delivered while beginning, returns no ticket.
    // For a next page, fetchNextPage reads that as failure. Clearing the properties then frees the
    // ticket and state.
    if (began && !ticket->hasCalledCallback())
    {
        return ticket;
    }
    fetcher->setProperties({});
    return nullptr;
}

bool QRNService::objectFetcherWillRetry(QRZHTTPFetcher& fetcher, bool willRetry, const Error& error)
{
    std::shared_ptr<QRNServiceTicket> ticket = QRNTicketOfFetcher(fetcher);
    if (!ticket)
    {
        return willRetry;
    }
    // The selector sees the fetcher's answer and the block sees the selector's. Fetcher true and
    // selector false means the block receives false.
    bool answer = willRetry;
    if (ticket->retrySelector())
    {
        answer = ticket->retrySelector().call(*ticket, answer, error);
    }
    if (ticket->retryBlock())
    {
        answer = ticket->retryBlock()(*ticket, answer, error);
    }
    return answer;
}

Error QRNService::mappedFetchError(const QRZHTTPFetcher& fetcher, const Error& error) const
{
    // Missing headers or no Content-Type give an empty type, which mapFetchError treats as not
    // JSON.
    const std::optional<QRZHeaderFields> headers = fetcher.responseHeaders();
    std::string contentType;
    if (headers)
    {
        auto found = headers->find("Content-Type");
        contentType = found == headers->end() ? std::string() : found->second;
    }
    return QRNReply::mapFetchError(error, contentType);
}

void QRNService::objectFetcherFinished(QRZHTTPFetcher& fetcher, const QRZHTTPFetcher::Data& data,
                                       const std::optional<Error>& error)
{
    // Keeps the fetcher alive to the end of this call, since delivery may release the ticket that
    // holds it.
    std::shared_ptr<QRZHTTPFetcher> held = fetcher.shared_from_this();
    std::any stateValue = fetcher.propertyForKey(STATE_KEY);
    auto* statePtr = std::any_cast<std::shared_ptr<FetchState>>(&stateValue);
    std::shared_ptr<QRNServiceTicket> ticket = QRNTicketOfFetcher(fetcher);
    // A cancelled ticket, or a fetcher whose properties are already cleared, gets nothing
    // delivered.
    if (!statePtr || !ticket || ticket->isCancelled())
    {
        return;
    }
    std::shared_ptr<FetchState> state = *statePtr;
    if (error)
    {
        // A failed fetch skips parsing and delivers at once on this thread.
        state->fetchError = mappedFetchError(fetcher, *error);
        handleParsedObjectForFetcher(held);
        return;
    }
    // An empty reply delivers a nil object without an error.
    if (!data || data->empty())
    {
        handleParsedObjectForFetcher(held);
        return;
    }
    state->callbackLoop = &RunLoop::current();
    state->runLoopModes = m_runLoopModes;
    // Started is posted only here, and the flag makes delivery post the matching stopped
    // notification only for parsed fetches.
    NotificationCenter::defaultCenter().post(kQRNServiceTicketParsingStartedNotification, ticket.get());
    state->parseNotification = true;
    if (ticket->executingQuery() && ticket->executingQuery()->isBatchQuery())
    {
        // The request-id-to-class snapshot is taken on this thread, so the parse never reads the
        // batch's queries.
        auto map = std::make_shared<QRNBatchClassMap>();
        for (const auto& query : std::static_pointer_cast<QRNBatchQuery>(ticket->executingQuery())->queries())
        {
            (*map)[query->requestID()] = query->expectedObjectClass();
        }
        state->batchClassMap = std::move(map);
    }
    std::optional<QRZHeaderFields> headers = fetcher.responseHeaders();
    std::string contentType;
    if (headers)
    {
        auto found = headers->find("Content-Type");
        contentType = found == headers->end() ? std::string() : found->second;
    }
    // The parse holds neither the service nor the fetcher: whatever it holds last may be released on
    // the parse thread, and a service released there would join that thread from itself. The
    // ticket (which the fetcher holds until delivery) keeps both alive meanwhile.
    std::weak_ptr<QRZHTTPFetcher> weakFetcher = held;
    OperationQueue* delegateQueue = m_delegateQueue;
    RunLoop* loop = state->callbackLoop;
    // The loop waits for the delivery as for a transfer, ended also when the parse is dropped.
    auto mark = std::make_shared<WorkMark>(*loop);
    // The closure captures everything parsing needs by value: body, content type, flags, class map
    // and surrogates. It reads no ticket or service state.
    auto parse = [weakFetcher, delegateQueue, loop, mark, body = *data, contentType, isREST = state->isREST,
                  wrapper = state->isRESTDataWrapperRequired, objectClass = state->objectClass,
                  batchClassMap = state->batchClassMap,
                  surrogates = state->surrogates](const Operation* operation)
    {
        // Shared pointers, so the result outlives this closure inside deliver, which may run later
        // on another thread.
        auto parsedObject = std::make_shared<QRNValue>();
        auto parseError = std::make_shared<std::optional<Error>>();
        QRNReply::parseBody(body, contentType, isREST, wrapper, objectClass, batchClassMap.get(), surrogates,
                            parsedObject.get(), parseError.get());
        // The result's model objects are built here too, off the thread that reads them.
        QRNRuntimeCommon::buildChildren(*parsedObject);
        // Returning before mark->end() leaves the mark to end when the operation releases this
        // closure.
        if (operation && operation->isCancelled())
        {
            return;
        }
        auto deliver = [weakFetcher, parsedObject, parseError]
        {
            // If the fetcher is gone, the ticket was cancelled (properties cleared) or the service
            // was reset, the result is dropped.
            std::shared_ptr<QRZHTTPFetcher> parsedFetcher = weakFetcher.lock();
            std::shared_ptr<QRNServiceTicket> owner =
                parsedFetcher ? QRNTicketOfFetcher(*parsedFetcher) : nullptr;
            std::any value = parsedFetcher ? parsedFetcher->propertyForKey(STATE_KEY) : std::any();
            auto* found = std::any_cast<std::shared_ptr<FetchState>>(&value);
            if (!owner || !found || !owner->service())
            {
                return;
            }
            (*found)->parsedObject = std::move(*parsedObject);
            (*found)->fetchError = std::move(*parseError);
            // The ticket holds the service; this call may release the ticket's hold.
            std::shared_ptr<QRNService> service = owner->service();
            service->handleParsedObjectForFetcher(parsedFetcher);
        };
        // A delegate queue takes precedence. With no parse queue (operation null), delivery
        // happens right away on this thread. Otherwise it is posted to the loop that received the
        // fetch callback.
        if (delegateQueue)
        {
            delegateQueue->add([deliver](Operation&) { deliver(); });
        }
        else if (!operation)
        {
            deliver();
        }
        else
        {
            loop->post(deliver);
        }
        // Ends once delivery has been queued or run.
        mark->end();
    };
    if (m_parseQueue)
    {
        // The ticket keeps the operation so cancelTicket can cancel it.
        ticket->setParseOperation(m_parseQueue->add([parse](Operation& operation) { parse(&operation); }));
    }
    else
    {
        parse(nullptr);
    }
}

void QRNService::handleParsedObjectForFetcher(const std::shared_ptr<QRZHTTPFetcher>& fetcher)
{
    std::shared_ptr<QRNServiceTicket> ticket = QRNTicketOfFetcher(*fetcher);
    std::any stateValue = fetcher->propertyForKey(STATE_KEY);
    auto* statePtr = std::any_cast<std::shared_ptr<FetchState>>(&stateValue);
    // A cancelled ticket (its fetcher's properties cleared) hears nothing more.
    if (!ticket || !statePtr || ticket->isCancelled())
    {
        return;
    }
    std::shared_ptr<FetchState> state = *statePtr;
    // Parsing is over, so a later cancel has no operation to stop.
    ticket->setParseOperation(nullptr);
    QRNValue object = state->parsedObject;
    const std::optional<Error> error = state->fetchError;
    // Merging needs a result from an earlier page. The first page's object is stored as it is.
    if (ticket->shouldFetchNextPages() && !ticket->fetchedObject().isNil() && !object.isNil())
    {
        object = mergedNewResultObject(object, ticket->fetchedObject(), ticket->executingQuery());
    }
    // Stored on the ticket, where waitForTicket and the next merge read them.
    ticket->setFetchedObject(object);
    ticket->setFetchError(error);
    if (state->parseNotification)
    {
        NotificationCenter::defaultCenter().post(kQRNServiceTicketParsingStoppedNotification, ticket.get());
    }
    // Paging continues only after a page that succeeded.
    if (ticket->shouldFetchNextPages() && !error)
    {
        std::shared_ptr<QRNQueryProtocol> next = nextPageQuery(ticket->executingQuery(), object, *ticket);
        bool began = false;
        if (next)
        {
            // fetchNextPage reuses this ticket and reports success only when the new fetch is
            // running on it.
            began = fetchNextPage(next, state->selector, state->handler, ticket);
        }
        // Reset whether or not a page began. Each later page is built from the original query plus
        // the newest token or index, and batch ids are still found in the original batch.
        ticket->setExecutingQuery(ticket->originalQuery());
        if (began)
        {
            // The callbacks run after the last page; this page's fetcher is done.
            fetcher->setProperties({});
            return;
        }
    }
    const std::shared_ptr<QRNQueryProtocol> original = ticket->originalQuery();
    if (original && original->isBatchQuery())
    {
        // Each query with a completion block gets its own share. A whole-fetch error reaches every
        // query in the batch.
        for (const auto& query : std::static_pointer_cast<QRNBatchQuery>(original)->queries())
        {
            if (!query->completionBlock())
            {
                continue;
            }
            QRNValue queryObject;
            std::optional<Error> queryError;
            QRNReply::batchOutcome(object, error, query->requestID(), &queryObject, &queryError);
            query->completionBlock()(*ticket, queryObject, queryError);
        }
    }
    else if (original)
    {
        const std::shared_ptr<QRNQuery> single = std::static_pointer_cast<QRNQuery>(original);
        if (single->completionBlock())
        {
            single->completionBlock()(*ticket, object, error);
        }
    }
    if (original)
    {
        // Query completion blocks run first and are dropped right after, before the selector and
        // the handler.
        original->executionDidStop();
    }
    if (state->selector)
    {
        invokeCallback(state->selector, *ticket, object, error);
    }
    if (state->handler)
    {
        state->handler(*ticket, object, error);
    }
    // Set only after all callbacks have run. waitForTicket stops on it, and coreFetch returns no
    // ticket when delivery happened while the fetch was beginning.
    ticket->setHasCalledCallback(true);
    // Breaks the ticket-fetcher loop and drops the retry and progress callbacks, so nothing they
    // captured outlives delivery.
    fetcher->setProperties({});
    ticket->setRetryBlock(nullptr);
    ticket->m_uploadProgressSelector = {};
    ticket->m_uploadProgressBlock = nullptr;
}

void QRNService::invokeCallback(const QRNFinishedSelector& selector, QRNServiceTicket& ticket,
                                const QRNValue& object, const std::optional<Error>& error)
{
    if (selector)
    {
        selector.call(ticket, object, error);
    }
}

namespace
{
// Whether a query class has the named field.
bool declaresField(const QRNClass& cls, const std::string& name)
{
    // A linear search over the class's declared field names.
    for (const std::string& field : QRNObject::allDeclaredProperties(cls))
    {
        if (field == name)
        {
            return true;
        }
    }
    return false;
}

std::string parameterKey(const QRNClass& cls, const std::string& field)
{
    auto map =
        QRNRuntimeCommon::mergedMap(cls, QRNQuery::staticClass(), QRNRuntimeCommon::CLASS_MAP_JSON_KEYS);
    auto found = map ? map->find(field) : QRNClass::StringMap::const_iterator();
    return map && found != map->end() ? found->second : field;
}

std::shared_ptr<QRNQuery> nextPageOfQuery(const std::shared_ptr<QRNQuery>& query, const QRNValue& result)
{
    const std::shared_ptr<QRNObject>& object = result.object();
    // Only collection results can have a next page. A nil or non-object result ends paging.
    if (!query || !object || !object->objectClass().isSubclassOf(QRNCollectionObject::staticClass()))
    {
        return nullptr;
    }
    const JsonValue* token = object->JSONValueForKey("nextPageToken");
    const JsonValue* index = object->JSONValueForKey("nextStartIndex");
    const QRNClass& cls = query->objectClass();
    // A token takes precedence over a start index. An empty token ends paging unless a numeric
    // index is present.
    if (token && token->isString() && !token->asString().empty() && declaresField(cls, "pageToken"))
    {
        // The copy keeps the request id and completion block, so batch replies and callbacks still
        // line up.
        std::shared_ptr<QRNQuery> next = query->copy();
        next->setJSONValue(*token, parameterKey(cls, "pageToken"));
        return next;
    }
    if (index && index->isNumber() && declaresField(cls, "startIndex"))
    {
        std::shared_ptr<QRNQuery> next = query->copy();
        next->setJSONValue(*index, parameterKey(cls, "startIndex"));
        return next;
    }
    return nullptr;
}

// The old items followed by the new ones, in the new result.
void prependItems(const QRNValue& newResult, const QRNValue& oldResult)
{
    const std::shared_ptr<QRNObject>& fresh = newResult.object();
    const std::shared_ptr<QRNObject>& old = oldResult.object();
    // If either side is not an object, nothing is merged and the new result stands.
    if (!fresh || !old)
    {
        return;
    }
    JsonValue items = JsonValue::array();
    // Old items come before new ones; a non-array "items" side adds nothing. Old [a,b] and new [c]
    // give [a,b,c].
    for (const QRNObject* source : {old.get(), fresh.get()})
    {
        const JsonValue* part = source->JSONValueForKey("items");
        if (part && part->isArray())
        {
            for (const JsonValue& item : *part->asArray())
            {
                items.asArray()->push_back(item);
            }
        }
    }
    fresh->setJSONValue(items, "items");
    // Dropping the cached child makes the next "items" read rebuild from the merged JSON.
    fresh->setCacheChild(QRNValue(), "items");
}
} // namespace

std::shared_ptr<QRNQueryProtocol> QRNService::nextPageQuery(const std::shared_ptr<QRNQueryProtocol>& query,
                                                            const QRNValue& result,
                                                            QRNServiceTicket& ticket) const
{
    if (!query)
    {
        return nullptr;
    }
    if (!query->isBatchQuery())
    {
        return nextPageOfQuery(std::static_pointer_cast<QRNQuery>(query), result);
    }
    std::shared_ptr<QRNBatchResult> batchResult = result.objectAs<QRNBatchResult>();
    if (!batchResult)
    {
        return nullptr;
    }
    std::shared_ptr<QRNBatchQuery> next = QRNBatchQuery::batchQuery();
    // Only succeeded queries that have another page go into the next batch. Their ids are looked
    // up in the ticket's executing batch.
    for (const auto& [id, success] : batchResult->successes())
    {
        if (std::shared_ptr<QRNQuery> page = nextPageOfQuery(ticket.queryForRequestID(id), success))
        {
            next->addQuery(page);
        }
    }
    // An empty next batch ends paging.
    return next->queries().empty() ? nullptr : next;
}

bool QRNService::fetchNextPage(const std::shared_ptr<QRNQueryProtocol>& query, QRNFinishedSelector selector,
                               QRNCompletionHandler handler, const Ticket& ticket)
{
    // The page limit ends paging quietly, and the callbacks then run with what has been merged so
    // far.
    if (ticket->pagesFetchedCounter() >= MAX_NEXT_PAGES)
    {
        return false;
    }
    // The counter advances before sending, even if the send then fails.
    ticket->setPagesFetchedCounter(ticket->pagesFetchedCounter() + 1);
    Ticket sent;
    if (query->isBatchQuery())
    {
        sent = executeBatchQuery(std::static_pointer_cast<QRNBatchQuery>(query), std::move(selector),
                                 std::move(handler), ticket);
    }
    else
    {
        std::shared_ptr<QRNQuery> single = std::static_pointer_cast<QRNQuery>(query);
        sent = fetchObjectWithMethodNamed(single->methodName(), single->expectedObjectClass(),
                                          single->parameters(), single->bodyObject(), single->requestID(),
                                          single->urlQueryParameters(), std::move(selector),
                                          std::move(handler), single, ticket);
    }
    // Success only when the fetch ran on this ticket. A null return means nothing was sent.
    return sent == ticket;
}

QRNValue QRNService::mergedNewResultObject(const QRNValue& newResult, const QRNValue& oldResult,
                                           const std::shared_ptr<QRNQueryProtocol>& query)
{
    if (!query || !query->isBatchQuery())
    {
        // For a single query the merge happens in place, in the new result.
        prependItems(newResult, oldResult);
        return newResult;
    }
    std::shared_ptr<QRNBatchResult> fresh = newResult.objectAs<QRNBatchResult>();
    std::shared_ptr<QRNBatchResult> old = oldResult.objectAs<QRNBatchResult>();
    if (!fresh || !old)
    {
        return newResult;
    }
    // The merge goes into the old result. Each new success follows the old items under its id and
    // replaces that entry, and new failures replace any success. If page one succeeded for A and B
    // and page two only for A, B keeps its page-one result.
    for (const auto& [id, success] : fresh->successes())
    {
        auto found = old->successes().find(id);
        if (found != old->successes().end())
        {
            prependItems(success, found->second);
        }
        old->mutableSuccesses()[id] = success;
    }
    for (const auto& [id, failure] : fresh->failures())
    {
        old->mutableFailures()[id] = failure;
        old->mutableSuccesses().erase(id);
    }
    // The old object is returned, so the ticket keeps one result accumulated across pages.
    return oldResult;
}

bool QRNService::waitForTicket(const Ticket& ticket, double timeout, QRNValue* fetchedObject,
                               std::optional<Error>* error)
{
    if (ticket)
    {
        // Runs the current thread's loop until delivery or until the timeout, given in seconds,
        // passes.
        RunLoop::current().runUntil(
            [&] { return ticket->hasCalledCallback(); },
            std::chrono::duration_cast<Duration>(std::chrono::duration<double>(timeout)));
    }
    std::optional<Error> result = ticket ? ticket->fetchError() : std::nullopt;
    // No fetch error and no delivery counts as a timeout, and so does a null ticket.
    if (!result && (!ticket || !ticket->hasCalledCallback()))
    {
        result = Error(kQRNServiceErrorDomain, kQRNErrorWaitTimedOut);
    }
    if (fetchedObject)
    {
        *fetchedObject = ticket ? ticket->fetchedObject() : QRNValue();
    }
    if (error)
    {
        *error = result;
    }
    // True only when there is no error.
    return !result;
}

} // namespace ZORBEL
