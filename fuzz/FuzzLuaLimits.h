#pragma once

// Memory and instruction limits for the fuzz targets that run scripts from their input: a script
// that allocates without end or loops for ever fails its call instead of stalling the fuzzer. The
// instruction count, unlike the engine's time budget, makes a run reproducible.

#include "engine/lua/LuaHeaders.h"

#include <cstddef>

namespace ZORBEL::fuzz
{
class LuaLimits
{
public:
    static constexpr int HOOK_EVERY = 1000;
    static constexpr int HOOK_BUDGET = 2000; // two million instructions
    static constexpr size_t MEMORY_CAP = 64u << 20;

    // Wraps L's allocator and sets the count hook; the destructor gives both back.
    explicit LuaLimits(lua_State* L) : m_state(L)
    {
        s_current = this;
        m_real = lua_getallocf(L, &m_realData);
        lua_setallocf(L, &allocate, this);
        lua_sethook(L, &budgetHook, LUA_MASKCOUNT, HOOK_EVERY);
    }
    // The interpreter frees its arena on close only when it is its own allocator again: without
    // this every run leaves its arena behind and a long run ends in a false out-of-memory report.
    ~LuaLimits()
    {
        lua_sethook(m_state, nullptr, 0, 0);
        lua_setallocf(m_state, m_real, m_realData);
        s_current = nullptr;
    }
    LuaLimits(const LuaLimits&) = delete;
    LuaLimits& operator=(const LuaLimits&) = delete;

    // The target's own checks after the script need room and time of their own.
    void lift()
    {
        lua_sethook(m_state, nullptr, 0, 0);
        m_capped = false;
    }

private:
    static void* allocate(void* user, void* ptr, size_t oldSize, size_t newSize)
    {
        LuaLimits* self = static_cast<LuaLimits*>(user);
        const long long delta = static_cast<long long>(newSize) - static_cast<long long>(ptr ? oldSize : 0);
        if (self->m_capped && delta > 0 && self->m_used + delta > static_cast<long long>(MEMORY_CAP))
            return nullptr;
        void* result = self->m_real(self->m_realData, ptr, oldSize, newSize);
        if (result || newSize == 0)
            self->m_used += delta;
        return result;
    }

    static void budgetHook(lua_State* L, lua_Debug*)
    {
        if (!s_current || ++s_current->m_ticks <= HOOK_BUDGET)
            return;
        // From now on every instruction fails, so a script that catches the error in a loop cannot
        // run on between its pcalls.
        lua_sethook(L, &budgetHook, LUA_MASKCOUNT, 1);
        luaL_error(L, "instruction budget spent");
    }

    static inline LuaLimits* s_current = nullptr;
    lua_State* m_state;
    lua_Alloc m_real = nullptr;
    void* m_realData = nullptr;
    long long m_used = 0;
    int m_ticks = 0;
    bool m_capped = true;
};
} // namespace ZORBEL::fuzz
