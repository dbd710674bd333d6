/*
 * Keeps cookies in one vector, oldest first, behind a mutex, reading the time from a replaceable
 * wall clock. setCookies prunes expired cookies, then for each valid incoming cookie drops any
 * stored one with the same name, domain and path and appends it, evicting the oldest when the
 * per-domain or total limit is reached. cookiesForURL prunes too, then filters by host, path and
 * the secure flag.
 */
#include "libbackend/http/QRZCookieStorage.h"

#include <algorithm>

namespace ZORBEL
{

namespace
{
bool sameIdentity(const QRZHTTPCookie& a, const QRZHTTPCookie& b)
{
    return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

// Hosts refused by QRZIsCookieHost never match; the host "localhost" matches only a domain key of
// "localhost" or "localhost.local", and a host-only cookie needs its domain key to equal the host.
bool domainMatchesHost(const QRZHTTPCookie& cookie, const std::string& host)
{
    if (!QRZIsCookieHost(host))
    {
        return false;
    }
    std::string key = cookie.domainKey();
    if (host == "localhost")
    {
        return key == "localhost" || key == "localhost.local";
    }
    return cookie.isHostOnly() ? key == host : QRZDomainMatches(host, key);
}
} // namespace

// The default clock truncates the system time to whole seconds.
QRZCookieStorage::QRZCookieStorage()
    : m_clock([] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); })
{
}

// The clock is called with m_mutex held, so it must not call back into this storage.
void QRZCookieStorage::setWallClock(WallClock clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = std::move(clock);
}

QRZCookieDate QRZCookieStorage::now() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clock();
}

// The caller must hold m_mutex.
void QRZCookieStorage::removeExpiredLocked(QRZCookieDate now)
{
    // From the last to the first, so that removal leaves the rest in order.
    for (std::size_t i = m_cookies.size(); i-- > 0;)
    {
        if (m_cookies[i].isExpired(now))
        {
            m_cookies.erase(m_cookies.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void QRZCookieStorage::setCookies(const std::vector<QRZHTTPCookie>& cookies)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QRZCookieDate now = m_clock();
    removeExpiredLocked(now);
    for (const QRZHTTPCookie& cookie : cookies)
    {
        if (cookie.name.empty() || cookie.domain.empty() || cookie.domainKey().empty() ||
            cookie.path.empty() || cookie.name.size() + cookie.value.size() > QRZHTTPCookie::MAX_COOKIE_SIZE)
        {
            continue;
        }
        // Removal comes before the expiry test, so an incoming cookie that has already expired
        // deletes the stored one without replacing it.
        std::erase_if(m_cookies, [&](const QRZHTTPCookie& stored) { return sameIdentity(stored, cookie); });
        if (cookie.isExpired(now))
        {
            continue;
        }
        std::string key = cookie.domainKey();
        std::size_t sameDomain = static_cast<std::size_t>(
            std::count_if(m_cookies.begin(), m_cookies.end(),
                          [&](const QRZHTTPCookie& stored) { return stored.domainKey() == key; }));
        // Because cookies are appended, the first match in the vector is the oldest of its domain;
        // a replaced cookie was erased above and goes to the end as the newest.
        if (sameDomain >= MAX_COOKIES_PER_DOMAIN)
        {
            auto oldest =
                std::find_if(m_cookies.begin(), m_cookies.end(),
                             [&](const QRZHTTPCookie& stored) { return stored.domainKey() == key; });
            m_cookies.erase(oldest);
        }
        if (m_cookies.size() >= MAX_COOKIES)
        {
            m_cookies.erase(m_cookies.begin());
        }
        m_cookies.push_back(cookie);
    }
}

void QRZCookieStorage::deleteCookie(const QRZHTTPCookie& cookie)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_cookies, [&](const QRZHTTPCookie& stored) { return sameIdentity(stored, cookie); });
}

std::vector<QRZHTTPCookie> QRZCookieStorage::cookiesForURL(const QRZURL& url)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    removeExpiredLocked(m_clock());
    std::string host = QRZLowercase(url.host);
    std::vector<QRZHTTPCookie> matches;
    for (const QRZHTTPCookie& cookie : m_cookies)
    {
        // A secure cookie is returned only when the scheme is exactly "https".
        if (domainMatchesHost(cookie, host) && QRZPathMatches(url.path, cookie.path) &&
            (!cookie.secure || url.scheme == "https"))
        {
            matches.push_back(cookie);
        }
    }
    return matches;
}

// Matches by identity alone and does not prune, so an expired cookie not yet removed can be
// returned.
std::optional<QRZHTTPCookie> QRZCookieStorage::cookieMatchingCookie(const QRZHTTPCookie& cookie) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const QRZHTTPCookie& stored : m_cookies)
    {
        if (sameIdentity(stored, cookie))
        {
            return stored;
        }
    }
    return std::nullopt;
}

void QRZCookieStorage::removeExpiredCookies()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    removeExpiredLocked(m_clock());
}

void QRZCookieStorage::removeAllCookies()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cookies.clear();
}

std::vector<QRZHTTPCookie> QRZCookieStorage::cookies() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cookies;
}

} // namespace ZORBEL
