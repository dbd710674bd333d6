// Response header blocks fed line by line as libcurl delivers them (status lines, repeated fields,
// folded lines, Location, Content-Type, Set-Cookie, ETag) through the fetcher's header parser, the
// redirect rule and the cookie parser. Every block reported is final (2xx and up); a redirect's
// Location resolves to an http(s) URL that never downgrades from https, or is refused.

#include "FuzzSupport.h"

#include "libbackend/http/QRZCookieStorage.h"
#include "libbackend/http/QRZResponseHeaderParser.h"

#include <string_view>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    const QRZURL answering = *QRZURL::parse((data[0] & 1) ? "https://api.example.com:8443/v1/rpc?x=1"
                                                          : "http://127.0.0.1:8080/a/b");
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    QRZResponseHeaderParser parser;
    QRZCookieStorage jar;
    const QRZCookieDate now = QRZCookieDate(std::chrono::seconds(1800000000));
    jar.setWallClock([now] { return now; });
    while (!text.empty())
    {
        std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline == std::string_view::npos ? text.size() : newline + 1);
        text.remove_prefix(line.size());
        if (!parser.feedLine(line, answering))
        {
            continue;
        }
        QRZHTTPURLResponse response = parser.takeResponse();
        FUZZ_CHECK(response.statusCode >= 200 && response.statusCode <= 999);
        FUZZ_CHECK(response.headers.size() <= QRZResponseHeaderParser::MAX_FIELDS);
        std::optional<QRZURL> target = QRZRedirectURL(answering, response);
        if (target)
        {
            FUZZ_CHECK(target->isHTTP() || target->isHTTPS());
            FUZZ_CHECK(!answering.isHTTPS() || target->isHTTPS());
            FUZZ_CHECK(!target->host.empty());
            // What the fetcher would ask for next parses back to itself.
            std::optional<QRZURL> again = QRZURL::parse(target->string());
            FUZZ_CHECK(again && again->string() == target->string());
        }
        jar.setCookies(QRZCookiesWithResponse(response, now));
        for (const QRZHTTPCookie& cookie : jar.cookies())
        {
            FUZZ_CHECK(QRZDomainMatches(answering.host, cookie.domainKey()));
        }
        (void)response.valueForHTTPHeaderField("Content-Type");
        (void)response.valueForHTTPHeaderField("ETag");
    }
    return 0;
}
