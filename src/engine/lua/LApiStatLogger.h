#pragma once

#include "core/Types.h"
#include "engine/lua/LApiObject.h"

class StatLogger;
struct luaL_Reg;
struct lua_State;

namespace ZORBEL
{
// The script module StatLogger: objects that hold a statistics logger of the statistics manager.
class LApiStatLogger : public LApiObject
{
    ZORBEL_RTTI(LApiStatLogger, LApiObject)

public:
    static const luaL_Reg FUNCTIONS[];
    // Pushes the object table of the logger (registered on first use); nothing for none. Returns the
    // number of values pushed.
    static int push(lua_State* L, ::StatLogger* logger);
};
} // namespace ZORBEL
