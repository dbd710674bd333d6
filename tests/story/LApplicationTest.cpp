/*
 * Drives the engine's story player end to end through the client library's C functions. Each
 * fixture loads an engine, copies a story package from ZORBEL_TEST_STORIES into a temporary root,
 * and plays it with a command line naming the package, the root and a shared directory. It then
 * feeds the story window, touch and rotation events and stops it. The stories report back by
 * writing a quoted record string into shared/persist.lua, which the tests read after
 * zorbelStoryStop; persist.chk holds that file's hashstr as ten digits. Derived fixtures copy a
 * further package after the base SetUp has loaded the engine, and the profiler fixture resets the
 * profiler's statics on both sides of each test because they outlive the engine.
 */
#include "StoryTestSupport.h"

#include "application/Application.h"
#include "core/String.h"
#include "engine/lua/CrashDump.h"
#include "libzorbelclient/ZorbelClientDesktop.h"
#include "sablo/luaprofiler.h"
#include "sablo/sablo_global.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// The recording story of tests/story/stories, played through the client library as a host plays
// it. The story writes what it was told into its persisted state, which outlives the engine.
class LuaStoryTest : public ::testing::Test
{
protected:
    // The files are copied before zorbelLoad, and a fatal assertion here keeps the test body from
    // running; zorbelLoad answers 1 on success.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The copy under the root is the one the tests may edit, as
        // ASaveThatFailsKeepsTheEarlierState does with app.lua, so the source stories stay
        // untouched.
        std::filesystem::copy(std::string(ZORBEL_TEST_STORIES) + "/lifecycle", m_dir.file("lifecycle"),
                              std::filesystem::copy_options::recursive);
        // persist.lua, persist.chk and their .new temporaries land here; the directory starts
        // empty, so each test begins without persisted state.
        std::filesystem::create_directories(m_dir.file("shared"));
        zorbelConfig_t config{};
        config.arguments = "";
        ASSERT_EQ(zorbelLoad(0, nullptr, &config), 1);
    }
    // Runs after every test, failed ones included, so the next fixture's zorbelLoad starts from an
    // unloaded engine.
    void TearDown() override { zorbelUnload(); }

    // extra is appended as is and must begin with a space, e.g. " -persist off". The result is
    // zorbelStoryPlay's: 1 when the story started, 0 when it did not; state changes go to m_log.
    int play(const std::string& extra = "")
    {
        const std::string commandLine = "dummy_arg -package lifecycle -reason test -root " + m_dir.path() +
                                        " -shared " + m_dir.file("shared") + extra;
        return zorbelStoryPlay(0, 0, commandLine.c_str(), &StateLog::onState, &m_log);
    }

    // The story records the value it receives as rotation:N, e.g. rotate(2) shows up as
    // rotation:2.
    static int rotate(uint32_t rotation)
    {
        const zorbelRotationEvent_t record = zorbelMakePackedEvent(rotation, nullptr);
        return gZorbelFuncs.zorbel_on_event(ZORBEL_EVENT_DEVICE_ROTATION, &record);
    }

    std::string state() const { return TempDir::read(m_dir.file("shared/persist.lua")); }
    std::string check() const { return TempDir::read(m_dir.file("shared/persist.chk")); }
    // Used to check that no .new temporary outlives a finished save.
    bool exists(const char* name) const
    {
        return std::filesystem::exists(m_dir.file(std::string("shared/") + name));
    }

    // The events the last run recorded.
    std::string recorded() const
    {
        // Returns the text between the first two double quotes of persist.lua, e.g. Recorded =
        // "init:0,terminate" gives init:0,terminate; without both quotes it returns an empty
        // string.
        const std::string text = state();
        const size_t open = text.find('"');
        const size_t close = text.find('"', open + 1);
        return open == std::string::npos || close == std::string::npos
                   ? std::string()
                   : text.substr(open + 1, close - open - 1);
    }

    TempDir m_dir;
    // Declared after m_dir because its initialiser reads m_dir.path(), and members are built in
    // declaration order.
    WorkingDirectory m_cwd{m_dir.path()};
    StateLog m_log;
};

