/*
 * Tests the QRZ cookie jar, Set-Cookie parsing, the Cookie header value and URL handling. The jar
 * is given a fixed wall-clock function, so expiry depends only on the time the test sets. The jar
 * tests cover matching by domain, path and secure flag, replacing or deleting a cookie with the
 * same name, domain and path, expiry, and caps per domain and in total that drop the oldest cookie
 * first. The parser tests check how attributes are read against a request URL. The URL tests cover
 * parsing and resolving references.
 */
#include "libbackend/http/QRZCookieStorage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZORBEL;
using namespace std::chrono_literals;

namespace
{
// 2026-12-13 00:00:00 UTC.
const QRZCookieDate NOW =
    QRZCookieDate(std::chrono::sys_days(std::chrono::year(2026) / 12 / 13).time_since_epoch());

// On a parse failure this fails the current test but still returns a default QRZURL, so the caller
// keeps running.
QRZURL url(const char* text)
{
    std::optional<QRZURL> parsed = QRZURL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(QRZURL{});
}

// A domain with a leading dot makes a cookie for the domain and every host below it, while one
// without a dot is host-only, as the matching test shows.
QRZHTTPCookie cookie(std::string name, std::string domain, std::string path = "/", bool secure = false)
{
    QRZHTTPCookie c;
    c.name = std::move(name);
    c.value = "v";
    c.domain = std::move(domain);
    c.path = std::move(path);
    c.secure = secure;
    return c;
}

std::vector<std::string> names(const std::vector<QRZHTTPCookie>& cookies)
{
    std::vector<std::string> out;
    for (const QRZHTTPCookie& c : cookies)
    {
        out.push_back(c.name);
    }
    return out;
}

struct Jar : ::testing::Test
{
    QRZCookieStorage jar;
    void SetUp() override
    {
        // The jar reads the time through this callable, and a fixed value keeps the expiry checks
        // reproducible.
        jar.setWallClock([] { return NOW; });
    }
};
} // namespace

