/*
 * Tests Application's command-line parsing, window reshape, manifest override and instance
 * tracking through TestApp, a subclass whose lifecycle hooks do nothing and whose parse turns
 * standard strings into String before calling onParseCommandLine. expectState reads Application's
 * members directly and compares them with an Expected row, and DEFAULTS holds the values a new
 * object starts with. Some switches change process-wide statics and a registered hook, so the test
 * that touches them sets them before use and resets the flags afterwards.
 */
#include "application/Application.h"

#include "application/ApplicationHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
class TestApp : public Application
{
public:
    bool onInitialize() override { return true; }
    void onPause() override {}
    void onResume() override {}
    void onTerminate() override {}
    void onRotation(EDeviceRotation) override {}
    void onUpdate() override {}
    void onRender() override {}

    // Builds the String array and passes its data pointer and count; the vector lives until the
    // call returns.
    bool parse(const std::vector<std::string>& words)
    {
        std::vector<String> args;
        for (const std::string& w : words)
            args.emplace_back(w.c_str());
        return onParseCommandLine(args.data(), static_cast<u32>(args.size()));
    }
};

// A second Application type, so the instance and instantiate checks can build an object of a class
// other than TestApp.
class OtherApp : public TestApp
{
};

struct Expected
{
    u32 resW, resH, winW, winH;
    bool osd, vsync, perf;
    u32 orientation;
    const char* storyConfig;
    const char* manifest;
};

// context carries the joined arguments, so a failing row names the command line that produced it.
void expectState(const Application& app, const Expected& e, const std::string& context)
{
    EXPECT_EQ(app.m_resolution.width, e.resW) << context;
    EXPECT_EQ(app.m_resolution.height, e.resH) << context;
    EXPECT_EQ(app.m_windowSize.width, e.winW) << context;
    EXPECT_EQ(app.m_windowSize.height, e.winH) << context;
    EXPECT_EQ(app.m_osd, e.osd) << context;
    EXPECT_EQ(app.m_vsync, e.vsync) << context;
    EXPECT_EQ(app.m_perf, e.perf) << context;
    EXPECT_EQ(app.m_displayOrientation, e.orientation) << context;
    EXPECT_STREQ(app.m_storyConfigPath.c_str(), e.storyConfig) << context;
    EXPECT_STREQ(app.m_manifestPath.c_str(), e.manifest) << context;
}

// Portrait 768 by 1280 for both resolution and window, on-screen display and vsync on, perf off,
// orientation 0 and no paths.
const Expected DEFAULTS{768, 1280, 768, 1280, true, true, false, 0, "", ""};

std::string join(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words)
        out += w + " ";
    return out;
}
} // namespace

TEST(Application, DefaultsWithoutArguments)
{
    TestApp app;
    EXPECT_FALSE(app.m_quit);
    expectState(app, DEFAULTS, "constructed");
    EXPECT_TRUE(app.parse({}));
    expectState(app, DEFAULTS, "empty command line");
    EXPECT_EQ(app.m_args.count(), 0u);
    // A null array with a nonzero count is accepted and adds no arguments.
    EXPECT_TRUE(app.onParseCommandLine(nullptr, 3));
    EXPECT_EQ(app.m_args.count(), 0u);
}

TEST(Application, SwitchEffects)
{
    struct Case
    {
        std::vector<std::string> args;
        Expected expected;
    };
    // A flag switch turns on only for "on" in any case, and any other value, "yes" included, turns
    // it off. "-res" with one number sets only the width. "landscape" and "INV_LANDSCAPE" swap
    // width and height of both sizes and set orientation 1 and 3, "INV_PORTRAIT" sets 2 without a
    // swap, and an unknown name changes nothing.
    const Case cases[] = {
        {{"-osd", "ON"}, DEFAULTS},
        {{"-osd", "yes"}, {768, 1280, 768, 1280, false, true, false, 0, "", ""}},
        {{"-vsync", "off", "-perf", "On"}, {768, 1280, 768, 1280, true, false, true, 0, "", ""}},
        {{"-res", "1024"}, {1024, 1280, 1024, 1280, true, true, false, 0, "", ""}},
        {{"-res", "600", "800"}, {600, 800, 600, 800, true, true, false, 0, "", ""}},
        {{"-res", "600", "800", "-display", "landscape"}, {800, 600, 800, 600, true, true, false, 1, "", ""}},
        {{"-res", "600", "800", "-display", "INV_LANDSCAPE"},
         {800, 600, 800, 600, true, true, false, 3, "", ""}},
        {{"-res", "600", "800", "-display", "INV_PORTRAIT"},
         {600, 800, 600, 800, true, true, false, 2, "", ""}},
        {{"-display", "sideways"}, DEFAULTS},
        // The switches act in the order they stand: a later "-res" undoes the swap.
        {{"-display", "landscape", "-res", "600", "800"}, {600, 800, 600, 800, true, true, false, 1, "", ""}},
        {{"-storyConfig", "cfg.xml", "-manifest", "http://host/m.xml"},
         {768, 1280, 768, 1280, true, true, false, 0, "cfg.xml", "http://host/m.xml"}},
        // A value switch standing last changes nothing.
        {{"-manifest"}, DEFAULTS},
        {{"-res"}, DEFAULTS},
        // "-luaprofile" takes no value.
        {{"-luaprofile", "-vsync", "off"}, {768, 1280, 768, 1280, true, false, false, 0, "", ""}},
        // A word that is no switch is skipped and the next one is looked at as a switch.
        {{"stray", "-osd", "off"}, {768, 1280, 768, 1280, false, true, false, 0, "", ""}},
        // A value is taken whatever it is, even when it looks like a switch.
        {{"-manifest", "-osd", "off"}, {768, 1280, 768, 1280, true, true, false, 0, "", "-osd"}},
        // Switches are matched exactly and case-sensitively.
        {{"-OSD", "off", "-Res", "1", "2", "--vsync", "off"}, DEFAULTS},
    };
    // Each row gets a new application so no state carries over, and parse returns true for every
    // row, unknown words included.
    for (const Case& c : cases)
    {
        TestApp app;
        EXPECT_TRUE(app.parse(c.args));
        expectState(app, c.expected, join(c.args));
    }
}