TEST_F(LuaStoryTest, TheScriptSeesEveryEventInOrderAndAFailingFrameGoesOn)
{
    // The record opens with reshape:768x1280, a size no call here passes, before the 640x480 given
    // below.
    ASSERT_EQ(play(), 1);
    EXPECT_EQ(zorbelWindowReshape(0, 0, 640, 480), 1);
    EXPECT_EQ(rotate(2), 1);
    // Each draw yields an update:N and render:N pair; the script error of frame 2 is recorded
    // between update:2 and render:2, and render:2 still follows.
    EXPECT_EQ(zorbelWindowDraw(), 1);
    EXPECT_EQ(zorbelTouchBegin(7, 1000, 10.0f, 20.0f), 1);
    EXPECT_EQ(zorbelTouchMove(7, 2000, 11.0f, 21.0f), 1);
    EXPECT_EQ(zorbelTouchEnd(7, 3000, 12.0f, 22.0f), 1);
    EXPECT_EQ(zorbelWindowDraw(), 1);
    EXPECT_EQ(zorbelWindowDraw(), 1);
    // Stopping adds terminate to the record and writes persist.lua and persist.chk.
    ASSERT_EQ(zorbelStoryStop(), 1);

    // The second frame's error reaches the script's Log.debug and the frame still renders.
    EXPECT_EQ(recorded(), "init:0,reshape:768x1280,reshape:640x480,rotation:2,update:1,render:1,"
                          "down:7:10:20,move:7,up:7,update:2,error,render:2,update:3,render:3,terminate");
    // Sixteen bytes hold ten digits and the terminator; %010u pads with zeros, e.g. a hash of 42
    // becomes 0000000042.
    char expected[16];
    std::snprintf(expected, sizeof(expected), "%010u", hashstr(state().c_str()));
    EXPECT_EQ(check(), expected);
    // A finished save leaves neither temporary behind.
    EXPECT_FALSE(exists("persist.lua.new"));
    EXPECT_FALSE(exists("persist.chk.new"));
}

TEST_F(LuaStoryTest, PersistedStateReachesTheNextRun)
{
    // Runs counts the plays, and init:N reports the Runs value that was loaded: the first play
    // stores Runs = 1, so the second starts with init:1 and stores Runs = 2.
    ASSERT_EQ(play(), 1);
    ASSERT_EQ(zorbelStoryStop(), 1);
    EXPECT_NE(state().find("Runs = 1"), std::string::npos);
    ASSERT_EQ(play(), 1);
    ASSERT_EQ(zorbelStoryStop(), 1);
    EXPECT_EQ(recorded().rfind("init:1,", 0), 0u) << recorded();
    EXPECT_NE(state().find("Runs = 2"), std::string::npos);

    // Without "-persist" nothing is loaded, but the end of the story still stores its state.
    ASSERT_EQ(play(" -persist off"), 1);
    ASSERT_EQ(zorbelStoryStop(), 1);
    EXPECT_EQ(recorded().rfind("init:0,", 0), 0u) << recorded();
}

TEST_F(LuaStoryTest, AScriptThatRefusesToStartGetsNoFirstReshape)
{
    // With -reason refuse the play still returns 1 and the stop still records terminate, but no
    // reshape comes between them.
    const std::string commandLine = "dummy_arg -package lifecycle -reason refuse -root " + m_dir.path() +
                                    " -shared " + m_dir.file("shared");
    ASSERT_EQ(zorbelStoryPlay(0, 0, commandLine.c_str(), &StateLog::onState, &m_log), 1);
    ASSERT_EQ(zorbelStoryStop(), 1);
    EXPECT_EQ(recorded(), "init:0,terminate");
}

