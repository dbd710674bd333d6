#pragma once

// The analytics library's configuration as the shell program gives it: its name, version and id,
// where the hit store lives, and the collector and opt-out the user chose. Without a collector URL
// the library neither stores nor sends anything.

#include "libanalytics/AnalyticsConfig.h"

#include <string>

namespace ZORBEL
{

// dataDirectory: the shell's --data-dir, or empty for the user's data directory.
AnalyticsConfig makeShellAnalyticsConfig(const std::string& collectorUrl, bool optOut,
                                         const std::string& dataDirectory);

// "<dataDirectory>/analytics" when one is given, so that a run with its own data directory leaves
// the user's alone; else "$XDG_DATA_HOME/zorbel/analytics" (or under ~/.local/share). Empty when
// neither is known.
std::string shellAnalyticsDirectory(const std::string& dataDirectory);

} // namespace ZORBEL
