/*
 * Tests StoryPlayer, which turns story events into engine state: play parses a command line,
 * initialises the application, brings the engine up and registers the services, stop tears them
 * down, and draw, pause and resume drive frames. Each test runs in a fresh temporary working
 * directory, with the engine started in SetUp and shut down in TearDown. RecordingApplication logs
 * which application calls were reached, so tests can check how far a play got.
 */
#include "EngineTestSupport.h"

#include "capabilities/DeviceCapabilities.h"
#include "core/FileSystemLocator.h"
#include "core/Locator.h"
#include "core/NetworkFileSystem.h"
#include "engine/Engine.h"
#include "engine/InputManager.h"
#include "libcommon/linux/IosInput.h"
#include "player/StoryPlayer.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
class StoryPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Probe calls are process-wide, so entries from earlier tests are cleared.
        probeCalls().clear();
        ASSERT_TRUE(startEngine());
    }
    void TearDown() override { zorbel_shutdown(); }

    TempDir m_dir;
    // Declared after m_dir, so the working directory changes only once the directory exists and is
    // restored before the directory is destroyed.
    WorkingDirectory m_cwd{m_dir.path()};
};

// With an application that records what it is told.
class RecordedStoryTest : public StoryPlayerTest
{
protected:
    RecordingApplication m_app;
};

TEST_F(RecordedStoryTest, TheCommandLineIsSplitAtSpacesAndLosesItsQuotes)
{
    // Quotes are dropped but do not group: "a b" still splits into a and b.
    ASSERT_TRUE(sendPlay("dummy_arg \"a b\" -package \"demo\" -root /tmp/x"));
    EXPECT_EQ(m_app.m_parsed,
              (std::vector<std::string>{"dummy_arg", "a", "b", "-package", "demo", "-root", "/tmp/x"}));

    // A second play while playing is accepted and ignored.
    ASSERT_TRUE(sendPlay("other -package else"));
    EXPECT_EQ(m_app.m_parsed[0], "dummy_arg");
    // Only the first play reached parse and initialize.
    EXPECT_EQ(m_app.names(), (std::vector<std::string>{"parse", "initialize"}));
}

TEST_F(RecordedStoryTest, AFailedPlayLeavesNothingBehind)
{
    struct Case
    {
        const char* name;
        bool acceptCommandLine;
        bool initialize;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"refused command line", false, true, {"parse"}},
        {"failed initialise", true, false, {"parse", "initialize"}},
    };
    for (const Case& c : cases)
    {
        m_app.m_acceptCommandLine = c.acceptCommandLine;
        m_app.m_initializeResult = c.initialize;
        m_app.m_storyConfigPath.clear();
        m_app.m_calls.clear();
        EXPECT_FALSE(sendPlay("dummy_arg")) << c.name;
        // A failed play returns the engine to uninitialised with an empty, uninitialised locator
        // and no capabilities.
        EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_UNINITIALIZED) << c.name;
        EXPECT_EQ(Locator::getCount(), 0u) << c.name;
        EXPECT_FALSE(Locator::isInitialized()) << c.name;
        EXPECT_EQ(DeviceCapabilities::get(), nullptr) << c.name;
        EXPECT_FALSE(Player::s_instance->isPlaying()) << c.name;
        // A refused command line stops before initialize; a failed initialize was still called
        // once.
        EXPECT_EQ(m_app.names(), c.calls) << c.name;
    }

    // The next play starts from scratch.
    m_app.m_acceptCommandLine = true;
    m_app.m_initializeResult = true;
    m_app.m_storyConfigPath.clear();
    ASSERT_TRUE(sendPlay("dummy_arg"));
    EXPECT_EQ(serviceNames().front(), "StoryManager");
    // A full play registers 23 services with StoryManager first, and stop releases the
    // capabilities again.
    EXPECT_EQ(Locator::getCount(), 23u);
    EXPECT_NE(DeviceCapabilities::get(), nullptr);
    ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
    EXPECT_EQ(DeviceCapabilities::get(), nullptr);
}

