/*
 * Builds, copies and describes JSON-RPC queries, groups them into batches, and files a batch
 * reply's elements by request id. A query's parameters are its QRNObject JSON, and setting one
 * drops any cached child under that key. A batch keeps its queries in order, plus an id-to-query
 * map that queryForRequestID rebuilds on a miss. createItemsWithClassMap walks the reply array and
 * uses the class map, keyed by request id, to choose the class each success is built into.
 */
#include "libbackend/rpc/QRNQuery.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <set>

namespace ZORBEL
{

namespace
{
std::string addressText(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", address);
    return text;
}

std::string joinedKeys(std::vector<std::string> keys)
{
    // Sorting keeps the description independent of map or object order: keys {b, a} give "a,b".
    std::sort(keys.begin(), keys.end());
    std::string joined;
    for (const std::string& key : keys)
    {
        // A comma goes before every key except the first.
        joined += (joined.empty() ? "" : ",") + key;
    }
    return joined;
}

// A reply element's "id" as the text the batch files it under; nothing for an element whose id
// cannot name a query.
std::optional<std::string> elementID(const JsonValue& element)
{
    // A non-object element, or one without an "id" member, yields nothing.
    const JsonValue* id = element.isObject() ? element.asObject()->find("id") : nullptr;
    if (!id)
    {
        return std::nullopt;
    }
    if (id->isString())
    {
        return id->asString();
    }
    // Integer ids become decimal text. A reply id 7 is filed under "7" and matches only a query
    // whose request id is the string "7". Floats, booleans and null fall through to nothing.
    if (id->type() == JsonValue::TYPE_INT)
    {
        return std::to_string(id->asInt64());
    }
    if (id->type() == JsonValue::TYPE_UINT)
    {
        return std::to_string(id->asUInt64());
    }
    return std::nullopt;
}
} // namespace

std::string QRNQuery::nextRequestID()
{
    // The statics are shared by all threads. Incrementing under the lock gives concurrent callers
    // distinct values, and because the increment comes before the read, 0 is never handed out.
    static std::mutex s_mutex;
    static unsigned long s_counter = 0;
    unsigned long value;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        value = ++s_counter;
    }
    char text[32];
    std::snprintf(text, sizeof text, "qrn_%lu", value);
    return text;
}

void QRNQuery::initWithMethodName(const std::string& name)
{
    // Each init draws a fresh id, so copy() overwrites it afterwards to keep the source's id.
    m_requestID = nextRequestID();
    m_methodName = name;
}

void QRNQuery::setCustomParameter(std::optional<JsonValue> value, const std::string& key)
{
    setJSONValue(std::move(value), key);
}

void QRNQuery::setJSONValue(std::optional<JsonValue> value, const std::string& key)
{
    // A parameter set directly replaces whatever object a field had built for the key.
    setCacheChild(QRNValue(), key);
    QRNObject::setJSONValue(std::move(value), key);
}

std::shared_ptr<QRNQuery> QRNQuery::copy() const
{
    // make() builds an instance of the runtime class, so a copy of a generated query subclass
    // stays that subclass.
    std::shared_ptr<QRNQuery> query = std::static_pointer_cast<QRNQuery>(objectClass().make());
    query->initWithMethodName(m_methodName);
    query->m_requestID = m_requestID;
    const JsonValue& params = JSON();
    // A null or empty parameter dictionary is left uncopied, so the copy's JSON stays null, as a
    // fresh query's does.
    if (params.isObject() && !params.asObject()->empty())
    {
        // deepCopy keeps later parameter edits on either query from reaching the other. The body
        // object and upload parameters below are shared pointers and point at the same instances.
        query->setJSON(params.deepCopy());
    }
    query->setSurrogates(surrogates());
    query->m_bodyObject = m_bodyObject;
    query->m_expectedObjectClass = m_expectedObjectClass;
    query->m_uploadParameters = m_uploadParameters;
    query->m_urlQueryParameters = m_urlQueryParameters;
    query->m_additionalHTTPHeaders = m_additionalHTTPHeaders;
    query->m_shouldSkipAuthorization = m_shouldSkipAuthorization;
    // The completion handler is copied as well, so executionDidStop on one query leaves the
    // other's handler in place.
    query->m_completionBlock = m_completionBlock;
    return query;
}

std::string QRNQuery::description() const
{
    std::string text = objectClass().name() + " " + addressText(this) + ": {method:" + m_methodName;
    const JsonValue& params = JSON();
    if (params.isObject() && !params.asObject()->empty())
    {
        text += " params:(" + joinedKeys(params.asObject()->keys()) + ")";
    }
    if (!m_urlQueryParameters.empty())
    {
        std::vector<std::string> keys;
        for (const auto& [key, value] : m_urlQueryParameters)
        {
            keys.push_back(key);
        }
        text += " urlQParams:(" + joinedKeys(std::move(keys)) + ")";
    }
    if (m_bodyObject)
    {
        text += " bodyObject:" + m_bodyObject->objectClass().name();
    }
    if (m_uploadParameters)
    {
        text += " uploadParameters:" + m_uploadParameters->slug;
    }
    return text + "}";
}

