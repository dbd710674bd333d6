#pragma once

// The request a fetcher sends and the response it receives. Header names compare without regard
// to case, as HTTP has them.

#include "libbackend/http/QRZURL.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZORBEL
{

struct QRZCaseInsensitiveLess
{
    bool operator()(const std::string& a, const std::string& b) const;
};

using QRZHeaderFields = std::map<std::string, std::string, QRZCaseInsensitiveLess>;

struct QRZURLRequest
{
    static constexpr double DEFAULT_TIMEOUT_INTERVAL = 60.0;

    std::optional<QRZURL> url;
    std::string method = "GET";
    QRZHeaderFields headers;
    std::string body;
    // Limits connecting and silence (no byte for this long), never the whole transfer.
    double timeoutInterval = DEFAULT_TIMEOUT_INTERVAL;

    QRZURLRequest() = default;
    explicit QRZURLRequest(std::optional<QRZURL> url_) : url(std::move(url_)) {}

    // The header's value, or nothing.
    std::optional<std::string> valueForHTTPHeaderField(const std::string& name) const;
    // An empty value removes the field.
    void setValueForHTTPHeaderField(const std::string& name, const std::string& value);
    void removeHTTPHeaderField(const std::string& name) { headers.erase(name); }
};

struct QRZHTTPURLResponse
{
    QRZURL url;
    int statusCode = 0;
    // Repeated fields joined by ", " (Set-Cookie by "\n"); setCookies keeps each Set-Cookie value.
    QRZHeaderFields headers;
    std::vector<std::string> setCookies;

    std::optional<std::string> valueForHTTPHeaderField(const std::string& name) const;
};

} // namespace ZORBEL