TEST_F(LuaStoryTest, AStoryWithoutItsScriptOrPackageDoesNotStart)
{
    // Neither case passes -shared, so no persisted state is read or written; only the return value
    // of 0 is checked.
    const struct
    {
        const char* name;
        std::string commandLine;
    } cases[] = {
        {"no package", "dummy_arg -root " + m_dir.path()},
        {"no app.lua", "dummy_arg -package missing -root " + m_dir.path()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zorbelStoryPlay(0, 0, c.commandLine.c_str(), &StateLog::onState, &m_log), 0) << c.name;
}

// The files as each step of a save leaves them, the old state being Runs = 4 and the new one
// Runs = 5: every moment loads one whole state.
TEST_F(LuaStoryTest, ACrashAtAnyStepOfASaveLeavesAWholeState)
{
    const std::string oldState = "Recorded = \"old\"\nRuns = 4\n";
    const std::string newState = "Recorded = \"new\"\nRuns = 5\n";
    // Produces persist.chk text in the same format as the engine's, as checked in the first test.
    auto checksum = [](const std::string& text)
    {
        char out[16];
        std::snprintf(out, sizeof(out), "%010u", hashstr(text.c_str()));
        return std::string(out);
    };
    // oldCheck and newCheck say whose checksum persist.chk holds, stateIsNew says which text
    // persist.lua holds, and while persist.lua is still old a persist.lua.new with the new text
    // sits beside it.
    const struct
    {
        const char* step;
        bool oldCheck;
        bool stateIsNew;
        bool newCheck;
        const char* expectedInit;
    } steps[] = {
        {"temporary files written", true, false, false, "init:4,"},
        {"check file removed", false, false, false, "init:4,"},
        {"state renamed", false, true, false, "init:5,"},
        {"check renamed", false, true, true, "init:5,"},
    };
    // Each row rebuilds the shared files before playing, replacing what the previous row's stop
    // saved.
    for (const auto& s : steps)
    {
        TempDir::write(m_dir.file("shared/persist.lua"), s.stateIsNew ? newState : oldState);
        std::filesystem::remove(m_dir.file("shared/persist.chk"));
        if (s.oldCheck)
            TempDir::write(m_dir.file("shared/persist.chk"), checksum(oldState));
        if (s.newCheck)
            TempDir::write(m_dir.file("shared/persist.chk"), checksum(newState));
        if (!s.stateIsNew)
            TempDir::write(m_dir.file("shared/persist.lua.new"), newState);
        ASSERT_EQ(play(), 1) << s.step;
        ASSERT_EQ(zorbelStoryStop(), 1) << s.step;
        // init:4 means the old state loaded and init:5 the new one; no row may start from init:0,
        // e.g. the second row, old state without any check, still starts with init:4.
        EXPECT_EQ(recorded().rfind(s.expectedInit, 0), 0u) << s.step << ": " << recorded();
    }
}

TEST_F(LuaStoryTest, ACheckFileThatDoesNotMatchRemovesBothFiles)
{
    TempDir::write(m_dir.file("shared/persist.lua"), "Runs = 9\n");
    // A checksum that the test relies on not matching "Runs = 9\n".
    TempDir::write(m_dir.file("shared/persist.chk"), "0000000001");
    // The story fails before it would save again, so the removal shows.
    ASSERT_EQ(
        zorbelStoryPlay(
            0, 0,
            ("dummy_arg -package missing -root " + m_dir.path() + " -shared " + m_dir.file("shared")).c_str(),
            &StateLog::onState, &m_log),
        0);
    // Both files are removed even by a play that returns 0.
    EXPECT_FALSE(exists("persist.lua"));
    EXPECT_FALSE(exists("persist.chk"));

    TempDir::write(m_dir.file("shared/persist.lua"), "Runs = 9\n");
    TempDir::write(m_dir.file("shared/persist.chk"), "0000000001");
    ASSERT_EQ(play(), 1);
    ASSERT_EQ(zorbelStoryStop(), 1);
    // On a play that starts, the mismatched state is not loaded: the record starts with init:0,
    // not init:9.
    EXPECT_EQ(recorded().rfind("init:0,", 0), 0u) << recorded();
}

TEST_F(LuaStoryTest, ASaveThatFailsKeepsTheEarlierState)
{
    // The first play stores a good state and check, which every broken save below must leave as
    // they are.
    ASSERT_EQ(play(), 1);
    ASSERT_EQ(zorbelStoryStop(), 1);
    const std::string before = state();
    const std::string beforeCheck = check();
    // Each breaker is appended after app.lua's own code: one raises an error, one returns a table,
    // and two leave nothing to call.
    const char* const breakers[] = {
        "Serialize.savePersist = function() error('disk full') end",
        "Serialize.savePersist = function() return {} end",
        "Serialize.savePersist = nil",
        "Serialize = nil",
    };
    for (const char* breaker : breakers)
    {
        // The story's own app.lua, with the save broken after it has loaded.
        const std::string app =
            TempDir::read(std::string(ZORBEL_TEST_STORIES) + "/lifecycle/scripts/app.lua");
        // Reading the source copy each time appends only one breaker per iteration instead of
        // piling them up.
        TempDir::write(m_dir.file("lifecycle/scripts/app.lua"), app + "\n" + breaker + "\n");
        ASSERT_EQ(play(), 1) << breaker;
        ASSERT_EQ(zorbelStoryStop(), 1) << breaker;
        EXPECT_EQ(state(), before) << breaker;
        EXPECT_EQ(check(), beforeCheck) << breaker;
    }
}

TEST_F(LuaStoryTest, APlantedStateCannotCallOut)
{
    const std::string victim = m_dir.file("victim.txt");
    TempDir::write(victim, "keep");
    const std::string planted[] = {
        "os.remove('" + victim + "')",
        "io.open('" + victim + "', 'w')",
        "require('lifecycle/scripts/recorder')",
        "math.floor = nil",
        "while true do end",
    };
    for (const std::string& text : planted)
    {
        // With persist.chk removed the planted text is the state the play loads, as a state
        // without a check file still loads in the crash-step test.
        TempDir::write(m_dir.file("shared/persist.lua"), text);
        std::filesystem::remove(m_dir.file("shared/persist.chk"));
        // A state that cannot run fails the start.
        EXPECT_EQ(play(), 0) << text;
        // Every planted text, the endless loop included, must end with play returning 0 and the
        // file outside the story unchanged.
        EXPECT_EQ(TempDir::read(victim), "keep") << text;
    }
}
} // namespace

