/*
 * Checks the player screen against a fake engine that the client library is pointed at through an
 * entry table: each call the library passes on is kept as a line of text in FakeEngine::calls,
 * which the tests compare. The fixture resets that shared static state, builds a PlayerScreen over
 * a 375 x 667 point window and starts a story. Each test then drives it with synthetic mouse
 * events, runFrame calls, a test animation clock or the engine's story-state callback, and reads
 * back the calls, the delegate's exit and end counts, and the drawn frame. Tests skip when no
 * OpenGL ES context can be made.
 */
#include "shell/core/Strings.h"
#include "shell/ui/kit/Animation.h"
#include "shell/ui/screens/PlayerHost.h"
#include "shell/ui/screens/PlayerScreen.h"

#include "libzorbelclient/ZorbelClient.h"
#include "support/TempDir.h"

#include <GLES3/gl3.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace ZORBEL;
using ZORBEL::test::TempDir;

namespace
{
// An engine of five entry points that writes down what the client library hands it. Each draw
// clears the frame buffer to a colour made from the last touch's point, with a magenta band along
// the top edge, so that a frame shown upside down is seen.
struct FakeEngine
{
    // Static so that the plain function pointers in FAKE_TABLE can reach it; it outlives each
    // test, which is why SetUp clears it.
    static inline std::vector<std::string> calls;
    static inline bool playFails = false;
    // Kept from the last play record, so that a test can later report a story state to the player
    // as the engine would.
    static inline zorbelStoryStateCallback_t callback = nullptr;
    static inline void* userData = nullptr;
    // The blue channel is never written, so it stays 30 in every drawn frame; red and green follow
    // the last touch.
    static inline uint8_t colour[3] = {10, 20, 30};
    static constexpr int BAND_ROWS = 8;
    // Set by each reshape; draw needs the height to place the band at the top.
    static inline uint32_t width = 0;
    static inline uint32_t height = 0;

