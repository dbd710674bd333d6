#pragma once

// A cookie jar in memory, shared by the fetchers of a fetch history (or the process's static
// jar). Thread-safe; cookies are kept and returned in the order they were stored.

#include "core/NonCopyable.h"
#include "libbackend/http/QRZHTTPCookie.h"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace ZORBEL
{

class QRZCookieStorage : public NonCopyable
{
public:
    static constexpr std::size_t MAX_COOKIES_PER_DOMAIN = 50;
    static constexpr std::size_t MAX_COOKIES = 1000;
    using WallClock = std::function<QRZCookieDate()>;

    QRZCookieStorage();

    // Expiry dates are calendar dates, so the jar reads the system clock; tests set their own.
    void setWallClock(WallClock clock);
    QRZCookieDate now() const;

    // Replaces cookies of the same name, domain and path; a cookie whose expiry has passed only
    // deletes. Cookies without name, domain or path, or too long, are ignored. The oldest cookies
    // go when a domain or the jar is full.
    void setCookies(const std::vector<QRZHTTPCookie>& cookies);
    void deleteCookie(const QRZHTTPCookie& cookie);
    // Matching cookies in storage order: RFC 6265 domain-match (host-only cookies to their host
    // only; "localhost" also takes "localhost.local"), path-match, and secure ones only for "https".
    std::vector<QRZHTTPCookie> cookiesForURL(const QRZURL& url);
    std::optional<QRZHTTPCookie> cookieMatchingCookie(const QRZHTTPCookie& cookie) const;
    void removeExpiredCookies();
    void removeAllCookies();
    std::vector<QRZHTTPCookie> cookies() const;

private:
    void removeExpiredLocked(QRZCookieDate now);

    mutable std::mutex m_mutex;
    WallClock m_clock;
    std::vector<QRZHTTPCookie> m_cookies;
};

} // namespace ZORBEL
