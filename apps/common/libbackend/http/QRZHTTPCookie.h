#pragma once

// One cookie as the jar keeps it, and the Set-Cookie parser (RFC 6265 section 5.2) that turns a
// response's header fields into cookies for the response URL.
//
// A domain with a leading "." is a domain cookie (sent to that host and every host below it); a
// domain without one is host-only (a Set-Cookie without Domain): sent to exactly that host.

#include "libbackend/http/QRZURL.h"
#include "libbackend/http/QRZURLRequest.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZORBEL
{

using QRZCookieDate = std::chrono::sys_seconds;

struct QRZHTTPCookie
{
    // Longer name plus value pairs are refused, as browsers do.
    static constexpr std::size_t MAX_COOKIE_SIZE = 4096;

    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    bool secure = false;
    bool httpOnly = false;
    std::optional<QRZCookieDate> expiresDate; // none: a session cookie

    bool isHostOnly() const { return domain.empty() || domain.front() != '.'; }
    // The domain in lower case without its leading ".".
    std::string domainKey() const;
    bool isExpired(QRZCookieDate now) const { return expiresDate && *expiresDate <= now; }
};

// A host that may set and receive cookies: not empty, and no empty label (".example.com",
// "www..example.com"), which the URL parser accepts but no name server knows. A host-only cookie of
// such a host would be read as a domain cookie by its leading ".".
bool QRZIsCookieHost(std::string_view host);
// RFC 6265 domain-match of a lower-case host against a lower-case domain without leading ".".
bool QRZDomainMatches(std::string_view host, std::string_view domain);
// RFC 6265 path-match.
bool QRZPathMatches(std::string_view requestPath, std::string_view cookiePath);
// The default path: the request path up to, not including, its last "/" ("/" when that is empty).
std::string QRZDefaultCookiePath(std::string_view requestPath);

// The cookie-date algorithm of RFC 6265 section 5.1.1 (every form servers write: RFC 1123,
// RFC 850, asctime and their variants). Nothing when the text is not a date.
std::optional<QRZCookieDate> QRZParseCookieDate(std::string_view text);

// One Set-Cookie value received from url at now. Nothing when the cookie must be ignored: no
// "=" or an empty name, too long, a Domain the host does not domain-match, a bare label ("com")
// unless it is the host itself, an IP address other than the host's, or a host that is no
// QRZIsCookieHost.
std::optional<QRZHTTPCookie> QRZParseSetCookie(std::string_view header, const QRZURL& url, QRZCookieDate now);
// Every acceptable cookie of the response's Set-Cookie fields, in order.
std::vector<QRZHTTPCookie> QRZCookiesWithResponse(const QRZHTTPURLResponse& response, QRZCookieDate now);
// "a=1; b=2" from the cookies in order; empty when there are none.
std::string QRZCookieHeaderValue(const std::vector<QRZHTTPCookie>& cookies);

} // namespace ZORBEL
