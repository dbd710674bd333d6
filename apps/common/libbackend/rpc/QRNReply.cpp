/*
 * Turns failed fetches and reply bodies into the value or error a caller sees, and keeps no state
 * of its own. mapFetchError handles failed fetches and parseBody handles successful ones. For a
 * batch, parseBody builds a QRNBatchResult, and batchOutcome then picks one query's share out of
 * it. In every path an "error" member becomes an Error through a QRNErrorObject.
 */
#include "libbackend/rpc/QRNReply.h"

#include "libbackend/base/QRNJSONParser.h"
#include "libbackend/http/QRZHTTPFetcher.h"
#include "libbackend/http/QRZURL.h"
#include "libbackend/rpc/QRNQuery.h"
#include "libbackend/rpc/QRNService.h"

namespace ZORBEL
{

namespace
{
// The error of an "error" member; one that is not an object counts as one without members.
Error errorOfMember(const JsonValue& member)
{
    std::shared_ptr<QRNErrorObject> object = QRNObject::object<QRNErrorObject>();
    // A non-object member leaves the error object without JSON, so foundationError works from an
    // empty object.
    if (member.isObject())
    {
        object->setJSON(member);
    }
    return object->foundationError();
}

Error missingResultError()
{
    return Error(kQRNServiceErrorDomain, kQRNErrorQueryResultMissing);
}
} // namespace

bool QRNReply::isJSONContentType(const std::string& contentType)
{
    // rfind at position 0 tests only the prefix. "Application/JSON; charset=utf-8" and
    // "application/json-rpc" both match after lowercasing; "text/json" does not.
    return QRZLowercase(contentType).rfind("application/json", 0) == 0;
}

Error QRNReply::mapFetchError(const Error& error, const std::string& contentType)
{
    const std::string* body = nullptr;
    if (const std::any* data = error.valueForKey(kQRZHTTPFetcherStatusDataKey))
    {
        // A pointer any_cast gives null when the stored data is not a std::string, and that case
        // is treated like no body.
        body = std::any_cast<std::string>(data);
    }
    // Codes below 300, and status errors whose body is absent or empty, such as a 404 with no
    // body, pass through unchanged.
    if (error.code < 300 || !body || body->empty())
    {
        return error;
    }
    if (isJSONContentType(contentType))
    {
        Error parseError;
        std::optional<JsonValue> json = QRNJSONParser::objectWithData(*body, &parseError);
        if (!json)
        {
            // A body that claims JSON but does not parse replaces the status error entirely with
            // the parser's error.
            return parseError;
        }
        const JsonValue* member = json->isObject() ? json->asObject()->find("error") : nullptr;
        if (member)
        {
            return errorOfMember(*member);
        }
        // A JSON body without an error object says nothing more than the status does.
    }
    // The status code is kept, and the body text goes under both the failure reason and the
    // status-data key.
    Error status(kQRZHTTPFetcherStatusDomain, error.code);
    status.userInfo[ERROR_FAILURE_REASON_KEY] = *body;
    status.userInfo[kQRZHTTPFetcherStatusDataKey] = *body;
    return status;
}

void QRNReply::parseBody(const std::string& body, const std::string& contentType, bool isREST,
                         bool isRESTDataWrapperRequired, const QRNClass* objectClass,
                         const QRNBatchClassMap* batchClassMap,
                         const std::shared_ptr<const QRNSurrogates>& surrogates, QRNValue* object,
                         std::optional<Error>* error)
{
    *object = QRNValue();
    *error = std::nullopt;
    // Both outputs stay empty: a nil object and no error. An empty or non-JSON body is therefore a
    // success with nothing built.
    if (body.empty() || !isJSONContentType(contentType))
    {
        return;
    }
    Error parseError;
    std::optional<JsonValue> json = QRNJSONParser::objectWithData(body, &parseError);
    if (!json)
    {
        *error = parseError;
        return;
    }
    // The batch path ignores isREST and hands the whole reply to QRNBatchResult, whose
    // createItemsWithClassMap files each element.
    if (batchClassMap)
    {
        *object = QRNObject::objectForJSON(*json, &QRNBatchResult::staticClass(), surrogates, batchClassMap);
        return;
    }
    const JsonValue* result = &*json;
    if (isREST)
    {
        if (isRESTDataWrapperRequired)
        {
            // With the wrapper required, a reply without "data", or a non-object reply, leaves
            // result null. That gives a nil object and no error.
            result = json->isObject() ? json->asObject()->find("data") : nullptr;
        }
    }
    else
    {
        // A "result" member that is present is used even when it holds null. Only a missing member
        // leads to the error branch.
        result = json->isObject() ? json->asObject()->find("result") : nullptr;
        if (!result)
        {
            const JsonValue* member = json->isObject() ? json->asObject()->find("error") : nullptr;
            *error = member ? errorOfMember(*member) : missingResultError();
            return;
        }
    }
    if (result)
    {
        *object = QRNObject::objectForJSON(*result, objectClass, surrogates, nullptr);
    }
}

void QRNReply::batchOutcome(const QRNValue& batchResult, const std::optional<Error>& fetchError,
                            const std::string& requestID, QRNValue* object, std::optional<Error>* error)
{
    *object = QRNValue();
    *error = std::nullopt;
    // A fetch error takes precedence over everything else, so a batch that failed as a whole gives
    // every query the same error.
    if (fetchError)
    {
        *error = fetchError;
        return;
    }
    // A value that is not a QRNBatchResult gives null here and falls through to the missing-result
    // error.
    std::shared_ptr<QRNBatchResult> result = batchResult.objectAs<QRNBatchResult>();
    if (result)
    {
        // Failures are checked before successes, so an id filed in both maps, from two elements
        // sharing it, reports the failure.
        auto failure = result->failures().find(requestID);
        if (failure != result->failures().end())
        {
            *error = failure->second->foundationError();
            return;
        }
        auto success = result->successes().find(requestID);
        if (success != result->successes().end())
        {
            *object = success->second;
            return;
        }
    }
    *error = missingResultError();
}

} // namespace ZORBEL
