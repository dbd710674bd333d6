/*
 * Drives the client library's exported C functions as a host would. The tests form library file
 * names, resolve entry points from a static table instead of an opened library, load and unload
 * one engine, reject an entry table that lacks a function, and play a story that is reshaped,
 * touched, drawn and stopped. The fixture makes a temporary directory current for each test and
 * unloads in TearDown, so a failed test leaves no engine for the next one. Load state shows in
 * gCurrentApiLevel (-1 when unloaded), in the gZorbelFuncs table and in Engine::getInstance().
 */
#include "StoryTestSupport.h"

#include "application/Application.h"
#include "engine/Engine.h"
#include "entry/EntryPoints.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
class ZorbelClientTest : public ::testing::Test
{
protected:
    void TearDown() override { zorbelUnload(); }

    TempDir m_dir;
    WorkingDirectory m_cwd{m_dir.path()};
};

TEST(ZorbelClient, LibraryNames)
{
    char name[1024];
    // Version 0 with a null directory gives the bare name; version 3 with "/x" prefixes the
    // directory and adds a _3 suffix.
    zorbelFormatLibraryName(name, sizeof(name), 0, nullptr);
    EXPECT_STREQ(name, "libzorbel.dynlib");
    zorbelFormatLibraryName(name, sizeof(name), 3, "/x");
    EXPECT_STREQ(name, "/x/libzorbel_3.dynlib");
    // With an 8-byte buffer the name is cut to seven characters plus the terminator.
    char small[8];
    zorbelFormatLibraryName(small, sizeof(small), 0, nullptr);
    EXPECT_STREQ(small, "libzorb");
}

TEST(ZorbelClient, EntryPointsComeFromTheStaticTable)
{
    // dllOpen gives null, yet dllGetProcAddr with a null handle still resolves names by exact,
    // case-sensitive match. The upper-case and truncated names find nothing, and a null name gives
    // null.
    EXPECT_EQ(dllOpen("libzorbel.dynlib"), nullptr);
    EXPECT_EQ(dllGetProcAddr(nullptr, "zorbel_on_event"), reinterpret_cast<void*>(&zorbel_on_event));
    EXPECT_EQ(dllGetProcAddr(nullptr, "zorbel_startup"), reinterpret_cast<void*>(&zorbel_startup));
    EXPECT_EQ(dllGetProcAddr(nullptr, "ZORBEL_ON_EVENT"), nullptr);
    EXPECT_EQ(dllGetProcAddr(nullptr, "zorbel_on_even"), nullptr);
    EXPECT_EQ(dllGetProcAddr(nullptr, nullptr), nullptr);
}

TEST_F(ZorbelClientTest, LoadStartsOneEngineAndUnloadEndsIt)
{
    // Unloaded: nothing reaches the engine.
    EXPECT_EQ(zorbelWindowDraw(), 0);
    EXPECT_EQ(zorbelStoryStop(), 0);
    EXPECT_EQ(zorbelTouchBegin(0, 0, 1.0f, 2.0f), 0);

    // A version the engine does not have: unloaded again, no engine left.
    zorbelConfig_t config{};
    config.arguments = "";
    EXPECT_EQ(zorbelLoad(2, "/nowhere", &config), 0);
    // -1 is the unloaded level. Together with the null table entry and the absent engine, it shows
    // the failed load left nothing half set up.
    EXPECT_EQ(gCurrentApiLevel, -1);
    EXPECT_EQ(gZorbelFuncs.zorbel_on_event, nullptr);
    EXPECT_EQ(Engine::getInstance(), nullptr);

    // Version 1 loads the linked engine and records level 1; the version string is read through
    // the filled table.
    ASSERT_EQ(zorbelLoad(1, nullptr, &config), 1);
    EXPECT_EQ(gCurrentApiLevel, 1);
    Engine* engine = Engine::getInstance();
    ASSERT_NE(engine, nullptr);
    EXPECT_STREQ(gZorbelFuncs.zorbel_get_version(), "v1.0b1");
    // A second load leaves the running engine alone.
    EXPECT_EQ(zorbelLoad(0, nullptr, &config), 0);
    EXPECT_EQ(Engine::getInstance(), engine);

    zorbelUnload();
    EXPECT_EQ(Engine::getInstance(), nullptr);
    EXPECT_EQ(gCurrentApiLevel, -1);
    // Unloading twice is harmless: the level stays at -1.
    zorbelUnload();
    EXPECT_EQ(gCurrentApiLevel, -1);
}

