#pragma once

#include "core/Types.h"
#include "engine/lua/LApiObject.h"

class Stat;
struct luaL_Reg;
struct lua_State;

namespace ZORBEL
{
// The script module Stat: objects that hold a statistic of the statistics tracker.
class LApiStat : public LApiObject
{
    ZORBEL_RTTI(LApiStat, LApiObject)

public:
    static const luaL_Reg FUNCTIONS[];
    // Pushes the object table of the statistic (registered on first use); nothing for none. Returns the
    // number of values pushed.
    static int push(lua_State* L, ::Stat* stat);
};
} // namespace ZORBEL
