#pragma once

// The error value of the backend client and its HTTP toolbox: every failure reaches a completion
// handler as one of these, never as an exception.

#include <any>
#include <cstdint>
#include <map>
#include <string>

namespace ZORBEL
{

// The domains callers tell failures apart by.
inline constexpr const char* kQRNJSONRPCErrorDomain = "com.vexmoor.QRNJSONRPCErrorDomain";
inline constexpr const char* kQRNServiceErrorDomain = "com.vexmoor.QRNServiceDomain";
inline constexpr const char* kQRZHTTPFetcherErrorDomain = "com.vexmoor.QRZHTTPFetcher";
inline constexpr const char* kQRZHTTPFetcherStatusDomain = "com.vexmoor.HTTPStatus";
// JSON texts that do not parse or values that cannot be written; code 3840, as callers of the
// serialiser have always seen.
inline constexpr const char* JSON_ERROR_DOMAIN = "NSCocoaErrorDomain";
inline constexpr std::int64_t JSON_ERROR_CODE = 3840;

// userInfo keys. The failure reason and description are texts (std::string); the JSON error
// index is the byte position (std::size_t) at which parsing failed.
inline constexpr const char* ERROR_FAILURE_REASON_KEY = "NSLocalizedFailureReason";
inline constexpr const char* ERROR_DESCRIPTION_KEY = "NSLocalizedDescription";
inline constexpr const char* JSON_ERROR_INDEX_KEY = "NSJSONSerializationErrorIndex";

struct Error
{
    std::string domain;
    std::int64_t code = 0;
    // Values of any type; the JSON-RPC client keeps the server's error object here.
    std::map<std::string, std::any> userInfo;

    Error() = default;
    Error(std::string domain_, std::int64_t code_, std::map<std::string, std::any> userInfo_ = {})
        : domain(std::move(domain_)), code(code_), userInfo(std::move(userInfo_))
    {
    }

    // The text under key, or empty when there is none or it is not a text.
    std::string stringForKey(const std::string& key) const;
    const std::any* valueForKey(const std::string& key) const;
    std::string failureReason() const { return stringForKey(ERROR_FAILURE_REASON_KEY); }
    // The description key's text; else "The operation couldn't be completed." followed by the
    // failure reason, or by "(<domain> error <code>.)" when there is none.
    std::string description() const;
};

} // namespace ZORBEL
