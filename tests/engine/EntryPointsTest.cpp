/*
 * Drives the engine through its C entry points the way a host would: zorbel_startup and
 * zorbel_shutdown bracket an engine, play and stop story events bracket a story inside it, and
 * touch, window, rotation and draw events arrive in between. Each fixture test runs in a fresh
 * temporary working directory with a RecordingApplication whose logged calls show what each event
 * reached. The service registry, the hooks structs and the process-wide input and sensor adapters
 * show the rest. TearDown shuts the engine down, so a test may end with an engine or story still
 * running. Several tests check that nothing carries over from one engine or story to the next.
 */
#include "EngineTestSupport.h"

#include "application/Application.h"
#include "application/ApplicationHooks.h"
#include "audio/AudioHooks.h"
#include "capabilities/CapabilitiesHooks.h"
#include "core/FileSystemLocator.h"
#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "core/Thread.h"
#include "core/Time.h"
#include "engine/Engine.h"
#include "engine/EngineHooks.h"
#include "engine/EngineLocator.h"
#include "engine/InputManager.h"
#include "engine/lua/LuaHooks.h"
#include "graphics/GraphicsHooks.h"
#include "libcommon/linux/IosInput.h"
#include "libcommon/linux/IosSensor.h"
#include "libcommon/linux/MotionManager.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "player/StoryPlayer.h"
#include "player/story/StoryManager.h"
#include "sablo/sablo_global.h"
#include "stattracker/StatListener.h"
#include "stattracker/StatTracker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include <pthread.h>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// A host's session in a temporary working directory, with a recording application.
class EntryPointsTest : public ::testing::Test
{
protected:
    // Runs after the members are built, so the working directory has already moved into the
    // temporary one. The probe log is shared by all tests and is cleared here so each test reads
    // only its own probe calls.
    void SetUp() override
    {
        // A temporary directory that could not be made stops the test before any engine starts.
        ASSERT_TRUE(m_dir.isValid());
        probeCalls().clear();
    }
    // Ends whatever engine the test left. A second shut-down is shown below to find nothing to do,
    // so tests that shut down themselves still end cleanly here.
    void TearDown() override { zorbel_shutdown(); }

    // Looked up anew on each call rather than cached, because each stop empties the registry and
    // each play builds its services again.
    static InputManager* input() { return Locator::find<InputManager>(); }

    // Declared before m_cwd, which reads its path. Members are built in declaration order and
    // destroyed in reverse, so the working directory is left before the temporary directory goes.
    TempDir m_dir;
    WorkingDirectory m_cwd{m_dir.path()};
    // The application the engine calls into. Tests read its call log and the fields the engine's
    // parsing fills in.
    RecordingApplication m_app;
};

// A plain test without the fixture. It asserts no engine exists, so the version and API level are
// shown to need no start-up.
TEST(EntryPoints, VersionAndApiLevelNeedNoEngine)
{
    ASSERT_EQ(Engine::getInstance(), nullptr);
    EXPECT_EQ(zorbel_get_api_level(), 1);
    EXPECT_STREQ(zorbel_get_version(), "v1.0b1");
}

TEST_F(EntryPointsTest, EventsWithoutAnEngineAreRejected)
{
    // One well-formed touch record and one packed stop record, reused for each attempt so only the
    // missing engine makes them fail.
    const zorbelTouchEvent_t touch = zorbelMakeTouchEvent(ZORBEL_TOUCH_BEGIN, 0, 0, 1.0f, 1.0f);
    const zorbelPackedEvent_t packed = zorbelMakePackedEvent(ZORBEL_STORY_STOP, nullptr);
    // Run twice: before any engine has existed and after one has been shut down. This shows
    // shut-down returns to the same state as never starting.
    auto rejectEverything = [&]
    {
        EXPECT_FALSE(zorbel_on_event(ZORBEL_EVENT_TOUCH, &touch));
        // The same packed stop record is sent under categories 1 through 6; with no engine none is
        // accepted, whatever record a category expects.
        for (u32 category = 1; category <= 6; ++category)
            EXPECT_FALSE(zorbel_on_event(category, &packed)) << "category " << category;
        EXPECT_FALSE(sendPlay("dummy_arg"));
    };
    rejectEverything();
    // Rejected events registered no services and never reached the application.
    EXPECT_EQ(Locator::getCount(), 0u);
    EXPECT_TRUE(m_app.m_calls.empty());

    // Only zorbel_startup and two shut-downs happen here, so the second rejection pass meets a
    // state as empty as the first.
    ASSERT_TRUE(startEngine());
    zorbel_shutdown();
    zorbel_shutdown(); // a second shut-down finds nothing to do
    rejectEverything();
    EXPECT_EQ(Locator::getCount(), 0u);
    // The platform input adapter belongs to the process rather than the engine; an active count of
    // zero shows the rejected touch left nothing in it.
    EXPECT_EQ(getPlatformInput().getActiveCount(), 0u);
}