std::shared_ptr<QRNBatchQuery>
QRNBatchQuery::batchQueryWithQueries(std::vector<std::shared_ptr<QRNQuery>> queries)
{
    std::shared_ptr<QRNBatchQuery> batch = batchQuery();
    batch->setQueries(std::move(queries));
    return batch;
}

void QRNBatchQuery::setQueries(std::vector<std::shared_ptr<QRNQuery>> queries)
{
    m_queries = std::move(queries);
    m_requestIDMap.clear();
}

void QRNBatchQuery::addQuery(std::shared_ptr<QRNQuery> query)
{
    // Null queries are ignored. The id map is left alone: a lookup of the new query's id misses it
    // and triggers a rebuild.
    if (query)
    {
        m_queries.push_back(std::move(query));
    }
}

std::shared_ptr<QRNQuery> QRNBatchQuery::queryForRequestID(const std::string& requestID)
{
    // A miss rebuilds the map once, and an id still absent after that returns null. With duplicate
    // ids, emplace keeps the first query in vector order.
    auto found = m_requestIDMap.find(requestID);
    if (found == m_requestIDMap.end())
    {
        // Queries added (or ids changed) since the map was built.
        m_requestIDMap.clear();
        for (const std::shared_ptr<QRNQuery>& query : m_queries)
        {
            m_requestIDMap.emplace(query->requestID(), query);
        }
        found = m_requestIDMap.find(requestID);
    }
    return found == m_requestIDMap.end() ? nullptr : found->second;
}

std::shared_ptr<QRNBatchQuery> QRNBatchQuery::copy() const
{
    std::shared_ptr<QRNBatchQuery> batch = batchQuery();
    for (const std::shared_ptr<QRNQuery>& query : m_queries)
    {
        // Each copied query keeps its request id, so reply ids still match. The new batch's id map
        // starts empty and is filled on the first lookup.
        batch->m_queries.push_back(query->copy());
    }
    batch->m_shouldSkipAuthorization = m_shouldSkipAuthorization;
    batch->m_additionalHTTPHeaders = m_additionalHTTPHeaders;
    return batch;
}

void QRNBatchQuery::executionDidStop()
{
    for (const std::shared_ptr<QRNQuery>& query : m_queries)
    {
        query->executionDidStop();
    }
}

std::string QRNBatchQuery::description() const
{
    // A set both removes duplicate method names and sorts them. Queries list, get, list give
    // "methods:get,list", while "queries:" still counts three.
    std::set<std::string> methods;
    for (const std::shared_ptr<QRNQuery>& query : m_queries)
    {
        methods.insert(query->methodName());
    }
    std::string joined;
    for (const std::string& method : methods)
    {
        joined += (joined.empty() ? "" : ",") + method;
    }
    return "QRNBatchQuery " + addressText(this) + " (queries:" + std::to_string(m_queries.size()) +
           " methods:" + joined + ")";
}

void QRNBatchResult::createItemsWithClassMap(const QRNBatchClassMap* classMap)
{
    const JsonValue& reply = JSON();
    if (!reply.isArray())
    {
        // An object instead of the array (a whole-request error, say) names no query.
        return;
    }
    for (const JsonValue& element : *reply.asArray())
    {
        const std::optional<std::string> id = elementID(element);
        if (!id)
        {
            // A skipped element is filed nowhere, so its query later finds neither a failure nor a
            // success.
            continue;
        }
        const JsonObject& members = *element.asObject();
        // An element with an "error" member is a failure even when it also carries "result".
        if (const JsonValue* error = members.find("error"))
        {
            std::shared_ptr<QRNErrorObject> object = QRNObject::object<QRNErrorObject>();
            // A non-object "error" counts as one without members.
            if (error->isObject())
            {
                object->setJSON(*error);
            }
            // A later element with the same id overwrites the earlier entry in the same map.
            m_failures[*id] = std::move(object);
            continue;
        }
        const QRNClass* cls = nullptr;
        // Without a class map, or for an id not in it, cls stays null when passed to
        // objectForJSON.
        if (classMap)
        {
            auto found = classMap->find(*id);
            cls = found == classMap->end() ? nullptr : found->second;
        }
        const JsonValue* result = members.find("result");
        // A missing "result", or one that builds nothing, is filed as the JSON null. The id then
        // still counts as a success, and batchOutcome returns that null instead of a
        // missing-result error.
        QRNValue built = result ? objectForJSON(*result, cls, surrogates(), nullptr) : QRNValue();
        m_successes[*id] = built.isNil() ? QRNValue::nullValue() : built;
    }
}

std::shared_ptr<QRNBatchResult> QRNBatchResult::copyResult() const
{
    std::shared_ptr<QRNBatchResult> result = object<QRNBatchResult>();
    // Only the JSON is deep-copied. Copying the maps copies the shared pointers inside them, so
    // the built objects and error objects are the same instances as the source's.
    result->setJSON(JSON().deepCopy());
    result->setSurrogates(surrogates());
    result->m_successes = m_successes;
    result->m_failures = m_failures;
    return result;
}

std::string QRNBatchResult::batchDescription() const
{
    return objectClass().name() + " " + addressText(this) +
           " (successes:" + std::to_string(m_successes.size()) +
           " failures:" + std::to_string(m_failures.size()) + ")";
}

} // namespace ZORBEL
