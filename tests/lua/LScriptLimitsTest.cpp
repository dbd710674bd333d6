// The bounds on a story's scripts: a call from the engine that runs too long, or a state that
// grows past its memory limit, fails on the call's own error path, and the state stays usable.
#include "LuaTestSupport.h"

#include "engine/lua/LCallBudget.h"
#include "engine/lua/LErrorReporter.h"
#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace ZORBEL::test
{
namespace
{
class LuaScriptLimits : public LuaFixture<>
{
protected:
    void open(double seconds, size_t memoryBytes)
    {
        LPlatformOptions options;
        options.callBudgetSeconds = seconds;
        options.memoryLimitBytes = memoryBytes;
        openEnvironment(&options);
        ASSERT_NE(L, nullptr);
        ASSERT_EQ(run("Story = {}"), "");
    }
    // Calls Story.<name> as the engine calls a story callback; true when it succeeded.
    bool callStory(const char* name)
    {
        lua_getglobal(L, "Story");
        const bool ok = LUtil::call<bool>(L, name);
        lua_pop(L, 1);
        return ok;
    }
    u32 errors() { return LSingletonHolder<LErrorReporter>::get(L)->getErrorCount(); }
};

TEST_F(LuaScriptLimits, ACallThatNeverEndsFailsAtItsBudgetAndTheNextCallRuns)
{
    open(0.2, 0);
    // Each shape of endless script: a plain loop, one that catches every error it meets, and one
    // that loops inside a coroutine.
    struct Case
    {
        const char* name;
        const char* body;
    };
    const Case cases[] = {
        {"plain", "function Story.plain() while true do end end"},
        {"catching",
         "function Story.catching() while true do pcall(function() while true do end end) end end"},
        {"coroutine", "function Story.coroutine() coroutine.wrap(function() while true do end end)() end"},
    };
    u32 expired = 0;
    for (const Case& c : cases)
    {
        ASSERT_EQ(run(c.body), "") << c.name;
        const u32 before = errors();
        EXPECT_FALSE(callStory(c.name)) << c.name;
        EXPECT_EQ(errors(), before + 1) << c.name;
        EXPECT_EQ(LCallBudget::get(L)->getExpiredCount(), ++expired) << c.name;
    }
    // The budget is per call: a short call afterwards runs, and the hook is gone again.
    ASSERT_EQ(run("function Story.fine() local n = 0 for i = 1, 100000 do n = n + i end return n > 0 end"),
              "");
    EXPECT_TRUE(callStory("fine"));
    EXPECT_EQ(lua_gethook(L), nullptr);
}

TEST_F(LuaScriptLimits, ABudgetOfZeroLeavesCallsUnbounded)
{
    open(0.0, 0);
    ASSERT_EQ(
        run("function Story.count() local n = 0 for i = 1, 3000000 do n = n + 1 end return n == 3000000 end"),
        "");
    EXPECT_TRUE(callStory("count"));
    EXPECT_EQ(LCallBudget::get(L)->getExpiredCount(), 0u);
}

TEST_F(LuaScriptLimits, AStateThatGrowsPastItsLimitFailsTheCallAndRecoversWhenFreed)
{
    constexpr size_t LIMIT = size_t(32) << 20;
    open(0.0, LIMIT);
    ASSERT_EQ(
        run("function Story.hoard() hoard = {} while true do hoard[#hoard + 1] = string.rep('x', 1000) .. "
            "#hoard "
            "end end\n"
            "function Story.release() hoard = nil collectgarbage() return true end\n"
            "function Story.small() local t = {} for i = 1, 1000 do t[i] = {i} end return #t == 1000 end"),
        "");
    const u32 before = errors();
    EXPECT_FALSE(callStory("hoard"));
    EXPECT_EQ(errors(), before + 1);
    EXPECT_GT(m_env->getMemoryLimit().getRefusedCount(), 0u);
    EXPECT_LE(m_env->getMemoryLimit().getUsed(), LIMIT);
    // Still at the limit, the engine can call in; once the hoard goes, scripts allocate again.
    EXPECT_TRUE(callStory("release"));
    EXPECT_LT(m_env->getMemoryLimit().getUsed(), LIMIT / 2);
    EXPECT_TRUE(callStory("small"));
}
} // namespace
} // namespace ZORBEL::test
