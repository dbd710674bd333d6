/*
 * Holds the application base's process-wide state and its command line handling. The first
 * application constructed registers itself as the instance. onParseCommandLine keeps the arguments
 * and turns the engine switches among them into settings, and resetSettings puts every setting
 * back to its default between engines. The base's input handlers answer false (not handled), and
 * its show, trailer and Lua hooks do nothing, so a subclass overrides only what it uses.
 */
#include "application/Application.h"

#include "application/ApplicationHooks.h"

#include <strings.h>

#include <cstdlib>

namespace ZORBEL
{
Application* Application::s_instance_ = nullptr;
// A reference bound to s_instance_, so assigning through either name changes both.
Application*& Application::s_instance = Application::s_instance_;
bool Application::s_engineStatLogger = false;
bool Application::s_engineRegressionTestStats = false;

namespace
{
bool isOn(const String& value)
{
    // Only "on", in any case, is true; "1", "yes" or "true" read as false.
    return strcasecmp(value.c_str(), "on") == 0;
}

// Matched without regard to case; any other text, "portrait" included, gives portrait.
u32 parseOrientation(const String& value)
{
    const char* text = value.c_str();
    if (strcasecmp(text, "landscape") == 0)
        return Application::DISPLAY_LANDSCAPE;
    if (strcasecmp(text, "inv_landscape") == 0)
        return Application::DISPLAY_INV_LANDSCAPE;
    if (strcasecmp(text, "inv_portrait") == 0)
        return Application::DISPLAY_INV_PORTRAIT;
    return Application::DISPLAY_PORTRAIT;
}
} // namespace

Application::Application()
{
    if (!s_instance_)
        s_instance_ = this;
}

Application::~Application()
{
    // Only the process's application gives up the place; destroying another one must not leave
    // the engine without its application.
    if (s_instance_ == this)
        s_instance_ = nullptr;
}

void Application::resetSettings()
{
    m_quit = false;
    m_resolution = Size{DEFAULT_WIDTH, DEFAULT_HEIGHT};
    m_windowSize = Size{DEFAULT_WIDTH, DEFAULT_HEIGHT};
    m_osd = true;
    m_vsync = true;
    m_perf = false;
    m_args.deallocate();
    m_displayOrientation = DISPLAY_PORTRAIT;
    m_storyConfigPath = String();
    m_manifestPath = String();
    s_engineStatLogger = false;
    s_engineRegressionTestStats = false;
    if (ApplicationHooks::registered().luaProfilerSwitch)
        ApplicationHooks::registered().luaProfilerSwitch(false);
}

// Arguments are appended and never cleared here, so a second parse without resetSettings also
// keeps the first call's arguments. A null args counts as no arguments, whatever count says.
bool Application::onParseCommandLine(const String* args, u32 count)
{
    if (!args)
        count = 0;
    for (u32 i = 0; i < count; ++i)
        m_args.pushBack(args[i]);

    for (u32 i = 0; i < count; ++i)
    {
        const String& arg = args[i];
        const bool hasValue = i + 1 < count;

        // Switches are matched exactly; a value switch takes the next argument, whatever it is.
        if (arg == "-luaprofile")
        {
            if (ApplicationHooks::registered().luaProfilerSwitch)
                ApplicationHooks::registered().luaProfilerSwitch(true);
            continue;
        }
        // A value switch in last place has no value and is skipped. An unknown argument consumes
        // nothing, so the argument after it is examined as a switch in turn.
        if (!hasValue)
            continue;

        if (arg == "-res")
        {
            // atoi gives 0 for non-numeric text, and a negative number wraps in the cast: "-1"
            // becomes 4294967295. With "-res 1024" last on the line, only the width changes.
            const u32 width = static_cast<u32>(std::atoi(args[++i].c_str()));
            m_resolution.width = width;
            m_windowSize.width = width;
            if (i + 1 < count)
            {
                const u32 height = static_cast<u32>(std::atoi(args[++i].c_str()));
                m_resolution.height = height;
                m_windowSize.height = height;
            }
        }
        else if (arg == "-osd")
        {
            m_osd = isOn(args[++i]);
        }
        else if (arg == "-perf")
        {
            m_perf = isOn(args[++i]);
        }
        else if (arg == "-vsync")
        {
            m_vsync = isOn(args[++i]);
        }
        else if (arg == "-statlogger")
        {
            s_engineStatLogger = isOn(args[++i]);
        }
        else if (arg == "-regressionteststats")
        {
            s_engineRegressionTestStats = isOn(args[++i]);
        }
        else if (arg == "-display")
        {
            m_displayOrientation = parseOrientation(args[++i]);
            // The swap applies to whatever size is set when the switch is read: "-res 768 1280
            // -display landscape" ends at 1280 by 768, while "-display landscape -res 768 1280"
            // stays at 768 by 1280.
            if (m_displayOrientation == DISPLAY_LANDSCAPE || m_displayOrientation == DISPLAY_INV_LANDSCAPE)
            {
                const Size swapped{m_resolution.height, m_resolution.width};
                m_resolution = swapped;
                m_windowSize = swapped;
            }
        }
        else if (arg == "-storyConfig")
        {
            m_storyConfigPath = args[++i];
        }
        else if (arg == "-manifest")
        {
            m_manifestPath = args[++i];
        }
    }
    return true;
}

void Application::onReshape(u32 width, u32 height)
{
    // Only the window size follows the host; m_resolution keeps the command line's value.
    m_windowSize.width = width;
    m_windowSize.height = height;
}

bool Application::onTouchDown(u32, f32, f32, i64, i32)
{
    return false;
}

bool Application::onTouchUp(u32, f32, f32, i64, i32)
{
    return false;
}

bool Application::onTouchMove(u32, f32, f32, i64, i32)
{
    return false;
}

bool Application::onTextInput(u32)
{
    return false;
}

bool Application::onLuaEvent(String)
{
    return false;
}

void Application::endTrailer() {}

void Application::startShow(int, int, int, int, int, int, int, int) {}

void Application::onRegisterLuaEnv(LEnvironment*) {}

void Application::overrideManifestUrl(const String& url)
{
    m_manifestPath = url;
}
} // namespace ZORBEL
