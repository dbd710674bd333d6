// ferrowe_host: a small host of the engine. It loads the engine through its five entry points,
// taken from a static table of {function, name} rows as on a platform where the engine is linked
// into the application, plays a story, sends a reshape, draws frames while passing touches and
// desktop motion, stops, shuts down and prints what the engine did.
//
//   ferrowe_host [--frames N] [--root DIRECTORY]
//
// Without --root the story's root is a fresh temporary directory, which is also the working
// directory (and so the place of the engine's "log.txt"); it is removed at the end.

#include "application/Application.h"
#include "core/IService.h"
#include "core/Locator.h"
#include "engine/Engine.h"
#include "entry/EntryPoints.h"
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
using GenericProc = void (*)();

struct EntryRow
{
    GenericProc function;
    const char* name;
};

// The engine is linked in: its entry points are found in this table instead of a library.
const EntryRow ENTRY_TABLE[5] = {
    {reinterpret_cast<GenericProc>(&zorbel_get_api_level), "zorbel_get_api_level"},
    {reinterpret_cast<GenericProc>(&zorbel_get_version), "zorbel_get_version"},
    {reinterpret_cast<GenericProc>(&zorbel_startup), "zorbel_startup"},
    {reinterpret_cast<GenericProc>(&zorbel_shutdown), "zorbel_shutdown"},
    {reinterpret_cast<GenericProc>(&zorbel_on_event), "zorbel_on_event"},
};

GenericProc getProcAddr(const char* name)
{
    for (const EntryRow& row : ENTRY_TABLE)
    {
        if (std::strcmp(row.name, name) == 0)
            return row.function;
    }
    return nullptr;
}

struct EngineFunctions
{
    int (*getApiLevel)() = nullptr;
    const char* (*getVersion)() = nullptr;
    bool (*startup)(const char**) = nullptr;
    void (*shutdown)() = nullptr;
    bool (*onEvent)(uint32_t, const void*) = nullptr;
};

bool resolve(EngineFunctions& f)
{
    f.getApiLevel = reinterpret_cast<int (*)()>(getProcAddr("zorbel_get_api_level"));
    f.getVersion = reinterpret_cast<const char* (*)()>(getProcAddr("zorbel_get_version"));
    f.startup = reinterpret_cast<bool (*)(const char**)>(getProcAddr("zorbel_startup"));
    f.shutdown = reinterpret_cast<void (*)()>(getProcAddr("zorbel_shutdown"));
    f.onEvent = reinterpret_cast<bool (*)(uint32_t, const void*)>(getProcAddr("zorbel_on_event"));
    return f.getApiLevel && f.getVersion && f.startup && f.shutdown && f.onEvent;
}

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

