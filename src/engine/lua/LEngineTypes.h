#pragma once

#include "core/Types.h"

struct lua_State;
struct luaL_Reg;

namespace ZORBEL
{
// The engine's Lua types, bound into every engine environment in this order: each with its Lua
// module name, its functions, its class (the engine type record's name) and its parent class.
// Object types inherit from Object, the scene-object types from Transform (bound before them);
// the static modules have no base.
class LEngineTypes
{
public:
    struct Row
    {
        const char* luaName;
        // Null for a module that has not been written yet: its row still binds the module table
        // and the class, so inheritance and class checks hold, and names the gap here.
        const luaL_Reg* functions;
        const char* className;
        const char* parentClassName;
    };

    static constexpr u32 COUNT = 35;

    static const Row* getRows();
    // Binds every row into the state.
    static void bindAll(lua_State* L);
    // How many rows still wait for their module.
    static u32 getUnboundCount();
    // The functions of a row whose module lives in a higher layer (the story player's modules),
    // which that layer registers at start-up. False for a name that has no row.
    static bool registerFunctions(const char* luaName, const luaL_Reg* functions);
};
} // namespace ZORBEL
