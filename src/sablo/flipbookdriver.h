#pragma once

struct lua_State;
struct luaL_Reg;

namespace sablo
{
// The Lua module "flipbookdriver": each frame, chooses the frame a flipbook sampler shows (by the
// component's own clock, range and wrap mode, or by an animation's time), samples it by exposure
// and reports changes of the exposed frame. All state lives in the component table.
class LApiFlipbookDriver
{
public:
    static const luaL_Reg s_registry[];
};
} // namespace sablo
