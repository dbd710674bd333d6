#pragma once

#include "core/String.h"

namespace ZORBEL
{
// The Lua application's command-line options that an engine environment publishes to scripts in
// its Platform table; root and shared are also the directories scripts may reach files in.
struct LPlatformOptions
{
    String package;
    String scene;
    String segment;
    String config;
    String root;
    String shared;
    String reason;
    String record;
    String replay;
    // "-primetime"; on unless turned off.
    bool primeTime = true;
};
} // namespace ZORBEL
