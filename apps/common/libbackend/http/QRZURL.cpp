/*
 * Parses, resolves and prints absolute URLs, and offers small host and case helpers. parse splits
 * the text into scheme, authority, path and query. It refuses user information, bad hosts or
 * ports, and blanks or control characters, and it stores an empty path as "/". resolve builds a
 * full URL from a reference against this one using setPathAndQuery and removeDotSegments, then
 * sends the printed result back through parse so a resolved URL meets the same checks. authority,
 * resourcePath and string print a URL back without default ports, and operator== compares these
 * printed forms.
 */
#include "libbackend/http/QRZURL.h"

#include <arpa/inet.h>

#include <cctype>
#include <vector>

namespace ZORBEL
{

namespace
{
bool isSchemeChar(char c, bool first)
{
    if (std::isalpha(static_cast<unsigned char>(c)))
    {
        return true;
    }
    // The first character must be a letter; digits, '+', '-' and '.' are allowed only after it.
    return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// The scheme of an absolute reference, or empty for a relative one.
std::string_view schemeOf(std::string_view text)
{
    // Example: "mailto:x" gives "mailto", "/a:b" gives empty because '/' cannot be in a scheme,
    // and "abc" with no colon gives empty.
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == ':')
        {
            return i > 0 ? text.substr(0, i) : std::string_view();
        }
        if (!isSchemeChar(text[i], i == 0))
        {
            return {};
        }
    }
    return {};
}

// Example: "/a/b/.." collects a and b, and the final ".." pops b and sets trailingSlash, giving
// "/a/". A ".." with nothing left to pop is dropped, so "/../x" gives "/x".
std::string removeDotSegments(std::string_view input)
{
    std::vector<std::string_view> segments;
    bool absolute = !input.empty() && input.front() == '/';
    bool trailingSlash = false;
    std::size_t pos = absolute ? 1 : 0;
    // The loop runs while pos <= size, so a trailing empty segment is still visited and a trailing
    // slash survives.
    while (pos <= input.size())
    {
        std::size_t end = input.find('/', pos);
        if (end == std::string_view::npos)
        {
            end = input.size();
        }
        std::string_view segment = input.substr(pos, end - pos);
        bool last = end == input.size();
        if (segment == ".")
        {
            trailingSlash = last;
        }
        else if (segment == "..")
        {
            if (!segments.empty())
            {
                segments.pop_back();
            }
            trailingSlash = last;
        }
        else
        {
            segments.push_back(segment);
            trailingSlash = false;
        }
        pos = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        if (i > 0)
        {
            out += '/';
        }
        out += segments[i];
    }
    // The check stops a second slash being added when out is just "/", as for "/..".
    if (trailingSlash && (out.empty() || out.back() != '/'))
    {
        out += '/';
    }
    return out;
}

// Splits "path?query#fragment" into the URL's path and query.
void setPathAndQuery(QRZURL& url, std::string_view rest)
{
    // The fragment is cut first so that a '?' inside it is not taken as the start of a query.
    std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos)
    {
        rest = rest.substr(0, hash);
    }
    std::size_t question = rest.find('?');
    // hasQuery tells "/p?", with an empty query, apart from "/p".
    url.hasQuery = question != std::string_view::npos;
    url.query = url.hasQuery ? std::string(rest.substr(question + 1)) : std::string();
    url.path = std::string(rest.substr(0, question));
}

bool validHostChars(std::string_view host)
{
    for (char c : host)
    {
        unsigned char u = static_cast<unsigned char>(c);
        // Control characters, blanks and delimiters (a colon outside brackets included) would
        // change what libcurl connects to; a name outside ASCII is no host name (international
        // names travel as ASCII labels). Either would not read back as itself.
        if (u <= 0x20 || u >= 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\' || c == '[' ||
            c == ':' || c == ']')
        {
            return false;
        }
    }
    return true;
}
} // namespace

std::string QRZLowercase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool QRZEqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // Strings of different lengths never match, which also lets the loop index both strings with
    // one index.
    if (a.size() != b.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
        {
            return false;
        }
    }
    return true;
}

