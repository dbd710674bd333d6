#pragma once

#include "application/Application.h"
#include "core/Locator.h"
#include "core/RTTI.h"
#include "core/Service.h"
#include "core/String.h"
#include "engine/Engine.h"
#include "entry/EntryPoints.h"
#include "api/EventRecords.h"
#include "graphics/egl/HeadlessEGL.h"
#include "support/TempDir.h"
#include "support/WorkingDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace ZORBEL::test
{
// The engine's audio device opens SDL's output, and a test machine may have no sound card: every
// test of the program starts with SDL's silent driver (a test that wants another sets it itself).
class SilentAudioOutput : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};
inline const bool SILENT_AUDIO_OUTPUT =
    (::testing::UnitTest::GetInstance()->listeners().Append(new SilentAudioOutput()), true);

// The program's headless OpenGL ES context, made current on the calling thread as a host's view
// does before it plays a story.
// False where no EGL display opens: the engine then goes on without rendering.
inline bool bindRenderContext()
{
    static std::unique_ptr<HeadlessEGL> s_context = HeadlessEGL::create();
    return s_context && s_context->makeCurrent();
}

// An engine of the test's own over the platform adapters a test gives, installed as the process's
// engine until the test ends, in a temporary working directory (its log writes there).
class PlatformEngineTest : public ::testing::Test
{
protected:
    void TearDown() override { uninstallEngine(); }

    void installEngine(const PlatformInfo& info)
    {
        ASSERT_TRUE(m_dir.isValid());
        m_engine = std::make_unique<Engine>();
        m_engine->setPlatformInfo(&info);
        Engine::setInstance(m_engine.get());
    }
    void uninstallEngine()
    {
        Engine::setInstance(nullptr);
        m_engine.reset();
    }

    TempDir m_dir;
    WorkingDirectory m_cwd{m_dir.path()};
    std::unique_ptr<Engine> m_engine;
};

// What a test application was told, one line per call.
struct AppCall
{
    std::string what;
    u32 id = 0;
    f32 x = 0.0f;
    f32 y = 0.0f;
    i64 time = 0;
    i32 phase = 0;

    bool operator==(const AppCall&) const = default;
};

// An application that records its calls. While alive it stands in as the process's application
// and gives the place back at destruction; the engine's switches it may set are reset too.
class RecordingApplication : public Application
{
public:
    RecordingApplication() : m_previous(Application::s_instance_) { Application::s_instance_ = this; }
    ~RecordingApplication() override
    {
        Application::s_instance_ = m_previous;
        Application::s_engineStatLogger = false;
        Application::s_engineRegressionTestStats = false;
    }

    bool onParseCommandLine(const String* args, u32 count) override
    {
        m_parsed.clear();
        for (u32 i = 0; i < count; ++i)
            m_parsed.emplace_back(args[i].c_str());
        record("parse");
        if (!m_acceptCommandLine)
            return false;
        return Application::onParseCommandLine(args, count);
    }
    bool onInitialize() override
    {
        record("initialize");
        return m_initializeResult;
    }
    void onPause() override { record("pause"); }
    void onResume() override { record("resume"); }
    void onTerminate() override { record("terminate"); }
    void onReshape(u32 width, u32 height) override
    {
        Application::onReshape(width, height);
        record("reshape", width, static_cast<f32>(height));
    }
    void onRotation(EDeviceRotation rotation) override { record("rotation", rotation); }
    void onUpdate() override { record("update"); }
    void onRender() override { record("render"); }
    bool onTouchDown(u32 id, f32 x, f32 y, i64 time, i32 phase) override
    {
        m_calls.push_back({"down", id, x, y, time, phase});
        return true;
    }
    bool onTouchUp(u32 id, f32 x, f32 y, i64 time, i32 phase) override
    {
        m_calls.push_back({"up", id, x, y, time, phase});
        return true;
    }
    bool onTouchMove(u32 id, f32 x, f32 y, i64 time, i32 phase) override
    {
        m_calls.push_back({"move", id, x, y, time, phase});
        return true;
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const AppCall& call : m_calls)
            out.push_back(call.what);
        return out;
    }

    std::vector<AppCall> m_calls;
    std::vector<std::string> m_parsed;
    bool m_acceptCommandLine = true;
    bool m_initializeResult = true;

private:
    void record(const char* what, u32 id = 0, f32 x = 0.0f) { m_calls.push_back({what, id, x, 0.0f, 0, 0}); }

    Application* m_previous;
};