TEST_F(Jar, MatchesByDomainPathAndSecurity)
{
    jar.setCookies({
        cookie("parent", ".example.com"),
        cookie("hostonly", "www.example.com"),
        cookie("ample", ".ample.com"),
        cookie("pathA", ".example.com", "/a"),
        cookie("secure", ".example.com", "/", true),
        cookie("local", "localhost.local"),
    });
    struct Case
    {
        const char* url;
        std::vector<std::string> expected;
    };
    // The expected names follow storage order, which here is insertion order, so "parent" always
    // comes before the others.
    const Case cases[] = {
        // A parent domain with a leading dot reaches the parent and every host below it.
        {"http://example.com/", {"parent"}},
        {"http://deep.www.example.com/", {"parent"}},
        // A host-only cookie reaches its host only, neither a sibling nor a subdomain.
        {"http://www.example.com/", {"parent", "hostonly"}},
        {"http://api.example.com/", {"parent"}},
        {"http://sub.www.example.com/", {"parent"}},
        // "ample.com" is not a parent of "example.com".
        {"http://ample.com/", {"ample"}},
        // "/a" matches "/a" and "/a/x", never "/ab".
        {"http://example.com/a", {"parent", "pathA"}},
        {"http://example.com/a/x", {"parent", "pathA"}},
        {"http://example.com/ab", {"parent"}},
        // A secure cookie goes over https only.
        {"https://example.com/", {"parent", "secure"}},
        {"http://localhost/", {"local"}},
        {"http://other.org/", {}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(names(jar.cookiesForURL(url(c.url))), c.expected) << c.url;
    }
}

TEST_F(Jar, ReplacesAndDeletesBySameIdentity)
{
    QRZHTTPCookie first = cookie("a", ".example.com");
    first.value = "1";
    jar.setCookies({first, cookie("b", ".example.com")});
    QRZHTTPCookie second = first;
    second.value = "2";
    jar.setCookies({second});
    std::vector<QRZHTTPCookie> stored = jar.cookies();
    // Replacing "a" moves it behind "b", so a replaced cookie goes to the end of storage order.
    ASSERT_EQ(names(stored), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(stored[1].value, "2");
    // The lookup matches on identity, not value, so the old copy finds the new value.
    EXPECT_EQ(jar.cookieMatchingCookie(first)->value, "2");

    QRZHTTPCookie expired = first;
    // Setting an already expired cookie with the same identity deletes the stored one.
    expired.expiresDate = NOW - 1s;
    jar.setCookies({expired});
    EXPECT_EQ(names(jar.cookies()), (std::vector<std::string>{"b"}));

    // Cookies without a name, domain or path are not stored.
    jar.setCookies({cookie("", ".example.com"), cookie("x", ""), cookie("y", ".example.com", "")});
    // All three cookies are refused, so only "b" remains.
    EXPECT_EQ(jar.cookies().size(), 1u);
}

TEST_F(Jar, ExpiryFollowsTheWallClock)
{
    QRZCookieDate now = NOW;
    // Capturing now by reference lets the test move the jar's clock forward.
    jar.setWallClock([&] { return now; });
    QRZHTTPCookie shortLived = cookie("short", ".example.com");
    shortLived.expiresDate = NOW + 10s;
    jar.setCookies({shortLived, cookie("session", ".example.com")});
    EXPECT_EQ(jar.cookiesForURL(url("http://example.com/")).size(), 2u);
    // At exactly its expiry time the cookie no longer matches, while the session cookie has no
    // expiry and stays.
    now = NOW + 10s;
    EXPECT_EQ(names(jar.cookiesForURL(url("http://example.com/"))), (std::vector<std::string>{"session"}));
}

TEST_F(Jar, CapsPerDomainAndInAllDropTheOldest)
{
    std::vector<QRZHTTPCookie> many;
    for (int i = 0; i < 60; ++i)
    {
        many.push_back(cookie("c" + std::to_string(i), ".example.com"));
    }
    jar.setCookies(many);
    std::vector<QRZHTTPCookie> stored = jar.cookies();
    ASSERT_EQ(stored.size(), QRZCookieStorage::MAX_COOKIES_PER_DOMAIN);
    // Sixty cookies in one domain end with c10 to c59, so the ten oldest were dropped and the
    // per-domain cap is 50.
    EXPECT_EQ(stored.front().name, "c10");
    EXPECT_EQ(stored.back().name, "c59");

    jar.removeAllCookies();
    std::vector<QRZHTTPCookie> spread;
    for (int i = 0; i < 1010; ++i)
    {
        // i / 10 spreads the cookies ten per domain over 101 domains, keeping every domain under
        // its cap. Only the total cap applies, and c10 at the front shows the ten oldest were
        // dropped, leaving 1000.
        spread.push_back(cookie("c" + std::to_string(i), ".d" + std::to_string(i / 10) + ".example"));
    }
    jar.setCookies(spread);
    stored = jar.cookies();
    ASSERT_EQ(stored.size(), QRZCookieStorage::MAX_COOKIES);
    EXPECT_EQ(stored.front().name, "c10");
}

TEST(SetCookie, ParsesAttributesByRFC6265)
{
    const QRZURL requestURL = url("https://www.example.com/dir/page");
    struct Case
    {
        const char* header;
        bool accepted;
        const char* domain;
        const char* path;
        std::optional<QRZCookieDate> expires;
        bool secure;
    };
    // Every Expires spelling below must parse to this same instant, counted in whole days since
    // the epoch plus the time of day.
    const QRZCookieDate date =
        QRZCookieDate(std::chrono::sys_days(std::chrono::year(2030) / 6 / 9).time_since_epoch()) + 10h +
        18min + 14s;
    // The default path is the request path up to its last slash, so "/dir/page" gives "/dir", and
    // a relative Path falls back to it. A Domain attribute is lowercased and given a leading dot,
    // and an unreadable Expires leaves a session cookie. Max-Age sets NOW plus its seconds, and
    // Max-Age=0 gives the zero date.
    const Case cases[] = {
        {"a=1; Expires=Sun, 09 Jun 2030 10:18:14 GMT", true, "www.example.com", "/dir", date, false},
        {"a=1; expires=Sunday, 09-Jun-30 10:18:14 GMT", true, "www.example.com", "/dir", date, false},
        {"a=1; Expires=Sun Jun  9 10:18:14 2030", true, "www.example.com", "/dir", date, false},
        {"a=1; Expires=Sun, 09-Jun-2030 10:18:14 GMT", true, "www.example.com", "/dir", date, false},
        {"a=1; Expires=not a date", true, "www.example.com", "/dir", std::nullopt, false},
        // Max-Age wins over Expires, in either order.
        {"a=1; Max-Age=60; Expires=Sun, 09 Jun 2030 10:18:14 GMT", true, "www.example.com", "/dir", NOW + 60s,
         false},
        {"a=1; Expires=Sun, 09 Jun 2030 10:18:14 GMT; Max-Age=0", true, "www.example.com", "/dir",
         QRZCookieDate(0s), false},
        {"a=1; Domain=.example.com; Path=/x; Secure", true, ".example.com", "/x", std::nullopt, true},
        {"a=1; Domain=EXAMPLE.com", true, ".example.com", "/dir", std::nullopt, false},
        {"a=1; Domain=www.example.com", true, ".www.example.com", "/dir", std::nullopt, false},
        {"a=1; Path=relative", true, "www.example.com", "/dir", std::nullopt, false},
        // Refused: a foreign domain, a sibling, a bare label, no "=", an empty name.
        {"a=1; Domain=other.com", false, "", "", std::nullopt, false},
        {"a=1; Domain=api.example.com", false, "", "", std::nullopt, false},
        {"a=1; Domain=com", false, "", "", std::nullopt, false},
        {"a=1; Domain=ample.com", false, "", "", std::nullopt, false},
        {"novalue", false, "", "", std::nullopt, false},
        {"=1", false, "", "", std::nullopt, false},
    };
    for (const Case& c : cases)
    {
        std::optional<QRZHTTPCookie> parsed = QRZParseSetCookie(c.header, requestURL, NOW);
        ASSERT_EQ(parsed.has_value(), c.accepted) << c.header;
        if (parsed)
        {
            EXPECT_EQ(parsed->name, "a") << c.header;
            EXPECT_EQ(parsed->value, "1") << c.header;
            EXPECT_EQ(parsed->domain, c.domain) << c.header;
            EXPECT_EQ(parsed->path, c.path) << c.header;
            EXPECT_EQ(parsed->expiresDate, c.expires) << c.header;
            EXPECT_EQ(parsed->secure, c.secure) << c.header;
        }
    }
}

TEST(SetCookie, RefusesOverLongCookiesAndForeignAddresses)
{
    // The limit falls between these two lengths: the header one character shorter is accepted.
    std::string longValue(QRZHTTPCookie::MAX_COOKIE_SIZE, 'x');
    EXPECT_FALSE(QRZParseSetCookie("a=" + longValue, url("http://example.com/"), NOW));
    EXPECT_TRUE(QRZParseSetCookie("a=" + longValue.substr(1), url("http://example.com/"), NOW));
    // An address names itself only; a bare label may be the host itself.
    EXPECT_FALSE(QRZParseSetCookie("a=1; Domain=127.0.0.2", url("http://127.0.0.1/"), NOW));
    EXPECT_FALSE(QRZParseSetCookie("a=1; Domain=0.0.1", url("http://127.0.0.1/"), NOW));
    std::optional<QRZHTTPCookie> own =
        QRZParseSetCookie("a=1; Domain=127.0.0.1", url("http://127.0.0.1/"), NOW);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->domain, "127.0.0.1");
    std::optional<QRZHTTPCookie> local =
        QRZParseSetCookie("a=1; Domain=localhost", url("http://localhost/"), NOW);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->domain, "localhost");
}

