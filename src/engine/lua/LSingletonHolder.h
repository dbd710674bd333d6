#pragma once

#include "engine/lua/LuaHeaders.h"

namespace ZORBEL
{
// One native T per Lua state, created on first request and destroyed when the state closes. The
// T lives behind a pointer-sized userdata kept in the registry under a key that is the address of
// this instance's own static, so each T has its own slot.
template <typename T> class LSingletonHolder
{
public:
    static T* get(lua_State* L)
    {
        if (!L)
            return nullptr;
        lua_pushlightuserdata(L, &s_key);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_type(L, -1) == LUA_TUSERDATA)
        {
            T* object = *static_cast<T**>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            return object;
        }
        lua_pop(L, 1);

        T** slot = static_cast<T**>(lua_newuserdata(L, sizeof(T*)));
        *slot = nullptr;
        lua_newtable(L);
        lua_pushcfunction(L, &gc);
        lua_setfield(L, -2, "__gc");
        lua_pushvalue(L, -1);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        // The userdata is the T's owner: its __gc deletes it with the state.
        *slot = new T();
        lua_pushlightuserdata(L, &s_key);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_pop(L, 1);
        return *slot;
    }

    static int gc(lua_State* L)
    {
        if (T** slot = static_cast<T**>(lua_touserdata(L, 1)))
        {
            delete *slot;
            *slot = nullptr;
        }
        return 0;
    }

private:
    static inline char s_key = 0;
};
} // namespace ZORBEL
