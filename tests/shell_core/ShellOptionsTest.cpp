// The shell program's command line, its environment defaults and its configuration file.

#include "shell/core/ShellOptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace ZORBEL;

namespace
{
// Takes the arguments by value and puts the program's name in front, so the list reaches
// parseShellOptions shaped like main's argc and argv, whose first entry is the program's name; the
// caller's vector is left as it was.
bool parse(std::vector<const char*> arguments, ShellOptions& options, std::string& error)
{
    arguments.insert(arguments.begin(), "zorbel_shell");
    return parseShellOptions(static_cast<int>(arguments.size()), arguments.data(), options, error);
}

// A fixed lookup for applyShellDefaults: three names answer and every other name gives null, which
// the defaults must treat as unset.
const char* environment(const char* name)
{
    if (std::strcmp(name, "ZORBEL_CATALOGUE") == 0)
        return "local";
    if (std::strcmp(name, "HOME") == 0)
        return "/home/u";
    // A relative data home is passed over, so the default root is built from HOME instead, giving
    // the "/home/u/.local/share/zorbel/content" expected below.
    if (std::strcmp(name, "XDG_DATA_HOME") == 0)
        return "relative/ignored";
    return nullptr;
}
} // namespace

TEST(ShellOptions, EveryOptionIsReadAndTheEnvironmentGivesTheDefaults)
{
    ShellOptions options;
    // The defaults come first: the catalogue from ZORBEL_CATALOGUE ("local"), the catalogue
    // directory from the given build path, and the content root from HOME because XDG_DATA_HOME is
    // not absolute.
    applyShellDefaults(options, "/build/catalogue", environment);
    EXPECT_EQ(options.catalogue, "local");
    EXPECT_EQ(options.catalogueDirectory, "/build/catalogue");
    EXPECT_EQ(options.contentRoot, "/home/u/.local/share/zorbel/content");

    std::string error;
    // Both forms are covered, "--name value" and "--name=value" (as in --catalogue-dir and
    // --analytics), and each value replaces the matching default set above.
    ASSERT_TRUE(parse({"--catalogue",
                       "https://h/api",
                       "--catalogue-dir=/c",
                       "--content-root",
                       "/r",
                       "--certificate",
                       "/s.der",
                       "--ca-file",
                       "/ca.pem",
                       "--archive-password-file",
                       "/p",
                       "--timeout",
                       "5",
                       "--data-dir",
                       "/d",
                       "--config",
                       "/f",
                       "--device",
                       "tablet",
                       "--scale",
                       "2",
                       "--no-splash",
                       "--update-url",
                       "https://u",
                       "--install",
                       "demo",
                       "--capture-on-idle",
                       "/x.png",
                       "--analytics=https://collect.example/g"},
                      options, error))
        << error;
    EXPECT_EQ(options.catalogue, "https://h/api");
    EXPECT_EQ(options.catalogueDirectory, "/c");
    EXPECT_EQ(options.contentRoot, "/r");
    EXPECT_EQ(options.certificate, "/s.der");
    EXPECT_EQ(options.caFile, "/ca.pem");
    EXPECT_EQ(options.archivePasswordFile, "/p");
    // Numeric options are read as numbers, so "5" becomes 5.0 and "--scale 2" becomes 2.0.
    EXPECT_EQ(options.timeoutSeconds, 5.0);
    EXPECT_EQ(options.dataDirectory, "/d");
    EXPECT_EQ(options.configFile, "/f");
    EXPECT_EQ(options.device, "tablet");
    EXPECT_EQ(options.scale, 2.0);
    EXPECT_TRUE(options.noSplash);
    EXPECT_EQ(options.updateUrl, "https://u");
    EXPECT_EQ(options.install, "demo");
    EXPECT_EQ(options.captureOnIdle, "/x.png");
    EXPECT_EQ(options.analyticsUrl, "https://collect.example/g");

    // The options are fresh, with no content root, yet --help still parses, whereas the empty
    // command line at the end of the next test is refused for having no root.
    ShellOptions help;
    ASSERT_TRUE(parse({"--help"}, help, error));
    EXPECT_TRUE(help.help);
    // Nothing names a collector unless asked to.
    EXPECT_TRUE(help.analyticsUrl.empty());
    EXPECT_FALSE(help.analyticsOptOut);
    // The usage text has to list the newer options too.
    EXPECT_NE(shellUsage("zorbel_shell").find("--capture-on-idle"), std::string::npos);
}