// A host spelt with an empty label sets no cookie (its host-only cookie would read as a domain
// cookie and reach every subdomain) and is sent none.
TEST(SetCookie, AHostWithAnEmptyLabelNeitherSetsNorGetsCookies)
{
    QRZCookieStorage jar;
    for (const char* from : {"http://.example.com/", "http://www..example.com/", "http://.EXAMPLE.com/"})
    {
        for (const char* header : {"a=1", "a=1; Domain=example.com"})
        {
            EXPECT_FALSE(QRZParseSetCookie(header, url(from), NOW)) << from << " " << header;
            // A cookie that wrongly parsed would be stored here, so the emptiness checks below
            // would catch it too.
            if (std::optional<QRZHTTPCookie> parsed = QRZParseSetCookie(header, url(from), NOW))
                jar.setCookies({*parsed});
        }
    }
    EXPECT_TRUE(jar.cookiesForURL(url("http://www.example.com/")).empty());
    EXPECT_TRUE(jar.cookiesForURL(url("http://example.com/")).empty());

    jar.setCookies({cookie("parent", ".example.com"), cookie("own", "example.com")});
    EXPECT_EQ(names(jar.cookiesForURL(url("http://www.example.com/"))), std::vector<std::string>{"parent"});
    // A host with an empty leading label gets nothing, even though it ends with ".example.com".
    EXPECT_TRUE(jar.cookiesForURL(url("http://.example.com/")).empty());
    EXPECT_TRUE(QRZParseSetCookie("a=1", url("http://example.com/"), NOW));
}

