// ferrowe_host: a small host of the engine. It drives the engine through the client library (which
// takes the five entry points from its static table, the engine being linked in): loads it, plays
// a story, sends a reshape, draws frames while passing touches and desktop motion, stops, unloads
// and prints what the engine did, story state callbacks included.
//
//   ferrowe_host [--frames N] [--root DIRECTORY | --manifest URL | --config URL] [-cap NAME=VALUE]...
//
// A story plays from a local directory (--root), or streams its chunks from a story manifest
// address (--manifest) or from the first manifest a story configuration address chooses for this
// device (--config; "-cap" overrides describe the device). The working directory is a fresh
// temporary one (the place of the engine's "log.txt" and of downloaded chunks), removed at the
// end; without --root it is also the story's root, into which the host copies its own small Lua
// story "demo" (apps/ferrowe/story).

#include "LFerroweApp.h"
#include "application/Application.h"
#include "core/IService.h"
#include "core/Locator.h"
#include "engine/Engine.h"
#include "entry/EntryPoints.h"
#include "libzorbelclient/ZorbelClient.h"
#include "engine/InputManager.h"
#include "engine/SensorManager.h"
#include "libcommon/linux/DesktopMotion.h"
#include "libcommon/linux/IosSensor.h"
#include "libcommon/linux/MotionManager.h"
#include "libcommon/linux/OperationQueue.h"
#include "player/StoryPlayer.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
void onStoryState(zorbelStoryState_t state, const char* message, void*)
{
    std::printf("  story state %u%s%s\n", static_cast<unsigned>(state), message ? ": " : "", message ? message : "");
}

const char* phaseName(uint32_t phase)
{
    static const char* const names[] = {"began", "moved", "stationary", "ended", "cancelled"};
    return phase < 5 ? names[phase] : "?";
}

void printInput()
{
    auto* input = ZORBEL::Locator::find<ZORBEL::InputManager>();
    if (!input)
        return;
    const ZORBEL::Vector3 mouse = input->getMousePosition();
    std::printf("    input: %u touch(es)", input->getTouchCount());
    if (const ZORBEL::TouchInfo* touch = input->getTouchInfo(0))
        std::printf(", touch %u %s at (%.0f, %.0f)", touch->id, phaseName(touch->phase), touch->x, touch->y);
    std::printf("; left button %s%s%s at (%.0f, %.0f)\n", input->getMouseButton(ZORBEL::MOUSE_BUTTON_LEFT) ? "held" : "up",
                input->getMouseButtonDown(ZORBEL::MOUSE_BUTTON_LEFT) ? ", pressed" : "",
                input->getPlatformInputInfo().mouseButtonsUp[ZORBEL::MOUSE_BUTTON_LEFT] ? ", released" : "",
                mouse.x, mouse.y);
}

void printSensors()
{
    auto* sensors = ZORBEL::Locator::find<ZORBEL::SensorManager>();
    if (!sensors)
        return;
    const ZORBEL::Quaternion q = sensors->getSensorFusionOrientation();
    const ZORBEL::SensorStatus gyro = sensors->getStatus(ZORBEL::SENSOR_GYROSCOPE);
    std::printf("    sensors: attitude (%.3f, %.3f, %.3f, %.3f), gyroscope (%.2f, %.2f, %.2f) rad/s\n", q.x, q.y, q.z,
                q.w, gyro.values[0], gyro.values[1], gyro.values[2]);
}

std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}
} // namespace

namespace
{
// Reshape, then frames with a drag across the first ones and desktop motion turning the view.
void playFrames(int frames)
{
    std::printf("services, in creation order:\n");
    for (uint32_t i = 0; i < ZORBEL::Locator::getCount(); ++i)
        std::printf("  %2u %s\n", i + 1, ZORBEL::Locator::getAt(i)->getRTTI()->name);

    zorbelWindowReshape(0, 0, 1280, 720);
    const ZORBEL::Application* application = ZORBEL::Application::s_instance;
    std::printf("reshape: window %ux%u\n", application->m_windowSize.width, application->m_windowSize.height);

    // The scripts switch the sensors on; this host does it for them.
    auto* sensors = ZORBEL::Locator::find<ZORBEL::SensorManager>();
    sensors->setSensorFusionEnabled(true);
    sensors->setEnabled(ZORBEL::SENSOR_GYROSCOPE, true);
    sensors->resume();
    ZORBEL::IosSensor& sensorAdapter = ZORBEL::getPlatformSensor();
    ZORBEL::DesktopMotion desktop(sensorAdapter.motionman());

    const uint64_t frameMicroseconds = 16667;
    for (int frame = 0; frame < frames; ++frame)
    {
        // A story that calls System.exit ends here.
        if (ZORBEL::Application::s_instance && ZORBEL::Application::s_instance->m_quit)
        {
            std::printf("  the story asked to end\n");
            break;
        }
        const uint64_t now = static_cast<uint64_t>(frame) * frameMicroseconds;
        // A drag across the first frames: begin, two moves, a still frame, end.
        switch (frame)
        {
        case 0:
            zorbelTouchBegin(0, now, 100.0f, 200.0f);
            break;
        case 1:
        case 2:
            zorbelTouchMove(0, now, 140.0f, 210.0f);
            break;
        case 4:
            zorbelTouchEnd(0, now, 140.0f, 210.0f);
            break;
        default:
            break;
        }

        // The mouse turns the view a little every frame.
        desktop.addMouseDelta(10.0f, -2.0f, ZORBEL::MotionManager::uptime());
        sensorAdapter.opqueue()->flush();

        const bool drawn = zorbelWindowDraw() != 0;
        // About 60 frames a second, as the phone's view draws.
        ::usleep(static_cast<useconds_t>(frameMicroseconds));
        std::printf("  frame %d %s\n", frame + 1, drawn ? "drawn" : "refused");
        printInput();
        printSensors();
    }
}
} // namespace

