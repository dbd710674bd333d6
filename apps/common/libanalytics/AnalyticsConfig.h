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
    // Base of the collector's URLs ("/collect" and "/batch" are added). Empty (every build's
    // default): hits are neither stored nor sent. "https://" to any host; "http://" only to a
    // loopback host; anything else is refused and counts as empty.
    std::string collectorUrl;
    // Certificate authorities for the collector (PEM); empty: the system's.
    std::string caFile;
    // While opted out nothing is stored or sent.
    bool optOut = false;
    // The shared logger's level (EQRWLogLevel); 2 = warnings.
    unsigned logLevel = 2;
};

} // namespace ZORBEL