namespace
{
// Every layer's hooks struct: its name, how many of its hooks are set, and how many it has.
struct HookCount
{
    // Name used only in failure messages.
    const char* layer;
    // Hooks of the layer that currently hold a function, as countSet reports.
    u32 set;
    // The layer's COUNT, the number of hooks it has in all.
    u32 count;
};

// Builds the list fresh on each call, so it reads the registered hooks at that moment: after
// start-up, after shut-down and after a new start-up.
std::vector<HookCount> hookCounts()
{
    return {{"capabilities", CapabilitiesHooks::registered().countSet(), CapabilitiesHooks::COUNT},
            {"application", ApplicationHooks::registered().countSet(), ApplicationHooks::COUNT},
            {"graphics", GraphicsHooks::registered().countSet(), GraphicsHooks::COUNT},
            {"engine", EngineHooks::registered().countSet(), EngineHooks::COUNT},
            {"lua", LuaHooks::registered().countSet(), LuaHooks::COUNT},
            {"player", PlayerHooks::registered().countSet(), PlayerHooks::COUNT},
            {"audio", AudioHooks::registered().countSet(), AudioHooks::COUNT}};
}
} // namespace

TEST_F(EntryPointsTest, StartupSetsEveryLayersHooksAndShutdownClearsThem)
{
    ASSERT_TRUE(startEngine());
    u32 total = 0;
    // Each of the seven layers must have all of its hooks set; a partly wired layer fails with its
    // name.
    for (const HookCount& hooks : hookCounts())
    {
        EXPECT_EQ(hooks.set, hooks.count) << hooks.layer << " has a hook left unset";
        total += hooks.set;
    }
    // All layers are full here, so this total equals the sum of the seven COUNTs. Adding a hook to
    // any layer needs this number changed too.
    EXPECT_EQ(total, 12u);

    zorbel_shutdown();
    // Shut-down must empty each layer's hooks, not just leave them pointing at a dead engine.
    for (const HookCount& hooks : hookCounts())
        EXPECT_EQ(hooks.set, 0u) << hooks.layer << " keeps a hook after shut-down";

    // The next engine is wired again.
    ASSERT_TRUE(startEngine());
    // A restart wires the layers again, so start-up does not rely on state left from the first
    // engine.
    for (const HookCount& hooks : hookCounts())
        EXPECT_EQ(hooks.set, hooks.count) << hooks.layer;
}

TEST_F(EntryPointsTest, StartupMakesOneEngineWithTheProcessAdapters)
{
    // The argument text given to start-up is kept as the platform command line.
    ASSERT_TRUE(startEngine("-story demo"));
    Engine* engine = Engine::getInstance();
    ASSERT_NE(engine, nullptr);
    // Start-up alone only builds the engine; it stays uninitialized until a play event starts a
    // story.
    EXPECT_EQ(engine->getState(), Engine::STATE_UNINITIALIZED);
    EXPECT_EQ(engine->getPlatformInfo().commandLine, "-story demo");
    // The platform info points at the process adapters returned by the support helpers, compared
    // as the interface pointers the engine holds.
    EXPECT_EQ(engine->getPlatformInfo().input, static_cast<IPlatformInput*>(&getPlatformInput()));
    EXPECT_EQ(engine->getPlatformInfo().sensor, static_cast<IPlatformSensor*>(&getPlatformSensor()));
    EXPECT_FALSE(engine->getPlatformInfo().noDevices);
    // Start-up registers exactly one file system.
    EXPECT_EQ(FileSystemLocator::getCount(), 1u);

    // A second start-up while the engine lives keeps it.
    EXPECT_FALSE(startEngine("other"));
    EXPECT_EQ(Engine::getInstance(), engine);
    EXPECT_EQ(FileSystemLocator::getCount(), 1u);

    zorbel_shutdown();
    EXPECT_EQ(Engine::getInstance(), nullptr);
    // Shut-down removes the file system it registered.
    EXPECT_EQ(FileSystemLocator::getCount(), 0u);

    // A null start-up record reads as an empty argument text.
    ASSERT_TRUE(zorbel_startup(nullptr));
    EXPECT_EQ(Engine::getInstance()->getPlatformInfo().commandLine, "");
}

