// Set-Cookie values received from a request URL, both from the input (the first line is the URL,
// every further line one Set-Cookie value), through the parser into a jar. Every stored cookie has
// a name, a domain and a path, and its domain matches the request host; the caps hold; a secure
// cookie never comes back for "http".

#include "FuzzSupport.h"

#include "libbackend/http/QRZCookieStorage.h"

#include <string_view>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t newline = text.find('\n');
    std::optional<QRZURL> url = QRZURL::parse(text.substr(0, newline));
    if (!url)
    {
        url = QRZURL::parse("https://www.example.com/a/b");
    }
    const QRZCookieDate now = QRZCookieDate(std::chrono::seconds(1800000000));
    QRZHTTPURLResponse response;
    response.url = *url;
    while (newline != std::string_view::npos)
    {
        text.remove_prefix(newline + 1);
        newline = text.find('\n');
        response.setCookies.emplace_back(text.substr(0, newline));
    }
    QRZCookieStorage jar;
    jar.setWallClock([now] { return now; });
    // Twice, so that replacement and the caps run on a full jar too.
    jar.setCookies(QRZCookiesWithResponse(response, now));
    jar.setCookies(QRZCookiesWithResponse(response, now));
    std::vector<QRZHTTPCookie> stored = jar.cookies();
    FUZZ_CHECK(stored.size() <= QRZCookieStorage::MAX_COOKIES);
    std::map<std::string, std::size_t> perDomain;
    for (const QRZHTTPCookie& cookie : stored)
    {
        FUZZ_CHECK(!cookie.name.empty() && !cookie.domain.empty() && !cookie.path.empty());
        FUZZ_CHECK(cookie.name.size() + cookie.value.size() <= QRZHTTPCookie::MAX_COOKIE_SIZE);
        FUZZ_CHECK(QRZDomainMatches(url->host, cookie.domainKey()));
        FUZZ_CHECK(!cookie.isHostOnly() || cookie.domainKey() == url->host);
        FUZZ_CHECK(++perDomain[cookie.domainKey()] <= QRZCookieStorage::MAX_COOKIES_PER_DOMAIN);
    }
    QRZURL plain = *url;
    plain.scheme = "http";
    for (const QRZHTTPCookie& cookie : jar.cookiesForURL(plain))
    {
        FUZZ_CHECK(!cookie.secure);
    }
    (void)QRZCookieHeaderValue(jar.cookiesForURL(*url));
    return 0;
}
