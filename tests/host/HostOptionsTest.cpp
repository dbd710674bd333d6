/*
 * Tests the host's command-line handling. parseHostOptions fills a HostOptions from argv or
 * refuses with a reason. The filled options then build the story's command line
 * (storyCommandLine), decide which headless frames are saved (isSavedFrame) and report catalogue
 * actions. applyCatalogueDefaults must run before parsing: it fills catalogue and content-root
 * defaults from an environment lookup, and the command line then overrides them. hostUsage gives
 * the help text, whose wording is checked option by option.
 */
#include "ferrowe/service/host/HostOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using ZORBEL::EHostMode;
using ZORBEL::HostOptions;

// args is taken by value, so prepending the program name as argv[0] leaves the caller's list
// untouched; the parser gets the count and pointers just as main would pass them.
bool parse(std::vector<const char*> args, HostOptions& options, std::string& error)
{
    args.insert(args.begin(), "ferrowe_host");
    return ZORBEL::parseHostOptions(int(args.size()), args.data(), options, error);
}

// One refused command line, with a substring that must appear in its error.
struct BadCase
{
    std::vector<const char*> args;
    const char* reason;
};

TEST(HostOptions, RefusesBadCommandLinesWithTheReason)
{
    // Zero, negative and partly numeric counts are all refused, as are a size with no height, a
    // zero side or a height of 99999. An empty item in --save ("3,,4") is refused too. The options
    // that only apply to a headless run are refused without --headless. An option given with "="
    // but no value is read as an empty value, so "--frames=" fails like "--frames 0".
    const BadCase cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--root"}, "option --root needs a value"},
        {{"--frames", "0"}, "--frames needs"},
        {{"--frames", "-3"}, "--frames needs"},
        {{"--frames", "12x"}, "--frames needs"},
        {{"--size", "640"}, "--size needs"},
        {{"--size", "0x480"}, "--size needs"},
        {{"--size", "640x99999"}, "--size needs"},
        {{"--every", "0"}, "--every needs"},
        {{"--save", "3,,4"}, "--save needs"},
        {{"--save", "0"}, "--save needs"},
        {{"-fixedtimestep", "0.5"}, "-fixedtimestep needs"},
        {{"-fixedtimestep", "nan"}, "-fixedtimestep needs"},
        {{"--script-budget", "-1"}, "--script-budget needs"},
        {{"--script-budget", "10s"}, "--script-budget needs"},
        {{"--script-memory", "inf"}, "--script-memory needs"},
        {{"--manifest", "a", "--config", "b"}, "at most one"},
        {{"--every", "5"}, "belong to --headless"},
        {{"--motion", "path.txt"}, "belong to --headless"},
        {{"--keep-going"}, "belong to --headless"},
        {{"--timing"}, "belong to --headless"},
        {{"--audio-out", "a.wav"}, "belong to --headless"},
        {{"--headless", "--mute", "--audio-out", "a.wav"}, "--mute writes no sound"},
        {{"--mute=1"}, "option --mute takes no value"},
        {{"--headless", "--audio-out"}, "option --audio-out needs a value"},
        {{"--headless=yes"}, "option --headless takes no value"},
        {{"--frames="}, "--frames needs"},
        // Runs that would end without writing the frames they ask for.
        {{"--headless", "--output", "frames"}, "no frame would be written"},
        {{"--headless", "--frames", "3", "--save", "5"}, "no frame would be written"},
        {{"--headless", "--frames", "3", "--every", "10"}, "no frame would be written"},
    };
    // Errors are matched by substring, so a reason may carry more text. The first argument labels
    // the failing case.
    for (const BadCase& c : cases)
    {
        HostOptions options;
        std::string error;
        EXPECT_FALSE(parse(c.args, options, error)) << c.args[0];
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.args[0] << ": " << error;
    }
}

TEST(HostOptions, HeadlessIsRepeatableByDefault)
{
    HostOptions options;
    std::string error;
    ASSERT_TRUE(parse({"--headless", "--root", "story"}, options, error)) << error;
    EXPECT_EQ(options.mode, EHostMode::HEADLESS);
    // A headless run gets a frame count and a fixed step by default, and the step reaches the
    // story with six decimals.
    EXPECT_EQ(options.frames, HostOptions::DEFAULT_HEADLESS_FRAMES);
    EXPECT_DOUBLE_EQ(options.fixedStepMilliseconds, HostOptions::DEFAULT_STEP_MILLISECONDS);
    EXPECT_NE(options.storyCommandLine().find(" -fixedtimestep 16.666667"), std::string::npos);

    HostOptions window;
    ASSERT_TRUE(parse({"--root", "story"}, window, error)) << error;
    // A window run has no frame limit (0) and passes no fixed step to the story.
    EXPECT_EQ(window.mode, EHostMode::WINDOW);
    EXPECT_EQ(window.frames, 0u);
    EXPECT_EQ(window.storyCommandLine().find("-fixedtimestep"), std::string::npos);
}

