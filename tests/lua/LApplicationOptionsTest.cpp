/*
 * Tests command-line parsing for the Lua application and its story subclass, and the FPS sampler.
 * parse turns the words into engine strings and feeds them to a fresh LApplication through
 * onParseCommandLine. It then copies out the parsed time scale, fixed step, platform options and
 * the persist and zip flags, so every case starts from the defaults. The crash-dump test relies on
 * parsing also storing the joined command line in the process-wide crash record.
 */
#include "core/String.h"
#include "engine/lua/CrashDump.h"
#include "engine/lua/FPS.h"
#include "engine/lua/LApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
struct Parsed
{
    f32 timeScale;
    f32 fixedStep;
    LPlatformOptions options;
    bool persist;
    bool zip;
};

Parsed parse(const std::vector<std::string>& words)
{
    std::vector<String> args;
    for (const std::string& word : words)
        args.emplace_back(word.c_str());
    // A new application for each call, so no parse sees values left by an earlier one.
    LApplication application;
    application.onParseCommandLine(args.data(), static_cast<u32>(args.size()));
    return {application.getTimeScale(), application.getFixedTimeStep(), application.getOptions(),
            application.getPersist(), application.getZip()};
}

TEST(LApplicationOptions, TimeScaleAndFixedStepAreClampedAndDoNotSwallowOptions)
{
    // Time scale is clamped to 0.0625..16. A bare flag at the end, or one followed by another
    // option, gives 1 and leaves the next option to be parsed, and a later bare -timescale
    // overrides an earlier value. A bare -fixedtimestep gives 16.666666, a value below 1 is
    // clamped to 1, and the default is 0.
    const struct
    {
        std::vector<std::string> words;
        f32 timeScale;
        f32 fixedStep;
        const char* package;
    } cases[] = {
        {{"app"}, 1.0f, 0.0f, ""},
        {{"app", "-timescale", "100"}, 16.0f, 0.0f, ""},
        {{"app", "-timescale", "0"}, 0.0625f, 0.0f, ""},
        {{"app", "-timescale", "2", "-timescale"}, 1.0f, 0.0f, ""},
        {{"app", "-timescale", "-package", "p"}, 1.0f, 0.0f, "p"},
        {{"app", "-fixedtimestep"}, 1.0f, 16.666666f, ""},
        {{"app", "-fixedtimestep", "-package", "p"}, 1.0f, 16.666666f, "p"},
        {{"app", "-fixedtimestep", "0.5"}, 1.0f, 1.0f, ""},
        {{"app", "-fixedtimestep", "33"}, 1.0f, 33.0f, ""},
    };
    for (const auto& c : cases)
    {
        const Parsed parsed = parse(c.words);
        const std::string line = ::testing::PrintToString(c.words);
        EXPECT_FLOAT_EQ(parsed.timeScale, c.timeScale) << line;
        EXPECT_FLOAT_EQ(parsed.fixedStep, c.fixedStep) << line;
        EXPECT_STREQ(parsed.options.package.c_str(), c.package) << line;
    }
}

TEST(LApplicationOptions, TextOptionsTakeHyphenValuesAndTheLastWins)
{
    // Text options accept a value that starts with a hyphen, so the second -package takes -b and,
    // being last, wins. OFF reads as false, On as true and no as false, and a trailing -replay
    // leaves it empty.
    const Parsed parsed = parse({"app", "-package", "a", "-package", "-b", "-shared", "/s", "-persist", "OFF",
                                 "-zip", "On", "-primetime", "no", "-replay"});
    EXPECT_STREQ(parsed.options.package.c_str(), "-b");
    EXPECT_STREQ(parsed.options.shared.c_str(), "/s");
    EXPECT_STREQ(parsed.options.replay.c_str(), "");
    EXPECT_FALSE(parsed.persist);
    EXPECT_TRUE(parsed.zip);
    EXPECT_FALSE(parsed.options.primeTime);
    // Every parse starts from the defaults.
    const Parsed again = parse({"app"});
    EXPECT_TRUE(again.persist);
    EXPECT_TRUE(again.options.primeTime);
    EXPECT_STREQ(again.options.package.c_str(), "");
}

