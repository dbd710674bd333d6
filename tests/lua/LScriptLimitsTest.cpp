// The bounds on a story's scripts: a call from the engine that runs too long, or a state that
// grows past its memory limit, fails on the call's own error path, and the state stays usable.
#include "LuaTestSupport.h"

#include "engine/lua/LAllocator.h"
#include "engine/lua/LCallBudget.h"
#include "engine/lua/LEnvironment.h"
#include "engine/lua/LErrorReporter.h"
#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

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

// The engine reading a field of a story's table runs the table's __index: that is a call into the
// story like any other, so an __index that spins or hoards ends at the budget or the limit with
// their message, reported as a failure, even when the read is not inside any script call. The
// spinning case stops by itself after a second and the hoarding one stays inside the limit's
// reserve, so that without the bound each read succeeds instead of hanging the test.
TEST_F(LuaScriptLimits, AnEngineReadOfAStoryTableRunsItsIndexUnderTheBudgetAndTheLimit)
{
    open(0.2, 0);
    const size_t limit = m_env->getMemoryLimit().getUsed() + (size_t(24) << 20);
    m_env->setLimits(0.2, limit);
    ASSERT_EQ(
        run("function spinOnce() local t0 = os.clock() while os.clock() - t0 < 1 do end return 1 end\n"
            "function hoardOnce() local t = {} for i = 1, 32 do t[i] = string.rep('x', 1048576) .. i end "
            "hoard = t return 1 end\n"),
        "");
    struct Case
    {
        const char* name;
        const char* index;
        const char* message;
    };
    const Case cases[] = {
        {"spin", "spinOnce", "time budget of 0.2 s"},
        {"hoard", "hoardOnce", "not enough memory"},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(run(std::string("Story = setmetatable({}, {__index = ") + c.index +
                      "})\nhoard = nil\n"
                      "collectgarbage()"),
                  "")
            << c.name;
        const u32 before = errors();
        const u32 expiredBefore = LCallBudget::get(L)->getExpiredCount();
        const size_t refusedBefore = m_env->getMemoryLimit().getRefusedCount();
        lua_getglobal(L, "Story");
        ::testing::internal::CaptureStderr();
        LUtil::getField(L, -1, "missing");
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(lua_isnil(L, -1)) << c.name;
        lua_pop(L, 2);
        EXPECT_EQ(errors(), before + 1) << c.name;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.name << ": " << log;
        if (std::string(c.name) == "spin")
            EXPECT_EQ(LCallBudget::get(L)->getExpiredCount(), expiredBefore + 1);
        else
            EXPECT_GT(m_env->getMemoryLimit().getRefusedCount(), refusedBefore);
        // Afterwards the memory is lent again as outside any call, and no hook stays behind.
        EXPECT_FALSE(m_env->getMemoryLimit().isStrict()) << c.name;
        EXPECT_EQ(lua_gethook(L), nullptr) << c.name;
    }
}

// The interpreter runs collector finalizers and its event callbacks with hooks off, where no
// budget can end them: a story gets no way to put its code there.
TEST_F(LuaScriptLimits, NoStoryCodeRunsWhereTheBudgetCannotReachIt)
{
    open(0.2, 0);
    struct Case
    {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"proxy", "local p = newproxy(true) getmetatable(p).__gc = mark p = nil collectgarbage()"},
        {"file handle",
         "getmetatable(io.stdout).__gc = mark local f = io.tmpfile() f = nil collectgarbage()"},
        {"file handle (debug)",
         "debug.getmetatable(io.stdout).__gc = mark local f = io.tmpfile() f = nil collectgarbage()"},
        {"vm event", "jit.attach(mark, 'bc') loadstring('return 1')"},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(run(std::string("ran = nil function mark() ran = true end\n"
                                  "attempt = pcall(function() ") +
                      c.script + " end)"),
                  "")
            << c.name;
        EXPECT_TRUE(check("ran == nil")) << c.name;
        EXPECT_TRUE(check("attempt == false")) << c.name;
    }
}

// A call and return hook of the state's own (the story layer's profiler sets one, and a story can
// start it) keeps seeing every call and return, and the budget still bounds each call, whether the
// hook was set before the call or by the call itself.
u32 s_hookCalls = 0;
u32 s_hookReturns = 0;
void countingHook(lua_State*, lua_Debug* ar)
{
    if (ar->event == LUA_HOOKCALL)
        ++s_hookCalls;
    else if (ar->event == LUA_HOOKRET)
        ++s_hookReturns;
}
int startCounting(lua_State* L)
{
    LCallBudget::setScriptHook(L, &countingHook, LUA_MASKCALL | LUA_MASKRET, 0);
    return 0;
}

TEST_F(LuaScriptLimits, ACallAndReturnHookOfTheStatesOwnKeepsItsEventsAndTheBudgetItsBound)
{
    open(0.2, 0);
    lua_register(L, "startCounting", &startCounting);
    // Loops long enough to pass the budget many times over, but not endless, so that a build
    // without the bound fails here instead of hanging.
    ASSERT_EQ(run("function Story.long() for i = 1, 2e9 do end return true end\n"
                  "function Story.startsThenLong() startCounting() return Story.long() end\n"
                  "local function leaf() end\n"
                  "function Story.fine() for i = 1, 10 do leaf() end return true end"),
              "");

    LCallBudget::setScriptHook(L, &countingHook, LUA_MASKCALL | LUA_MASKRET, 0);
    s_hookCalls = s_hookReturns = 0;
    EXPECT_TRUE(callStory("fine"));
    EXPECT_GE(s_hookCalls, 11u);
    EXPECT_EQ(s_hookReturns, s_hookCalls);
    EXPECT_FALSE(callStory("long"));
    EXPECT_EQ(LCallBudget::get(L)->getExpiredCount(), 1u);
    EXPECT_EQ(lua_gethook(L), &countingHook);

    LCallBudget::setScriptHook(L, nullptr, 0, 0);
    EXPECT_EQ(lua_gethook(L), nullptr);
    EXPECT_FALSE(callStory("startsThenLong"));
    EXPECT_EQ(LCallBudget::get(L)->getExpiredCount(), 2u);
    EXPECT_EQ(lua_gethook(L), &countingHook);
    LCallBudget::setScriptHook(L, nullptr, 0, 0);
}

// Virtual size of the process in bytes, 0 when unknown. The interpreter maps its memory arena
// itself, so an arena never unmapped shows here exactly, whatever malloc (or a sanitizer's
// allocator, which reserves its space up front) does with the engine's own blocks.
size_t mappedBytes()
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long pages = 0;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    return read ? size_t(pages) * size_t(::sysconf(_SC_PAGESIZE)) : 0;
}

// Each environment's state closes with the interpreter's own allocator in place, which is when it
// unmaps its arena: made and closed three hundred times, the process stays the size it was.
TEST(LuaEnvironments, EnvironmentsMadeAndClosedGiveTheirMemoryBack)
{
    {
        LEnvironment first("first", new LAllocator());
    }
    const size_t before = mappedBytes();
    ASSERT_GT(before, 0u);
    constexpr int COUNT = 300;
    for (int i = 0; i < COUNT; ++i)
    {
        LEnvironment environment("many", new LAllocator());
        ASSERT_NE(environment.getState(), nullptr);
        ASSERT_TRUE(environment.runString("t = {} for i = 1, 1000 do t[i] = {i} end"));
    }
    // An arena is at least 128 KB: kept, these would hold over 38 MB.
    EXPECT_LT(mappedBytes(), before + (size_t(16) << 20));
}
} // namespace
} // namespace ZORBEL::test
