#pragma once

#include "engine/lua/LuaHeaders.h"

namespace ZORBEL
{
// Keeps the Lua stack of a scope balanced: whatever a binding leaves behind on an early exit is
// dropped when the scope ends.
class LStackChecker
{
public:
    LStackChecker(lua_State* L, const char* file, int line)
        : m_L(L), m_top(lua_gettop(L)), m_file(file), m_line(line)
    {
    }
    ~LStackChecker()
    {
        if (lua_gettop(m_L) != m_top)
            lua_settop(m_L, m_top);
    }
    LStackChecker(const LStackChecker&) = delete;
    LStackChecker& operator=(const LStackChecker&) = delete;

    int getTop() const { return m_top; }
    const char* getFile() const { return m_file; }
    int getLine() const { return m_line; }

private:
    lua_State* m_L;
    int m_top;
    const char* m_file;
    int m_line;
};
} // namespace ZORBEL

#define ZORBEL_LUA_STACK_CHECK(L) ::ZORBEL::LStackChecker zorbelStackChecker_(L, __FILE__, __LINE__)