TEST(LApplicationOptions, TheCommandLineReachesTheCrashRecordCutToItsField)
{
    // The words reach the record joined by single spaces.
    parse({"app", "-package", "demo"});
    EXPECT_STREQ(CrashDump::get().commandLine, "app -package demo");
    // A 3000-character word is cut to TEXT_SIZE - 1 characters, leaving room for the terminator.
    parse({"app", std::string(3000, 'x')});
    EXPECT_EQ(std::string(CrashDump::get().commandLine).size(), CrashDump::TEXT_SIZE - 1);
}

TEST(FPSSampler, PeriodsAverageAndTheFirstPeriodKeepsZeroMinima)
{
    FPS fps;
    // The first sample only sets the start time; the second gives a 10 ms frame, 100 fps.
    fps.sample(0.0f);
    fps.sample(10.0f);
    EXPECT_FLOAT_EQ(fps.getRawMs(), 10.0f);
    EXPECT_FLOAT_EQ(fps.getRawFps(), 100.0f);
    EXPECT_FLOAT_EQ(fps.getMinFps(), 0.0f);
    EXPECT_FLOAT_EQ(fps.getMaxFps(), 100.0f);
    // 1000 ms in frames of 10 and 40 ms, then the period closes on the next sample.
    f32 now = 10.0f;
    // 40 frames of 15 ms and 39 of 10 ms add 990 ms, ending at 1000; with the first 10 ms frame
    // that makes 80 frames in 1000 ms.
    for (int i = 0; i < 79; ++i)
    {
        now += (i % 2) ? 10.0f : 15.0f;
        fps.sample(now);
    }
    const f32 accumulated = now;
    // The 20 ms frame closes the period. The average is 80 fps and 12.5 ms over the 80 frames
    // before it, while that 20 ms frame sets min 50 fps and max 20 ms.
    fps.sample(now + 20.0f);
    EXPECT_FLOAT_EQ(fps.getAverageFps(), 80.0f * 1000.0f / accumulated);
    EXPECT_FLOAT_EQ(fps.getAverageMs(), accumulated / 80.0f);
    EXPECT_FLOAT_EQ(fps.getMinFps(), 50.0f);
    EXPECT_FLOAT_EQ(fps.getMaxMs(), 20.0f);
}

TEST(FPSSampler, AZeroLengthFrameHasNoRate)
{
    FPS fps;
    // Two samples at the same time make a zero-length frame, and the raw rate reads 0 rather than
    // a division by zero.
    fps.sample(5.0f);
    fps.sample(5.0f);
    EXPECT_FLOAT_EQ(fps.getRawFps(), 0.0f);
}
} // namespace

#include "player/story/StoryApplication.h"

namespace
{
TEST(StoryApplicationOptions, PlaybackTakesTheLastValueAndPassesTheLineOn)
{
    // The last -playback wins and a trailing bare -playback leaves it empty, while -package still
    // reaches the base options.
    const struct
    {
        std::vector<std::string> words;
        const char* playback;
        const char* package;
    } cases[] = {
        {{"app", "-playback", "a.csv", "-package", "p", "-playback", "b.csv"}, "b.csv", "p"},
        {{"app", "-package", "p", "-playback"}, "", "p"},
        {{"app"}, "", ""},
    };
    for (const auto& c : cases)
    {
        std::vector<String> args;
        for (const std::string& word : c.words)
            args.emplace_back(word.c_str());
        StoryApplication application;
        // Parsing reports success in every case.
        EXPECT_TRUE(application.onParseCommandLine(args.data(), static_cast<u32>(args.size())));
        EXPECT_STREQ(application.getPlaybackFile().c_str(), c.playback) << ::testing::PrintToString(c.words);
        EXPECT_STREQ(application.getOptions().package.c_str(), c.package)
            << ::testing::PrintToString(c.words);
    }
}
} // namespace
