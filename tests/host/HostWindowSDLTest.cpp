/*
 * Tests the SDL window host with synthetic input and real sessions. Helpers push SDL events
 * straight into SDL's queue, and inputEvents reads back the host events that pollEvents makes from
 * them. The first test checks the input mapping alone. The others start a HostSession on a
 * temporary story and feed it the polled events with times, drawing and presenting each frame.
 * They check the sensor attitude after a right drag, a story stopped for running past its script
 * budget (in the session and in the host binary), and the sound captured through SDL's disk audio
 * back end. Each test skips when no window can be opened.
 */
#include "ferrowe/service/host/HostSession.h"
#include "ferrowe/service/window/HostWindowSDL.h"
#include "host/HostTestSupport.h"

#include "api/EventRecords.h"
#include "core/Locator.h"
#include "engine/SensorManager.h"
#include "support/SoundFileWriter.h"
#include "support/TempDir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using ZORBEL::EHostEvent;
using ZORBEL::HostEvent;

// Under Xvfb (the CI's window run) a window must open; elsewhere no display means a skip.
std::unique_ptr<ZORBEL::HostWindowSDL> openWindow()
{
    // With FERROWE_REQUIRE_WINDOW set, a window that fails to open is a failure. The null is still
    // returned, so the caller skips the rest of the test.
    std::string error;
    std::unique_ptr<ZORBEL::HostWindowSDL> window = ZORBEL::HostWindowSDL::create(160, 120, "test", error);
    if (!window && std::getenv("FERROWE_REQUIRE_WINDOW"))
        ADD_FAILURE() << "a window was required: " << error;
    return window;
}

void pushButton(uint32_t type, uint8_t button, int x, int y)
{
    SDL_Event event{};
    event.type = type;
    event.button.button = button;
    // The pressed or released state follows from the event type, as a real button event would
    // carry it.
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

void pushMotion(int x, int y, int dx, int dy)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    // x and y are where the pointer is; xrel and yrel are how far it moved.
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    SDL_PushEvent(&event);
}

void pushWindowEvent(uint8_t which)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = which;
    SDL_PushEvent(&event);
}

void pushKey(SDL_Keycode key)
{
    SDL_Event event{};
    // Only key-down events are pushed, carrying just the key symbol.
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
}

// Only the events the mapping makes from input; the window system adds resizes of its own.
std::vector<HostEvent> inputEvents(ZORBEL::HostWindowSDL& window)
{
    std::vector<HostEvent> all;
    window.pollEvents(all);
    std::vector<HostEvent> kept;
    for (const HostEvent& event : all)
        if (event.type != EHostEvent::RESIZE)
            kept.push_back(event);
    return kept;
}

TEST(HostWindowSDL, MapsEachInputOneWay)
{
    std::unique_ptr<ZORBEL::HostWindowSDL> window = openWindow();
    if (!window)
        GTEST_SKIP() << "no display";
    // Drains whatever opening the window queued, so only the events pushed below are counted.
    inputEvents(*window);

    pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20);
    pushMotion(15, 22, 5, 2);
    pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 15, 22);
    pushMotion(30, 30, 15, 8); // no button: nothing
    pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 30, 30);
    pushMotion(40, 25, 10, -5);
    pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 40, 25);
    // Two minimise events in a row must give a single PAUSE.
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    // A plain letter key maps to nothing; Escape maps to QUIT.
    pushKey(SDLK_a);
    pushKey(SDLK_ESCAPE);

    const std::vector<HostEvent> events = inputEvents(*window);
    struct Expected
    {
        EHostEvent type;
        float x;
        float y;
    };
    // A left drag becomes touch begin, move and end at absolute positions. A right drag becomes
    // one TURN carrying the relative motion (10, -5), and the right button's own press and release
    // add nothing.
    const Expected expected[] = {
        {EHostEvent::TOUCH_BEGIN, 10, 20}, {EHostEvent::TOUCH_MOVE, 15, 22}, {EHostEvent::TOUCH_END, 15, 22},
        {EHostEvent::TURN, 10, -5},        {EHostEvent::PAUSE, 0, 0},        {EHostEvent::RESUME, 0, 0},
        {EHostEvent::QUIT, 0, 0},
    };
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].type, expected[i].type) << i;
        EXPECT_FLOAT_EQ(events[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(events[i].y, expected[i].y) << i;
        // Every event here comes from the single pointer, id 0.
        EXPECT_EQ(events[i].id, 0) << i;
    }
}

