/*
 * Returns the version and build time fixed by compile definitions, falling back to "0.0" and an
 * empty string when the build sets neither.
 */
#include "shell/ui/kit/BuildInfo.h"

#include "shell/core/Strings.h"

#ifndef ZORBEL_SHELL_VERSION
#define ZORBEL_SHELL_VERSION "0.0"
#endif
#ifndef ZORBEL_SHELL_BUILD_TIME
#define ZORBEL_SHELL_BUILD_TIME ""
#endif

namespace ZORBEL
{

QString BuildInfo::version()
{
    return QStringLiteral(ZORBEL_SHELL_VERSION);
}

QString BuildInfo::buildTime()
{
    return QStringLiteral(ZORBEL_SHELL_BUILD_TIME);
}

QString BuildInfo::versionText(const Strings& strings)
{
    // With no version defined by the build, this ends in " 0.0" after the localised string.
    return QString::fromStdString(strings.get("v")) + QLatin1Char(' ') + version();
}

} // namespace ZORBEL