namespace
{
// Adds the modules package beside lifecycle; the base SetUp has already loaded the engine when it
// is copied.
class CoreModulesTest : public LuaStoryTest
{
protected:
    void SetUp() override
    {
        LuaStoryTest::SetUp();
        std::filesystem::copy(std::string(ZORBEL_TEST_STORIES) + "/modules", m_dir.file("modules"),
                              std::filesystem::copy_options::recursive);
    }
};

TEST_F(CoreModulesTest, AScriptSeesTheCoreModulesAnswerAsDocumented)
{
    const std::string commandLine =
        "dummy_arg -package modules -root " + m_dir.path() + " -shared " + m_dir.file("shared");
    ASSERT_EQ(zorbelStoryPlay(0, 0, commandLine.c_str(), &StateLog::onState, &m_log), 1);
    // System.flushPersist stored the checks made at start-up.
    const std::string startup = state();
    EXPECT_NE(startup.find("Results = \"ok,ok,ok,ok,ok,ok,ok,ok,ok,ok,ok,ok,ok,ok,ok,ok,ok,ok,ok,ok\""),
              std::string::npos)
        << startup;
    // After the start the application has not been asked to quit; the third draw below sets
    // m_quit.
    EXPECT_FALSE(Application::s_instance->m_quit);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(zorbelWindowDraw(), 1);
    // Frame 3 asked to end the story; the segment statistic made at frame 1 reached the crash
    // record the frame after it was found.
    EXPECT_TRUE(Application::s_instance->m_quit);
    EXPECT_STREQ(CrashDump::get().segment, "intro");
    ASSERT_EQ(zorbelStoryStop(), 1);
    EXPECT_NE(state().find("ok\""), std::string::npos) << state();
    // Every entry after the stop is still ok: the record holds no character but o, k and comma.
    EXPECT_EQ(recorded().find_first_not_of("ok,"), std::string::npos) << recorded();
}
} // namespace

