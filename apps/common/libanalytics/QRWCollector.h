#pragma once

// Where hits go: the collector's single-hit and batch URLs, checked once when the configuration is
// set. Hits only leave the machine for HTTPS, or for plain HTTP to this machine itself.

#include "libanalytics/AnalyticsConfig.h"

#include <string>

namespace ZORBEL
{

struct QRWCollector
{
    std::string baseUrl;
    std::string host;
    std::string collectUrl;
    std::string batchUrl;
    std::string caFile;

    bool isSet() const { return !baseUrl.empty(); }

    // The collector of a configuration; unset for an empty base URL (said once per process at
    // info level) and for a refused one (an error line each time).
    static QRWCollector fromConfig(const AnalyticsConfig& config);
    // Checks a base URL; its host on success, else why it is refused.
    static bool check(const std::string& baseUrl, std::string& host, std::string& error);
    static bool isLoopbackHost(const std::string& host);
};

} // namespace ZORBEL