TEST(HostOptions, StoryCommandLineCarriesEverySource)
{
    HostOptions options;
    std::string error;
    ASSERT_TRUE(
        parse({"--headless", "-root", "/s", "--config", "http://h/c.xml", "-cap", "gpu=low", "-cap", "ram=2",
               "-package", "tale", "-fixedtimestep", "20", "--frames", "7", "--size", "64x32"},
              options, error))
        << error;
    // The order of the story line is fixed whatever the input order: -package, then -reason
    // browser_play, then -root, then -res with the two sizes apart, then -storyConfig from
    // --config, then -fixedtimestep, and last each -cap in the order given. The single-dash -root
    // is accepted like --root.
    EXPECT_EQ(options.storyCommandLine(),
              "ferrowe -package tale -reason browser_play -root /s -res 64 32 -storyConfig "
              "http://h/c.xml -fixedtimestep 20.000000 -cap gpu=low -cap ram=2");
    EXPECT_EQ(options.frames, 7u);
    EXPECT_EQ(options.width, 64u);

    // The script bounds go along only when given.
    HostOptions bounded;
    // A script memory of 0 is accepted, unlike the zero counts refused above. Each bound is passed
    // as -luabudget or -luamemory with the value as given.
    ASSERT_TRUE(parse({"--root", "/s", "--script-budget", "0.5", "--script-memory", "0"}, bounded, error))
        << error;
    const std::string line = bounded.storyCommandLine();
    EXPECT_NE(line.find(" -luabudget 0.5"), std::string::npos) << line;
    EXPECT_NE(line.find(" -luamemory 0"), std::string::npos) << line;
    // This checks the first parse: "64x32" split into width 64 and height 32.
    EXPECT_EQ(options.height, 32u);
}