TEST_F(ZorbelClientTest, ALibraryMissingAnEntryPointLeavesNothingLoaded)
{
    // The linked engine's table with its event entry point missing, as a library built without it.
    zorbelFuncs_t partial{};
    // Only four entries are set. zorbel_on_event stays null from value initialization, which is
    // what makes the load fail.
    partial.zorbel_get_api_level = &zorbel_get_api_level;
    partial.zorbel_get_version = &zorbel_get_version;
    partial.zorbel_startup = &zorbel_startup;
    partial.zorbel_shutdown = &zorbel_shutdown;
    zorbelUseEntryTable(&partial);
    zorbelConfig_t config{};
    config.arguments = "";
    const int loaded = zorbelLoad(0, nullptr, &config);
    // The override is cleared before the checks, so the final load uses the complete table again.
    zorbelUseEntryTable(nullptr);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(gCurrentApiLevel, -1);
    // Entries that were present are cleared too, not just the missing one.
    EXPECT_EQ(gZorbelFuncs.zorbel_get_api_level, nullptr);
    EXPECT_EQ(gZorbelFuncs.zorbel_startup, nullptr);
    EXPECT_EQ(Engine::getInstance(), nullptr);
    EXPECT_EQ(zorbelWindowDraw(), 0);

    // The complete table loads afterwards.
    EXPECT_EQ(zorbelLoad(0, nullptr, &config), 1);
}

TEST_F(ZorbelClientTest, AHostPlaysDrawsTouchesAndStopsThroughTheLibrary)
{
    zorbelConfig_t config{};
    config.arguments = "";
    ASSERT_EQ(zorbelLoad(0, nullptr, &config), 1);
    // Draw reports 0 while an engine is loaded but no story plays.
    EXPECT_EQ(zorbelWindowDraw(), 0); // no story yet
    StateLog log;
    std::filesystem::create_directories(m_dir.file("demo/scripts"));
    TempDir::write(m_dir.file("demo/scripts/app.lua"), "Application = {}\n");
    // The script defines only an empty Application table; the package name demo matches the
    // directory under -root.
    const std::string commandLine = "dummy_arg -package demo -reason browser_play -root " + m_dir.path();
    ASSERT_EQ(zorbelStoryPlay(0, 0, commandLine.c_str(), &StateLog::onState, &log), 1);
    EXPECT_EQ(zorbelWindowReshape(0, 0, 640, 480), 1);
    // The reshape reaches the running application's stored window size.
    EXPECT_EQ(Application::s_instance->m_windowSize.width, 640u);
    EXPECT_EQ(Application::s_instance->m_windowSize.height, 480u);
    EXPECT_EQ(zorbelTouchBegin(0, 1000, 10.0f, 20.0f), 1);
    EXPECT_EQ(zorbelTouchMove(0, 2000, 11.0f, 21.0f), 1);
    EXPECT_EQ(zorbelTouchEnd(0, 3000, 12.0f, 22.0f), 1);
    EXPECT_EQ(zorbelWindowDraw(), 1);
    // A story played from a directory streams nothing and reports nothing.
    EXPECT_TRUE(log.states.empty());
    EXPECT_EQ(zorbelStoryStop(), 1);
    // Stopping returns the engine to uninitialized while the instance still exists; TearDown then
    // unloads it.
    EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_UNINITIALIZED);
}
} // namespace
