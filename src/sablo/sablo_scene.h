#pragma once

struct lua_State;
struct luaL_Reg;

namespace sablo
{
// The Lua module "sabloScene": a story scene's native per-frame step, which starts and updates the
// scene's components (running particles controllers natively) and then pins its attachments to
// their bones.
class LApiSabloScene
{
public:
    static const luaL_Reg s_registry[];

    static void init(lua_State* L);
};
} // namespace sablo
