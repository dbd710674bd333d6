#pragma once

// The analytics library's configuration as the shell program gives it: its name, version and id,
// where the hit store lives, and the collector and opt-out the user chose. Without a collector URL
// the library neither stores nor sends anything.

#include "libanalytics/AnalyticsConfig.h"

#include <string>

namespace ZORBEL
{

// dataDirectory: the shell's --data-dir, or empty for the user's data home (the shell's
// dataHomeDirectory()).
AnalyticsConfig makeShellAnalyticsConfig(const std::string& collectorUrl, bool optOut,
                                         const std::string& dataDirectory, const std::string& dataHome);

// "<dataDirectory>/analytics" when one is given, so that a run with its own data directory leaves
// the user's alone; else "<dataHome>/zorbel/analytics". Empty when neither is known.
std::string shellAnalyticsDirectory(const std::string& dataDirectory, const std::string& dataHome);

} // namespace ZORBEL
