// The shell's player beside the desktop host's headless frames: the demo story at 750 x 1334 (a
// 375 x 667 point window at scale 2), each player frame read back and painted, against the same
// engine frame drawn into HostHeadless's frame buffer without read-back. The difference is the
// player's overhead per frame. A turning host frame with and without waiting for the motion
// thread. And how many frames a mouse move waits before it reaches the
// engine as a touch move (a fake engine counts).

#include "ferrowe/service/host/HostSession.h"
#include "ferrowe/service/linux/HostHeadless.h"
#include "libzorbelclient/ZorbelClient.h"
#include "shell/core/Strings.h"
#include "shell/ui/screens/PlayerHost.h"
#include "shell/ui/screens/PlayerScreen.h"

#include "support/TempDir.h"
#include "WidgetBenchmarkMain.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
struct NoDelegate : PlayerContentDelegate
{
    void contentExit() override {}
    void contentEndOfStory() override {}
};

const std::vector<std::string> DEMO_ARGUMENTS = {"dummy_arg", "-package", "demo", "-reason", "test"};

void BM_PlayerFrameOfTheDemo(benchmark::State& state)
{
    test::TempDir data;
    Strings strings;
    strings.load(ZORBEL_SHELL_RESOURCES "/strings", "en");
    QWidget window;
    window.resize(375, 667);
    NoDelegate delegate;
    PlayerScreen::Options options;
    options.profileScale = 2.0;
    options.dataHome = data.path();
    options.audio = ZORBEL_AUDIO_OUTPUT_NONE;
    PlayerScreen player(&window, &delegate, strings, options);
    window.show();
    if (!player.startStory(DEMO_ARGUMENTS, ZORBEL_DEMO_ROOT, "demo"))
    {
        state.SkipWithError("the demo did not start (no OpenGL ES context, or the demo is not built)");
        return;
    }
    for (auto _ : state)
    {
        player.runFrame();
        // The frame's paint, as the window's next update makes it.
        player.repaint();
    }
    player.terminateEngine();
}
BENCHMARK(BM_PlayerFrameOfTheDemo)->Unit(benchmark::kMillisecond)->Iterations(120);

// A headless surface of the player's size and a session started on it with commandLine; false
// (the benchmark skipped with the reason) when either fails.
bool startHeadless(benchmark::State& state, const std::string& commandLine,
                   std::unique_ptr<HostHeadless>& surface, HostSession& session)
{
    std::string error;
    surface = HostHeadless::create(750, 1334, error);
    if (surface)
    {
        surface->beginFrame();
        if (session.startCommandLine(commandLine, 750, 1334, ZORBEL_AUDIO_OUTPUT_NONE, error))
            return true;
    }
    state.SkipWithError(error.c_str());
    return false;
}

void BM_HeadlessFrameOfTheDemo(benchmark::State& state)
{
    test::TempDir data;
    std::unique_ptr<HostHeadless> surface;
    HostSession session;
    if (!startHeadless(state, "-package demo -reason test -root " ZORBEL_DEMO_ROOT " -shared " + data.path(),
                       surface, session))
        return;
    for (auto _ : state)
    {
        surface->beginFrame();
        session.drawFrame();
        surface->endFrame();
    }
    session.stop();
}
BENCHMARK(BM_HeadlessFrameOfTheDemo)->Unit(benchmark::kMillisecond)->Iterations(120);

// A host frame that turns the view: awaited:1 waits for the motion thread to take the reading, as
// headless runs do, awaited:0 hands it over without waiting, as the window does. demo:0 plays an
// empty story, where the hand-off is a large part of the engine's frame; demo:1 the demo.
void BM_HeadlessFrameTurning(benchmark::State& state)
{
    const bool awaited = state.range(0) != 0;
    const bool demo = state.range(1) != 0;
    test::TempDir data;
    test::TempDir stories;
    std::string commandLine = "-package demo -reason test -root " ZORBEL_DEMO_ROOT " -shared " + data.path();
    if (!demo)
    {
        const std::filesystem::path scripts = std::filesystem::path(stories.path()) / "empty" / "scripts";
        std::filesystem::create_directories(scripts);
        std::ofstream(scripts / "app.lua") << "-- nothing\n";
        commandLine = "-package empty -reason test -root " + stories.path() + " -shared " + data.path();
    }
    std::unique_ptr<HostHeadless> surface;
    HostSession session;
    if (!startHeadless(state, commandLine, surface, session))
        return;
    session.setMotionAwaited(awaited);
    uint32_t frame = 0;
    for (auto _ : state)
    {
        const double seconds = frame / 60.0;
        session.turnTo(0.5 * std::sin(seconds), 0.1 * std::cos(seconds), seconds);
        ++frame;
        surface->beginFrame();
        session.drawFrame();
        surface->endFrame();
    }
    session.stop();
}
BENCHMARK(BM_HeadlessFrameTurning)
    ->ArgNames({"awaited", "demo"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

// The fake engine: counts the frames drawn and notes the frame of the first touch move.
int s_frames = 0;
int s_moveFrame = -1;
bool fakeStartup(const char**)
{
    return true;
}
void fakeShutdown() {}
int fakeLevel()
{
    return 1;
}
const char* fakeVersion()
{
    return "fake";
}
bool fakeEvent(uint32_t category, const void* record)
{
    if (category == ZORBEL_EVENT_TOUCH &&
        static_cast<const zorbelTouchEvent_t*>(record)->type == ZORBEL_TOUCH_MOVE && s_moveFrame < 0)
        s_moveFrame = s_frames;
    if (category == ZORBEL_EVENT_WINDOW &&
        static_cast<const zorbelPackedEvent_t*>(record)->type == ZORBEL_WINDOW_DRAW)
        ++s_frames;
    return true;
}
const zorbelFuncs_t FAKE = {&fakeLevel, &fakeVersion, &fakeStartup, &fakeShutdown, &fakeEvent};

void BM_MouseMoveToTouchMove(benchmark::State& state)
{
    zorbelUseEntryTable(&FAKE);
    test::TempDir data;
    Strings strings;
    QWidget window;
    window.resize(375, 667);
    NoDelegate delegate;
    PlayerScreen::Options options;
    options.profileScale = 2.0;
    options.dataHome = data.path();
    options.audio = ZORBEL_AUDIO_OUTPUT_NONE;
    options.quitRequested = [] { return false; };
    PlayerScreen player(&window, &delegate, strings, options);
    if (!player.startStory({"dummy_arg", "-package", "Foo"}, "/content", "Foo"))
    {
        zorbelUseEntryTable(nullptr);
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    int worst = 0;
    for (auto _ : state)
    {
        s_moveFrame = -1;
        const int before = s_frames;
        const QPointF point(100, 100);
        QMouseEvent press(QEvent::MouseButtonPress, point, point, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&player, &press);
        QMouseEvent move(QEvent::MouseMove, point + QPointF(20, 20), point, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&player, &move);
        while (s_moveFrame < 0 && s_frames - before < 10)
            player.runFrame();
        QMouseEvent release(QEvent::MouseButtonRelease, point + QPointF(20, 20), point, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&player, &release);
        // The frame the move arrived in, counted from the first frame after the move (0: that one).
        worst = std::max(worst, s_moveFrame < 0 ? 99 : s_moveFrame - before);
    }
    state.counters["frames_late_worst"] = worst;
    player.terminateEngine();
    zorbelUseEntryTable(nullptr);
}
BENCHMARK(BM_MouseMoveToTouchMove)->Iterations(200);
} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
