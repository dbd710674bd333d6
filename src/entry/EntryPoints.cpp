#include "entry/EntryPoints.h"

#include "application/Application.h"
#include "core/Log.h"
#include "engine/Engine.h"
#include "engine/PlatformInfo.h"
#include "entry/EngineServices.h"
#include "graphics/osd/OSDWrapper.h"
#include "libcommon/linux/IosInput.h"
#include "libcommon/linux/IosSensor.h"
#include "player/StoryPlayer.h"
#include "player/story/StoryApplication.h"

#include <cstring>
#include <new>

namespace ZORBEL
{
namespace
{
// Constructed before main, in this order: the application (the first one constructed becomes the
// process's application), the story player, then the platform touch and sensor adapters.
[[maybe_unused]] StoryApplication& s_application = Application::instantiate<StoryApplication>();
StoryPlayer& s_player = Player::instantiate<StoryPlayer>();
IosInput s_input;
IosSensor s_sensor;

bool onTouch(const void* data)
{
    zorbelTouchEvent_t record;
    std::memcpy(&record, data, sizeof(record));
    if (record.type > ZORBEL_TOUCH_MOVE)
        return false;
    // Microseconds to milliseconds, truncating toward zero.
    const i64 timeMs = record.time / 1000;
    Application* application = Application::s_instance;
    switch (record.type)
    {
    case ZORBEL_TOUCH_BEGIN:
        s_input.setActiveTouch(0, record.id);
        s_input.setTouchInfo(record.id, record.x, record.y, timeMs, TOUCH_PHASE_BEGAN);
        if (application)
            application->onTouchDown(record.id, record.x, record.y, timeMs, TOUCH_PHASE_BEGAN);
        break;
    case ZORBEL_TOUCH_END:
        s_input.setActiveTouch(0, 0);
        s_input.setTouchInfo(record.id, record.x, record.y, timeMs, TOUCH_PHASE_ENDED);
        if (application)
            application->onTouchUp(record.id, record.x, record.y, timeMs, TOUCH_PHASE_ENDED);
        break;
    default:
        s_input.setTouchInfo(record.id, record.x, record.y, timeMs, TOUCH_PHASE_MOVED);
        if (application)
            application->onTouchMove(record.id, record.x, record.y, timeMs, TOUCH_PHASE_MOVED);
        break;
    }
    return true;
}

bool onWindow(const void* data)
{
    zorbelWindowEvent_t record;
    std::memcpy(&record, data, sizeof(record));
    switch (record.type)
    {
    case ZORBEL_WINDOW_RESHAPE:
    {
        zorbelReshapePayload_t payload;
        if (!zorbelReadPayload(record, &payload))
            return false;
        if (Application* application = Application::s_instance)
        {
            application->m_resolution.width = payload.width;
            application->m_resolution.height = payload.height;
            application->onReshape(payload.width, payload.height);
        }
        return true;
    }
    case ZORBEL_WINDOW_DRAW:
        return s_player.onDraw();
    case ZORBEL_WINDOW_RESERVED_0:
    case ZORBEL_WINDOW_RESERVED_1:
        return true;
    default:
        return false;
    }
}
} // namespace

IosInput& getPlatformInput()
{
    return s_input;
}

IosSensor& getPlatformSensor()
{
    return s_sensor;
}
} // namespace ZORBEL

using namespace ZORBEL;

extern "C" int zorbel_get_api_level()
{
    return 1;
}

extern "C" const char* zorbel_get_version()
{
    return "v1.0b1";
}

extern "C" bool zorbel_startup(const char** args)
{
    // One engine at a time: a second one would find the file systems and the log taken.
    if (Engine::getInstance())
        return false;
    registerEngineLayers();
    PlatformInfo info;
    info.input = &s_input;
    info.sensor = &s_sensor;
    info.commandLine = (args && args[0]) ? args[0] : "";
    Engine* engine = new (std::nothrow) Engine();
    if (!engine)
        return false;
    Engine::setInstance(engine);
    engine->setPlatformInfo(&info);
    Log::message("Engine %s (API level %d) started", zorbel_get_version(), zorbel_get_api_level());
    return true;
}

extern "C" void zorbel_shutdown()
{
    Engine* engine = Engine::getInstance();
    if (!engine)
        return;
    // A host that unloads without stopping still ends the story, so the next engine starts
    // clean.
    s_player.stop();
    Engine::setInstance(nullptr);
    delete engine;
    // Models load subdivision meshes also without the subdivision service, whose shutdown would
    // otherwise free the shared compute controller.
    OSDWrapper::shutdown();
    // The adapters outlive the engine (hosts feed them); nothing of this engine's touches,
    // rotation or sensors may reach the next one.
    s_input.reset();
    s_sensor.reset();
    // The application lives for the process; its command-line settings belong to this engine.
    if (Application::s_instance)
        Application::s_instance->resetSettings();
    clearEngineLayers();
}

extern "C" bool zorbel_on_event(uint32_t category, const void* record)
{
    const Engine* engine = Engine::getInstance();
    if (!engine || !record || category > ZORBEL_EVENT_STORY)
        return false;
    if (category == ZORBEL_EVENT_STORY)
        return s_player.onEvent(static_cast<const zorbelStoryEvent_t*>(record));
    // Everything else acts on a story's engine, and may call its scripts: a story that ran past
    // its budget takes no more frames or input.
    if (!engine->isLive() || s_player.hasRunPastBudget())
        return false;
    switch (category)
    {
    case ZORBEL_EVENT_TOUCH:
        return onTouch(record);
    case ZORBEL_EVENT_WINDOW:
        return onWindow(record);
    case ZORBEL_EVENT_DEVICE_ROTATION:
    {
        zorbelRotationEvent_t event;
        std::memcpy(&event, record, sizeof(event));
        s_input.setDeviceRotation(static_cast<EDeviceRotation>(event.type));
        if (Application* application = Application::s_instance)
            application->onRotation(static_cast<EDeviceRotation>(event.type));
        return true;
    }
    default: // the two reserved categories
        return true;
    }
}
