#include "shell/platform/ShellAnalyticsConfig.h"

#include "libbackend/base/AppInfo.h"
#include "shell/platform/IOSAnalytics.h"

#include <cstdlib>

namespace ZORBEL
{

std::string shellAnalyticsDirectory(const std::string& dataDirectory)
{
    if (!dataDirectory.empty())
    {
        return dataDirectory + "/analytics";
    }
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules ask.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string data = xdg && xdg[0] == '/' ? xdg : "";
    if (data.empty())
    {
        const char* home = std::getenv("HOME");
        data = home && *home ? std::string(home) + "/.local/share" : std::string();
    }
    return data.empty() ? std::string() : data + "/zorbel/analytics";
}

AnalyticsConfig makeShellAnalyticsConfig(const std::string& collectorUrl, bool optOut,
                                         const std::string& dataDirectory)
{
    AnalyticsConfig config;
    config.dataDir = shellAnalyticsDirectory(dataDirectory);
    config.applicationName = "Glintway Stories";
    config.applicationVersion = applicationVersion();
    config.applicationId = applicationId();
    config.collectorUrl = collectorUrl;
    config.optOut = optOut;
    config.logLevel = IOSAnalytics::LOG_LEVEL;
    return config;
}

} // namespace ZORBEL