TEST(HostWindowSDL, PlaysFramesAndARightDragTurnsTheEnginesAttitude)
{
    std::unique_ptr<ZORBEL::HostWindowSDL> window = openWindow();
    if (!window)
        GTEST_SKIP() << "no display";
    namespace fs = std::filesystem;
    const ZORBEL::test::TempDir storyRoot;
    ASSERT_TRUE(storyRoot.isValid());
    const fs::path root = storyRoot.path();
    fs::create_directories(root / "scripts");
    std::ofstream(root / "scripts" / "app.lua") << "-- nothing\n";

    ZORBEL::HostOptions options;
    options.root = root.string();
    // The session is sized to the window's drawable size, not to the 160 × 120 asked for.
    options.width = window->getDrawableWidth();
    options.height = window->getDrawableHeight();
    ZORBEL::HostSession session;
    std::string error;
    ASSERT_TRUE(session.start(options, error)) << error;

    pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 50, 50);
    pushMotion(150, 50, 100, 0);
    pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 150, 50);
    std::vector<HostEvent> events;
    for (int frame = 0; frame < 4; ++frame)
    {
        // Events are applied before each draw, at 1/60 s per frame: 0, 0.0167, 0.0333 and 0.05 s.
        const double seconds = frame / 60.0;
        events.clear();
        window->pollEvents(events);
        for (const HostEvent& event : events)
            session.apply(event, seconds);
        EXPECT_TRUE(session.drawFrame()) << frame;
        window->present();
    }
    auto* sensors = ZORBEL::Locator::find<ZORBEL::SensorManager>();
    ASSERT_NE(sensors, nullptr);
    // 100 pixels right turn the view 0.5 rad to the right: a negative turn about +Y (reported as
    // a phone does, turned a quarter about +X first).
    const ZORBEL::Quaternion q =
        ZORBEL::Quaternion(ZORBEL::Vector3(1.0f, 0.0f, 0.0f), ZORBEL::Radian(-ZORBEL::Radian::PI * 0.5f)) *
        sensors->getSensorFusionOrientation();
    // A 0.5 rad turn has a half angle of 0.25, so y = -sin 0.25 ≈ -0.2474 and w = cos 0.25 ≈
    // 0.9689.
    EXPECT_NEAR(q.y, -std::sin(0.25), 1e-3);
    EXPECT_NEAR(q.w, std::cos(0.25), 1e-3);

    session.apply({EHostEvent::PAUSE}, 0.1);
    EXPECT_TRUE(session.isPaused());
    session.apply({EHostEvent::RESUME}, 0.2);
    EXPECT_FALSE(session.isPaused());
    // After QUIT the session is no longer playing and refuses to draw.
    session.apply({EHostEvent::QUIT}, 0.3);
    EXPECT_FALSE(session.isPlaying());
    EXPECT_FALSE(session.drawFrame());
}