TEST(ShellOptions, BadCommandLinesAreRefusedWithAReason)
{
    // Each case holds an argument list and a piece of the error it must produce. It also covers
    // options that depend on one another: a remote catalogue needs --certificate, and --install
    // needs --catalogue.
    const struct
    {
        std::vector<const char*> arguments;
        const char* reason;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--catalogue"}, "option --catalogue needs a value"},
        {{"--catalogue", ""}, "needs a value that is not empty"},
        {{"--catalogue", "ftp://x"}, "--catalogue needs an http:// or https:// URL, or local"},
        {{"--catalogue", "https://x"}, "--certificate FILE"},
        {{"--install", "demo"}, "--install needs --catalogue"},
        {{"--device", "watch"}, "--device needs"},
        {{"--scale", "0.5"}, "--scale needs"},
        {{"--scale", "2x"}, "--scale needs"},
        {{"--timeout", "0"}, "--timeout needs"},
        {{"--no-splash=yes"}, "takes no value"},
        {{"--analytics"}, "option --analytics needs a value"},
        {{"--analytics", "ftp://h/c"}, "--analytics needs an http:// or https:// URL with a host"},
        {{"--analytics", "collect.example"}, "--analytics needs an http:// or https:// URL"},
        {{"--analytics", "https://"}, "--analytics needs an http:// or https:// URL with a host"},
        {{"--analytics", "http:///collect"}, "--analytics needs an http:// or https:// URL with a host"},
        {{"--analytics", "http://:80/c"}, "--analytics needs an http:// or https:// URL with a host"},
        {{"--capture-frame"}, "option --capture-frame needs a value"},
        {{"--capture-frame", "0", "/f.png"}, "--capture-frame needs a frame number from 1"},
        {{"--capture-frame", "2.5", "/f.png"}, "--capture-frame needs a frame number from 1"},
        {{"--capture-frame", "20"}, "--capture-frame needs a file after the frame number"},
        {{"--capture-frame", "20", ""}, "--capture-frame needs a file after the frame number"},
    };
    for (const auto& c : cases)
    {
        ShellOptions options;
        // A content root is set so that each case fails only for the reason it names, not for a
        // missing root.
        options.contentRoot = "/r";
        std::string error;
        // The first argument is streamed so a failing case can be found in the output.
        EXPECT_FALSE(parse(c.arguments, options, error)) << c.arguments.front();
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // With no options and no root from the defaults, parsing fails and says so.
    ShellOptions noRoot;
    std::string error;
    EXPECT_FALSE(parse({}, noRoot, error));
    EXPECT_NE(error.find("no content root"), std::string::npos);
}

TEST(ShellOptions, TheConfigurationFileFillsWhatTheCommandLineLeftOpen)
{
    ShellOptions options;
    options.device = "5s";
    std::string error;
    // Keys and values are trimmed of surrounding spaces, blank lines and lines starting with # are
    // skipped, and a # after a value ends it, so "scale=3 # three" gives 3.
    ASSERT_TRUE(applyShellConfig(
        "# comment\n update-url = https://u/app \n\ndevice = tablet\nscale=3 # three\n", options, error))
        << error;
    EXPECT_EQ(options.updateUrl, "https://u/app");
    // The device already set stays; the file's "tablet" does not replace it.
    EXPECT_EQ(options.device, "5s");
    EXPECT_EQ(options.scale, 3.0);

    EXPECT_FALSE(applyShellConfig("a\n", options, error));
    EXPECT_EQ(error, "line 1: expected key = value");
    EXPECT_FALSE(applyShellConfig("\ncolour = red\n", options, error));
    EXPECT_EQ(error, "line 2: unknown key \"colour\"");
    // A value the checks refuse is also an error in the file; the message is not compared here.
    EXPECT_FALSE(applyShellConfig("scale = 9\n", options, error));
}

TEST(ShellOptions, TheCollectorAndTheOptOutComeFromTheConfigurationFile)
{
    ShellOptions options;
    std::string error;
    // "yes" counts as true for the opt-out.
    ASSERT_TRUE(applyShellConfig("analytics-url = http://127.0.0.1:8080/g\nanalytics-opt-out = yes\n",
                                 options, error))
        << error;
    EXPECT_EQ(options.analyticsUrl, "http://127.0.0.1:8080/g");
    EXPECT_TRUE(options.analyticsOptOut);

    // The command line's collector wins; the opt-out follows the file's last line.
    ShellOptions given;
    given.analyticsUrl = "https://given/g";
    // The opt-out is set twice, and the last line's "0" decides, which gives false.
    ASSERT_TRUE(applyShellConfig(
        "analytics-url = https://file/g\nanalytics-opt-out = true\nanalytics-opt-out = 0\n", given, error))
        << error;
    EXPECT_EQ(given.analyticsUrl, "https://given/g");
    EXPECT_FALSE(given.analyticsOptOut);

    const struct
    {
        const char* text;
        const char* error;
    } bad[] = {
        {"analytics-url = ftp://h/g\n", "line 1: analytics-url needs an http:// or https:// URL with a host"},
        {"\nanalytics-url =\n", "line 2: analytics-url needs an http:// or https:// URL with a host"},
        {"analytics-opt-out = maybe\n", "line 1: analytics-opt-out needs true or false"},
        {"analytics-opt-out =\n", "line 1: analytics-opt-out needs true or false"},
    };
    // Each text gets fresh options, and the error must match exactly, including the "line N:"
    // prefix.
    for (const auto& c : bad)
    {
        ShellOptions untouched;
        EXPECT_FALSE(applyShellConfig(c.text, untouched, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// The capture seam takes two values; the engine's words go through the checks the player's
// command line makes, and cannot take over what the player sets itself.
TEST(ShellOptions, TheCaptureFrameAndTheEngineArgumentsTestSeams)
{
    ShellOptions options;
    options.contentRoot = "/r";
    std::string error;
    // --engine-args may be given more than once, in either form. Each value is split on whitespace
    // and the words are appended in order, so " -fixedtimestep  33 " yields two words with the
    // extra spaces dropped.
    ASSERT_TRUE(parse({"--capture-frame", "20", "/tmp/f.png", "--engine-args", " -fixedtimestep  33 ",
                       "--engine-args=-reason test"},
                      options, error))
        << error;
    // --capture-frame takes two values: a frame number and then a file.
    EXPECT_EQ(options.captureFrame, 20);
    EXPECT_EQ(options.captureFrameFile, "/tmp/f.png");
    EXPECT_EQ(options.engineArguments, (std::vector<std::string>{"-fixedtimestep", "33", "-reason", "test"}));

    // The refused values are blank ones, values holding a quote or control character, and values
    // naming -package, -root or -shared, even when an allowed word comes first.
    const struct
    {
        const char* value;
        const char* reason;
    } refused[] = {
        {"", "needs at least one word"},
        {"   ", "needs at least one word"},
        {"-x \"a", "holds a double quote or a control character"},
        {"-x a\x01", "holds a double quote or a control character"},
        {"-x\na", "holds a double quote or a control character"},
        {"-package Other", "cannot set -package"},
        {"-root /elsewhere", "cannot set -root"},
        {"-fixedtimestep 33 -shared /s", "cannot set -shared"},
    };
    for (const auto& c : refused)
    {
        ShellOptions bad;
        bad.contentRoot = "/r";
        // The error string is reused across cases, so only a substring is checked, together with
        // the failing result.
        EXPECT_FALSE(parse({"--engine-args", c.value}, bad, error)) << c.value;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.value << ": " << error;
    }
}
