// The Lua profiler on the story's real LuaJIT state: switched on as "-luaprofile" does, started by
// the script's sablo.init, fed frames and segments by the story layer, with a hook clock the test
// drives.
#include "sablo/StoryLayerTestSupport.h"
#include "sablo/luaprofiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace ZORBEL::test
{
namespace
{
// The hook's clock: a day and more of uptime, in microseconds, advanced by the scripts.
u64 s_now = 0;
u64 testClock()
{
    return s_now;
}
int advance(lua_State* L)
{
    s_now += u64(lua_tonumber(L, 1));
    return 0;
}

// Chunks under the names a story's files give them; line numbers matter for the resolve rows.
std::string padTo(int line)
{
    return std::string(size_t(line - 1), '\n');
}

class LuaProfiler : public StoryLayerFixture<>
{
protected:
    void SetUp() override
    {
        StoryLayerFixture<>::SetUp();
        s_now = 1000000ull * 1000000ull;
        sablo::luaProfiler::setClock(&testClock);
        sablo::enableLuaProfiler(true);
        lua_register(L, "advance", &advance);
        load("@scripts/app.lua", "function leaf(n) advance(n or 0) end\n"
                                 "function caller(n) leaf(n) end\n"
                                 "function victim() end\n");
        load("@scripts/actorglow.lua", padTo(131) + "anon = function() leaf() end\n");
        load("@C:\\story\\SHELLmain.lua", "function Main() caller() end\n");
    }
    void TearDown() override
    {
        sablo::luaProfiler::reset();
        sablo::luaProfiler::setClock(nullptr);
        sablo::enableLuaProfiler(false);
        StoryLayerFixture<>::TearDown();
    }
    void load(const char* name, const std::string& code)
    {
        ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), name), 0) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    // Runs code from a chunk of the app's file.
    void call(const std::string& code) { load("@scripts/app.lua", code); }
    const sablo::luaProfiler::funcCall* record(const char* trace)
    {
        return sablo::luaProfiler::findFunction(trace);
    }
    f32 totalTime(const char* trace)
    {
        const sablo::luaProfiler::funcCall* r = record(trace);
        f32 total = 0.0f;
        for (u32 i = 0; r && i < r->frames.count(); ++i)
            total += r->frames[i].time;
        return total;
    }
};

TEST_F(LuaProfiler, RecordsFramesByCallTraceFromTheFirstFrameOn)
{
    ASSERT_EQ(run("sablo.init()"), "");
    EXPECT_TRUE(sablo::luaProfiler::isRunning());
    EXPECT_FALSE(sablo::luaProfiler::canStop(L));
    // Before the first frame nothing is recorded.
    call("caller(5)");
    EXPECT_EQ(sablo::luaProfiler::getFunctionCount(), 0u);
    EXPECT_EQ(sablo::luaProfiler::getErrorCount(), 0u);

    sablo::frameBegin();
    EXPECT_TRUE(sablo::luaProfiler::canStop(L));
    call("caller(100)\ncaller(20)");
    // The call from the chunk's unnamed main is left out of the path.
    EXPECT_NEAR(totalTime("app:leaf[app:caller]"), 120e-6f, 1e-9f);
    EXPECT_NEAR(totalTime("app:caller[]"), 120e-6f, 1e-9f);
    // Both calls in one frame fold into one entry.
    ASSERT_NE(record("app:leaf[app:caller]"), nullptr);
    EXPECT_EQ(record("app:leaf[app:caller]")->frames.count(), 1u);
    // The parent record is made with the child; a path without parents makes none.
    ASSERT_NE(record("app:caller"), nullptr);
    EXPECT_EQ(record(""), nullptr);

    sablo::frameBegin();
    call("caller(1)\nlocal t = {anon}\nlocal k = 1\nt[k]()\nMain()");
    EXPECT_EQ(record("app:leaf[app:caller]")->frames.count(), 2u);
    EXPECT_EQ(record("app:leaf[app:caller]")->frames[1].frame, 1u);
    // A function without a name is found by file and line in the resolve rows.
    EXPECT_NE(record("app:leaf[actorglow:update]"), nullptr);
    // A key under the root prefix in any letter case is "root", and ends the path.
    EXPECT_NE(record("root[]"), nullptr);
    EXPECT_NE(record("app:caller[root]"), nullptr);
    EXPECT_NE(record("app:leaf[app:caller;root]"), nullptr);

    // The read-out lists the paths by their time.
    const String report = sablo::luaProfiler::report(2);
    EXPECT_NE(std::strstr(report.c_str(), "app:leaf[app:caller]"), nullptr) << report.c_str();
    EXPECT_EQ(std::count(report.c_str(), report.c_str() + report.length(), '\n'), 2);
}

TEST_F(LuaProfiler, CallsFromOtherCFunctionsAreErrorFrames)
{
    ASSERT_EQ(run("sablo.init()"), "");
    sablo::frameBegin();
    call("pcall(caller, 3)");
    // caller, called by pcall, has no name and is not seen; leaf's path meets pcall.
    EXPECT_EQ(sablo::luaProfiler::getFunctionCount(), 0u);
    EXPECT_NE(sablo::luaProfiler::findError("app:leaf[]"), nullptr);
}

