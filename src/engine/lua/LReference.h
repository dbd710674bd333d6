#pragma once

#include "engine/lua/LuaHeaders.h"

namespace ZORBEL
{
// A Lua value kept alive in the registry of its state, so native code can hold on to a script's
// function or table across frames. A plain record: copies name the same slot, and release() gives
// the slot back.
struct LReference
{
    int reference = LUA_NOREF;
    lua_State* state = nullptr;

    bool isSet() const { return state && reference != LUA_NOREF && reference != LUA_REFNIL; }
    // Pushes the value (nil when unset) onto its own state.
    void push() const
    {
        if (!state)
            return;
        lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    }
    void release()
    {
        if (state)
            luaL_unref(state, LUA_REGISTRYINDEX, reference);
        reference = LUA_NOREF;
    }
};
} // namespace ZORBEL