namespace
{
// Adds the listing package plus two directory links under its scripts folder that a recursive
// listing has to leave alone.
class ListingStoryTest : public LuaStoryTest
{
protected:
    void SetUp() override
    {
        LuaStoryTest::SetUp();
        std::filesystem::copy(std::string(ZORBEL_TEST_STORIES) + "/listing", m_dir.file("listing"),
                              std::filesystem::copy_options::recursive);
        // Links a recursive listing must not follow: out of the story, and back into it.
        std::filesystem::create_directories(m_dir.file("elsewhere"));
        // A Lua file reachable only through the out link, so seeing it in any listing would show
        // the link was followed.
        TempDir::write(m_dir.file("elsewhere/secret.lua"), "-- not the story's");
        std::filesystem::create_directory_symlink(m_dir.file("elsewhere"), m_dir.file("listing/scripts/out"));
        // The loop link points back at scripts itself, so following it would recurse without end.
        std::filesystem::create_directory_symlink(m_dir.file("listing/scripts"),
                                                  m_dir.file("listing/scripts/sub/loop"));
    }
};

TEST_F(ListingStoryTest, ListingsStayInTheStoryAndTouchesReachInput)
{
    const std::string commandLine =
        "dummy_arg -package listing -root " + m_dir.path() + " -shared " + m_dir.file("shared");
    ASSERT_EQ(zorbelStoryPlay(0, 0, commandLine.c_str(), &StateLog::onState, &m_log), 1);
    EXPECT_EQ(zorbelTouchBegin(3, 1000, 10.0f, 20.0f), 1);
    EXPECT_EQ(zorbelWindowDraw(), 1);
    ASSERT_EQ(zorbelStoryStop(), 1);
    // A file without any "." in its path passes every extension.
    const std::string expected =
        "flat=listing/scripts/a.lua listing/scripts/app.lua;"
        "deep=listing/scripts/a.lua listing/scripts/app.lua listing/scripts/sub/README "
        "listing/scripts/sub/c.lua;"
        "bare=listing/scripts/sub/README;"
        "outside=;"
        "light=0;"
        "touches=1;fifth=0;touch=3@10,20:0";
    // outside= is empty although scripts/out leads to elsewhere/secret.lua, deep lists each file
    // under sub once without entering sub/loop, and touch=3@10,20 is the one touch begun above.
    EXPECT_EQ(recorded(), expected);
}
} // namespace

namespace
{
class StoryLayerTest : public LuaStoryTest
{
protected:
    void SetUp() override
    {
        LuaStoryTest::SetUp();
        std::filesystem::copy(std::string(ZORBEL_TEST_STORIES) + "/layer", m_dir.file("layer"),
                              std::filesystem::copy_options::recursive);
    }
};

TEST_F(StoryLayerTest, TheStoryLayerAndPlatformModulesAnswerAScript)
{
    const std::string commandLine =
        "dummy_arg -package layer -root " + m_dir.path() + " -shared " + m_dir.file("shared");
    ASSERT_EQ(zorbelStoryPlay(0, 0, commandLine.c_str(), &StateLog::onState, &m_log), 1);
    // Taken after the start so the count below covers only the four draws.
    const u32 firstFrame = sablo::s_frameID;
    EXPECT_EQ(zorbelWindowDraw(), 1);
    // The scene graph is set after the first draw and cleared again by the second.
    EXPECT_NE(sablo::s_sceneGraph, nullptr);
    EXPECT_EQ(zorbelWindowDraw(), 1);
    EXPECT_EQ(sablo::s_sceneGraph, nullptr);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(zorbelWindowDraw(), 1);
    EXPECT_EQ(sablo::s_frameID - firstFrame, 4u);
    ASSERT_EQ(zorbelStoryStop(), 1);
    EXPECT_EQ(recorded(), "ok,ok,ok,ok,ok,ok,ok,ok,ok,ok,ok");
    // The switch a script set stays for the next story, as the story layer's statics do.
    sablo::enableLuaProfiler(false);
}
} // namespace