TEST_F(EntryPointsTest, PlayStartsTheServicesInOrderAndStopDestroysThemInReverse)
{
    ASSERT_TRUE(startEngine());
    // Requested before play, like the story manager: it keeps the first place.
    ASSERT_NE(Locator::getGeneric<EarlyProbe>(), nullptr);
    // Any address serves as user data; the test only checks it is passed through unchanged.
    void* userData = &m_app;
    // A captureless lambda, so it converts to the plain C callback type compared below.
    auto callback = [](zorbelStoryState_t, const char*, void*) {};

    ASSERT_TRUE(sendPlay("dummy_arg -package demo -reason browser_play", callback, userData));
    Engine* engine = Engine::getInstance();
    EXPECT_EQ(engine->getState(), Engine::STATE_RUNNING);
    // StoryManager follows the early probe. After it come the services in fullServiceOrder, with
    // that list's own StoryManager entry skipped so it is not counted twice.
    std::vector<std::string> expected = {"EarlyProbe", "StoryManager"};
    // Whether a render context could be bound decides which services the full order holds and
    // whether a render device is cached.
    const bool rendering = bindRenderContext();
    for (const std::string& name : fullServiceOrder(rendering))
    {
        if (name != "StoryManager")
            expected.push_back(name);
    }
    EXPECT_EQ(serviceNames(), expected);
    // The play argument text is split at spaces: five words give five parsed arguments.
    EXPECT_EQ(m_app.m_parsed,
              (std::vector<std::string>{"dummy_arg", "-package", "demo", "-reason", "browser_play"}));
    // Play parses and initializes the application but has not yet updated or rendered it.
    EXPECT_EQ(m_app.names(), (std::vector<std::string>{"parse", "initialize"}));

    // Played on the process's first thread, the engine leaves its name (the program's) alone:
    // renaming it would rename the process.
    char threadName[16] = {};
    // Linux limits thread names to 16 bytes including the terminator, hence the buffer size and
    // the 15-character cut below.
    pthread_getname_np(pthread_self(), threadName, sizeof(threadName));
    // On Linux the first thread's id equals the process id, which is how the test tells the
    // process's first thread from any other.
    if (Thread::currentId() == static_cast<u32>(::getpid()))
        EXPECT_EQ(std::string(threadName), std::string(program_invocation_short_name).substr(0, 15));
    else
        EXPECT_STREQ(threadName, "main");
    // The thread that played the story is recorded as the engine's main thread.
    EXPECT_EQ(engine->getMainThreadId(), Thread::currentId());

    auto* storyManager = Locator::find<StoryManager>();
    ASSERT_NE(storyManager, nullptr);
    EXPECT_EQ(storyManager->getStoryStateCallback(), static_cast<zorbelStoryStateCallback_t>(callback));
    EXPECT_EQ(storyManager->getStoryStateUserData(), userData);
    // A render device is cached only when a render context was bound; the URI and scene managers
    // are cached in both cases.
    EXPECT_EQ(EngineLocator::m_cachedRenderDevice != nullptr, rendering);
    EXPECT_NE(EngineLocator::m_cachedUriMgr, nullptr);
    EXPECT_NE(EngineLocator::m_cachedSceneManager, nullptr);

    // Requested after play, so this probe is registered last.
    ASSERT_NE(Locator::getGeneric<LateProbe>(), nullptr);
    // Cleared so the log below holds only what stop causes.
    probeCalls().clear();
    ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
    // Stop works in two passes, each in reverse registration order: all shut-downs first, then all
    // destroys.
    EXPECT_EQ(probeCalls(), (std::vector<std::string>{"LateProbe.shutdown", "EarlyProbe.shutdown",
                                                      "LateProbe.destroy", "EarlyProbe.destroy"}));
    EXPECT_EQ(engine->getState(), Engine::STATE_UNINITIALIZED);
    EXPECT_EQ(Locator::getCount(), 0u);
    EXPECT_EQ(EngineLocator::m_cachedRenderDevice, nullptr);
    // Terminate is the application's final call for the story.
    EXPECT_EQ(m_app.names().back(), "terminate");
}

TEST_F(EntryPointsTest, EachFrameUpdatesTheServicesThenTheApplication)
{
    ASSERT_TRUE(startEngine());
    // Draw is refused before play.
    EXPECT_FALSE(sendDraw()); // no story: nothing to draw
    ASSERT_TRUE(sendPlay("dummy_arg"));
    // The frame count before the draws, so the check below does not depend on frames play itself
    // may count.
    const unsigned framesBefore = static_cast<StoryPlayer*>(Player::s_instance)->getFrameCount();
    ASSERT_NE(Locator::getGeneric<LateProbe>(), nullptr);
    m_app.m_calls.clear();
    probeCalls().clear();

    // Each draw updates the services, here seen as one LateProbe update, then updates and renders
    // the application.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(sendDraw());
    EXPECT_EQ(probeCalls(), std::vector<std::string>(3, "LateProbe.update"));
    EXPECT_EQ(m_app.names(),
              (std::vector<std::string>{"update", "render", "update", "render", "update", "render"}));
    // Three draws add three to the player's frame count.
    EXPECT_EQ(static_cast<StoryPlayer*>(Player::s_instance)->getFrameCount(), framesBefore + 3u);
}

TEST_F(EntryPointsTest, PausedEngineStillDrawsAndResumes)
{
    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(sendPlay("dummy_arg"));
    ASSERT_NE(Locator::getGeneric<LateProbe>(), nullptr);
    probeCalls().clear();
    // Taken once; the same clock object is read after pause and after resume.
    Time* clock = Locator::m_cachedGlobalTime->getTime();

    ASSERT_TRUE(sendStory(ZORBEL_STORY_PAUSE));
    EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_PAUSED);
    EXPECT_TRUE(clock->isPaused());
    // The draw while paused is accepted and still updates services, as the update between pause
    // and resume in the probe log shows.
    EXPECT_TRUE(sendDraw());
    // The second pause is accepted yet adds no second pause call to the probe log.
    EXPECT_TRUE(sendStory(ZORBEL_STORY_PAUSE)); // already paused: nothing more
    ASSERT_TRUE(sendStory(ZORBEL_STORY_RESUME));
    EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_RUNNING);
    EXPECT_TRUE(clock->isRunning());
    EXPECT_EQ(probeCalls(),
              (std::vector<std::string>{"LateProbe.pause", "LateProbe.update", "LateProbe.resume"}));

    // Stop from paused, then a new story starts running, not paused.
    ASSERT_TRUE(sendStory(ZORBEL_STORY_PAUSE));
    ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
    ASSERT_TRUE(sendPlay("dummy_arg"));
    EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_RUNNING);
    EXPECT_FALSE(Player::s_instance->isPaused());
}