    static int apiLevel() { return 1; }
    static const char* version() { return "fake"; }
    static bool startup(const char**)
    {
        calls.push_back("startup");
        return true;
    }
    static void shutdown() { calls.push_back("shutdown"); }
    static bool onEvent(uint32_t category, const void* record)
    {
        if (category == ZORBEL_EVENT_TOUCH)
        {
            const auto* touch = static_cast<const zorbelTouchEvent_t*>(record);
            // The touch's type is used as an index into this array, so the names must stay in this
            // order.
            const char* names[] = {"begin", "end", "move"};
            calls.push_back(std::string("touch ") + names[touch->type] + " " + std::to_string(int(touch->x)) +
                            "," + std::to_string(int(touch->y)));
            // Only the low byte is kept: a touch at y 602 gives green 602 & 255 = 90.
            colour[0] = static_cast<uint8_t>(int(touch->x) & 255);
            colour[1] = static_cast<uint8_t>(int(touch->y) & 255);
            return true;
        }
        // Every category other than touch arrives as a packed record whose payload is read by its
        // type.
        const auto* packed = static_cast<const zorbelPackedEvent_t*>(record);
        const void* payload = reinterpret_cast<const void*>(packed->payload);
        if (category == ZORBEL_EVENT_WINDOW && packed->type == ZORBEL_WINDOW_RESHAPE)
        {
            const auto* size = static_cast<const zorbelReshapePayload_t*>(payload);
            calls.push_back("reshape " + std::to_string(size->width) + "x" + std::to_string(size->height));
            width = size->width;
            height = size->height;
        }
        else if (category == ZORBEL_EVENT_WINDOW && packed->type == ZORBEL_WINDOW_DRAW)
        {
            calls.push_back("draw");
            glClearColor(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            // GL's rows count from the bottom: the band is the frame's top.
            glEnable(GL_SCISSOR_TEST);
            // At 750 x 1334 this clears rows 1326 to 1333 counted from the bottom, the top eight
            // rows of the picture.
            glScissor(0, static_cast<GLint>(height) - BAND_ROWS, static_cast<GLsizei>(width), BAND_ROWS);
            glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
        else if (category == ZORBEL_EVENT_STORY && packed->type == ZORBEL_STORY_PLAY)
        {
            const auto* play = static_cast<const zorbelPlayPayload_t*>(payload);
            calls.push_back(std::string("play ") + play->commandLine);
            callback = play->callback;
            userData = play->userData;
            // A false result here is how a test makes the play fail.
            return !playFails;
        }
        else if (category == ZORBEL_EVENT_STORY && packed->type == ZORBEL_STORY_STOP)
            calls.push_back("stop");
        else if (category == ZORBEL_EVENT_STORY && packed->type == ZORBEL_STORY_PAUSE)
            calls.push_back("pause");
        else if (category == ZORBEL_EVENT_STORY && packed->type == ZORBEL_STORY_RESUME)
            calls.push_back("resume");
        // Categories and types not listed are accepted and not recorded.
        return true;
    }

    // Counts the calls that start with the prefix; rfind from position 0 matches only at the
    // start.
    static size_t count(const std::string& prefix)
    {
        return static_cast<size_t>(std::count_if(
            calls.begin(), calls.end(), [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
    }
};

// The order is the one the entry table's fields take: API level, version, startup, shutdown,
// event.
const zorbelFuncs_t FAKE_TABLE = {&FakeEngine::apiLevel, &FakeEngine::version, &FakeEngine::startup,
                                  &FakeEngine::shutdown, &FakeEngine::onEvent};

// Counts the player's two ways of handing control back, so a test can check each happens at most
// once.
struct RecordingDelegate : PlayerContentDelegate
{
    void contentExit() override { ++exits; }
    void contentEndOfStory() override { ++ends; }
    int exits = 0;
    int ends = 0;
};

class PlayerScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The player's error alert takes its text from these strings, so a failed load stops the
        // test here.
        ASSERT_TRUE(m_strings.load(ZORBEL_SHELL_RESOURCES "/strings", "en"));
        ASSERT_TRUE(m_dir.isValid());
        // The fake's statics survive from the previous test; without this reset, calls, a failing
        // play or an old callback would leak in.
        FakeEngine::calls.clear();
        FakeEngine::playFails = false;
        FakeEngine::callback = nullptr;
        zorbelUseEntryTable(&FAKE_TABLE);
        // 375 x 667 points at scale 2 gives the 750 x 1334 pixel frame most tests expect.
        m_window.resize(375, 667);
    }
    void TearDown() override
    {
        // Deleted before the entry table is reset, so the player's own teardown still finds the
        // fake engine installed.
        delete m_player;
        zorbelUseEntryTable(nullptr);
    }

    // Starts the player over the window; false (the test then skips) without an OpenGL ES context.
    bool start(double scale = 2.0, std::vector<std::string> arguments = {"dummy_arg", "-package", "Foo",
                                                                         "-reason", "browser_play"})
    {
        PlayerScreen::Options options;
        options.profileScale = scale;
        options.dataHome = m_dir.file("data");
        options.audio = ZORBEL_AUDIO_OUTPUT_NONE;
        // A fixed clock keeps each run of the player's timing the same.
        options.clock = [] { return 0ul; };
        // Read on each call, so a test can raise the script's quit request by setting m_quit
        // between frames.
        options.quitRequested = [this] { return m_quit; };
        if (m_configure)
            m_configure(options);
        // Options are copied in only here, so m_configure must be set before start.
        m_player = new PlayerScreen(&m_window, &m_delegate, m_strings, options);
        const bool started = m_player->startStory(arguments, "/content/Foo", "Foo");
        // A refusal before the engine loads leaves the same signs (an alert and no calls), so
        // those signs count as a missing context only with the default five arguments; the
        // refused-argument tests pass other arguments.
        m_noContext = !started && m_window.findChild<QWidget*>(QStringLiteral("playerErrorAlert")) &&
                      FakeEngine::calls.empty() && arguments.size() == 5;
        return started;
    }

    void mouse(QEvent::Type type, Qt::MouseButton button, QPointF point)
    {
        // A release carries no held buttons and a press carries its own button, as a real mouse
        // reports them.
        QMouseEvent event(type, point, m_player->mapToGlobal(point), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                          Qt::NoModifier);
        QApplication::sendEvent(m_player, &event);
    }
    void click(QPointF point)
    {
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, point);
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, point);
    }

    Strings m_strings;
    TempDir m_dir;
    QWidget m_window;
    RecordingDelegate m_delegate;
    PlayerScreen* m_player = nullptr;
    bool m_quit = false;
    bool m_noContext = false;
    std::function<void(PlayerScreen::Options&)> m_configure;
};

// Must follow a start that fails only for want of a context to skip; any other failure fails the
// test.
#define START_OR_SKIP(...)                                                                                   \
    if (!start(__VA_ARGS__))                                                                                 \
    {                                                                                                        \
        if (m_noContext)                                                                                     \
            GTEST_SKIP() << "no OpenGL ES context";                                                          \
        FAIL() << "the story did not start";                                                                 \
    }

TEST_F(PlayerScreenTest, PlaysWithTheCommandLineAndReshapesToTheProfilesPixels)
{
    START_OR_SKIP(2.0);
    // The shared directory is built from the options' data home and the package name.
    const std::string shared = m_dir.file("data") + "/zorbel/shared/Foo";
    // The first argument is dropped; -root and -shared are added after the rest.
    const std::vector<std::string> expected = {
        "startup",
        "play -package Foo -reason browser_play -root /content/Foo -shared " + shared,
        "reshape 750x1334",
    };
    EXPECT_EQ(FakeEngine::calls, expected);
    EXPECT_TRUE(m_player->isFrameTimerRunning());
    // Frames hand the motion over without waiting for the motion thread.
    EXPECT_FALSE(m_player->isMotionAwaited());
    // The dead zone is 16 points, 32 pixels at scale 2: 750 - 64 = 686 wide and 1334 - 64 = 1270
    // high.
    EXPECT_EQ(m_player->playerGeometry().liveZone, (PixelRect{32, 32, 686, 1270}));
}

TEST_F(PlayerScreenTest, TheLargePhonesWindowIsScaledDown)
{
    m_window.resize(414, 736);
    START_OR_SKIP(3.0);
    // The window is not drawn at the profile's scale: 414 x 736 times 3 would be 1242 x 2208.
    EXPECT_EQ(FakeEngine::calls.back(), "reshape 1080x1920");
    EXPECT_EQ(m_player->playerGeometry().deadZone, 42);
}

TEST_F(PlayerScreenTest, ADragFromTheDeadZoneMovesOnlyOnceInsideAndTheFrameShowsTheEnginesColour)
{
    START_OR_SKIP(2.0);
    FakeEngine::calls.clear();
    // Points: 16 is the dead zone's edge at scale 2.
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, QPointF(5, 300));
    // At 10.7 points the pointer is still inside the 16 point edge, so no move is sent.
    mouse(QEvent::MouseMove, Qt::NoButton, QPointF(10.7, 300));
    // Now inside: 100.4 points is 200.8 pixels, written as 200 by the fake's int conversion.
    mouse(QEvent::MouseMove, Qt::NoButton, QPointF(100.4, 300));
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, QPointF(100.4, 301));
    m_player->runFrame();
    const std::vector<std::string> expected = {
        "touch begin 10,600",
        "touch move 200,600",
        "touch end 200,602",
        "draw",
    };
    EXPECT_EQ(FakeEngine::calls, expected);
    // The frame read back, top row first, and as the widget paints it (375 x 667 points): the
    // engine's clear colour from the last touch, under the band along the top.
    const QImage frame = m_player->frame();
    ASSERT_EQ(frame.size(), QSize(750, 1334));
    const QImage painted = m_player->grab().toImage();
    ASSERT_EQ(painted.size(), QSize(375, 667));
    // Red 200 and green 602 & 255 = 90 from the release at 200,602.
    const QColor touched(200, 602 & 255, 30);
    const QColor band(255, 0, 255);
    EXPECT_EQ(frame.pixelColor(0, 0).rgb(), band.rgb());
    EXPECT_EQ(frame.pixelColor(0, FakeEngine::BAND_ROWS).rgb(), touched.rgb());
    EXPECT_EQ(frame.pixelColor(749, 1333).rgb(), touched.rgb());
    EXPECT_EQ(painted.pixelColor(0, 0).rgb(), band.rgb());
    // The eight band rows become four rows in the 375 x 667 point painting, rows 0 to 3.
    EXPECT_EQ(painted.pixelColor(374, FakeEngine::BAND_ROWS / 2 - 1).rgb(), band.rgb());
    EXPECT_EQ(painted.pixelColor(187, 333).rgb(), touched.rgb());
    EXPECT_EQ(painted.pixelColor(374, 666).rgb(), touched.rgb());
    // A drag never shows the close button.
    EXPECT_FALSE(m_player->isCloseButtonShowing());
}

