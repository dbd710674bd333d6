#pragma once

// Absolute http(s) URLs as the HTTP toolbox needs them: split into parts, resolved against a base
// (a redirect's Location), and compared. Nothing here touches the network.

#include <optional>
#include <string>
#include <string_view>

namespace ZORBEL
{

struct QRZURL
{
    std::string scheme; // lower case
    std::string host;   // lower case; an IPv6 address without its brackets
    int port = -1;      // -1: the scheme's default
    std::string path;   // "/" at least for http(s)
    std::string query;  // without "?"; hasQuery tells "?" with nothing from no "?"
    bool hasQuery = false;

    // Parses an absolute URL "scheme://host[:port][/path][?query][#fragment]"; the fragment is
    // dropped. Nothing for a relative reference, a missing host or a bad port.
    static std::optional<QRZURL> parse(std::string_view text);
    // RFC 3986 reference resolution against this URL (dot segments removed).
    std::optional<QRZURL> resolve(std::string_view reference) const;

    bool isHTTP() const { return scheme == "http"; }
    bool isHTTPS() const { return scheme == "https"; }
    int effectivePort() const;
    // "host" or "host:port" when the port is not the default; IPv6 hosts in brackets.
    std::string authority() const;
    // path and "?query"
    std::string resourcePath() const;
    std::string string() const;
    bool operator==(const QRZURL& other) const { return string() == other.string(); }
};

// True for "localhost" and addresses in 127.0.0.0/8 and ::1.
bool QRZIsLoopbackHost(std::string_view host);
// True when the host is a literal IPv4 or IPv6 address.
bool QRZIsIPAddress(std::string_view host);
std::string QRZLowercase(std::string_view text);
bool QRZEqualsIgnoringCase(std::string_view a, std::string_view b);

} // namespace ZORBEL