TEST_F(EntryPointsTest, PauseAndResumeWithoutAStoryLeaveTheNextStoryItsOwn)
{
    ASSERT_TRUE(startEngine());
    struct Case
    {
        const char* what;
        bool storyFirst; // a story played and stopped before the events
        std::vector<u32> events;
    };
    const Case cases[] = {
        {"pause before any story", false, {ZORBEL_STORY_PAUSE}},
        {"pause twice before any story", false, {ZORBEL_STORY_PAUSE, ZORBEL_STORY_PAUSE}},
        {"resume before any story", false, {ZORBEL_STORY_RESUME}},
        {"pause and resume before any story", false, {ZORBEL_STORY_PAUSE, ZORBEL_STORY_RESUME}},
        {"resume and pause before any story", false, {ZORBEL_STORY_RESUME, ZORBEL_STORY_PAUSE}},
        {"pause between stories", true, {ZORBEL_STORY_PAUSE}},
    };
    // Read once for all cases: the same player object serves each story played by this engine.
    const Player* player = Player::s_instance;
    ASSERT_NE(player, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // For the one case with a story first, the events then reach an engine whose story has
        // already stopped.
        if (c.storyFirst)
        {
            ASSERT_TRUE(sendPlay("dummy_arg"));
            ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
        }
        for (const u32 event : c.events)
            EXPECT_TRUE(sendStory(event));
        // Pause and resume without a story change neither the player's flags nor the engine's
        // state.
        EXPECT_FALSE(player->isPaused());
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_UNINITIALIZED);
        EXPECT_FALSE(sendDraw()); // still no story to draw

        // The next story starts running, and its own pause and resume act on it.
        ASSERT_TRUE(sendPlay("dummy_arg"));
        EXPECT_FALSE(player->isPaused());
        EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_RUNNING);
        ASSERT_NE(Locator::getGeneric<LateProbe>(), nullptr);
        probeCalls().clear();
        // The clock belongs to the new story's services, so it is fetched after play.
        Time* clock = Locator::m_cachedGlobalTime->getTime();
        ASSERT_TRUE(sendStory(ZORBEL_STORY_PAUSE));
        EXPECT_TRUE(player->isPaused());
        EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_PAUSED);
        EXPECT_TRUE(clock->isPaused());
        ASSERT_TRUE(sendStory(ZORBEL_STORY_RESUME));
        EXPECT_FALSE(player->isPaused());
        EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_RUNNING);
        EXPECT_TRUE(clock->isRunning());
        // Only the new story's own pause and resume reach the probe; no earlier pause was held
        // back for it.
        EXPECT_EQ(probeCalls(), (std::vector<std::string>{"LateProbe.pause", "LateProbe.resume"}));
        ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
    }
}

TEST_F(EntryPointsTest, TouchTimesReachTheApplicationInMilliseconds)
{
    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(sendPlay("dummy_arg"));
    struct Case
    {
        u32 type;
        i64 microseconds;
        const char* call;
        i64 milliseconds;
        i32 phase;
    };
    // Microseconds become milliseconds by integer division, truncating toward zero: 2500999 gives
    // 2500, 2500 gives 2, -1500 gives -1, -2500 gives -2, and 999 gives 0. Begin, move and end
    // reach the application as down, move and up, with phases 0, 1 and 3.
    const Case cases[] = {
        {ZORBEL_TOUCH_BEGIN, 2500999, "down", 2500, 0},
        {ZORBEL_TOUCH_MOVE, 2500, "move", 2, 1},
        {ZORBEL_TOUCH_MOVE, -1500, "move", -1, 1},
        {ZORBEL_TOUCH_MOVE, -2500, "move", -2, 1},
        {ZORBEL_TOUCH_END, 999, "up", 0, 3},
    };
    for (const Case& c : cases)
    {
        // Cleared each round so the single expected call is the one this touch made.
        m_app.m_calls.clear();
        ASSERT_TRUE(sendTouch(c.type, 4, c.microseconds, 10.5f, 20.25f));
        ASSERT_EQ(m_app.m_calls.size(), 1u);
        EXPECT_EQ(m_app.m_calls[0], (AppCall{c.call, 4, 10.5f, 20.25f, c.milliseconds, c.phase}))
            << c.microseconds << " microseconds";
    }
}

