#pragma once

// What the application tells the analytics library about itself and where it keeps its files.

#include <string>

namespace ZORBEL
{

struct AnalyticsConfig
{
    // Directory of the hit store's files; the shell passes "$XDG_DATA_HOME/zorbel/analytics".
    std::string dataDir;
    // The application's name ("&an"), version ("&av") and identifier ("&aid"). Without a name the
    // identifier names the application; empty values are not sent.
    std::string applicationName;
    std::string applicationVersion;
    std::string applicationId;
};

} // namespace ZORBEL