TEST(Application, LaterParseAddsArgumentsAndOverridesOnlyItsSwitches)
{
    TestApp app;
    app.parse({"-osd", "off", "-res", "100", "200"});
    // The earlier height of 200 stays because this "-res" gives only a width, and osd stays off
    // because this call does not mention it.
    app.parse({"-vsync", "off", "-res", "300"});
    EXPECT_FALSE(app.m_osd);
    EXPECT_FALSE(app.m_vsync);
    EXPECT_EQ(app.m_resolution.width, 300u);
    EXPECT_EQ(app.m_resolution.height, 200u);

    // m_args gathers the words of both calls in order, nine in all.
    const char* all[] = {"-osd", "off", "-res", "100", "200", "-vsync", "off", "-res", "300"};
    ASSERT_EQ(app.m_args.count(), 9u);
    for (u32 i = 0; i < 9; ++i)
        EXPECT_STREQ(app.m_args[i].c_str(), all[i]);
}

namespace
{
// Count and last value of calls to the profiler hook.
int s_profilerCalls = 0;
bool s_profilerOn = false;
void recordProfilerSwitch(bool on)
{
    ++s_profilerCalls;
    s_profilerOn = on;
}
} // namespace

TEST(Application, EngineAndStoryLayerSwitches)
{
    s_profilerCalls = 0;
    s_profilerOn = false;
    // The hook and both engine flags are statics shared across tests, so they are set to known
    // values here and the flags are cleared at the end.
    ApplicationHooks::registered().luaProfilerSwitch = &recordProfilerSwitch;
    Application::s_engineStatLogger = false;
    Application::s_engineRegressionTestStats = false;
    {
        TestApp app;
        app.parse({"-statlogger", "ON", "-regressionteststats", "on", "-luaprofile"});
        EXPECT_TRUE(Application::s_engineStatLogger);
        EXPECT_TRUE(Application::s_engineRegressionTestStats);
        EXPECT_EQ(s_profilerCalls, 1);
        EXPECT_TRUE(s_profilerOn);

        // "1" is not "on", so the stat logger turns off. "-regressionteststats" standing last has
        // no value and leaves its flag on, and with no "-luaprofile" the hook count stays at 1.
        app.parse({"-statlogger", "1", "-regressionteststats"});
        EXPECT_FALSE(Application::s_engineStatLogger);
        EXPECT_TRUE(Application::s_engineRegressionTestStats);
        EXPECT_EQ(s_profilerCalls, 1);
    }
    // Without a registered switch the option is accepted and does nothing.
    ApplicationHooks::registered().luaProfilerSwitch = nullptr;
    {
        TestApp app;
        EXPECT_TRUE(app.parse({"-luaprofile"}));
        EXPECT_EQ(s_profilerCalls, 1);
    }
    Application::s_engineStatLogger = false;
    Application::s_engineRegressionTestStats = false;
}

TEST(Application, ReshapeStoresWindowSizeOnly)
{
    TestApp app;
    // Reshape changes only the window size; the resolution keeps its default.
    app.onReshape(320, 240);
    EXPECT_EQ(app.m_windowSize.width, 320u);
    EXPECT_EQ(app.m_windowSize.height, 240u);
    EXPECT_EQ(app.m_resolution.width, 768u);
    EXPECT_EQ(app.m_resolution.height, 1280u);

    app.overrideManifestUrl(String("http://other/manifest.xml"));
    EXPECT_STREQ(app.m_manifestPath.c_str(), "http://other/manifest.xml");
}

TEST(Application, FirstConstructedIsTheInstance)
{
    // No application exists at the start, so the first one built here becomes the instance.
    ASSERT_EQ(Application::s_instance_, nullptr);
    {
        TestApp first;
        EXPECT_EQ(Application::s_instance_, &first);
        EXPECT_EQ(Application::s_instance, &first);
        {
            OtherApp second;
            // A later application does not replace the instance.
            EXPECT_EQ(Application::s_instance_, &first);
        }
        // Destroying another application leaves the instance in place.
        EXPECT_EQ(Application::s_instance_, &first);

        // instantiate gives one object per class, made on the first call.
        OtherApp& a = Application::instantiate<OtherApp>();
        OtherApp& b = Application::instantiate<OtherApp>();
        EXPECT_EQ(&a, &b);
        EXPECT_EQ(Application::s_instance_, &first);
    }
    // Destroying the first application clears both s_instance_ and s_instance.
    EXPECT_EQ(Application::s_instance_, nullptr);
    EXPECT_EQ(Application::s_instance, nullptr);
}
