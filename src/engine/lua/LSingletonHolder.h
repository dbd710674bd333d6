#pragma once

#include "core/Types.h"
#include "engine/lua/LuaHeaders.h"

#include <atomic>

namespace ZORBEL
{
// Counts closed Lua states (bumped by the finaliser of every per-state native object). A memo of
// per-state data is keyed by the state's registry address, which a later state may reuse; a memo
// taken before the last close is never trusted.
class LStateEpoch
{
public:
    static u32 current() { return s_closed.load(std::memory_order_acquire); }
    static void bump() { s_closed.fetch_add(1, std::memory_order_acq_rel); }

private:
    static inline std::atomic<u32> s_closed{0};
};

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
        // Bindings ask on every call: the thread's last answer saves the registry lookup.
        const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
        const u32 epoch = LStateEpoch::current();
        Memo& memo = s_memo;
        if (memo.object && memo.registry == registry && memo.epoch == epoch)
            return memo.object;

        lua_pushlightuserdata(L, &s_key);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_type(L, -1) == LUA_TUSERDATA)
        {
            T* object = *static_cast<T**>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            memo = {registry, epoch, object};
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
        memo = {registry, epoch, *slot};
        return *slot;
    }

    static int gc(lua_State* L)
    {
        LStateEpoch::bump();
        if (T** slot = static_cast<T**>(lua_touserdata(L, 1)))
        {
            delete *slot;
            *slot = nullptr;
        }
        return 0;
    }

private:
    struct Memo
    {
        const void* registry = nullptr;
        u32 epoch = 0;
        T* object = nullptr;
    };

    static inline char s_key = 0;
    static inline thread_local Memo s_memo;
};
} // namespace ZORBEL