// Every call the probe services receive, in order, as "<name>.<operation>".
inline std::vector<std::string>& probeCalls()
{
    static std::vector<std::string> s_calls;
    return s_calls;
}

// A service that records what the registry does with it.
template <typename TSelf> class ProbeService : public Service<TSelf>
{
public:
    ~ProbeService() override { record("destroy"); }
    bool onStartup() override { return record("startup"); }
    void onUpdate() override { record("update"); }
    bool onPause() override { return record("pause"); }
    bool onResume() override { return record("resume"); }
    bool onShutdown() override { return record("shutdown"); }

private:
    static bool record(const char* operation)
    {
        probeCalls().push_back(std::string(TSelf::_RTTI()->name) + "." + operation);
        return true;
    }
};

class EarlyProbe : public ProbeService<EarlyProbe>
{
    ZORBEL_RTTI(EarlyProbe, IService)
};

class LateProbe : public ProbeService<LateProbe>
{
    ZORBEL_RTTI(LateProbe, IService)
};

// Type-record names of the registry, in creation order.
inline std::vector<std::string> serviceNames()
{
    std::vector<std::string> names;
    for (u32 i = 0; i < Locator::getCount(); ++i)
        names.emplace_back(Locator::getAt(i)->getRTTI()->name);
    return names;
}

// The 22 services an engine creates after its clock, without device or subdivision flags.
// Every service of an engine with a render device; without a context to render with, the
// render device and the two services that draw are left out.
inline std::vector<std::string> fullServiceOrder(bool rendering = true)
{
    std::vector<std::string> order = {"GlobalTime",
                                      "RenderDevice",
                                      "OSDManager",
                                      "AudioDevice",
                                      "UriManager",
                                      "ResourceManager",
                                      "RenderDebug",
                                      "InputManager",
                                      "SensorManager",
                                      "PhysicsManager",
                                      "ScriptManager",
                                      "AudioManager",
                                      "AnalyticsManager",
                                      "StatManager",
                                      "ResourceFactoryService",
                                      "SGNodeFactoryService",
                                      "SGComponentFactoryService",
                                      "TObjectManager<TYPE>",
                                      "VideoCubeManager",
                                      "StoryManager",
                                      "SceneManager",
                                      "RenderManager",
                                      "FlipbookManager"};
    if (!rendering)
        std::erase_if(order, [](const std::string& name)
                      { return name == "RenderDevice" || name == "RenderDebug" || name == "RenderManager"; });
    return order;
}

// Host calls, as the client library makes them.
inline bool sendPlay(const char* commandLine, zorbelStoryStateCallback_t callback = nullptr,
                     void* userData = nullptr)
{
    bindRenderContext();
    zorbelPlayPayload_t payload{};
    payload.commandLine = commandLine;
    payload.callback = callback;
    payload.userData = userData;
    const zorbelStoryEvent_t record = zorbelMakePackedEvent(ZORBEL_STORY_PLAY, &payload);
    return zorbel_on_event(ZORBEL_EVENT_STORY, &record);
}

inline bool sendStory(u32 type)
{
    const zorbelStoryEvent_t record = zorbelMakePackedEvent(type, nullptr);
    return zorbel_on_event(ZORBEL_EVENT_STORY, &record);
}

inline bool sendDraw()
{
    const zorbelWindowEvent_t record = zorbelMakePackedEvent(ZORBEL_WINDOW_DRAW, nullptr);
    return zorbel_on_event(ZORBEL_EVENT_WINDOW, &record);
}

inline bool sendReshape(u32 width, u32 height)
{
    zorbelReshapePayload_t payload{{0, 0}, width, height};
    const zorbelWindowEvent_t record = zorbelMakePackedEvent(ZORBEL_WINDOW_RESHAPE, &payload);
    return zorbel_on_event(ZORBEL_EVENT_WINDOW, &record);
}

inline bool sendTouch(u32 type, u32 id, i64 time, f32 x, f32 y)
{
    const zorbelTouchEvent_t record = zorbelMakeTouchEvent(type, id, time, x, y);
    return zorbel_on_event(ZORBEL_EVENT_TOUCH, &record);
}

inline bool startEngine(const char* arguments = "")
{
    zorbelConfig_t config{};
    config.arguments = arguments;
    return zorbel_startup(&config.arguments);
}
} // namespace ZORBEL::test