bool QRZIsIPAddress(std::string_view host)
{
    std::string text(host);
    // Sixteen bytes hold an IPv6 address, the larger of the two forms. The text must be a bare
    // address, since inet_pton does not accept brackets as in "[::1]".
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

bool QRZIsLoopbackHost(std::string_view host)
{
    std::string text = QRZLowercase(host);
    if (text == "localhost")
    {
        return true;
    }
    unsigned char buffer[16];
    // inet_pton accepts only full dotted-decimal IPv4, so "127.1" is not counted as loopback; IPv6
    // matches only the exact text "::1" after lowercasing.
    if (inet_pton(AF_INET, text.c_str(), buffer) == 1)
    {
        return buffer[0] == 127;
    }
    return text == "::1";
}

std::optional<QRZURL> QRZURL::parse(std::string_view text)
{
    std::string_view scheme = schemeOf(text);
    // The scheme must be followed by "://", so "mailto:x" has a scheme but yields nothing.
    if (scheme.empty() || text.size() < scheme.size() + 3 || text.substr(scheme.size(), 3) != "://")
    {
        return std::nullopt;
    }
    QRZURL url;
    url.scheme = QRZLowercase(scheme);
    std::string_view rest = text.substr(scheme.size() + 3);
    // The authority runs up to the first '/', '?' or '#', or to the end when none appears.
    std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (authority.find('@') != std::string_view::npos)
    {
        // User information in a URL would be sent as credentials; refused.
        return std::nullopt;
    }
    std::string_view portText;
    // In the bracketed form the host is the text inside the brackets and must be a valid IPv6
    // address, and after ']' only ":port" may follow.
    if (!authority.empty() && authority.front() == '[')
    {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
        {
            return std::nullopt;
        }
        url.host = QRZLowercase(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty())
        {
            if (after.front() != ':')
            {
                return std::nullopt;
            }
            portText = after.substr(1);
        }
        unsigned char buffer[16];
        if (inet_pton(AF_INET6, url.host.c_str(), buffer) != 1)
        {
            return std::nullopt;
        }
    }
    else
    {
        // The last colon splits off the port. validHostChars then refuses any colon left in the
        // host, so "a:b:80" leaves host "a:b" and is refused.
        std::size_t colon = authority.rfind(':');
        url.host = QRZLowercase(authority.substr(0, colon));
        if (colon != std::string_view::npos)
        {
            portText = authority.substr(colon + 1);
        }
        if (!validHostChars(url.host))
        {
            return std::nullopt;
        }
    }
    if (url.host.empty())
    {
        return std::nullopt;
    }
    if (!portText.empty())
    {
        // With at most five digits the sum stays well within int, and "99999" then fails the 65535
        // check.
        if (portText.size() > 5)
        {
            return std::nullopt;
        }
        int port = 0;
        for (char c : portText)
        {
            if (!std::isdigit(static_cast<unsigned char>(c)))
            {
                return std::nullopt;
            }
            port = port * 10 + (c - '0');
        }
        if (port > 65535)
        {
            return std::nullopt;
        }
        url.port = port;
    }
    setPathAndQuery(url, rest);
    // Blanks and control characters in path or query are refused, while bytes of 0x80 and above
    // pass.
    for (char c : url.path + url.query)
    {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f)
        {
            return std::nullopt;
        }
    }
    if (url.path.empty())
    {
        url.path = "/";
    }
    return url;
}

std::optional<QRZURL> QRZURL::resolve(std::string_view reference) const
{
    // An absolute reference replaces the base completely and is parsed on its own.
    if (!schemeOf(reference).empty())
    {
        return parse(reference);
    }
    // A network-path reference such as "//host/x" takes only the scheme from the base.
    if (reference.size() >= 2 && reference.substr(0, 2) == "//")
    {
        return parse(scheme + ":" + std::string(reference));
    }
    QRZURL url = *this;
    std::size_t hash = reference.find('#');
    if (hash != std::string_view::npos)
    {
        reference = reference.substr(0, hash);
    }
    // A reference that is empty once its fragment is cut gives the base URL unchanged, query
    // included.
    if (reference.empty())
    {
        return url;
    }
    // A query-only reference keeps the base path and replaces the query.
    if (reference.front() == '?')
    {
        setPathAndQuery(url, reference);
        url.path = path;
    }
    else
    {
        QRZURL part;
        setPathAndQuery(part, reference);
        url.query = part.query;
        url.hasQuery = part.hasQuery;
        if (part.path.front() == '/')
        {
            url.path = removeDotSegments(part.path);
        }
        else
        {
            // A relative path is joined to the base path up to and including its last slash.
            // Example: base "/a/b/c" with "../d?x" merges to "/a/b/../d", which becomes "/a/d"
            // with query "x".
            std::size_t slash = path.rfind('/');
            std::string merged =
                (slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1)) + part.path;
            url.path = removeDotSegments(merged);
        }
    }
    // The result goes through the same checks as any URL text.
    return parse(url.string());
}

int QRZURL::effectivePort() const
{
    if (port >= 0)
    {
        return port;
    }
    // Schemes other than http and https have no default, so -1 is returned when no port was given.
    return scheme == "https" ? 443 : (scheme == "http" ? 80 : -1);
}

std::string QRZURL::authority() const
{
    // Only an IPv6 host can contain a colon, since parse refuses one in any other host, so the
    // brackets are put back here.
    std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port >= 0 && port != (scheme == "https" ? 443 : (scheme == "http" ? 80 : -1)))
    {
        out += ":" + std::to_string(port);
    }
    return out;
}

std::string QRZURL::resourcePath() const
{
    return hasQuery ? path + "?" + query : path;
}

std::string QRZURL::string() const
{
    return scheme + "://" + authority() + resourcePath();
}

} // namespace ZORBEL
