#pragma once

#include "core/String.h"
#include "engine/lua/LCallBudget.h"
#include "engine/lua/LMemoryLimit.h"

#include <cstddef>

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
    // "-luabudget SECONDS": how long one call into the story's scripts may run (0: no bound).
    double callBudgetSeconds = LCallBudget::DEFAULT_SECONDS;
    // "-luamemory MEGABYTES": how much memory the story's script state may hold (0: no bound).
    size_t memoryLimitBytes = LMemoryLimit::DEFAULT_BYTES;
};
} // namespace ZORBEL
