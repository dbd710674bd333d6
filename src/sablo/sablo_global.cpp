#include "sablo/sablo_global.h"

namespace sablo
{
namespace
{
// Outlives a story: a second story in the same process finds it as the first one left it.
bool s_luaProfilerEnable = false;
} // namespace

void enableLuaProfiler(bool on)
{
    s_luaProfilerEnable = on;
}

bool isLuaProfilerEnabled()
{
    return s_luaProfilerEnable;
}
} // namespace sablo
