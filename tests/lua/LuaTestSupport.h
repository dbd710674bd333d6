#pragma once

#include "engine/lua/LuaHeaders.h"

#include <gtest/gtest.h>

#include <string>

namespace ZORBEL::test
{
// A bare state with the standard libraries, closed at the end of the test.
class LuaState
{
public:
    LuaState() : m_L(luaL_newstate()) { luaL_openlibs(m_L); }
    ~LuaState() { lua_close(m_L); }
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    lua_State* get() const { return m_L; }
    operator lua_State*() const { return m_L; }

private:
    lua_State* m_L;
};

// Runs a chunk, leaving its results on the stack; the error text when it fails.
inline std::string runLua(lua_State* L, const std::string& text, int results = 0)
{
    if (luaL_loadbuffer(L, text.data(), text.size(), "=test") != 0 || lua_pcall(L, 0, results, 0) != 0)
    {
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_pop(L, 1);
        return error;
    }
    return "";
}

// Evaluates one expression to the stack top.
inline void evalLua(lua_State* L, const std::string& expression)
{
    const std::string error = runLua(L, "return " + expression, 1);
    ASSERT_EQ(error, "") << expression;
}
} // namespace ZORBEL::test