TEST(SetCookie, HeaderValueKeepsStorageOrder)
{
    // An empty list gives an empty string. Otherwise pairs are written as name=value, joined by ";
    // ", in the order given.
    EXPECT_EQ(QRZCookieHeaderValue({}), "");
    QRZHTTPCookie a = cookie("a", ".x.com");
    QRZHTTPCookie b = cookie("b", ".x.com");
    b.value = "2";
    EXPECT_EQ(QRZCookieHeaderValue({a, b}), "a=v; b=2");
}

TEST(URL, ParsesAndResolvesReferences)
{
    const QRZURL base = url("http://Host.Example:8080/a/b/c?q=1#frag");
    EXPECT_EQ(base.host, "host.example");
    EXPECT_EQ(base.port, 8080);
    // The host is lowercased, the port is kept and the fragment is dropped from string().
    EXPECT_EQ(base.string(), "http://host.example:8080/a/b/c?q=1");
    struct Case
    {
        const char* reference;
        const char* expected; // empty: refused
    };
    // A scheme-relative reference takes the base scheme, and relative paths resolve from the
    // directory of /a/b/c. A query-only reference keeps the base path. User info, an empty host, a
    // port above 65535 and a raw space are refused, and a bracketed IPv6 host is kept as written.
    const Case cases[] = {
        {"https://other.org/x", "https://other.org/x"},
        {"//cdn.example/y", "http://cdn.example/y"},
        {"/root", "http://host.example:8080/root"},
        {"d", "http://host.example:8080/a/b/d"},
        {"../up?z", "http://host.example:8080/a/up?z"},
        {"./", "http://host.example:8080/a/b/"},
        {"?only", "http://host.example:8080/a/b/c?only"},
        {"http://user@evil/", ""},
        {"http://:80/", ""},
        {"http://h:99999/", ""},
        {"http://h/a b", ""},
        // Hosts that would not read back as themselves: a stray colon, bytes outside ASCII.
        {"//aocation::", ""},
        {"http://api.e\xff\xff/", ""},
        {"http://[::1]:8080/v", "http://[::1]:8080/v"},
    };
    for (const Case& c : cases)
    {
        std::optional<QRZURL> resolved = base.resolve(c.reference);
        EXPECT_EQ(resolved ? resolved->string() : std::string(), c.expected) << c.reference;
    }
    // Loopback checks ignore letter case and accept the IPv6 form.
    EXPECT_TRUE(QRZIsLoopbackHost("127.0.0.1"));
    EXPECT_TRUE(QRZIsLoopbackHost("LOCALHOST"));
    EXPECT_TRUE(QRZIsLoopbackHost("::1"));
    EXPECT_FALSE(QRZIsLoopbackHost("128.0.0.1"));
}