// The hook keys each function once and finds a known call path again without spelling its trace:
// a function that replaces a collected one (its strings may take the old ones' addresses) is
// keyed afresh, a resolve row added later renames the frames it names, and error frames add up
// per frame as traces do.
TEST_F(LuaProfiler, FunctionsMetAgainKeepTheirPathsAndNewOnesGetTheirOwn)
{
    ASSERT_EQ(run("sablo.init()"), "");
    sablo::frameBegin();
    for (int i = 100; i < 300; ++i)
    {
        const std::string file = "@scripts/file" + std::to_string(i) + ".lua";
        load(file.c_str(), "function g() leaf(1) end\ng()\ng = nil\n");
        lua_gc(L, LUA_GCCOLLECT, 0);
        const std::string trace = "app:leaf[file" + std::to_string(i) + ":g]";
        EXPECT_NEAR(totalTime(trace.c_str()), 1e-6f, 1e-9f) << trace;
    }

    load("@scripts/extra.lua", "anonymous = {function() leaf(2) end}\n");
    call("local k = 1\nanonymous[k]()");
    EXPECT_NEAR(totalTime("app:leaf[]"), 2e-6f, 1e-9f);
    sablo::luaProfiler::addResolveName("extra:1", "named");
    call("local k = 1\nanonymous[k]()");
    EXPECT_NEAR(totalTime("app:leaf[extra:named]"), 2e-6f, 1e-9f);
    EXPECT_NEAR(totalTime("app:leaf[]"), 2e-6f, 1e-9f);

    call("pcall(caller, 3)\nmath.floor(1)");
    sablo::frameBegin();
    call("pcall(caller, 3)\npcall(caller, 3)\nmath.floor(1)");
    for (const char* trace : {"app:leaf[]", "floor"})
    {
        const sablo::luaProfiler::ErrorFrameObj* error = sablo::luaProfiler::findError(trace);
        ASSERT_NE(error, nullptr) << trace;
        ASSERT_EQ(error->frames.count(), 2u) << trace;
        EXPECT_EQ(error->frames[1].frame, 1u) << trace;
    }
    EXPECT_EQ(record("app:leaf[app:caller]"), nullptr);
}

TEST_F(LuaProfiler, EventsStartStopAndTheStateClosing)
{
    ASSERT_EQ(run("sablo.init()"), "");
    sablo::frameBegin();
    sablo::setSegmentName(String("intro"));
    call("caller(1)");
    // start while running changes nothing.
    ASSERT_EQ(run("sablo.init()\nsablo.setLuaProfilerEnable(true)"), "");
    EXPECT_NE(record("app:caller[]"), nullptr);
    ASSERT_EQ(run("sablo.destroy()"), "");
    EXPECT_FALSE(sablo::luaProfiler::isRunning());
    const TArray<sablo::luaProfiler::Event>& events = sablo::luaProfiler::getEvents();
    ASSERT_EQ(events.count(), 3u);
    EXPECT_STREQ(events[0].name.c_str(), "start");
    EXPECT_STREQ(events[1].name.c_str(), "intro");
    EXPECT_STREQ(events[2].name.c_str(), "end");
    EXPECT_EQ(sablo::luaProfiler::getFrameTimes().count(), 1u);
    // A second stop changes nothing; the records stay until the next start.
    sablo::luaProfiler::stop(L);
    EXPECT_EQ(sablo::luaProfiler::getEvents().count(), 3u);
    EXPECT_NE(record("app:caller[]"), nullptr);

    // Switched on by the script, then off only once it can stop.
    ASSERT_EQ(run("sablo.setLuaProfilerEnable(true)\nsablo.setLuaProfilerEnable(false)"), "");
    EXPECT_EQ(record("app:caller[]"), nullptr);
    EXPECT_TRUE(sablo::luaProfiler::isRunning());
    sablo::frameBegin();
    ASSERT_EQ(run("sablo.setLuaProfilerEnable(false)"), "");
    EXPECT_FALSE(sablo::luaProfiler::isRunning());

    // The state it hooks closing stops it, so the next story's init starts it again.
    ASSERT_EQ(run("sablo.setLuaProfilerEnable(true)"), "");
    EXPECT_TRUE(sablo::luaProfiler::isRunning());
    closeEnvironment();
    EXPECT_FALSE(sablo::luaProfiler::isRunning());
    openEnvironment();
    sablo::registerLuaApi(m_env.get());
    ASSERT_EQ(run("sablo.init()"), "");
    EXPECT_TRUE(sablo::luaProfiler::isRunning());
}

TEST_F(LuaProfiler, ParentsAreTakenFromTheTrace)
{
    const struct
    {
        const char* trace;
        const char* parentTrace;
        const char* parentKey;
    } cases[] = {
        {"a:f[b:g;c:h;root]", "b:g[c:h;root]", "b:g"},
        {"a:f[b:g]", "b:g", "b:g"},
        {"a:f[]", "", ""},
    };
    for (const auto& c : cases)
    {
        String parentTrace, parentKey;
        sablo::luaProfiler::extractParent(String(c.trace), parentTrace, parentKey);
        EXPECT_STREQ(parentTrace.c_str(), c.parentTrace) << c.trace;
        EXPECT_STREQ(parentKey.c_str(), c.parentKey) << c.trace;
    }
    EXPECT_STREQ(sablo::luaProfiler::buildKeyString("fn", "@a/b\\c.d.lua").c_str(), "c:fn");
    String name;
    sablo::luaProfiler::addResolveName("c:7", "seven");
    EXPECT_TRUE(sablo::luaProfiler::resolveName(7, "@x/c.lua", name, 0));
    EXPECT_STREQ(name.c_str(), "seven");
    EXPECT_FALSE(sablo::luaProfiler::resolveName(8, "@x/c.lua", name, 0));
}
} // namespace
} // namespace ZORBEL::test