TEST_F(RecordedStoryTest, AManifestWinsOverAStoryConfiguration)
{
    ASSERT_TRUE(sendPlay("dummy_arg -storyConfig https://example.invalid/config.xml -manifest "
                         "https://example.invalid/manifest.xml -cap pellux.os.Build.MODEL=bench"));
    EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_RUNNING);
    ASSERT_NE(FileSystemLocator::getDefault(), nullptr);
    // With both given, the default file system is a network one.
    EXPECT_NE(FileSystemLocator::getDefault()->castTo<NetworkFileSystem>(), nullptr);
    // The whole command line also reaches the capabilities, "-cap" overrides and all.
    ASSERT_NE(DeviceCapabilities::get(), nullptr);
    EXPECT_EQ(DeviceCapabilities::get()->getCapability<String>(PELLUX_OS_BUILD_MODEL, String("")), "bench");
}

TEST_F(StoryPlayerTest, StoryRecordsWithoutAKnownTypeOrPayloadAreRefused)
{
    StoryPlayer player; // not the process's player; it drives the same engine
    // Null, a play without payload and the types 0, 5 and 100 are all refused and register
    // nothing.
    EXPECT_FALSE(player.onEvent(nullptr));
    const zorbelStoryEvent_t bare = zorbelMakePackedEvent(ZORBEL_STORY_PLAY, nullptr);
    EXPECT_FALSE(player.onEvent(&bare));
    for (u32 type : {0u, 5u, 100u})
    {
        const zorbelStoryEvent_t record = zorbelMakePackedEvent(type, nullptr);
        EXPECT_FALSE(player.onEvent(&record)) << type;
    }
    EXPECT_EQ(Locator::getCount(), 0u);
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(StoryPlayerTest, ADrawBeforePlayDoesNothing)
{
    // Reinitialize brings the engine and its services, the late probe among them, up outside any
    // story.
    ASSERT_TRUE(Engine::getInstance()->reinitialize());
    ASSERT_NE(Locator::getGeneric<LateProbe>(), nullptr);
    probeCalls().clear();
    StoryPlayer player;
    // onDraw reports success but counts no frame and calls no service.
    EXPECT_TRUE(player.onDraw());
    EXPECT_EQ(player.getFrameCount(), 0u);
    EXPECT_TRUE(probeCalls().empty());
}

TEST_F(StoryPlayerTest, PauseAndResumeWithoutAStoryLeaveARunningEngineAlone)
{
    // An engine brought up without this player's story: only a story's pause may stop it.
    ASSERT_TRUE(Engine::getInstance()->reinitialize());
    ASSERT_NE(Locator::getGeneric<LateProbe>(), nullptr);
    probeCalls().clear();
    StoryPlayer player;

    // The player's pause without a story neither marks the player paused nor pauses the engine.
    player.pause();
    EXPECT_FALSE(player.isPaused());
    EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_RUNNING);
    // A player without a story draws nothing, paused or not.
    EXPECT_TRUE(player.onDraw());
    EXPECT_EQ(player.getFrameCount(), 0u);
    EXPECT_TRUE(probeCalls().empty());

    // Likewise resume does not undo a pause the engine took on its own.
    Engine::getInstance()->pause();
    probeCalls().clear();
    player.resume();
    EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_PAUSED);
    EXPECT_TRUE(probeCalls().empty());
}

TEST_F(StoryPlayerTest, TheStoryApplicationEndsEachFramesInput)
{
    // The process's own application: a touch's began flag lasts one frame.
    std::filesystem::create_directories(m_dir.file("demo/scripts"));
    TempDir::write(m_dir.file("demo/scripts/app.lua"), "Application = {}\n");
    ASSERT_TRUE(sendPlay("dummy_arg -package demo"));
    // Touch begin shows as tapCount 1 on the platform input.
    ASSERT_TRUE(sendTouch(ZORBEL_TOUCH_BEGIN, 0, 0, 3.0f, 4.0f));
    EXPECT_EQ(getPlatformInput().getTouch(0).tapCount, 1u);
    // The first draw hands tapCount 1 to InputManager and clears it on the platform; the second
    // draw, with no new touch, gives 0.
    ASSERT_TRUE(sendDraw());
    auto* input = Locator::find<InputManager>();
    ASSERT_NE(input->getTouchInfo(0), nullptr);
    EXPECT_EQ(input->getTouchInfo(0)->tapCount, 1u);
    EXPECT_EQ(getPlatformInput().getTouch(0).tapCount, 0u);
    ASSERT_TRUE(sendDraw());
    EXPECT_EQ(input->getTouchInfo(0)->tapCount, 0u);
}
} // namespace
