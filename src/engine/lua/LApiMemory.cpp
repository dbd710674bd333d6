/*
 * Lua functions for the Memory module. Most return fixed zeros or no value. Only the three getLua
 * functions report live figures, read from the Lua environment's allocator.
 */
#include "engine/lua/LApiMemory.h"

#include "core/Locator.h"
#include "engine/lua/LEnvironment.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/ScriptManager.h"

namespace ZORBEL
{
namespace
{
int zero(lua_State* L)
{
    lua_pushnumber(L, 0);
    return 1;
}

int nothing(lua_State*)
{
    return 0;
}

const LAllocator* allocator()
{
    const ScriptManager* scripts = Locator::find<ScriptManager>();
    // Any missing link, whether script manager, environment or allocator, yields null, and the
    // callers then push 0.
    const LEnvironment* env = scripts ? scripts->getEnvironment() : nullptr;
    return env ? env->getAllocator() : nullptr;
}

int luaBytes(lua_State* L)
{
    const LAllocator* a = allocator();
    lua_pushnumber(L, a ? static_cast<lua_Number>(a->getCurrentBytesAllocated()) : 0);
    return 1;
}

int luaBlocks(lua_State* L)
{
    const LAllocator* a = allocator();
    lua_pushnumber(L, a ? static_cast<lua_Number>(a->getCurrentBlocksAllocated()) : 0);
    return 1;
}

int luaTotalBlocks(lua_State* L)
{
    const LAllocator* a = allocator();
    lua_pushnumber(L, a ? static_cast<lua_Number>(a->getTotalBlocksAllocated()) : 0);
    return 1;
}
} // namespace

// peakBytesAllocated maps to nothing, so scripts receive nil rather than 0.
const luaL_Reg LApiMemory::FUNCTIONS[] = {
    {"numBytesAllocated", &zero},
    {"numBlocksAllocated", &zero},
    {"peakBlocksAllocated", &zero},
    {"totalBlocksAllocated", &zero},
    {"totalBytesAllocated", &zero},
    // Scripts test this one for nil.
    {"peakBytesAllocated", &nothing},
    {"getLuaAllocatedBytes", &luaBytes},
    {"getLuaAllocationCount", &luaBlocks},
    {"getLuaTotalAllocCount", &luaTotalBlocks},
    {nullptr, nullptr},
};
} // namespace ZORBEL
