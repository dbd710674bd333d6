#pragma once

struct lua_State;
struct luaL_Reg;

namespace sablo
{
// "boundsLayer": keeps the viewer's heading between two bounding markers with a yaw-only offset,
// and turns the scene's "boundRoot" to face between the story's two proxy actors.
class LApiBoundsLayer
{
public:
    static const luaL_Reg s_registry[];
    static void init(lua_State* L);
    static int onUpdateNative(lua_State* L);
};
} // namespace sablo