TEST_F(PlayerScreenTest, AClickInTheLiveZoneShowsTheCloseButtonWhichLeavesOnce)
{
    // Made before start, so the player's animations run on this clock and advance only when the
    // test moves it.
    TestAnimationClock clock;
    START_OR_SKIP(2.0);
    // Inside the 16 point dead zone, so the click does not show the button.
    click(QPointF(5, 5));
    EXPECT_FALSE(m_player->isCloseButtonShowing());
    click(QPointF(100, 100));
    ASSERT_TRUE(m_player->isCloseButtonShowing());
    auto* opacity = static_cast<QGraphicsOpacityEffect*>(m_player->closeButton()->graphicsEffect());
    // By 200 ms the fade-in has reached full opacity.
    clock.advanceBy(200);
    EXPECT_DOUBLE_EQ(opacity->opacity(), 1.0);
    // Held for two seconds, then faded and hidden.
    clock.advanceBy(1800);
    EXPECT_TRUE(m_player->isCloseButtonShowing());
    // At 2500 ms, two seconds of hold plus the fade-out have passed.
    clock.advanceBy(500);
    EXPECT_FALSE(m_player->isCloseButtonShowing());
    EXPECT_TRUE(m_player->closeButton()->isHidden());

    click(QPointF(100, 100));
    ASSERT_TRUE(m_player->isCloseButtonShowing());
    m_player->closeButton()->click();
    // A second click on the close button must not report another exit.
    m_player->closeButton()->click();
    EXPECT_EQ(m_delegate.exits, 1);
    EXPECT_FALSE(m_player->isFrameTimerRunning());
}