int main(int argc, char** argv)
{
    int frames = 6;
    std::string root;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc)
            root = argv[++i];
        else
        {
            std::fprintf(stderr, "usage: %s [--frames N] [--root DIRECTORY]\n", argv[0]);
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
        root = work;

    EngineFunctions engine;
    if (!resolve(engine))
    {
        std::fprintf(stderr, "ferrowe_host: an entry point is missing\n");
        return 1;
    }
    std::printf("engine %s, API level %d\n", engine.getVersion(), engine.getApiLevel());

    zorbelConfig_t config{};
    config.arguments = "";
    if (!engine.startup(&config.arguments))
    {
        std::fprintf(stderr, "ferrowe_host: start-up failed\n");
        return 1;
    }

    const std::string commandLine = "dummy_arg -package demo -reason browser_play -root " + root;
    zorbelPlayPayload_t play{};
    play.commandLine = commandLine.c_str();
    play.callback = &onStoryState;
    const zorbelStoryEvent_t playEvent = zorbelMakePackedEvent(ZORBEL_STORY_PLAY, &play);
    std::printf("play \"%s\": %s\n", commandLine.c_str(),
                engine.onEvent(ZORBEL_EVENT_STORY, &playEvent) ? "started" : "failed");

    ZORBEL::Engine* instance = ZORBEL::Engine::getInstance();
    std::printf("engine state %u, main thread %u\n", instance->getState(), instance->getMainThreadId());
    std::printf("services, in creation order:\n");
    for (uint32_t i = 0; i < ZORBEL::Locator::getCount(); ++i)
        std::printf("  %2u %s\n", i + 1, ZORBEL::Locator::getAt(i)->getRTTI()->name);

    zorbelReshapePayload_t size{{0, 0}, 1280, 720};
    const zorbelWindowEvent_t reshape = zorbelMakePackedEvent(ZORBEL_WINDOW_RESHAPE, &size);
    engine.onEvent(ZORBEL_EVENT_WINDOW, &reshape);
    const ZORBEL::Application* application = ZORBEL::Application::s_instance;
    std::printf("reshape: window %ux%u\n", application->m_windowSize.width, application->m_windowSize.height);

    // The scripts switch the sensors on; this host does it for them.
    auto* sensors = ZORBEL::Locator::find<ZORBEL::SensorManager>();
    sensors->setSensorFusionEnabled(true);
    sensors->setEnabled(ZORBEL::SENSOR_GYROSCOPE, true);
    sensors->resume();
    ZORBEL::IosSensor& sensorAdapter = ZORBEL::getPlatformSensor();
    ZORBEL::DesktopMotion desktop(sensorAdapter.motionman());

    const zorbelWindowEvent_t draw = zorbelMakePackedEvent(ZORBEL_WINDOW_DRAW, nullptr);
    const int64_t frameMicroseconds = 16667;
    for (int frame = 0; frame < frames; ++frame)
    {
        const int64_t now = frame * frameMicroseconds;
        // A drag across the first frames: begin, two moves, a still frame, end.
        zorbelTouchEvent_t touch{};
        bool touched = true;
        switch (frame)
        {
        case 0:
            touch = zorbelMakeTouchEvent(ZORBEL_TOUCH_BEGIN, 0, now, 100.0f, 200.0f);
            break;
        case 1:
            touch = zorbelMakeTouchEvent(ZORBEL_TOUCH_MOVE, 0, now, 140.0f, 210.0f);
            break;
        case 2:
            touch = zorbelMakeTouchEvent(ZORBEL_TOUCH_MOVE, 0, now, 140.0f, 210.0f);
            break;
        case 3:
            touched = false;
            break;
        case 4:
            touch = zorbelMakeTouchEvent(ZORBEL_TOUCH_END, 0, now, 140.0f, 210.0f);
            break;
        default:
            touched = false;
            break;
        }
        if (touched)
            engine.onEvent(ZORBEL_EVENT_TOUCH, &touch);

        // The mouse turns the view a little every frame.
        desktop.addMouseDelta(10.0f, -2.0f, ZORBEL::MotionManager::uptime());
        sensorAdapter.opqueue()->flush();

        const bool drawn = engine.onEvent(ZORBEL_EVENT_WINDOW, &draw);
        // About 60 frames a second, as the phone's view draws.
        ::usleep(static_cast<useconds_t>(frameMicroseconds));
        std::printf("  frame %d %s\n", frame + 1, drawn ? "drawn" : "refused");
        printInput();
        printSensors();
    }

    const zorbelTouchEvent_t badTouch = zorbelMakeTouchEvent(7, 0, 0, 0.0f, 0.0f);
    std::printf("touch of unknown type 7: %s\n", engine.onEvent(ZORBEL_EVENT_TOUCH, &badTouch) ? "accepted" : "rejected");
    std::printf("category 6: %s\n", engine.onEvent(6, &draw) ? "accepted" : "rejected");

    auto* player = static_cast<ZORBEL::StoryPlayer*>(ZORBEL::Player::s_instance);
    const unsigned drawnFrames = player ? player->getFrameCount() : 0;
    const zorbelStoryEvent_t stop = zorbelMakePackedEvent(ZORBEL_STORY_STOP, nullptr);
    engine.onEvent(ZORBEL_EVENT_STORY, &stop);
    std::printf("stop: engine state %u, %u services left, %u frames drawn\n", instance->getState(),
                ZORBEL::Locator::getCount(), drawnFrames);
    std::printf("draw after stop: %s\n", engine.onEvent(ZORBEL_EVENT_WINDOW, &draw) ? "accepted" : "rejected");

    engine.shutdown();
    std::printf("shut down: engine %s\n", ZORBEL::Engine::getInstance() ? "still there" : "gone");

    const std::vector<std::string> log = readLines(work + "/log.txt");
    std::printf("log.txt: %zu line(s)\n", log.size());
    for (const std::string& line : log)
        std::printf("  | %s\n", line.c_str());

    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(work, ignored);
    return 0;
}
