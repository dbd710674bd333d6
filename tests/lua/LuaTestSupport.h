#pragma once

#include "engine/lua/LAllocator.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/lua/LPlatformOptions.h"
#include "engine/lua/LuaHeaders.h"

#include <gtest/gtest.h>

#include <memory>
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

// The truth of one expression; an expression that fails is a test failure and false, and leaves
// the stack as it was.
inline bool checkLua(lua_State* L, const std::string& expression)
{
    const std::string error = runLua(L, "return " + expression, 1);
    EXPECT_EQ(error, "") << expression;
    if (!error.empty())
        return false;
    const bool value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

// The scripting side of a module test: L is the state the scripts run in, either the engine's
// environment (openEnvironment) or a state of the test's own. Base is the fixture that provides
// what the scripts reach (files, services, scenes).
template <typename Base = ::testing::Test> class LuaFixture : public Base
{
protected:
    ~LuaFixture() override { closeEnvironment(); }

    // Opens the engine's environment as the application's; L is its state.
    void openEnvironment(const LPlatformOptions* options = nullptr)
    {
        m_env = std::make_unique<LEnvZorbel>("Application", new LAllocator(), options);
        L = m_env->getState();
    }
    // Closes it: a test calls this before what the scripts hold (scenes, services) goes.
    void closeEnvironment()
    {
        m_env.reset();
        L = nullptr;
    }

    // Runs a chunk; the error text, empty when it ran.
    std::string run(const std::string& text) { return runLua(L, text); }
    bool check(const std::string& expression) { return checkLua(L, expression); }

    std::unique_ptr<LEnvZorbel> m_env;
    lua_State* L = nullptr;
};
} // namespace ZORBEL::test
