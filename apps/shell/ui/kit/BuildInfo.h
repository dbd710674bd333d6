#pragma once

// The application's version number and the time it was built, both fixed by the build.

#include <QString>

namespace ZORBEL
{

class Strings;

class BuildInfo
{
public:
    // "1.0"
    static QString version();
    // "Sun Dec 13 15:00:00 2026", in UTC.
    static QString buildTime();
    // The localised "v", a blank and the version number.
    static QString versionText(const Strings& strings);
};

} // namespace ZORBEL
