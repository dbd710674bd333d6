/*
 * Validates a configured collector base URL and derives the single-hit and batch endpoints from
 * it. check splits the URL by hand into scheme, authority, host and port, and refuses anything
 * holding a query, fragment, login or blank. fromConfig runs check and, on success, strips
 * trailing slashes and appends "/collect" and "/batch"; on any refusal it leaves the collector
 * unset.
 */
#include "libanalytics/QRWCollector.h"

#include "libanalytics/QRWLogger.h"

#include <arpa/inet.h>
#include <strings.h>

#include <atomic>

namespace ZORBEL
{

bool QRWCollector::isLoopbackHost(const std::string& host)
{
    // check strips the brackets first, so "[::1]:8080" arrives here as "::1"; any other spelling
    // of the IPv6 loopback falls through to the IPv4 parse and fails.
    if (strcasecmp(host.c_str(), "localhost") == 0 || host == "::1")
        return true;
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1)
        return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

bool QRWCollector::check(const std::string& baseUrl, std::string& host, std::string& error)
{
    // The scheme is matched case-insensitively, and http is tested only when https did not match,
    // so at most one of the two is true.
    const bool https = strncasecmp(baseUrl.c_str(), "https://", 8) == 0;
    const bool http = !https && strncasecmp(baseUrl.c_str(), "http://", 7) == 0;
    if (!https && !http)
    {
        error = "the collector URL must begin with https:// (or http:// to this machine)";
        return false;
    }
    const std::string rest = baseUrl.substr(https ? 8 : 7);
    if (rest.find_first_of("?#@ \t\r\n") != std::string::npos)
    {
        error = "the collector URL may hold no query, fragment, login or blank";
        return false;
    }
    // The authority ends at the first slash, or is the whole remainder when there is none.
    const std::string authority = rest.substr(0, rest.find('/'));
    std::string port;
    bool hasPort = false;
    // A bracketed IPv6 literal takes the host from between the brackets, and only ":port" may
    // follow the closing one: "[::1]:8080" gives host "::1" and port "8080".
    if (!authority.empty() && authority.front() == '[')
    {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
        {
            error = "the collector URL's host is malformed";
            return false;
        }
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size())
        {
            if (authority[close + 1] != ':')
            {
                error = "the collector URL's host is malformed";
                return false;
            }
            port = authority.substr(close + 2);
            hasPort = true;
        }
    }
    else
    {
        // Without brackets the first colon splits host from port, so an unbracketed IPv6 address
        // leaves an empty host or a non-digit port and is refused below.
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos)
        {
            port = authority.substr(colon + 1);
            hasPort = true;
        }
    }
    // A colon must be followed by one to five digits, so "h:" and "h:abc" are both refused.
    if (host.empty() || (hasPort && (port.empty() || port.size() > 5 ||
                                     port.find_first_not_of("0123456789") != std::string::npos)))
    {
        error = "the collector URL's host or port is malformed";
        return false;
    }
    if (http && !isLoopbackHost(host))
    {
        error = "plain http:// is only allowed to this machine (127.0.0.0/8, ::1, localhost)";
        return false;
    }
    return true;
}

QRWCollector QRWCollector::fromConfig(const AnalyticsConfig& config)
{
    QRWCollector collector;
    if (config.collectorUrl.empty())
    {
        // This flag is process-wide: exchange returns false only for the first empty
        // configuration, so the info line appears once.
        static std::atomic<bool> s_said{false};
        if (!s_said.exchange(true))
            QRW_LOG_INFO("no collector configured: hits are neither stored nor sent");
        return collector;
    }
    std::string error;
    if (!check(config.collectorUrl, collector.host, error))
    {
        // The URL itself is not logged: a refused one may carry a login.
        QRW_LOG_ERROR("collector URL refused: %s", error.c_str());
        // A fresh collector is returned rather than the partly filled one, because check may
        // already have written host into it.
        return QRWCollector();
    }
    std::string base = config.collectorUrl;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    collector.baseUrl = base;
    collector.collectUrl = base + "/collect";
    collector.batchUrl = base + "/batch";
    collector.caFile = config.caFile;
    return collector;
}

} // namespace ZORBEL