TEST(HostOptions, SoundIsOnUnlessMutedAndHeadlessRunsMayNameTheirWavFile)
{
    HostOptions options;
    std::string error;
    // The "=" form names the wav file. Sound stays on because nothing muted it.
    ASSERT_TRUE(parse({"--headless", "--audio-out=out.wav"}, options, error)) << error;
    EXPECT_FALSE(options.mute);
    EXPECT_EQ(options.audioOut, "out.wav");
    HostOptions muted;
    // --mute is accepted without --headless and leaves no wav file set.
    ASSERT_TRUE(parse({"--mute"}, muted, error)) << error;
    EXPECT_TRUE(muted.mute);
    EXPECT_TRUE(muted.audioOut.empty());
    // The argument to hostUsage is the program name printed in the help's Usage line.
    const std::string help = ZORBEL::hostUsage("h");
    for (const char* option : {"--mute", "--audio-out FILE", "audio.wav"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(HostOptions, LuaProfileAsksTheEngineForItsProfiler)
{
    HostOptions plain;
    std::string error;
    ASSERT_TRUE(parse({"--headless"}, plain, error)) << error;
    EXPECT_FALSE(plain.luaProfile);
    EXPECT_EQ(plain.storyCommandLine().find("-luaprofile"), std::string::npos);
    // In a window and headless alike.
    for (const std::vector<const char*>& line :
         std::vector<std::vector<const char*>>{{"--lua-profile"}, {"--headless", "--lua-profile"}})
    {
        HostOptions options;
        ASSERT_TRUE(parse(line, options, error)) << error;
        EXPECT_TRUE(options.luaProfile);
        const std::string story = options.storyCommandLine();
        // -luaprofile is the last word of the story line: " -luaprofile" is 12 characters with its
        // leading space.
        EXPECT_EQ(story.substr(story.size() - 12), " -luaprofile") << story;
    }
    HostOptions valued;
    // --lua-profile is a flag, so giving it a value makes the parse fail.
    EXPECT_FALSE(parse({"--lua-profile=yes"}, valued, error));
    EXPECT_NE(error.find("takes no value"), std::string::npos) << error;
    EXPECT_NE(ZORBEL::hostUsage("h").find("--lua-profile"), std::string::npos);
}

TEST(HostOptions, EverySpellingOfAnOptionMeansTheSame)
{
    // Each pair of command lines must give the same options.
    const std::vector<std::pair<std::vector<const char*>, std::vector<const char*>>> pairs = {
        {{"--headless", "--frames=60", "--size=64x32"}, {"--headless", "--frames", "60", "--size", "64x32"}},
        {{"--root=/s", "--script-budget=2"}, {"-root", "/s", "--script-budget", "2"}},
        {{"--headless", "--fixedtimestep=20"}, {"--headless", "-fixedtimestep", "20"}},
        {{"--root", "/s", "--manifest=http://h/m.xml"}, {"--root", "/s", "--manifest", "http://h/m.xml"}},
    };
    // Each pair has one form with "=" and one with the value as the next argument, or a
    // single-dash and a double-dash spelling. The pair must agree on the story line, the frame
    // count and the mode.
    for (const auto& [joined, apart] : pairs)
    {
        HostOptions a;
        HostOptions b;
        std::string error;
        ASSERT_TRUE(parse(joined, a, error)) << joined[0] << ": " << error;
        ASSERT_TRUE(parse(apart, b, error)) << apart[0] << ": " << error;
        EXPECT_EQ(a.storyCommandLine(), b.storyCommandLine()) << joined[0];
        EXPECT_EQ(a.frames, b.frames) << joined[0];
        EXPECT_EQ(a.mode, b.mode) << joined[0];
    }
    // Both the short and long version flags set options.version.
    for (const char* version : {"-V", "--version"})
    {
        HostOptions options;
        std::string error;
        ASSERT_TRUE(parse({version}, options, error)) << error;
        EXPECT_TRUE(options.version) << version;
    }
}

TEST(HostOptions, SavedFramesAreEveryNthAndTheChosenOnes)
{
    HostOptions options;
    std::string error;
    // --every 4 picks frames 4 and 8, and --save adds 1, 6 and 9. The duplicate 6 is still one
    // saved frame, so frames 1 to 10 give 1, 4, 6, 8, 9.
    ASSERT_TRUE(parse({"--headless", "--every", "4", "--save", "1,6,6,9"}, options, error)) << error;
    std::vector<uint32_t> saved;
    for (uint32_t frame = 1; frame <= 10; ++frame)
        if (options.isSavedFrame(frame))
            saved.push_back(frame);
    EXPECT_EQ(saved, (std::vector<uint32_t>{1, 4, 6, 8, 9}));
}

TEST(HostOptions, HelpDocumentsEachInputMapping)
{
    HostOptions options;
    std::string error;
    ASSERT_TRUE(parse({"--help"}, options, error));
    EXPECT_TRUE(options.help);
    const std::string usage = ZORBEL::hostUsage("ferrowe_host");
    // rfind with a start of 0 only matches at position 0, so this checks that the help begins with
    // that Usage line.
    EXPECT_EQ(usage.rfind("Usage: ferrowe_host [OPTION]...", 0), 0u);
    // One entry includes the newline and indentation of a wrapped help line, so the help's exact
    // wrapping there is part of the check.
    for (const char* mapping : {"left-button drag", "right-button drag or the arrow keys", "Escape",
                                "minimising", "--headless", "--motion", "-fixedtimestep", "--version",
                                // every accepted spelling, the headless step and the motion signs
                                "-h, --help", "-V, --version", "-root", "--fixedtimestep", "16.666667",
                                "positive\n                       yaw turns the view left", "--frames=60"})
        EXPECT_NE(usage.find(mapping), std::string::npos) << mapping;
}
} // namespace

// The catalogue options: each row's command line, parsed over defaults from an environment, gives
// either these settings or the reason it is refused (exit 2 in the host).
TEST(HostOptions, CatalogueOptionsParseOrAreRefusedWithTheReason)
{
    // An accepted row gives the catalogue, content root and story to play that parsing must
    // produce. A refused row gives only the reason, and its other fields are null.
    struct Row
    {
        std::vector<const char*> args;
        const char* reason; // null: accepted
        const char* catalogue;
        const char* contentRoot;
        const char* play;
    };
    // The second row names no catalogue, so it takes the environment's: its content root
    // "/data/zorbel/content" is XDG_DATA_HOME with zorbel/content added. The third row's
    // --content-root replaces that default. Refused rows include an https catalogue with no
    // --certificate, a non-http scheme, --play mixed with --root or --manifest, an empty or
    // missing --install, a zero or partly numeric --timeout, and a value given to --list.
    const Row rows[] = {
        {{"--catalogue", "local", "--list"}, nullptr, "local", "/data/zorbel/content", ""},
        {{"--list"}, nullptr, "https://env.example/api/rpc", "/data/zorbel/content", ""},
        {{"--catalogue=local", "--content-root", "/r", "--install", "demo", "--play", "demo"},
         nullptr,
         "local",
         "/r",
         "demo"},
        {{"--catalogue", "https://h/api/rpc", "--certificate", "s.der", "--ca-file", "ca.pem", "--timeout",
          "5", "--remove", "1"},
         nullptr,
         "https://h/api/rpc",
         "/data/zorbel/content",
         ""},
        {{"--catalogue", "https://h/api/rpc", "--list"}, "--certificate FILE", nullptr, nullptr, nullptr},
        {{"--catalogue", "ftp://h/x", "--list"},
         "needs an http:// or https:// URL, or local",
         nullptr,
         nullptr,
         nullptr},
        {{"--catalogue", "local", "--play", "demo", "--root", "stories/demo"},
         "--play plays an installed story",
         nullptr,
         nullptr,
         nullptr},
        {{"--catalogue", "local", "--play", "demo", "--manifest", "m.xml"},
         "--play plays an installed story",
         nullptr,
         nullptr,
         nullptr},
        {{"--catalogue", "local", "--install", ""},
         "needs a value that is not empty",
         nullptr,
         nullptr,
         nullptr},
        {{"--catalogue", "local", "--install"}, "option --install needs a value", nullptr, nullptr, nullptr},
        {{"--catalogue", "local", "--timeout", "0", "--list"}, "--timeout needs", nullptr, nullptr, nullptr},
        {{"--catalogue", "local", "--timeout", "5x", "--list"}, "--timeout needs", nullptr, nullptr, nullptr},
        {{"--list=yes"}, "option --list takes no value", nullptr, nullptr, nullptr},
        {{"--catalogue", "local", "--play", "demo", "--every", "5"},
         "belong to --headless",
         nullptr,
         nullptr,
         nullptr},
    };
    // Stands in for getenv: it knows only the catalogue URL and XDG_DATA_HOME, and every other
    // name reads as unset, HOME included.
    const auto environment = [](const char* name) -> const char*
    {
        if (std::string(name) == "ZORBEL_CATALOGUE")
            return "https://env.example/api/rpc";
        if (std::string(name) == "XDG_DATA_HOME")
            return "/data";
        return nullptr;
    };
    for (const Row& row : rows)
    {
        // Prints the row's arguments with every failure inside this iteration.
        SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(row.args.begin(), row.args.end())));
        HostOptions options;
        // Defaults go in before parsing, so the command line overrides them. "/build/catalogue"
        // must come through as catalogueDirectory for every accepted row.
        ZORBEL::applyCatalogueDefaults(options, "/build/catalogue", environment);
        // The environment's catalogue needs a signer as well.
        if (std::string(row.args[0]) == "--list")
            options.certificate = "s.der";
        std::string error;
        const bool parsed = parse(row.args, options, error);
        if (row.reason)
        {
            EXPECT_FALSE(parsed);
            EXPECT_NE(error.find(row.reason), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(options.catalogue, row.catalogue);
        EXPECT_EQ(options.contentRoot, row.contentRoot);
        EXPECT_EQ(options.play, row.play);
        EXPECT_EQ(options.catalogueDirectory, "/build/catalogue");
        // Every accepted row asks for at least one catalogue action.
        EXPECT_TRUE(options.hasCatalogueAction());
    }
}

TEST(HostOptions, TheContentRootDefaultsFollowTheEnvironment)
{
    struct Row
    {
        const char* contentRoot;
        const char* dataHome;
        const char* home;
        const char* expected;
    };
    // The rows give the order of precedence. An explicit ZORBEL_CONTENT_ROOT wins. Next comes an
    // absolute XDG_DATA_HOME with /zorbel/content added, then HOME with
    // /.local/share/zorbel/content added. With none of these, the content root is left empty.
    const Row rows[] = {
        {"/explicit", "/data", "/home/u", "/explicit"},
        {nullptr, "/data", "/home/u", "/data/zorbel/content"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/zorbel/content"},
        // A relative XDG_DATA_HOME is not valid and is passed over.
        {nullptr, "relative", "/home/u", "/home/u/.local/share/zorbel/content"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Row& row : rows)
    {
        // The lambda captures nothing and reads the current row through this static, which is
        // reset before each call.
        static const Row* s_row = nullptr;
        s_row = &row;
        HostOptions options;
        ZORBEL::applyCatalogueDefaults(options, nullptr,
                                       [](const char* name) -> const char*
                                       {
                                           const std::string n = name;
                                           return n == "ZORBEL_CONTENT_ROOT" ? s_row->contentRoot
                                                  : n == "XDG_DATA_HOME"     ? s_row->dataHome
                                                  : n == "HOME"              ? s_row->home
                                                                             : nullptr;
                                       });
        EXPECT_EQ(options.contentRoot, row.expected);
        // With no ZORBEL_CATALOGUE in this environment, no catalogue default is set.
        EXPECT_TRUE(options.catalogue.empty());
        // Without a content root, catalogue actions are refused.
        options.catalogue = "local";
        std::string error;
        const char* args[] = {"ferrowe_host", "--list"};
        // --list is accepted exactly when the row produced a non-empty content root; only the last
        // row, with nothing set, is refused.
        EXPECT_EQ(ZORBEL::parseHostOptions(2, args, options, error), *row.expected != '\0') << error;
    }
}