TEST_F(PlayerScreenTest, TheQuitFlagLeavesOnceAndStopsTheFrames)
{
    START_OR_SKIP(2.0);
    m_player->runFrame();
    m_quit = true;
    // After the quit request no more frames are drawn: only the first runFrame drew.
    m_player->runFrame();
    m_player->runFrame();
    EXPECT_EQ(m_delegate.exits, 1);
    EXPECT_FALSE(m_player->isFrameTimerRunning());
    EXPECT_EQ(FakeEngine::count("draw"), 1u);
}

// The engine's pause record holds the story and its audio device: sent once when the player is
// paused, the resume once when it is not; frames go on being drawn.
TEST_F(PlayerScreenTest, WhileEnginePausedTheStoryAndItsSoundAreHeldAndNothingLeaves)
{
    START_OR_SKIP(2.0);
    m_player->runFrame();
    EXPECT_EQ(FakeEngine::count("pause") + FakeEngine::count("resume"), 0u);
    FakeEngine::calls.clear();
    // Pausing sends one pause record, not one per frame, and frames keep drawing.
    m_player->setEnginePaused(true);
    m_player->runFrame();
    m_player->runFrame();
    EXPECT_EQ(FakeEngine::calls, (std::vector<std::string>{"pause", "draw", "draw"}));
    // Neither a tap nor the script's quit request acts while paused.
    click(QPointF(100, 100));
    EXPECT_FALSE(m_player->isCloseButtonShowing());
    m_quit = true;
    // The quit flag is raised while paused and must not make the player leave.
    m_player->runFrame();
    EXPECT_EQ(m_delegate.exits, 0);

    FakeEngine::calls.clear();
    m_player->setEnginePaused(false);
    // Cleared before the frames so that resuming does not make the player leave.
    m_quit = false;
    m_player->runFrame();
    m_player->runFrame();
    EXPECT_EQ(FakeEngine::calls, (std::vector<std::string>{"resume", "draw", "draw"}));
    click(QPointF(100, 100));
    EXPECT_TRUE(m_player->isCloseButtonShowing());
}

TEST_F(PlayerScreenTest, MinimisingLeavesOnceAndALaterStopStateAsksNothingMore)
{
    START_OR_SKIP(2.0);
    m_window.show();
    // Minimising goes through the platform plugin first, which may ignore it.
    m_window.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    if (!m_window.isMinimized())
    {
        // The platform plugin may refuse; the event is what the player watches.
        QWindowStateChangeEvent change(Qt::WindowNoState);
        m_window.overrideWindowState(Qt::WindowMinimized);
        QApplication::sendEvent(&m_window, &change);
    }
    EXPECT_EQ(m_delegate.exits, 1);
    ASSERT_NE(FakeEngine::callback, nullptr);
    // The engine's stopped state arrives after the player has already left; it must count neither
    // as the story's end nor as a second exit.
    FakeEngine::callback(ZORBEL_STORY_STATE_STOPPED, nullptr, FakeEngine::userData);
    EXPECT_EQ(m_delegate.exits, 1);
    EXPECT_EQ(m_delegate.ends, 0);
    // Hidden: the engine stops and unloads, once.
    m_window.hide();
    // Called after the window is hidden; the engine must get one stop and one shutdown.
    m_player->terminateEngine();
    EXPECT_EQ(FakeEngine::count("stop"), 1u);
    EXPECT_EQ(FakeEngine::count("shutdown"), 1u);
}

TEST_F(PlayerScreenTest, TheStorysEndIsReportedThenLeaves)
{
    START_OR_SKIP(2.0);
    ASSERT_NE(FakeEngine::callback, nullptr);
    // A stopped state while playing is the story's end: reported once, then the player leaves
    // once.
    FakeEngine::callback(ZORBEL_STORY_STATE_STOPPED, nullptr, FakeEngine::userData);
    EXPECT_EQ(m_delegate.ends, 1);
    EXPECT_EQ(m_delegate.exits, 1);
}