TEST_F(EntryPointsTest, TouchesReachTheInputSnapshotAtTheNextFrame)
{
    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(sendPlay("dummy_arg"));
    // One second in microseconds; the snapshot shows it as 1000 milliseconds.
    ASSERT_TRUE(sendTouch(ZORBEL_TOUCH_BEGIN, 2, 1000000, 100.0f, 200.0f));
    ASSERT_TRUE(sendDraw());
    // The touch reaches the input snapshot only at the draw that follows it.
    ASSERT_EQ(input()->getTouchCount(), 1u);
    const TouchInfo* touch = input()->getTouchInfo(0);
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->id, 2u);
    EXPECT_EQ(touch->phase, TOUCH_PHASE_BEGAN);
    EXPECT_EQ(touch->time, 1000.0f);
    // The touch is mirrored as the left mouse button at the touch's position.
    EXPECT_TRUE(input()->getMouseButtonDown(MOUSE_BUTTON_LEFT));
    EXPECT_EQ(input()->getMousePosition().x, 100.0f);

    ASSERT_TRUE(sendTouch(ZORBEL_TOUCH_MOVE, 2, 1016000, 130.0f, 190.0f));
    ASSERT_TRUE(sendDraw());
    EXPECT_EQ(input()->getTouchInfo(0)->phase, TOUCH_PHASE_MOVED);
    EXPECT_TRUE(input()->getMouseMove());
    // The move from (100, 200) to (130, 190) gives a delta of 30 and -10.
    EXPECT_EQ(input()->getMouseDelta().x, 30.0f);
    EXPECT_EQ(input()->getMouseDelta().y, -10.0f);

    ASSERT_TRUE(sendTouch(ZORBEL_TOUCH_END, 2, 1032000, 130.0f, 190.0f));
    ASSERT_TRUE(sendDraw());
    // After the end, the snapshot has no touches and reports the left button as released.
    EXPECT_EQ(input()->getTouchCount(), 0u);
    EXPECT_TRUE(input()->getPlatformInputInfo().mouseButtonsUp[MOUSE_BUTTON_LEFT]);

    // A rotation travels as a packed record whose type field holds the rotation.
    const zorbelRotationEvent_t rotation = zorbelMakePackedEvent(DEVICE_ROTATION_LANDSCAPE, nullptr);
    ASSERT_TRUE(zorbel_on_event(ZORBEL_EVENT_DEVICE_ROTATION, &rotation));
    ASSERT_TRUE(sendDraw());
    EXPECT_EQ(input()->getDeviceRotation(), static_cast<u32>(DEVICE_ROTATION_LANDSCAPE));
}

TEST_F(EntryPointsTest, TouchIdsOutsideTheTenSlotsAreKeptOutOfTheSnapshot)
{
    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(sendPlay("dummy_arg"));
    m_app.m_calls.clear();
    // The application still hears of the touch; the adapter keeps nothing of it.
    ASSERT_TRUE(sendTouch(ZORBEL_TOUCH_BEGIN, 42, 0, 5.0f, 5.0f));
    ASSERT_TRUE(sendDraw());
    EXPECT_EQ(m_app.m_calls.front(), (AppCall{"down", 42, 5.0f, 5.0f, 0, 0}));
    EXPECT_EQ(input()->getTouchCount(), 0u);
    EXPECT_EQ(input()->getTouchInfo(0), nullptr);
    // Active touch 0 keeps the value 0; nothing of id 42 was stored.
    EXPECT_EQ(getPlatformInput().getActiveTouch(0), 0u);

    // Begins for every id up to 11 fill the ten slots and no more.
    for (u32 id = 0; id < 12; ++id)
        ASSERT_TRUE(sendTouch(ZORBEL_TOUCH_BEGIN, id, 0, 1.0f, 1.0f));
    ASSERT_TRUE(sendDraw());
    EXPECT_EQ(input()->getTouchCount(), 10u);
    for (u32 n = 0; n < 10; ++n)
    {
        const TouchInfo* touch = input()->getTouchInfo(n);
        ASSERT_NE(touch, nullptr);
        // Only ids 0 to 9 appear in the ten snapshot slots.
        EXPECT_LT(touch->id, 10u);
    }
    // Index 10 is past the snapshot's last slot.
    EXPECT_EQ(input()->getTouchInfo(10), nullptr);
}

// Kept on purpose, not a fault to mend: a begin records its touch as active touch 0 only and an
// end clears that one slot, while the snapshot counts every active slot up to ten. With two
// fingers down the count is 2 and the second slot holds whatever it last held (here nothing: an
// id of 0 and the phase of an unused record). Scripts written for this engine rely on reading
// touch 0 only.
TEST_F(EntryPointsTest, TwoFingersDownCountTwoAndTheSecondSlotIsStale)
{
    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(sendPlay("dummy_arg"));
    ASSERT_TRUE(sendTouch(ZORBEL_TOUCH_BEGIN, 1, 0, 10.0f, 10.0f));
    ASSERT_TRUE(sendTouch(ZORBEL_TOUCH_BEGIN, 2, 0, 50.0f, 60.0f));
    ASSERT_TRUE(sendDraw());
    // Ids 1 and 2 are both active, giving a count of 2, yet slot 0 shows id 2 at x 50: the later
    // begin replaced the earlier one there.
    ASSERT_EQ(input()->getTouchCount(), 2u);
    const TouchInfo* first = input()->getTouchInfo(0);
    const TouchInfo* second = input()->getTouchInfo(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->id, 2u);
    EXPECT_EQ(first->x, 50.0f);
    EXPECT_EQ(second->id, 0u);
    EXPECT_EQ(static_cast<int>(second->phase), 3);
}

