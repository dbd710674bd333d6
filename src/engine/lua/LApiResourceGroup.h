#pragma once

#include "core/Types.h"
#include "engine/lua/LApiObject.h"

struct luaL_Reg;
struct lua_State;

namespace ZORBEL
{
// The script module ResourceGroup: objects that hold a resource group of the resource manager. The
// group's identifier stands for the object in the handle table (identifiers are never 0).
class LApiResourceGroup : public LApiObject
{
    ZORBEL_RTTI(LApiResourceGroup, LApiObject)

public:
    static const luaL_Reg FUNCTIONS[];
    // Pushes the object table of the group (registered on first use); nothing for none. Returns the
    // number of values pushed.
    static int push(lua_State* L, u32 groupId);
};
} // namespace ZORBEL