int main(int argc, char** argv)
{
    int frames = 6;
    std::string root;
    std::string manifest;
    std::string config;
    std::string capabilities;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc)
            root = argv[++i];
        else if (std::strcmp(argv[i], "--manifest") == 0 && i + 1 < argc)
            manifest = argv[++i];
        else if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc)
            config = argv[++i];
        else if (std::strcmp(argv[i], "-cap") == 0 && i + 1 < argc)
            capabilities += std::string(" -cap ") + argv[++i];
        else
        {
            std::fprintf(stderr,
                         "usage: %s [--frames N] [--root DIRECTORY | --manifest URL | --config URL] "
                         "[-cap NAME=VALUE]...\n",
                         argv[0]);
            return 2;
        }
    }
    if (frames < 5)
        frames = 5;

    // A working directory of our own keeps the engine's log out of the caller's way.
    std::string work = (std::filesystem::temp_directory_path() / "ferrowe-XXXXXX").string();
    if (!::mkdtemp(work.data()) || ::chdir(work.c_str()) != 0)
    {
        std::fprintf(stderr, "ferrowe_host: cannot make a working directory\n");
        return 1;
    }
    if (root.empty())
    {
        // The host's own story, copied so that everything it writes stays in the working directory.
        root = work;
        std::error_code copyError;
        std::filesystem::copy(std::string(FERROWE_STORY_DIR) + "/demo", work + "/demo",
                              std::filesystem::copy_options::recursive, copyError);
        if (copyError)
            std::fprintf(stderr, "ferrowe_host: cannot copy the demo story: %s\n", copyError.message().c_str());
    }

    zorbelConfig_t startup{};
    startup.arguments = "";
    if (!zorbelLoad(0, nullptr, &startup))
    {
        std::fprintf(stderr, "ferrowe_host: the engine did not load\n");
        return 1;
    }
    std::printf("engine %s, API level %d\n", gZorbelFuncs.zorbel_get_version(), gCurrentApiLevel);

    std::string commandLine = "dummy_arg -package demo -reason browser_play -root " + root;
    if (!manifest.empty())
        commandLine += " -manifest " + manifest;
    if (!config.empty())
        commandLine += " -storyConfig " + config;
    commandLine += capabilities;
    const bool playing = zorbelStoryPlay(0, 0, commandLine.c_str(), &onStoryState, nullptr) != 0;
    std::printf("play \"%s\": %s\n", commandLine.c_str(), playing ? "started" : "failed");
    std::printf("application: %s\n", ZORBEL::Application::s_instance == &ZORBEL::Application::instantiate<ZORBEL::LFerroweApp>()
                                          ? "the host's own"
                                          : "the story player's");

    ZORBEL::Engine* instance = ZORBEL::Engine::getInstance();
    std::printf("engine state %u, main thread %u\n", instance->getState(), instance->getMainThreadId());
    if (playing)
        playFrames(frames);

    const zorbelTouchEvent_t badTouch = zorbelMakeTouchEvent(7, 0, 0, 0.0f, 0.0f);
    std::printf("touch of unknown type 7: %s\n",
                gZorbelFuncs.zorbel_on_event(ZORBEL_EVENT_TOUCH, &badTouch) ? "accepted" : "rejected");
    const zorbelWindowEvent_t draw = zorbelMakePackedEvent(ZORBEL_WINDOW_DRAW, nullptr);
    std::printf("category 6: %s\n", gZorbelFuncs.zorbel_on_event(6, &draw) ? "accepted" : "rejected");

    auto* player = static_cast<ZORBEL::StoryPlayer*>(ZORBEL::Player::s_instance);
    const unsigned drawnFrames = player ? player->getFrameCount() : 0;
    zorbelStoryStop();
    std::printf("stop: engine state %u, %u services left, %u frames drawn\n", instance->getState(),
                ZORBEL::Locator::getCount(), drawnFrames);
    std::printf("draw after stop: %s\n", zorbelWindowDraw() ? "accepted" : "rejected");

    zorbelUnload();
    std::printf("shut down: engine %s\n", ZORBEL::Engine::getInstance() ? "still there" : "gone");

    const std::vector<std::string> log = readLines(work + "/log.txt");
    std::printf("log.txt: %zu line(s)\n", log.size());
    for (const std::string& line : log)
        std::printf("  | %s\n", line.c_str());

    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(work, ignored);
    return playing ? 0 : 1;
}