TEST_F(EntryPointsTest, WindowEvents)
{
    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(sendPlay("dummy_arg"));
    m_app.m_calls.clear();

    // One reshape sets both the resolution and the window size to 1280 by 720.
    ASSERT_TRUE(sendReshape(1280, 720));
    EXPECT_EQ(m_app.m_resolution.width, 1280u);
    EXPECT_EQ(m_app.m_resolution.height, 720u);
    EXPECT_EQ(m_app.m_windowSize.width, 1280u);
    EXPECT_EQ(m_app.m_windowSize.height, 720u);
    EXPECT_EQ(m_app.names(), std::vector<std::string>{"reshape"});

    // Types 0 and 1 are accepted and do nothing; a reshape without payload is refused.
    for (u32 type : {0u, 1u})
    {
        // Types 0 and 1 are accepted without reaching the application.
        const zorbelWindowEvent_t record = zorbelMakePackedEvent(type, nullptr);
        EXPECT_TRUE(zorbel_on_event(ZORBEL_EVENT_WINDOW, &record));
    }
    // A reshape record without its size payload is refused, and the earlier 1280 width stays.
    const zorbelWindowEvent_t bare = zorbelMakePackedEvent(ZORBEL_WINDOW_RESHAPE, nullptr);
    EXPECT_FALSE(zorbel_on_event(ZORBEL_EVENT_WINDOW, &bare));
    EXPECT_EQ(m_app.names(), std::vector<std::string>{"reshape"});
    EXPECT_EQ(m_app.m_resolution.width, 1280u);
}

TEST_F(EntryPointsTest, UnknownCategoriesAndTypesChangeNothing)
{
    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(sendPlay("dummy_arg"));
    ASSERT_TRUE(sendReshape(640, 480));
    m_app.m_calls.clear();
    // Taken after play and reshape, so the final check shows unknown events registered or removed
    // nothing.
    const u32 services = Locator::getCount();

    struct Case
    {
        u32 category;
        u32 type;
        bool accepted;
    };
    // Out-of-range touch, window and story types and unknown categories are refused. The two
    // reserved categories accept any type and act on nothing.
    const Case cases[] = {
        {ZORBEL_EVENT_TOUCH, 3, false},
        {ZORBEL_EVENT_TOUCH, 0xFFFFFFFF, false},
        {ZORBEL_EVENT_WINDOW, 4, false},
        {ZORBEL_EVENT_STORY, 0, false},
        {ZORBEL_EVENT_STORY, 5, false},
        {6, 0, false},
        {0xFFFFFFFF, 3, false},
        {ZORBEL_EVENT_RESERVED_1, 7, true},
        {ZORBEL_EVENT_RESERVED_2, 0, true},
    };
    for (const Case& c : cases)
    {
        // Every record is made large enough for any category.
        zorbelPackedEvent_t record = zorbelMakePackedEvent(c.type, nullptr);
        // Touch cases are sent as proper touch records, so their rejection turns on the type
        // alone.
        if (c.category == ZORBEL_EVENT_TOUCH)
        {
            const zorbelTouchEvent_t touch = zorbelMakeTouchEvent(c.type, 1, 0, 1.0f, 1.0f);
            EXPECT_EQ(zorbel_on_event(c.category, &touch), c.accepted);
        }
        else
        {
            EXPECT_EQ(zorbel_on_event(c.category, &record), c.accepted) << c.category << "/" << c.type;
        }
    }
    // A null payload is refused rather than read.
    EXPECT_FALSE(zorbel_on_event(ZORBEL_EVENT_TOUCH, nullptr));
    EXPECT_TRUE(m_app.m_calls.empty());
    EXPECT_EQ(getPlatformInput().getActiveCount(), 0u);
    // The 640 width from the reshape above is untouched by all of these events.
    EXPECT_EQ(m_app.m_resolution.width, 640u);
    EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_RUNNING);
    EXPECT_EQ(Locator::getCount(), services);
}

TEST_F(EntryPointsTest, EventsOutsideAStoryAreRejected)
{
    ASSERT_TRUE(startEngine());
    // Run once with an engine that never played and once after a story stopped. Both times the
    // events are refused and the adapters stay at their defaults: no active touch, portrait
    // rotation and the default window width.
    auto refused = [&]
    {
        EXPECT_FALSE(sendTouch(ZORBEL_TOUCH_BEGIN, 1, 0, 1.0f, 1.0f));
        EXPECT_FALSE(sendReshape(10, 10));
        EXPECT_FALSE(sendDraw());
        const zorbelRotationEvent_t rotation = zorbelMakePackedEvent(DEVICE_ROTATION_INV_LANDSCAPE, nullptr);
        EXPECT_FALSE(zorbel_on_event(ZORBEL_EVENT_DEVICE_ROTATION, &rotation));
        EXPECT_TRUE(m_app.m_calls.empty());
        EXPECT_EQ(getPlatformInput().getActiveCount(), 0u);
        EXPECT_EQ(getPlatformInput().getDeviceRotation(), static_cast<u32>(DEVICE_ROTATION_PORTRAIT));
        EXPECT_EQ(m_app.m_windowSize.width, Application::DEFAULT_WIDTH);
    };
    refused();
    // Stopping without a story is accepted and does nothing.
    EXPECT_TRUE(sendStory(ZORBEL_STORY_STOP));
    EXPECT_TRUE(m_app.m_calls.empty());

    ASSERT_TRUE(sendPlay("dummy_arg"));
    ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
    m_app.m_calls.clear();
    refused();
}