namespace
{
// The engine's "-luaprofile" switch, from the story command line to the story layer's profiler.
u64 s_tick = 0;

// Profiler state is static and outlives the engine, so it is reset before each test and, with the
// clock and the switch, cleared again afterwards.
class LuaProfileStoryTest : public LuaStoryTest
{
protected:
    void SetUp() override
    {
        LuaStoryTest::SetUp();
        std::filesystem::copy(std::string(ZORBEL_TEST_STORIES) + "/profiled", m_dir.file("profiled"),
                              std::filesystem::copy_options::recursive);
        sablo::luaProfiler::reset();
    }
    void TearDown() override
    {
        sablo::luaProfiler::reset();
        sablo::luaProfiler::setClock(nullptr);
        sablo::enableLuaProfiler(false);
        LuaStoryTest::TearDown();
    }
    int playProfiled(const char* extra)
    {
        const std::string commandLine =
            "dummy_arg -package profiled -root " + m_dir.path() + " -shared " + m_dir.file("shared") + extra;
        return zorbelStoryPlay(0, 0, commandLine.c_str(), &StateLog::onState, &m_log);
    }
    // The first call with a null buffer returns the report's length; the second fills a string of
    // that length, with one byte more for the terminator, and returns the length again, e.g. a
    // 40-character report is read with a 41-byte size.
    static std::string clientReport(unsigned top)
    {
        std::string text(zorbelLuaProfileReport(top, nullptr, 0), '\0');
        EXPECT_EQ(zorbelLuaProfileReport(top, text.data(), text.size() + 1), text.size());
        return text;
    }
};

TEST_F(LuaProfileStoryTest, TheSwitchRecordsTheStorysLuaTimeByCallPath)
{
    // A clock that moves on at every reading, so every call spans some time.
    sablo::luaProfiler::setClock([]() -> u64 { return s_tick += 10; });
    ASSERT_EQ(playProfiled(" -luaprofile"), 1);
    // The story's sablo.init started it; the engine's time budget around each call into the
    // story's scripts keeps its hook.
    EXPECT_TRUE(sablo::luaProfiler::isRunning());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(zorbelWindowDraw(), 1);
    // One frame time per draw.
    EXPECT_EQ(sablo::luaProfiler::getFrameTimes().count(), 3u);
    ASSERT_EQ(zorbelStoryStop(), 1);
    // Stopping the story stops the profiler.
    EXPECT_FALSE(sablo::luaProfiler::isRunning());

    // Each frame's onUpdate called middle, which called leaf: one entry per frame and path.
    for (const char* trace : {"app:middle[]", "app:leaf[app:middle]"})
    {
        // A path is written as function[caller path], so middle, called from onUpdate, has an
        // empty bracket and leaf carries app:middle.
        const sablo::luaProfiler::funcCall* record = sablo::luaProfiler::findFunction(trace);
        ASSERT_NE(record, nullptr) << trace;
        ASSERT_EQ(record->frames.count(), 3u) << trace;
        for (u32 i = 0; i < 3; ++i)
        {
            // Frames are numbered from 0 for the first draw after the start.
            EXPECT_EQ(record->frames[i].frame, i) << trace;
            EXPECT_GT(record->frames[i].time, 0.0f) << trace;
        }
    }
    // The records outlive the story: the host's read-out through the client library.
    const std::string report = clientReport(20);
    EXPECT_NE(report.find("ms  app:leaf[app:middle]\n"), std::string::npos) << report;
    EXPECT_NE(report.find("ms  app:middle[]\n"), std::string::npos) << report;
    // With top 1 the report is one line: its only newline is its last character.
    EXPECT_EQ(clientReport(1).find('\n'), clientReport(1).size() - 1);
    // A buffer too small for the text gets its start, terminated.
    char small[8];
    // The return value is the full length whatever the buffer size, so a caller can tell its copy
    // was cut short; the copy keeps the first seven characters and a terminator.
    EXPECT_EQ(zorbelLuaProfileReport(20, small, sizeof(small)), report.size());
    EXPECT_EQ(std::string(small), report.substr(0, sizeof(small) - 1));
}

TEST_F(LuaProfileStoryTest, WithoutTheSwitchNothingIsRecorded)
{
    ASSERT_EQ(playProfiled(""), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(zorbelWindowDraw(), 1);
    ASSERT_EQ(zorbelStoryStop(), 1);
    EXPECT_EQ(sablo::luaProfiler::getFunctionCount(), 0u);
    EXPECT_EQ(sablo::luaProfiler::getErrorCount(), 0u);
    // An empty report has length 0, so the second call in clientReport gets a buffer of one byte.
    EXPECT_EQ(clientReport(20), "");
}
} // namespace