// A window stops playing a story whose call ran past its budget instead of freezing a budget long
// at every frame and every click: the story reports its error once, and no later frame or touch
// reaches its scripts (each here would ask to quit). The host's window run ends with that error.
TEST(HostWindowSDL, StopsPlayingAStoryWhoseCallRanPastItsBudget)
{
    std::unique_ptr<ZORBEL::HostWindowSDL> window = openWindow();
    if (!window)
        GTEST_SKIP() << "no display";
    namespace fs = std::filesystem;
    const ZORBEL::test::TempDir storyRoot;
    ASSERT_TRUE(storyRoot.isValid());
    const fs::path root = storyRoot.path();
    fs::create_directories(root / "scripts");
    // onUpdate never returns, so the first frame runs past the budget. onRender and onTouchDown
    // both ask to quit, so any call that reached the story after the stop would show in
    // zorbelQuitRequested below.
    std::ofstream(root / "scripts" / "app.lua") << "Application = {}\n"
                                                   "function Application.onInitialize() return true end\n"
                                                   "function Application.onUpdate() while true do end end\n"
                                                   "function Application.onRender() System.exit() end\n"
                                                   "function Application.onTouchDown() System.exit() end\n";
    ZORBEL::HostOptions options;
    options.root = root.string();
    options.width = window->getDrawableWidth();
    options.height = window->getDrawableHeight();
    // The budget of 0.3 s is written into the error text checked below.
    options.scriptBudgetSeconds = 0.3;
    {
        ZORBEL::HostSession session;
        std::string error;
        ASSERT_TRUE(session.start(options, error)) << error;
        std::vector<uint32_t> states;
        // The listener is set after start and must receive exactly one state change, the error,
        // however many frames and touches follow.
        session.setStateListener([&states](uint32_t state) { states.push_back(state); });
        session.drawFrame();
        EXPECT_TRUE(session.wasStopped());
        EXPECT_EQ(session.getStoryError(), "script call ran past its time budget of 0.3 s");
        // A left click that would reach onTouchDown if touches still got through to the stopped
        // story.
        pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 20, 20);
        pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 20, 20);
        std::vector<HostEvent> events;
        for (int frame = 1; frame < 4; ++frame)
        {
            events.clear();
            window->pollEvents(events);
            for (const HostEvent& event : events)
                session.apply(event, frame / 60.0);
            EXPECT_FALSE(session.drawFrame()) << frame;
            window->present();
        }
        EXPECT_EQ(zorbelQuitRequested(), 0);
        EXPECT_EQ(states, std::vector<uint32_t>{ZORBEL_STORY_STATE_ERROR});
        session.stop();
    }
    window.reset();

    const ZORBEL::test::CommandRun run =
        ZORBEL::test::runCommand(ZORBEL::test::shellWord(ZORBEL_HOST_BINARY) + " --root " +
                                 ZORBEL::test::shellWord(root) + " --frames 30 --script-budget 0.3");
    // WIFEXITED rules out a signal, so the exit status of 1 and the printed error come from the
    // host ending the run itself.
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    EXPECT_NE(
        run.output.find("the story stopped with an error: script call ran past its time budget of 0.3 s"),
        std::string::npos)
        << run.output;
}

