#pragma once

// How a reply becomes a result object or an error: the pure part of the service's reply handling,
// shared by the service, its parse queue and the fuzz target.

#include "libbackend/base/Error.h"
#include "libbackend/model/QRNObject.h"

#include <optional>
#include <string>

namespace ZORBEL
{

class QRNReply
{
public:
    // Whether a Content-Type names JSON ("application/json", "application/json-rpc", any
    // parameters), compared without case.
    static bool isJSONContentType(const std::string& contentType);

    // A failed fetch's error as callers see it. A status error with a body: a JSON body's "error"
    // object gives its JSON-RPC error (a JSON body that does not parse, the parser's error); any
    // other body, a JSON one without an "error" member included, gives the status error with the
    // body under the failure reason. Anything else is handed on unchanged.
    static Error mapFetchError(const Error& error, const std::string& contentType);

    // A successful reply's body. Nothing at all for an empty body or one that is not JSON. For a
    // single JSON-RPC query: "result" builds the object (null builds none); else "error" gives
    // its error; neither gives kQRNServiceErrorDomain -3000. A batch (batchClassMap given) builds a
    // QRNBatchResult over the whole reply. REST replies are the result themselves (or their "data").
    static void parseBody(const std::string& body, const std::string& contentType, bool isREST,
                          bool isRESTDataWrapperRequired, const QRNClass* objectClass,
                          const QRNBatchClassMap* batchClassMap,
                          const std::shared_ptr<const QRNSurrogates>& surrogates, QRNValue* object,
                          std::optional<Error>* error);

    // What one query of a batch gets: the fetch error, else its failure's error, else its success,
    // else kQRNServiceErrorDomain -3000.
    static void batchOutcome(const QRNValue& batchResult, const std::optional<Error>& fetchError,
                             const std::string& requestID, QRNValue* object, std::optional<Error>* error);
};

} // namespace ZORBEL
