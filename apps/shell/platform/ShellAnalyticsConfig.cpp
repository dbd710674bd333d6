/*
 * Builds the shell's analytics configuration and picks the hit store's directory from an explicit
 * data directory, else from the user's data home.
 */
#include "shell/platform/ShellAnalyticsConfig.h"

#include "libbackend/base/AppInfo.h"
#include "shell/platform/IOSAnalytics.h"

namespace ZORBEL
{

std::string shellAnalyticsDirectory(const std::string& dataDirectory, const std::string& dataHome)
{
    if (!dataDirectory.empty())
    {
        // "/tmp/run" gives "/tmp/run/analytics". With it empty and data home
        // "/home/u/.local/share", the result is "/home/u/.local/share/zorbel/analytics".
        return dataDirectory + "/analytics";
    }
    return dataHome.empty() ? std::string() : dataHome + "/zorbel/analytics";
}

AnalyticsConfig makeShellAnalyticsConfig(const std::string& collectorUrl, bool optOut,
                                         const std::string& dataDirectory, const std::string& dataHome)
{
    AnalyticsConfig config;
    config.dataDir = shellAnalyticsDirectory(dataDirectory, dataHome);
    config.applicationName = "Glintway Stories";
    config.applicationVersion = applicationVersion();
    config.applicationId = applicationId();
    config.collectorUrl = collectorUrl;
    config.optOut = optOut;
    config.logLevel = IOSAnalytics::LOG_LEVEL;
    return config;
}

} // namespace ZORBEL
