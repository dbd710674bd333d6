#pragma once

#include "application/DeviceRotation.h"
#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"

namespace ZORBEL
{
class LEnvironment;

// Base of the program's application classes. It holds the process-wide settings the host's
// command line decides; the engine, the render device and the Lua modules read the fields
// directly. The first application constructed in the process is the application.
class Application : public NonCopyable
{
public:
    struct Size
    {
        u32 width;
        u32 height;
    };

    enum EDisplayOrientation : u32
    {
        DISPLAY_PORTRAIT = 0,
        DISPLAY_LANDSCAPE = 1,
        DISPLAY_INV_PORTRAIT = 2,
        DISPLAY_INV_LANDSCAPE = 3,
    };

    static constexpr u32 DEFAULT_WIDTH = 768;
    static constexpr u32 DEFAULT_HEIGHT = 1280;

    Application();

    // The virtual operations keep this order: the application classes built on this base
    // override them slot by slot.
    virtual ~Application();
    // Keeps the arguments and applies the engine switches among them; returns true.
    virtual bool onParseCommandLine(const String* args, u32 count);
    // False when the story cannot start (the play then fails).
    virtual bool onInitialize() = 0;
    virtual void onPause() = 0;
    virtual void onResume() = 0;
    virtual void onTerminate() = 0;
    // Stores the new window size.
    virtual void onReshape(u32 width, u32 height);
    virtual void onRotation(EDeviceRotation rotation) = 0;
    virtual void onUpdate() = 0;
    virtual void onRender() = 0;
    virtual bool onTouchDown(u32 id, f32 x, f32 y, i64 timeMs, i32 phase);
    virtual bool onTouchUp(u32 id, f32 x, f32 y, i64 timeMs, i32 phase);
    virtual bool onTouchMove(u32 id, f32 x, f32 y, i64 timeMs, i32 phase);
    virtual bool onTextInput(u32 character);
    virtual bool onLuaEvent(String event);
    virtual void endTrailer();
    virtual void startShow(int a, int b, int c, int d, int e, int f, int g, int h);
    virtual void onRegisterLuaEnv(LEnvironment* environment);

    void overrideManifestUrl(const String& url);

    // Back to the settings of a new application: the fields above and the engine switches take
    // their defaults, the kept arguments go and the Lua profiler is switched off. The host's
    // shutdown calls it, so that the next engine of the process starts from no earlier command
    // line.
    void resetSettings();

    // A function-local static T, constructed on the first call and destroyed at process exit.
    template <typename T> static T& instantiate()
    {
        static T s_object;
        return s_object;
    }

    // The process's application: the first one constructed, null once it is destroyed.
    static Application* s_instance_;
    // The same pointer under the name the story and Lua layers use.
    static Application*& s_instance;

    // Engine switches given on the command line ("-statlogger", "-regressionteststats"); the
    // engine takes them over when it is re-initialised.
    static bool s_engineStatLogger;
    static bool s_engineRegressionTestStats;

    bool m_quit = false;
    Size m_resolution{DEFAULT_WIDTH, DEFAULT_HEIGHT};
    Size m_windowSize{DEFAULT_WIDTH, DEFAULT_HEIGHT};
    bool m_osd = true;
    bool m_vsync = true;
    bool m_perf = false;
    TArray<String> m_args;
    u32 m_displayOrientation = DISPLAY_PORTRAIT;
    String m_storyConfigPath;
    String m_manifestPath;
};
} // namespace ZORBEL
