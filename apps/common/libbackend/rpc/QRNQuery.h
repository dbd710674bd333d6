#pragma once

// A query is one JSON-RPC call waiting to be sent: method name, parameters (the query's JSON
// dictionary, read and written through the same field macros as model objects), an optional body
// object, a request id and the class its result is built into. A batch query sends several in one
// request; a batch result files the reply's elements by request id.

#include "libbackend/base/Error.h"
#include "libbackend/model/QRNObject.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZORBEL
{

class QRNServiceTicket;

using QRNStringMap = std::map<std::string, std::string>;
// (ticket, result object or nil, error): how every completion is told.
using QRNCompletionHandler =
    std::function<void(QRNServiceTicket& ticket, const QRNValue& object, const std::optional<Error>& error)>;

// Marks an upload query. There is no upload path: the service refuses such queries.
struct QRNUploadParameters
{
    bool shouldSendUploadOnly = false;
    std::string slug;
};

// What the service asks of a single query and of a batch alike.
class QRNQueryProtocol
{
public:
    virtual ~QRNQueryProtocol() = default;

    virtual bool isBatchQuery() const = 0;
    virtual std::shared_ptr<QRNQueryProtocol> copyQuery() const = 0;
    // Drops the completion handlers, so that nothing the caller captured outlives the request.
    virtual void executionDidStop() = 0;
    virtual bool shouldSkipAuthorization() const = 0;
    virtual const QRNStringMap& additionalHTTPHeaders() const = 0;
    virtual const QRNStringMap& urlQueryParameters() const = 0;
    virtual std::shared_ptr<const QRNUploadParameters> uploadParameters() const { return nullptr; }
    virtual std::string description() const = 0;
};

class QRNQuery : public QRNObject, public QRNQueryProtocol
{
    ZORBEL_QRN_CLASS(QRNQuery, QRNObject)

public:
    QRNQuery() = default;

    // Nil for an empty name. T is QRNQuery or a generated query class.
    template <typename T = QRNQuery> static std::shared_ptr<T> queryWithMethodName(const std::string& name)
    {
        if (name.empty())
        {
            return nullptr;
        }
        std::shared_ptr<T> query = object<T>();
        query->initWithMethodName(name);
        return query;
    }
    // "qrn_%lu" of a process-wide counter, incremented under a lock before use: the first is "qrn_1".
    static std::string nextRequestID();

    const QRNClass& ancestorClass() const override { return staticClass(); }

    const std::string& methodName() const { return m_methodName; }
    const std::string& requestID() const { return m_requestID; }
    void setRequestID(std::string id) { m_requestID = std::move(id); }
    // The parameter dictionary (the object's JSON); null until a parameter is set.
    const JsonValue& parameters() const { return JSON(); }
    // An absent value removes the parameter.
    void setCustomParameter(std::optional<JsonValue> value, const std::string& key);
    void setJSONValue(std::optional<JsonValue> value, const std::string& key) override;

    const std::shared_ptr<QRNObject>& bodyObject() const { return m_bodyObject; }
    void setBodyObject(std::shared_ptr<QRNObject> object) { m_bodyObject = std::move(object); }
    const QRNClass* expectedObjectClass() const { return m_expectedObjectClass; }
    void setExpectedObjectClass(const QRNClass* cls) { m_expectedObjectClass = cls; }
    void setUploadParameters(std::shared_ptr<const QRNUploadParameters> parameters)
    {
        m_uploadParameters = std::move(parameters);
    }
    void setURLQueryParameters(QRNStringMap parameters) { m_urlQueryParameters = std::move(parameters); }
    void setAdditionalHTTPHeaders(QRNStringMap headers) { m_additionalHTTPHeaders = std::move(headers); }
    void setShouldSkipAuthorization(bool skip) { m_shouldSkipAuthorization = skip; }
    const QRNCompletionHandler& completionBlock() const { return m_completionBlock; }
    void setCompletionBlock(QRNCompletionHandler handler) { m_completionBlock = std::move(handler); }

    // A new query of the same class with the same request id (the counter still advances), a deep
    // copy of the parameters and the same everything else.
    std::shared_ptr<QRNQuery> copy() const;

    // QRNQueryProtocol
    bool isBatchQuery() const override { return false; }
    std::shared_ptr<QRNQueryProtocol> copyQuery() const override { return copy(); }
    void executionDidStop() override { m_completionBlock = nullptr; }
    bool shouldSkipAuthorization() const override { return m_shouldSkipAuthorization; }
    const QRNStringMap& additionalHTTPHeaders() const override { return m_additionalHTTPHeaders; }
    const QRNStringMap& urlQueryParameters() const override { return m_urlQueryParameters; }
    std::shared_ptr<const QRNUploadParameters> uploadParameters() const override
    {
        return m_uploadParameters;
    }
    // "<class> <address>: {method:<name>[ params:(k1,k2)][ urlQParams:(k)][ bodyObject:<class>]}"
    std::string description() const override;

private:
    void initWithMethodName(const std::string& name);

    std::string m_methodName;
    std::string m_requestID;
    std::shared_ptr<QRNObject> m_bodyObject;
    const QRNClass* m_expectedObjectClass = nullptr; // class records live for the process
    std::shared_ptr<const QRNUploadParameters> m_uploadParameters;
    QRNStringMap m_urlQueryParameters;
    QRNStringMap m_additionalHTTPHeaders;
    bool m_shouldSkipAuthorization = false;
    QRNCompletionHandler m_completionBlock;
};

class QRNBatchQuery : public QRNQueryProtocol
{
public:
    static std::shared_ptr<QRNBatchQuery> batchQuery() { return std::make_shared<QRNBatchQuery>(); }
    static std::shared_ptr<QRNBatchQuery>
    batchQueryWithQueries(std::vector<std::shared_ptr<QRNQuery>> queries);

    const std::vector<std::shared_ptr<QRNQuery>>& queries() const { return m_queries; }
    void setQueries(std::vector<std::shared_ptr<QRNQuery>> queries);
    void addQuery(std::shared_ptr<QRNQuery> query);
    // From the id map; an id not in it rebuilds the map from the current queries once.
    std::shared_ptr<QRNQuery> queryForRequestID(const std::string& requestID);

    void setShouldSkipAuthorization(bool skip) { m_shouldSkipAuthorization = skip; }
    void setURLQueryParameters(QRNStringMap parameters) { m_urlQueryParameters = std::move(parameters); }
    void setAdditionalHTTPHeaders(QRNStringMap headers) { m_additionalHTTPHeaders = std::move(headers); }

    // Copies of the queries, the same skip flag and headers; the URL query parameters are not copied.
    std::shared_ptr<QRNBatchQuery> copy() const;

    // QRNQueryProtocol
    bool isBatchQuery() const override { return true; }
    std::shared_ptr<QRNQueryProtocol> copyQuery() const override { return copy(); }
    void executionDidStop() override;
    bool shouldSkipAuthorization() const override { return m_shouldSkipAuthorization; }
    const QRNStringMap& additionalHTTPHeaders() const override { return m_additionalHTTPHeaders; }
    const QRNStringMap& urlQueryParameters() const override { return m_urlQueryParameters; }
    // "<class> <address> (queries:<n> methods:<a,b>)"
    std::string description() const override;

private:
    std::vector<std::shared_ptr<QRNQuery>> m_queries;
    std::map<std::string, std::shared_ptr<QRNQuery>> m_requestIDMap;
    bool m_shouldSkipAuthorization = false;
    QRNStringMap m_urlQueryParameters;
    QRNStringMap m_additionalHTTPHeaders;
};

// The reply of a batch, filed by request id. Elements that are not objects or have no text or
// number "id" are skipped (their queries then get the service's missing-reply error).
class QRNBatchResult : public QRNObject
{
    ZORBEL_QRN_CLASS(QRNBatchResult, QRNObject)

public:
    const std::map<std::string, QRNValue>& successes() const { return m_successes; }
    const std::map<std::string, std::shared_ptr<QRNErrorObject>>& failures() const { return m_failures; }
    std::map<std::string, QRNValue>& mutableSuccesses() { return m_successes; }
    std::map<std::string, std::shared_ptr<QRNErrorObject>>& mutableFailures() { return m_failures; }

    bool createsBatchItems() const override { return true; }
    void createItemsWithClassMap(const QRNBatchClassMap* classMap) override;

    // The same JSON, with copies of both dictionaries.
    std::shared_ptr<QRNBatchResult> copyResult() const;
    // "<class> <address> (successes:<n> failures:<n>)"
    std::string batchDescription() const;

private:
    std::map<std::string, QRNValue> m_successes;
    std::map<std::string, std::shared_ptr<QRNErrorObject>> m_failures;
};

} // namespace ZORBEL