TEST_F(PlayerScreenTest, AFailedPlayIsNotReshapedAndShowsTheError)
{
    FakeEngine::playFails = true;
    EXPECT_FALSE(start(2.0));
    // An empty log means startup never ran, which here can only be a missing context.
    if (FakeEngine::calls.empty())
        GTEST_SKIP() << "no OpenGL ES context";
    // The failed play must not be followed by a reshape, and the engine is shut down.
    EXPECT_EQ(FakeEngine::count("reshape"), 0u);
    EXPECT_EQ(FakeEngine::count("shutdown"), 1u);
    EXPECT_NE(m_window.findChild<QWidget*>(QStringLiteral("playerErrorAlert")), nullptr);
    EXPECT_EQ(m_delegate.exits, 1);
}

TEST_F(PlayerScreenTest, ArgumentsStoryPlayWouldSplitAreRefusedBeforeTheEngineLoads)
{
    // With its spaces, the last argument would read as a second -root once the command line is
    // split, so it is refused before startup.
    EXPECT_FALSE(start(2.0, {"dummy_arg", "-package", "Foo", "x -root /other/dir"}));
    EXPECT_TRUE(FakeEngine::calls.empty());
    EXPECT_NE(m_window.findChild<QWidget*>(QStringLiteral("playerErrorAlert")), nullptr);
    EXPECT_EQ(m_delegate.exits, 1);
}

// The test seams of the shell program: extra engine words go into the command line before the
// paths, and the chosen frame is written at the engine's size with the close button over it.
TEST_F(PlayerScreenTest, EngineWordsJoinTheCommandLineAndTheChosenFrameIsWrittenWithTheCloseButton)
{
    TestAnimationClock clock;
    const std::string capture = m_dir.file("frame.png");
    m_configure = [&](PlayerScreen::Options& options)
    {
        options.engineArguments = {"-fixedtimestep", "33"};
        // Frames are counted from one; with no timer running, the second runFrame writes the
        // capture.
        options.captureFrame = 2;
        options.captureFile = capture;
    };
    m_window.show();
    START_OR_SKIP(2.0);
    // The test draws each frame itself, so that the chosen frame comes after the click.
    for (QTimer* timer : m_player->findChildren<QTimer*>())
        if (timer->interval() == PlayerScreen::FRAME_INTERVAL_MS)
            timer->stop();
    ASSERT_FALSE(m_player->isFrameTimerRunning());
    // The extra engine words come after the story's own arguments and before -root and -shared.
    EXPECT_EQ(FakeEngine::calls.at(1),
              "play -package Foo -reason browser_play -fixedtimestep 33 -root /content/Foo "
              "-shared " +
                  m_dir.file("data") + "/zorbel/shared/Foo");
    click(QPointF(100, 100));
    ASSERT_TRUE(m_player->isCloseButtonShowing());
    clock.advanceBy(200);
    m_player->runFrame();
    // One frame drawn, so frame 2 is not written yet.
    EXPECT_FALSE(std::filesystem::exists(capture));
    m_player->runFrame();
    const QImage picture(QString::fromStdString(capture));
    ASSERT_EQ(picture.size(), QSize(750, 1334));
    // The engine's colour from the tap at (200, 200) pixels, pixel for pixel.
    EXPECT_EQ(picture.pixelColor(300, 700), QColor(200, 200, 30));
    EXPECT_EQ(picture.pixelColor(749, 1333), QColor(200, 200, 30));
    // The close button, 44 points square 8 points in from the top right corner, covers it.
    const QPoint button((375 - 8 - 22) * 2, (8 + 22) * 2);
    EXPECT_NE(picture.pixelColor(button), QColor(200, 200, 30));
    m_player->runFrame();
    // A later frame leaves no partly written capture file behind.
    EXPECT_FALSE(std::filesystem::exists(capture + ".part"));

    // A word story play would change is refused before the engine loads.
    delete m_player;
    m_player = nullptr;
    FakeEngine::calls.clear();
    // The quote inside this word would change how play splits the command line, so the player
    // refuses it before startup.
    m_configure = [](PlayerScreen::Options& options) { options.engineArguments = {"-a \"b"}; };
    EXPECT_FALSE(start(2.0));
    EXPECT_TRUE(FakeEngine::calls.empty());
    EXPECT_NE(m_window.findChild<QWidget*>(QStringLiteral("playerErrorAlert")), nullptr);
}
} // namespace