// An environment variable set for one test and put back as it was.
class ScopedEnvironment
{
public:
    // Remembers whether the variable existed, and its value, before overwriting it.
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
        {
            m_had = true;
            m_old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        // Puts the old value back, or unsets a variable that did not exist before.
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    // A copy would restore the variable a second time, over any later change.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object; here it is always a string
    // literal.
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

// A story that loops a 1 kHz tone plays in a window through SDL's audio: SDL's "disk" back end
// (no sound card, nothing heard) captures the stream the device was opened with. Read as 48 kHz
// 16-bit stereo, the capture holds the tone alike in both ears, a period every 48 frames.
TEST(HostWindowSDL, PlaysTheStorysSoundThroughSDLAsA48kHzStereoStream)
{
    std::unique_ptr<ZORBEL::HostWindowSDL> window = openWindow();
    if (!window)
        GTEST_SKIP() << "no display";
    namespace fs = std::filesystem;
    const ZORBEL::test::TempDir storyRoot;
    ASSERT_TRUE(storyRoot.isValid());
    const fs::path root = storyRoot.path();
    fs::create_directories(root / "scripts");
    fs::create_directories(root / "sounds");
    constexpr uint32_t RATE = 48000;
    constexpr uint32_t TONE = 1000;
    // One second of mono at 48 kHz with an amplitude of 12000: 48 samples per period of the 1 kHz
    // tone.
    std::vector<int16_t> tone(RATE);
    for (uint32_t i = 0; i < RATE; ++i)
        tone[i] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * TONE * i / RATE));
    std::ofstream(root / "sounds" / "tone.wav", std::ios::binary)
        << ZORBEL::test::makeWave(tone, {.channels = 1, .rate = RATE});
    std::ofstream(root / "scripts" / "app.lua")
        << "Application = {}\n"
           "function Application.onInitialize()\n"
           "  emitter = AudioEmitter.create()\n"
           "  local tone = AudioEmitter.addSound(emitter, 'tone', '*:sounds/tone.wav', false, 0, -1)\n"
           "  Sound.setLooping(tone, true)\n"
           "  Sound.setPlayState(tone, 2)\n"
           "  return true\n"
           "end\n";
    const fs::path capture = root / "capture.raw";
    // Both variables are set before the session starts, and they stay set until the test ends.
    ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
    ScopedEnvironment file("SDL_DISKAUDIOFILE", capture.string());
    // The capture's samples from the first that is not silence (before the story's first block the
    // device plays silence), whole frames.
    std::vector<int16_t> samples;
    const auto readCapture = [&]()
    {
        std::ifstream in(capture, std::ios::binary);
        // A missing file reads as no samples. Otherwise every pair of bytes is one 16-bit sample.
        std::vector<int16_t> all(in ? fs::file_size(capture) / 2 : 0);
        in.read(reinterpret_cast<char*>(all.data()), static_cast<std::streamsize>(all.size() * 2));
        size_t start = 0;
        while (start < all.size() && all[start] == 0)
            ++start;
        // The start is rounded down to an even index, so left and right stay paired. For example,
        // a first non-zero sample at index 5 starts the copy at 4.
        samples.assign(all.begin() + std::ptrdiff_t(start & ~size_t(1)), all.end());
    };
    // 48000 / 5 = 9600 stereo frames, 200 ms; the loop needs twice that many samples, 19200.
    constexpr size_t FRAMES = RATE / 5;

    ZORBEL::HostOptions options;
    options.root = root.string();
    options.width = window->getDrawableWidth();
    options.height = window->getDrawableHeight();
    {
        ZORBEL::HostSession session;
        std::string error;
        ASSERT_TRUE(session.start(options, error)) << error;
        // The back end writes at the device's pace; a bound on the wait, not a measure of time.
        std::vector<HostEvent> events;
        uintmax_t lastRead = 0;
        // At most 5000 rounds of about 2 ms each; the loop ends sooner once enough sound has
        // arrived.
        for (int frame = 0; frame < 5000 && samples.size() < 2 * FRAMES; ++frame)
        {
            std::error_code ignored;
            const uintmax_t size = fs::exists(capture, ignored) ? fs::file_size(capture, ignored) : 0;
            // The capture is read again only after it has grown by at least 16384 bytes, so it is
            // not reread on every frame.
            if (size >= lastRead + 16384)
            {
                lastRead = size;
                readCapture();
            }
            events.clear();
            window->pollEvents(events);
            EXPECT_TRUE(session.drawFrame()) << frame;
            window->present();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        session.stop();
    }
    // A last read after the stop takes in everything the back end wrote.
    readCapture();
    ASSERT_GE(samples.size(), 2 * FRAMES) << "the capture at " << capture << " holds too little sound";
    int peak = 0;
    size_t rises = 0;
    for (size_t f = 0; f < FRAMES; ++f)
    {
        const int16_t left = samples[2 * f];
        const int16_t right = samples[2 * f + 1];
        // The centre's two gains round a little apart.
        ASSERT_LE(std::abs(left - right), std::max(std::abs(int(left)), std::abs(int(right))) / 32 + 4)
            << "frame " << f << ": a centred mono sound is the same in both ears (" << left << ", " << right
            << ")";
        peak = std::max(peak, std::abs(int(left)));
        // Counts rising zero crossings of the left channel, one per period.
        if (f > 0 && samples[2 * (f - 1)] < 0 && left >= 0)
            ++rises;
    }
    EXPECT_GT(peak, 4000);
    // 200 ms of a 1 kHz tone: 200 periods, give or take the one cut at either end.
    EXPECT_NEAR(double(rises), double(FRAMES) * TONE / RATE, 1.0);
}
} // namespace