TEST_F(EntryPointsTest, RepeatedStoriesRebuildTheEngineEachTime)
{
    // Three engines, two stories each: every story fills the registry anew and empties it again.
    for (int engine = 0; engine < 3; ++engine)
    {
        ASSERT_TRUE(startEngine());
        for (int story = 0; story < 2; ++story)
        {
            ASSERT_TRUE(sendPlay(story == 0 ? "dummy_arg -package demo -reason browser_play"
                                            : "dummy_arg -package demo -reason test"));
            // Each story registers the same 23 services, whatever its reason argument.
            EXPECT_EQ(Locator::getCount(), 23u);
            // No probe was requested first, so StoryManager heads the registry.
            EXPECT_EQ(serviceNames().front(), "StoryManager");
            ASSERT_TRUE(sendReshape(800, 600));
            ASSERT_TRUE(sendTouch(ZORBEL_TOUCH_BEGIN, 0, 0, 0.0f, 2.0f));
            for (int frame = 1; frame <= 5; ++frame)
            {
                // Moves 16000 microseconds apart, one per draw, with x stepping from 1 to 5.
                ASSERT_TRUE(sendTouch(ZORBEL_TOUCH_MOVE, 0, frame * 16000, 1.0f * frame, 2.0f));
                ASSERT_TRUE(sendDraw());
            }
            ASSERT_TRUE(sendTouch(ZORBEL_TOUCH_END, 0, 90000, 5.0f, 2.0f));
            ASSERT_TRUE(sendDraw());
            // The end at 90000 microseconds clears the snapshot at the next draw.
            EXPECT_EQ(input()->getTouchCount(), 0u);
            ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
            EXPECT_EQ(Locator::getCount(), 0u);
            EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_UNINITIALIZED);
        }
        zorbel_shutdown();
        // Each shut-down removes the file system and closes the log file, so the next start-up
        // opens them anew.
        EXPECT_EQ(FileSystemLocator::getCount(), 0u);
        EXPECT_FALSE(Log::isFileOpen());
    }
}

TEST_F(EntryPointsTest, ShutdownWithoutStopEndsTheStory)
{
    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(sendPlay("dummy_arg"));
    // Shut-down in mid-story ends the story itself: the registry empties and the application gets
    // its terminate call.
    zorbel_shutdown();
    EXPECT_EQ(Locator::getCount(), 0u);
    EXPECT_FALSE(Player::s_instance->isPlaying());
    EXPECT_EQ(m_app.names().back(), "terminate");

    // The next engine plays a fresh story rather than finding one already playing.
    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(sendPlay("dummy_arg"));
    EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_RUNNING);
    // The fresh story again registers 23 services.
    EXPECT_EQ(Locator::getCount(), 23u);
}

TEST_F(EntryPointsTest, TheLogFileRecordsTheRun)
{
    ASSERT_TRUE(startEngine());
    // Start-up opens the log file before any story.
    EXPECT_TRUE(Log::isFileOpen());
    ASSERT_TRUE(sendPlay("dummy_arg"));
    ASSERT_TRUE(sendDraw());
    ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
    zorbel_shutdown();

    // The log file lies in the temporary working directory.
    const std::string log = TempDir::read(m_dir.file("log.txt"));
    EXPECT_NE(log.find("Engine: running with 23 services"), std::string::npos) << log;
    EXPECT_NE(log.find("Engine: terminated"), std::string::npos) << log;
    EXPECT_NE(log.find("[ EXIT ]"), std::string::npos) << log;
    // The termination line comes before the exit marker.
    EXPECT_LT(log.find("Engine: terminated"), log.find("[ EXIT ]"));
}

// Counts the tracker's reports and its own destruction.
class CountingListener : public StatListener
{
public:
    ~CountingListener() override { ++s_destroyed; }
    void report() override { ++s_reports; }
    static inline int s_reports = 0;
    static inline int s_destroyed = 0;
};

TEST_F(EntryPointsTest, StatisticsReportAtStopOnlyWithTheStatLogger)
{
    struct Case
    {
        const char* commandLine;
        bool statLogger;
        int reports;
    };
    // The reports count is 1 with the stat logger on and 0 with it off.
    const Case cases[] = {{"dummy_arg -statlogger on", true, 1}, {"dummy_arg -statlogger off", false, 0}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(startEngine());
        ASSERT_TRUE(sendPlay(c.commandLine));
        EXPECT_EQ(Engine::getInstance()->getStatLogger(), c.statLogger);
        // Reset per case so the second case does not see the first case's counts.
        CountingListener::s_reports = 0;
        CountingListener::s_destroyed = 0;
        // Handed to the tracker, which destroys it at stop, as the count of 1 below shows.
        StatTracker::addListener(new CountingListener());
        ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
        EXPECT_EQ(CountingListener::s_reports, c.reports) << c.commandLine;
        // The tracker goes with the engine's services, listeners and all.
        EXPECT_EQ(CountingListener::s_destroyed, 1);
        // Each case starts its own engine, so the second does not reuse the first's switches.
        zorbel_shutdown();
    }
}
TEST_F(EntryPointsTest, ANewEngineStartsWithTheStatisticsSwitchesOff)
{
    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(sendPlay("dummy_arg -statlogger on -regressionteststats on"));
    EXPECT_TRUE(Engine::getInstance()->getStatLogger());
    ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
    zorbel_shutdown();

    // The next engine's story does not name the switches: they are off again.
    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(sendPlay("dummy_arg"));
    // Both switches were on in the last engine; its successor starts with them off.
    EXPECT_FALSE(Engine::getInstance()->getStatLogger());
    EXPECT_FALSE(Engine::getInstance()->getRegressionTestStats());
    ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
    zorbel_shutdown();
}
} // namespace

