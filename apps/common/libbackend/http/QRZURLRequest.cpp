/*
 * Implements case-insensitive header lookup and editing for requests and responses.
 */
#include "libbackend/http/QRZURLRequest.h"

#include <strings.h>

namespace ZORBEL
{

bool QRZCaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    // strcasecmp compares ASCII letters without regard to case, so "content-type" and
    // "Content-Type" are one map key. It reads C strings, so comparison stops at an embedded NUL.
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::optional<std::string> QRZURLRequest::valueForHTTPHeaderField(const std::string& name) const
{
    auto it = headers.find(name);
    return it == headers.end() ? std::nullopt : std::optional<std::string>(it->second);
}

void QRZURLRequest::setValueForHTTPHeaderField(const std::string& name, const std::string& value)
{
    // An empty value removes the field, so this method never stores an empty value.
    if (value.empty())
    {
        headers.erase(name);
    }
    else
    {
        headers[name] = value;
    }
}

std::optional<std::string> QRZHTTPURLResponse::valueForHTTPHeaderField(const std::string& name) const
{
    auto it = headers.find(name);
    return it == headers.end() ? std::nullopt : std::optional<std::string>(it->second);
}

} // namespace ZORBEL
