// The JSON-RPC service's reply handling over untrusted replies: a status, a Content-Type and a body
// from the input, read as the reply of one query and as the reply of a batch of three. A failed
// status always gives an error; a batch query always ends with exactly one of an object and an
// error; a single query ends with neither only for an empty or non-JSON body or a null "result".

#include "FuzzSupport.h"

#include "libbackend/base/QRNJSONParser.h"
#include "libbackend/http/QRZHTTPFetcher.h"
#include "libbackend/rpc/QRNReply.h"
#include "libbackend/model/QRNRuntimeCommon.h"
#include "libbackend/rpc/QRNService.h"

#include <string>

using namespace ZORBEL;

namespace
{
class Result : public QRNObject
{
    ZORBEL_QRN_CLASS(Result, QRNObject)
    ZORBEL_QRN_STRING(version, setVersion)
    ZORBEL_QRN_ARRAY(items, setItems)
};

const char* const CONTENT_TYPES[] = {"application/json", "application/json-rpc; charset=utf-8",
                                     "text/html",        "",
                                     "text/plain",       "APPLICATION/JSON"};

// Whether the body is JSON whose "result" is the JSON null.
bool hasNullResult(const std::string& body)
{
    std::optional<JsonValue> json = QRNJSONParser::objectWithData(body, nullptr);
    const JsonValue* result = json && json->isObject() ? json->asObject()->find("result") : nullptr;
    return result && result->isNull();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
    {
        return 0;
    }
    const int status = 100 + (data[0] | (data[1] << 8)) % 500;
    const std::string contentType = CONTENT_TYPES[data[2] % (sizeof CONTENT_TYPES / sizeof CONTENT_TYPES[0])];
    const std::string body(reinterpret_cast<const char*>(data + 3), size - 3);

    if (status >= 300)
    {
        Error fetchError(kQRZHTTPFetcherStatusDomain, status);
        if (!body.empty())
        {
            fetchError.userInfo[kQRZHTTPFetcherStatusDataKey] = body;
        }
        const Error mapped = QRNReply::mapFetchError(fetchError, contentType);
        FUZZ_CHECK(!mapped.domain.empty());
        // A status error stays one unless a JSON body explains it.
        FUZZ_CHECK(mapped.domain != kQRZHTTPFetcherStatusDomain || mapped.code == status);
        for (const char* id : {"qrn_1", "qrn_2"})
        {
            QRNValue object;
            std::optional<Error> error;
            QRNReply::batchOutcome(QRNValue(), mapped, id, &object, &error);
            FUZZ_CHECK(error && object.isNil());
        }
        return 0;
    }

    QRNValue object;
    std::optional<Error> error;
    QRNReply::parseBody(body, contentType, false, false, &Result::staticClass(), nullptr, nullptr, &object,
                        &error);
    FUZZ_CHECK(!(error && !object.isNil()));
    // The service builds a reply's model objects on its parse queue before anyone reads them.
    QRNRuntimeCommon::buildChildren(object);
    if (!error && object.isNil())
    {
        FUZZ_CHECK(body.empty() || !QRNReply::isJSONContentType(contentType) || hasNullResult(body));
    }
    if (std::shared_ptr<Result> result = object.objectAs<Result>())
    {
        (void)result->version();
        (void)result->items();
    }

    const QRNBatchClassMap classes = {
        {"qrn_1", &Result::staticClass()}, {"qrn_2", &Result::staticClass()}, {"qrn_3", nullptr}};
    QRNReply::parseBody(body, contentType, false, false, &QRNBatchResult::staticClass(), &classes, nullptr,
                        &object, &error);
    QRNRuntimeCommon::buildChildren(object);
    for (const char* id : {"qrn_1", "qrn_2", "qrn_3"})
    {
        QRNValue one;
        std::optional<Error> oneError;
        QRNReply::batchOutcome(object, error, id, &one, &oneError);
        FUZZ_CHECK(one.isNil() != !oneError);
    }
    // REST replies are read whole (or their "data").
    for (bool wrapped : {false, true})
    {
        QRNReply::parseBody(body, contentType, true, wrapped, &Result::staticClass(), nullptr, nullptr,
                            &object, &error);
        FUZZ_CHECK(!(error && !object.isNil()));
    }
    return 0;
}