TEST_F(EntryPointsTest, ANewEngineInheritsNoTouchesRotationOrSensorsOfTheLastOne)
{
    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(sendPlay("dummy_arg"));
    const zorbelTouchEvent_t touch = zorbelMakeTouchEvent(ZORBEL_TOUCH_BEGIN, 3, 1000, 10.0f, 20.0f);
    ASSERT_TRUE(zorbel_on_event(ZORBEL_EVENT_TOUCH, &touch));
    const zorbelRotationEvent_t rotation = zorbelMakePackedEvent(DEVICE_ROTATION_LANDSCAPE, nullptr);
    ASSERT_TRUE(zorbel_on_event(ZORBEL_EVENT_DEVICE_ROTATION, &rotation));
    // The sensor adapter belongs to the process and survives shut-down, so its state is checked
    // after a new start-up.
    IosSensor& sensor = getPlatformSensor();
    sensor.setEnabled(SENSOR_GYROSCOPE, true);
    sensor.setSensorFusionEnabled(true);
    sensor.resume();
    // A non-identity attitude, so the fusion orientation below differs from the starting one.
    sensor.motionman()->feedAttitude(0.0, 0.7071, 0.0, 0.7071);
    ASSERT_EQ(getPlatformInput().getActiveCount(), 1u);
    ASSERT_NE(sensor.getSensorFusionOrientation().w, 1.0f);

    // The host unloads without stopping and loads the engine again.
    zorbel_shutdown();
    ASSERT_TRUE(startEngine());

    const IosInput& input = getPlatformInput();
    EXPECT_EQ(input.getActiveCount(), 0u);
    EXPECT_EQ(input.getActiveTouch(0), 0u);
    // The touch with id 3 that began before shut-down now reads as ended.
    EXPECT_EQ(input.getTouch(3).phase, static_cast<u32>(TOUCH_PHASE_ENDED));
    EXPECT_EQ(input.getDeviceRotation(), static_cast<u32>(DEVICE_ROTATION_PORTRAIT));
    // The sensor is inactive, with the gyroscope and fusion switched off.
    EXPECT_FALSE(sensor.isActive());
    EXPECT_FALSE(sensor.getEnabled(SENSOR_GYROSCOPE));
    EXPECT_FALSE(sensor.getSensorFusionEnabled());
    // Active again, the adapter has no attitude until a new one arrives.
    sensor.resume();
    sensor.setSensorFusionEnabled(true);
    const Quaternion q = sensor.getSensorFusionOrientation();
    // The orientation is back at identity, w 1 and y 0.
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.y, 0.0f);
    // Leaves the process-wide sensor reset for later tests.
    sensor.reset();
}

TEST_F(EntryPointsTest, ANewEngineInheritsNoCommandLineOfTheLastOne)
{
    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(sendPlay("-res 320 240 -osd off -perf on -vsync off -display landscape -statlogger on "
                         "-regressionteststats on -luaprofile -storyConfig cfg.xml -manifest m.json"));
    // Held across the restart: the same application object serves the next engine, so its fields
    // show what start-up resets.
    Application& app = *Application::s_instance;
    ASSERT_NE(app.m_resolution.width, Application::DEFAULT_WIDTH);
    ASSERT_FALSE(app.m_osd);
    ASSERT_TRUE(app.m_perf);
    ASSERT_FALSE(app.m_vsync);
    ASSERT_TRUE(Application::s_engineStatLogger);
    ASSERT_TRUE(Application::s_engineRegressionTestStats);
    ASSERT_NE(app.m_manifestPath.length(), 0u);
    ASSERT_TRUE(sablo::isLuaProfilerEnabled());
    ASSERT_FALSE(app.m_args.isEmpty());

    zorbel_shutdown();
    ASSERT_TRUE(startEngine());

    // Each setting the play named returns to its default on the new start-up, including the static
    // stat switches and the Lua profiler.
    EXPECT_EQ(app.m_resolution.width, Application::DEFAULT_WIDTH);
    EXPECT_EQ(app.m_resolution.height, Application::DEFAULT_HEIGHT);
    EXPECT_EQ(app.m_windowSize.width, Application::DEFAULT_WIDTH);
    EXPECT_EQ(app.m_windowSize.height, Application::DEFAULT_HEIGHT);
    EXPECT_TRUE(app.m_osd);
    EXPECT_FALSE(app.m_perf);
    EXPECT_TRUE(app.m_vsync);
    EXPECT_EQ(app.m_displayOrientation, static_cast<u32>(Application::DISPLAY_PORTRAIT));
    EXPECT_FALSE(Application::s_engineStatLogger);
    EXPECT_FALSE(Application::s_engineRegressionTestStats);
    EXPECT_FALSE(sablo::isLuaProfilerEnabled());
    EXPECT_EQ(app.m_storyConfigPath.length(), 0u);
    EXPECT_EQ(app.m_manifestPath.length(), 0u);
    EXPECT_TRUE(app.m_args.isEmpty());

    // Within one engine the arguments of each play are kept, in order.
    ASSERT_TRUE(sendPlay("-osd off"));
    ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
    ASSERT_TRUE(sendPlay("-perf on"));
    EXPECT_FALSE(app.m_osd);
    EXPECT_TRUE(app.m_perf);
    // Two plays of two words each leave four kept arguments.
    EXPECT_EQ(app.m_args.count(), 4u);
    ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
    zorbel_shutdown();
}
