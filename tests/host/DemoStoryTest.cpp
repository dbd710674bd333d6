// The demo story as a user plays it headless: the asset tool writes its assets, the host program
// plays it along the scripted look-around and writes chosen frames, and each frame must match
// the reference image kept beside this test. Rendering regressions anywhere between the scripts
// and the presented frame show up here.
//
// The run's sound is compared the same way with the reference WAV beside the frames.
//
// After an intended change of the picture or the sound, one command rewrites every reference (the
// frames and tests/host/reference/demo-audio.wav) from a build of the changed tree; look at the
// frames and listen to the sound before committing:
//   ZORBEL_UPDATE_REFERENCES=1 build/default/tests/host_tests --gtest_filter='DemoStory.HeadlessFrames*'
// Other tests here compare with those references too, so rewrite them before running the rest.
#include "ferrowe/service/linux/PngFile.h"
#include "host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace ZORBEL::test;

// The story's textures, models and animations, then its sounds and filter set.
CommandRun makeAssets(const fs::path& story)
{
    return runCommand(shellWord(ZORBEL_ASSETGEN_BINARY) + " " + shellWord(story) + " && " +
                      shellWord(ZORBEL_SOUNDGEN_BINARY) + " " + shellWord(story));
}

size_t countOf(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// The sound beside the frames: 16-bit stereo at 48 kHz, each 33 ms frame's 1584 frames.
constexpr uint32_t SOUND_RATE = 48000;
constexpr uint32_t SOUND_FRAMES_PER_FRAME = 1584;
// The binaural filters and the resamplers round in single precision, which may differ by a unit
// between compilers and CPUs; one build repeats its sound bit for bit.
constexpr int SAMPLE_TOLERANCE = 2;

// A WAVE file's PCM samples, interleaved.
struct SoundFile
{
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;
    std::vector<int16_t> samples;
};

uint32_t littleEndian(const std::string& bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + size_t(i)]);
    return value;
}

// Reads a 16-bit PCM WAVE file chunk by chunk; false with the reason in error.
bool readSound(const fs::path& path, SoundFile& sound, std::string& error)
{
    std::string bytes;
    {
        FILE* in = std::fopen(path.c_str(), "rb");
        if (!in)
        {
            error = "cannot open " + path.string();
            return false;
        }
        char buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof(buffer), in)) > 0)
            bytes.append(buffer, n);
        std::fclose(in);
    }
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    {
        error = path.string() + " is not a WAVE file";
        return false;
    }
    if (littleEndian(bytes, 4, 4) != bytes.size() - 8)
    {
        error = path.string() + ": the RIFF size is not the file's";
        return false;
    }
    bool format = false;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::string id = bytes.substr(at, 4);
        const size_t size = littleEndian(bytes, at + 4, 4);
        if (size > bytes.size() - at - 8)
        {
            error = path.string() + ": chunk \"" + id + "\" runs past the end";
            return false;
        }
        if (id == "fmt " && size >= 16)
        {
            format = littleEndian(bytes, at + 8, 2) == 1;
            sound.channels = littleEndian(bytes, at + 10, 2);
            sound.rate = littleEndian(bytes, at + 12, 4);
            sound.bits = littleEndian(bytes, at + 22, 2);
        }
        else if (id == "data")
        {
            if (!format || sound.bits != 16)
            {
                error = path.string() + ": not 16-bit PCM";
                return false;
            }
            sound.samples.resize(size / 2);
            for (size_t i = 0; i < sound.samples.size(); ++i)
                sound.samples[i] = static_cast<int16_t>(littleEndian(bytes, at + 8 + 2 * i, 2));
            return true;
        }
        at += 8 + size + (size & 1);
    }
    error = path.string() + " has no data chunk";
    return false;
}

struct SoundDifference
{
    size_t off = 0; // samples that differ by more than the tolerance
    int largest = 0;
    size_t firstFrame = 0; // the first frame with such a sample
};

// The first frames frames of two interleaved stereo sounds, which must both hold them.
SoundDifference compareSound(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t frames)
{
    SoundDifference d;
    d.firstFrame = frames;
    for (size_t i = 0; i < 2 * frames && i < a.size() && i < b.size(); ++i)
    {
        const int delta = std::abs(int(a[i]) - int(b[i]));
        d.largest = std::max(d.largest, delta);
        if (delta > SAMPLE_TOLERANCE)
        {
            d.firstFrame = std::min(d.firstFrame, i / 2);
            ++d.off;
        }
    }
    return d;
}

// Where a stereo sound sits, window by window of frames frames: -1 all left .. 1 all right, by
// the energy of each side (0 for silence).
std::vector<double> balanceOf(const std::vector<int16_t>& samples, size_t frames)
{
    std::vector<double> balance;
    for (size_t start = 0; 2 * (start + frames) <= samples.size(); start += frames)
    {
        double side[2] = {0.0, 0.0};
        for (size_t i = 2 * start; i < 2 * (start + frames); ++i)
            side[i & 1] += double(samples[i]) * double(samples[i]);
        const double sum = side[0] + side[1];
        balance.push_back(sum > 0.0 ? (side[1] - side[0]) / sum : 0.0);
    }
    return balance;
}

// Adds text at the end of the file; false when it cannot be opened.
bool appendToFile(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
    return static_cast<bool>(out);
}

// Replaces the first "from" in the file with "to"; false when it is not there.
bool replaceInFile(const fs::path& file, const std::string& from, const std::string& to)
{
    std::string text;
    {
        FILE* in = std::fopen(file.c_str(), "rb");
        if (!in)
            return false;
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof(buffer), in)) > 0)
            text.append(buffer, n);
        std::fclose(in);
    }
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written;
}

class DemoStory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_work = fs::path(::testing::TempDir()) / ("demo-story-" + std::to_string(::getpid()));
        fs::remove_all(m_work);
        fs::create_directories(m_work);
        // The stories' shared directory sits beside every story copied into the work directory,
        // as it sits beside the demo: the demo's particle file runs after its base script there.
        fs::copy(fs::path(ZORBEL_DEMO_STORY).parent_path() / "common", m_work / "common",
                 fs::copy_options::recursive);
    }
    // A failed run keeps its frames for a look.
    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(m_work);
    }

    // One change to the demo's script: the first FROM becomes TO (no change when FROM is empty).
    struct ScriptEdit
    {
        std::string from, to;
    };

    // Plays a copy of the demo, its script edited and the host given the extra options, up to the
    // last of the frames, and expects each of those frames to differ from its reference: the
    // references hold what the edit takes away. Skips the test without an EGL display; the host's
    // output goes to *output when asked for.
    void expectFramesDiffer(const ScriptEdit& edit, const std::string& options,
                            const std::vector<unsigned>& frames, std::string* output = nullptr)
    {
        const fs::path story = m_work / ("demo-" + std::to_string(m_copies++));
        fs::copy(ZORBEL_DEMO_STORY, story, fs::copy_options::recursive);
        if (!edit.from.empty())
        {
            ASSERT_TRUE(replaceInFile(story / "scripts" / "app.lua", edit.from, edit.to)) << edit.from;
        }
        const CommandRun assets = makeAssets(story);
        ASSERT_EQ(assets.status, 0) << assets.output;
        std::string saved;
        for (const unsigned frame : frames)
            saved += (saved.empty() ? "" : ",") + std::to_string(frame);
        const fs::path framesDir = story / "frames";
        const CommandRun play = runCommand(shellWord(ZORBEL_HOST_BINARY) + " --headless " + options +
                                           " --root " + shellWord(story) + " --size " + SIZE + " --frames " +
                                           std::to_string(*std::max_element(frames.begin(), frames.end())) +
                                           " -fixedtimestep 33 --motion " + shellWord(ZORBEL_DEMO_MOTION) +
                                           " --save " + saved + " --output " + shellWord(framesDir));
        if (output)
            *output = play.output;
        if (play.status != 0 && play.output.find("no OpenGL ES 3 context") != std::string::npos)
            GTEST_SKIP() << "no EGL surfaceless display: " << play.output;
        ASSERT_EQ(play.status, 0) << play.output;
        for (const unsigned frame : frames)
        {
            std::string error;
            ZORBEL::PngImage image;
            ZORBEL::PngImage expected;
            ASSERT_TRUE(ZORBEL::readPng((framesDir / frameName(frame)).c_str(), image, error)) << error;
            ASSERT_TRUE(ZORBEL::readPng(
                (fs::path(ZORBEL_REFERENCE_DIR) / ("demo-" + frameName(frame))).c_str(), expected, error))
                << error;
            EXPECT_GT(compare(image, expected).outlierShare, OUTLIER_SHARE) << "frame " << frame;
        }
    }

    // The demo copied once with its assets made, as base; each case of a test copies it again.
    void makeBase(fs::path& base)
    {
        base = m_work / "base";
        fs::copy(ZORBEL_DEMO_STORY, base, fs::copy_options::recursive);
        const CommandRun assets = makeAssets(base);
        ASSERT_EQ(assets.status, 0) << assets.output;
    }
    // A case's own copy of base, named for the case.
    fs::path copyOf(const fs::path& base, const char* name) const
    {
        const fs::path story = m_work / name;
        fs::copy(base, story, fs::copy_options::recursive);
        return story;
    }

    fs::path m_work;
    unsigned m_copies = 0;
};

TEST_F(DemoStory, HeadlessFramesMatchTheReferences)
{
    const fs::path story = m_work / "demo";
    fs::copy(ZORBEL_DEMO_STORY, story, fs::copy_options::recursive);
    const CommandRun assets = makeAssets(story);
    ASSERT_EQ(assets.status, 0) << assets.output;

    const fs::path frames = m_work / "frames";
    std::string save;
    for (unsigned frame : FRAMES)
        save += (save.empty() ? "" : ",") + std::to_string(frame);
    const CommandRun play =
        runCommand(shellWord(ZORBEL_HOST_BINARY) + " --headless --root " + shellWord(story) + " --size " +
                   SIZE + " --frames " + std::to_string(LAST_FRAME) + " -fixedtimestep 33 --motion " +
                   shellWord(ZORBEL_DEMO_MOTION) + " --save " + save + " --output " + shellWord(frames));
    if (play.status != 0 && play.output.find("no OpenGL ES 3 context") != std::string::npos)
        GTEST_SKIP() << "no EGL surfaceless display: " << play.output;
    ASSERT_EQ(play.status, 0) << play.output;
    // The story runs clean: no script error, warning or refused resource on the way.
    EXPECT_EQ(play.output.find("rror"), std::string::npos) << play.output;
    EXPECT_EQ(play.output.find("arning"), std::string::npos) << play.output;
    // The sound beside the frames, each frame's worth of it.
    SoundFile sound;
    {
        std::string error;
        ASSERT_TRUE(readSound(frames / "audio.wav", sound, error)) << error << "\n" << play.output;
    }
    EXPECT_EQ(sound.channels, 2u);
    EXPECT_EQ(sound.rate, SOUND_RATE);
    ASSERT_EQ(sound.samples.size(), size_t(LAST_FRAME) * SOUND_FRAMES_PER_FRAME * 2);
    // The bed and the hum sound in both ears (the story's sounds and the filter set loaded).
    double energy[2] = {0.0, 0.0};
    for (size_t i = 0; i < sound.samples.size(); ++i)
        energy[i & 1] += double(sound.samples[i]) * double(sound.samples[i]);
    for (int c = 0; c < 2; ++c)
        EXPECT_GT(energy[c] / double(sound.samples.size() / 2), 1000.0 * 1000.0) << "channel " << c;
    // The look-around turns the view onto the watcher and away again: the story layer's look-at
    // detector tells the story once each way, at the frames the motion path crosses its cone (the
    // look-at layer's pull towards the watcher holds it in the cone a frame longer).
    EXPECT_NE(play.output.find("demo: lookingAt watcher at frame 33\n"), std::string::npos) << play.output;
    EXPECT_NE(play.output.find("demo: notLookingAt watcher at frame 110\n"), std::string::npos)
        << play.output;
    EXPECT_EQ(countOf(play.output, "Looking"), 1u) << play.output;
    EXPECT_EQ(countOf(play.output, "lookingAt"), 1u) << play.output;

    const bool update = std::getenv("ZORBEL_UPDATE_REFERENCES") != nullptr;
    std::vector<ZORBEL::PngImage> images;
    for (unsigned frame : FRAMES)
    {
        const fs::path produced = frames / frameName(frame);
        const fs::path reference = fs::path(ZORBEL_REFERENCE_DIR) / ("demo-" + frameName(frame));
        std::string error;
        ZORBEL::PngImage image;
        ASSERT_TRUE(ZORBEL::readPng(produced.c_str(), image, error)) << error;
        images.push_back(image);
        if (update)
        {
            fs::copy_file(produced, reference, fs::copy_options::overwrite_existing);
            continue;
        }
        ZORBEL::PngImage expected;
        ASSERT_TRUE(ZORBEL::readPng(reference.c_str(), expected, error))
            << error << " (ZORBEL_UPDATE_REFERENCES=1 writes the references)";
        const Difference d = compare(image, expected);
        EXPECT_LE(d.outlierShare, OUTLIER_SHARE)
            << "frame " << frame << ": " << d.outlierShare * 100 << "% of the pixels differ by more than "
            << CHANNEL_TOLERANCE << " (largest " << d.largest << "); the frame is " << produced;
    }
    const fs::path soundReference = fs::path(ZORBEL_REFERENCE_DIR) / "demo-audio.wav";
    if (update)
    {
        fs::copy_file(frames / "audio.wav", soundReference, fs::copy_options::overwrite_existing);
        GTEST_SKIP() << "references rewritten in " << ZORBEL_REFERENCE_DIR;
    }
    SoundFile expected;
    {
        std::string error;
        ASSERT_TRUE(readSound(soundReference, expected, error))
            << error << " (ZORBEL_UPDATE_REFERENCES=1 writes the references)";
    }
    ASSERT_EQ(expected.samples.size(), sound.samples.size()) << soundReference;
    const SoundDifference d = compareSound(sound.samples, expected.samples, sound.samples.size() / 2);
    EXPECT_EQ(d.off, 0u) << d.off << " samples differ from the reference by more than " << SAMPLE_TOLERANCE
                         << " (largest " << d.largest << ", first at frame " << d.firstFrame
                         << "); the sound is " << frames / "audio.wav";
    // The references themselves show a moving story: the turn, the reaction and the spin each
    // change most of the picture.
    for (size_t i = 1; i < images.size(); ++i)
        EXPECT_GT(compare(images[i - 1], images[i]).outlierShare, 0.05)
            << FRAMES[i - 1] << " and " << FRAMES[i];
}
// The reference sound holds the ambisonic bed: muted in the script, the run's sound fails the
// comparison (so the bed, decoded through the filter set, is heard in the reference). What is left,
// the hum on the spinning box, starts in the left ear and moves to the right one as the look-around
// turns the view past the box (after the reference's 160 frames). The sound does not depend on the
// frame size, so this run draws small frames.
TEST_F(DemoStory, WithTheBedMutedTheSoundFailsTheComparisonAndTheHumMovesFromEarToEar)
{
    const fs::path story = m_work / "demo";
    fs::copy(ZORBEL_DEMO_STORY, story, fs::copy_options::recursive);
    ASSERT_TRUE(replaceInFile(story / "scripts" / "app.lua", "Sound.setPlayState(bed, 2)",
                              "Sound.setVolume(bed, 0)\n        Sound.setPlayState(bed, 2)"));
    const CommandRun assets = makeAssets(story);
    ASSERT_EQ(assets.status, 0) << assets.output;
    constexpr unsigned RUN_FRAMES = 200;
    const fs::path soundPath = m_work / "muted.wav";
    const CommandRun play =
        runCommand(shellWord(ZORBEL_HOST_BINARY) + " --headless --root " + shellWord(story) +
                   " --size 160x90 --frames " + std::to_string(RUN_FRAMES) + " -fixedtimestep 33 --motion " +
                   shellWord(ZORBEL_DEMO_MOTION) + " --audio-out " + shellWord(soundPath));
    if (play.status != 0 && play.output.find("no OpenGL ES 3 context") != std::string::npos)
        GTEST_SKIP() << "no EGL surfaceless display: " << play.output;
    ASSERT_EQ(play.status, 0) << play.output;
    SoundFile muted;
    SoundFile expected;
    std::string error;
    ASSERT_TRUE(readSound(soundPath, muted, error)) << error;
    ASSERT_TRUE(readSound(fs::path(ZORBEL_REFERENCE_DIR) / "demo-audio.wav", expected, error)) << error;
    ASSERT_EQ(muted.samples.size(), size_t(RUN_FRAMES) * SOUND_FRAMES_PER_FRAME * 2);
    ASSERT_EQ(expected.samples.size(), size_t(LAST_FRAME) * SOUND_FRAMES_PER_FRAME * 2);
    const SoundDifference d = compareSound(muted.samples, expected.samples, expected.samples.size() / 2);
    EXPECT_GT(d.off, expected.samples.size() / 2) << "largest difference " << d.largest;
    EXPECT_LT(d.firstFrame, size_t(SOUND_FRAMES_PER_FRAME));

    // Frame by frame: left at the start, all left while the view is on the watcher, then right, and
    // never silent on the way.
    const std::vector<double> balance = balanceOf(muted.samples, SOUND_FRAMES_PER_FRAME);
    ASSERT_EQ(balance.size(), size_t(RUN_FRAMES));
    EXPECT_LT(balance.front(), -0.5);
    const auto left = std::min_element(balance.begin(), balance.end());
    EXPECT_LT(*left, -0.95);
    const auto right = std::find_if(left, balance.end(), [](double b) { return b > 0.5; });
    ASSERT_NE(right, balance.end()) << "the hum never moves from the left ear to the right";
    // The camera's bounds keep the view from facing fully away from the box: at the far end of the
    // turn the right ear holds about five times the left's energy.
    EXPECT_GT(*std::max_element(right, balance.end()), 0.6);
    double quietest = 1e300;
    for (size_t f = 0; f < RUN_FRAMES; ++f)
    {
        double energy = 0.0;
        for (size_t i = 2 * f * SOUND_FRAMES_PER_FRAME; i < 2 * (f + 1) * SOUND_FRAMES_PER_FRAME; ++i)
            energy += double(muted.samples[i]) * double(muted.samples[i]);
        quietest = std::min(quietest, energy / SOUND_FRAMES_PER_FRAME);
    }
    EXPECT_GT(quietest, 100.0 * 100.0);
}

// The references hold the smooth subdivided shape: without subdivision the frames that show it
// differ from them.
TEST_F(DemoStory, WithoutSubdivisionTheSmoothShapeIsMissingFromTheFrames)
{
    expectFramesDiffer({}, "--no-subdivision", {20u, 80u});
}

// The references hold the moving sky from the first frame on: a script that never plays it shows
// the still sky sphere instead, and the frames differ.
TEST_F(DemoStory, WithoutPlayTheMovingSkyIsMissingFromTheFrames)
{
    expectFramesDiffer({"VideoCubePlayer.play(skyMovie)", ""}, "", {1u, 80u});
}

// The references hold the plume of sparks: with the demo's emit rate set to 0 the frames that show
// the spinning box differ from them (at frame 20 the boom has carried the view below most of the
// plume).
TEST_F(DemoStory, WithoutEmissionTheSparksAreMissingFromTheFrames)
{
    expectFramesDiffer({"ParticleEmitter.setEmitRate(sparks, 90)", "ParticleEmitter.setEmitRate(sparks, 0)"},
                       "", {80u, 160u});
}

// The references hold the camera on the rig's boom and the indicator pointing at the watcher while
// it is off screen: without the boom (a length of 0) the view stands lower and further back and
// frame 20 differs; without the indicator frame 1 differs.
TEST_F(DemoStory, WithoutTheBoomOrTheIndicatorTheViewDiffersFromTheFrames)
{
    {
        SCOPED_TRACE("no boom");
        expectFramesDiffer({"boomLength = 0.8", "boomLength = 0"}, "", {20u});
    }
    if (IsSkipped())
        return;
    SCOPED_TRACE("no indicator");
    expectFramesDiffer(
        {"Transform.setVisibility(indicator, pinned)", "Transform.setVisibility(indicator, false)"}, "",
        {1u});
}

// The references hold the watcher's glow while it is looked at: with a glow amount of 0 the
// story layer's vignette uploads no weight for it, and frame 80 differs from its reference.
TEST_F(DemoStory, WithoutTheGlowAmountTheWatcherDoesNotGlow)
{
    expectFramesDiffer({"GLOW_AMOUNT, GLOW_FADE_TIME = 1.0", "GLOW_AMOUNT, GLOW_FADE_TIME = 0.0"}, "", {80u});
}

// The references hold the scene driver's components at work: without the sparks' particles
// controller (its component named as something else, whose update is a plain Lua one) the plume
// neither turns nor dims and frame 160 differs; without the screen's flipbook driver the screen
// keeps its material's texture and frame 80 differs. Neither edit makes the story report an error.
TEST_F(DemoStory, WithoutItsSceneComponentsTheSparksAndTheScreenDifferFromTheFrames)
{
    std::string output;
    {
        SCOPED_TRACE("no particles controller");
        expectFramesDiffer({"base_name = \"ParticlesController\"", "base_name = \"Sparks\""}, "", {160u},
                           &output);
        EXPECT_EQ(output.find("rror"), std::string::npos) << output;
    }
    if (IsSkipped())
        return;
    SCOPED_TRACE("no flipbook driver");
    expectFramesDiffer({"flipbookdriver.onUpdateNative(self)", ""}, "", {80u}, &output);
    EXPECT_EQ(output.find("rror"), std::string::npos) << output;
}

// A story that fails while it plays: the engine reports each script error and goes on, as it must
// while a viewer watches; a headless run, a check, ends with 1 and says how many there were.
TEST_F(DemoStory, AHeadlessRunOfAStoryWithScriptErrorsFailsUnlessToldToKeepGoing)
{
    struct Case
    {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"update", "Application = {}\nfunction Application.onUpdate() error('broken on update') end\n"},
        {"render", "Application = {}\nfunction Application.onRender() error('broken on render') end\n"},
        {"initialize",
         "Application = {}\nfunction Application.onInitialize() error('broken on initialize') end\n"},
        {"reshape", "Application = {}\nfunction Application.onInitialize() return true end\n"
                    "function Application.onReshape() error('broken on reshape') end\n"},
    };
    for (const Case& c : cases)
    {
        const fs::path story = m_work / c.name;
        fs::create_directories(story / "scripts");
        FILE* file = std::fopen((story / "scripts" / "app.lua").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(c.script, file);
        std::fclose(file);
        const std::string command = shellWord(ZORBEL_HOST_BINARY) + " --headless --root " + shellWord(story) +
                                    " --size " + SIZE + " --frames 3 -package " + c.name;
        const CommandRun strict = runCommand(command);
        if (strict.status != 0 && strict.output.find("no OpenGL ES 3 context") != std::string::npos)
            GTEST_SKIP() << "no EGL surfaceless display: " << strict.output;
        ASSERT_TRUE(WIFEXITED(strict.status)) << c.name << ": " << strict.output;
        EXPECT_EQ(WEXITSTATUS(strict.status), 1) << c.name << ": " << strict.output;
        EXPECT_NE(strict.output.find("the story logged"), std::string::npos)
            << c.name << ": " << strict.output;
        EXPECT_NE(strict.output.find("--keep-going"), std::string::npos) << c.name << ": " << strict.output;

        const CommandRun lenient = runCommand(command + " --keep-going");
        EXPECT_EQ(lenient.status, 0) << c.name << ": " << lenient.output;
        EXPECT_NE(lenient.output.find("the story logged"), std::string::npos)
            << c.name << ": " << lenient.output;
    }
}

// Plays a hostile story headless for a few frames. Outside the sanitizer builds (which reserve
// their own address space) the host runs under an address-space cap, so a story that takes the
// machine's memory ends the run at once instead.
CommandRun playCapped(const fs::path& story, const std::string& package, int frames, const std::string& extra)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::string cap;
#else
    const std::string cap = "ulimit -v 3000000; ";
#endif
    return runCommand(cap + shellWord(ZORBEL_HOST_BINARY) + " --headless --root " + shellWord(story) +
                      " --size " + SIZE + " --frames " + std::to_string(frames) + " -package " + package +
                      " " + extra);
}

// A hostile story cannot hang or crash the player: an endless loop ends at the call's time budget
// and unbounded allocation at the script memory limit, each with a message, exit code 1 and no
// signal. Outside the sanitizer builds (whose shadow memory needs the whole address space) the
// host also runs under an address-space cap, well above the limit.
TEST_F(DemoStory, AHostileStoryEndsTheRunWithAMessageInsteadOfHangingOrCrashing)
{
    struct Case
    {
        const char* name;
        const char* script;
        const char* bound;
        const char* message;
        const char* ending;
    };
    const Case cases[] = {
        {"spin", "Application = {}\nfunction Application.onUpdate() while true do end end\n",
         "--script-budget 0.3", "time budget of 0.3 s", "the story stopped with an error"},
        {"hoard",
         "Application = {}\nfunction Application.onUpdate() hoard = hoard or {}\n"
         "  while true do hoard[#hoard + 1] = string.rep('x', 4000) .. #hoard end end\n",
         "--script-memory 32", "not enough memory", "the story logged"},
    };
    for (const Case& c : cases)
    {
        const fs::path story = m_work / c.name;
        fs::create_directories(story / "scripts");
        FILE* file = std::fopen((story / "scripts" / "app.lua").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(c.script, file);
        std::fclose(file);
        const CommandRun run = playCapped(story, c.name, 3, c.bound);
        if (run.status != 0 && run.output.find("no OpenGL ES 3 context") != std::string::npos)
            GTEST_SKIP() << "no EGL surfaceless display: " << run.output;
        ASSERT_TRUE(WIFEXITED(run.status)) << c.name << ": " << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << c.name << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << ": " << run.output;
        EXPECT_NE(run.output.find(c.ending), std::string::npos) << c.name << ": " << run.output;
    }
}

// A call past its budget belongs to a story that will not come back: the story stops at once with
// that error, --keep-going or not, instead of spending the budget again on every frame (minutes
// of a frozen run). The budget error is met once: no later frame calls the story again.
TEST_F(DemoStory, AScriptCallPastItsBudgetStopsTheStoryAtOnceWithThatError)
{
    fs::path base;
    ASSERT_NO_FATAL_FAILURE(makeBase(base));
    struct Case
    {
        const char* name;
        const char* script; // appended to the demo's app.lua
    };
    const Case cases[] = {
        {"update", "local update = Application.onUpdate\n"
                   "function Application.onUpdate() update() while true do end end\n"},
        {"render", "local render = Application.onRender\n"
                   "function Application.onRender() render() while true do end end\n"},
        {"initialize", "local initialize = Application.onInitialize\n"
                       "function Application.onInitialize() initialize() while true do end end\n"},
    };
    for (const Case& c : cases)
    {
        const fs::path story = copyOf(base, c.name);
        ASSERT_TRUE(appendToFile(story / "scripts" / "app.lua", c.script));
        for (const char* extra : {"--script-budget 0.3", "--script-budget 0.3 --keep-going"})
        {
            const CommandRun run = playCapped(story, c.name, 30, extra);
            if (run.status != 0 && run.output.find("no OpenGL ES 3 context") != std::string::npos)
                GTEST_SKIP() << "no EGL surfaceless display: " << run.output;
            ASSERT_TRUE(WIFEXITED(run.status)) << c.name << " " << extra << ": " << run.output;
            EXPECT_EQ(WEXITSTATUS(run.status), 1) << c.name << " " << extra << ": " << run.output;
            EXPECT_NE(run.output.find("the story stopped with an error: script call ran past its time budget "
                                      "of 0.3 s"),
                      std::string::npos)
                << c.name << " " << extra << ": " << run.output;
            EXPECT_EQ(run.output.find("Lua error repeated"), std::string::npos)
                << c.name << " " << extra << ": " << run.output;
        }
    }
}

// Reading a particle file's table runs the file's own metamethods: an __index there that never
// ends or never stops allocating ends at the budget or the memory limit like any script call, the
// file is named, and the run ends with 1.
TEST_F(DemoStory, AParticleFileThatSpinsOrHoardsWhileItIsReadFailsTheRunNamingTheFile)
{
    fs::path base;
    ASSERT_NO_FATAL_FAILURE(makeBase(base));
    struct Case
    {
        const char* name;
        const char* index;
        const char* bound;
        const char* message;
    };
    const Case cases[] = {
        {"spin", "function() while true do end end", "--script-budget 0.3", "time budget of 0.3 s"},
        {"hoard", "function() local t = {} while true do t[#t + 1] = string.rep('x', 4000) .. #t end end",
         "--script-memory 32", "not enough memory"},
    };
    for (const Case& c : cases)
    {
        const fs::path story = copyOf(base, c.name);
        ASSERT_TRUE(appendToFile(
            story / "particles" / "sparks.lua",
            "setmetatable(ParticleSystem.definition, {__index = " + std::string(c.index) + "})\n"));
        const CommandRun run = playCapped(story, c.name, 3, c.bound);
        if (run.status != 0 && run.output.find("no OpenGL ES 3 context") != std::string::npos)
            GTEST_SKIP() << "no EGL surfaceless display: " << run.output;
        ASSERT_TRUE(WIFEXITED(run.status)) << c.name << ": " << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << c.name << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << ": " << run.output;
        EXPECT_NE(run.output.find("particles/sparks.lua' failed while its ParticleSystem table was read"),
                  std::string::npos)
            << c.name << ": " << run.output;
    }
}

// A story that is not there is a usage error (exit 2), and the message says what was found.
TEST_F(DemoStory, AMissingStoryIsAUsageErrorThatSaysWhatWasFound)
{
    const fs::path file = m_work / "app.lua";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    struct Case
    {
        std::string arguments;
        const char* message;
    };
    const Case cases[] = {
        {"--headless", "no story given"},
        {"--headless --root " + shellWord(m_work / "nowhere"), "no such directory"},
        {"--headless --root " + shellWord(file), "it is a file, not a directory"},
        {"--headless --root " + shellWord(m_work), "it has no scripts/app.lua"},
    };
    for (const Case& c : cases)
    {
        const CommandRun run = runCommand(shellWord(ZORBEL_HOST_BINARY) + " " + c.arguments);
        ASSERT_TRUE(WIFEXITED(run.status)) << c.arguments << ": " << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 2) << c.arguments << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << ": " << run.output;
        EXPECT_NE(run.output.find("--help"), std::string::npos) << c.arguments << ": " << run.output;
    }
}

// A story whose assets are broken or misspelt fails a headless run like a script error, and the
// warning names what is wrong; --keep-going accepts it.
TEST_F(DemoStory, ABrokenOrMisspeltAssetFailsTheRunAndIsNamed)
{
    fs::path base;
    ASSERT_NO_FATAL_FAILURE(makeBase(base));

    struct Case
    {
        const char* name;
        const char* file; // in the story; the first "from" there becomes "to", or "to" null removes it
        const char* from;
        const char* to;
        const char* message;
        const char* more = ""; // a second part of the warning, where the line between may change
    };
    const Case cases[] = {
        {"model", "scripts/app.lua", "models/sky.model", "models/skyy.model",
         "resource \"*:models/skyy.model\" not found"},
        {"texture", "textures/cool.dds", "", nullptr, "resource \"*:textures/cool.dds\" not found"},
        {"effect", "scripts/app.lua", "effects/vignette.fx", "effects/vignete.fx",
         "resource \"*:effects/vignete.fx\" not found"},
        {"shader", "effects/vignette.fx", "gl_FragColor", "gl_FragColour", "gl_FragColour"},
        {"parameter", "scripts/app.lua",
         "u_highlight =", "u_highlite =", "scripts/app.lua:", "the material has no parameter \"u_highlite\""},
        {"state", "effects/demo.fx", "cullingEnable", "cullingEnabel",
         "effects/demo.fx(39): unknown render-state key \"cullingEnabel\" is ignored"},
    };
    for (const Case& c : cases)
    {
        const fs::path story = copyOf(base, c.name);
        const fs::path file = story / c.file;
        if (!c.to)
        {
            ASSERT_TRUE(fs::remove(file)) << file;
        }
        else
        {
            std::string text;
            {
                FILE* in = std::fopen(file.c_str(), "rb");
                ASSERT_NE(in, nullptr) << file;
                char buffer[4096];
                size_t n = 0;
                while ((n = std::fread(buffer, 1, sizeof(buffer), in)) > 0)
                    text.append(buffer, n);
                std::fclose(in);
            }
            const size_t at = text.find(c.from);
            ASSERT_NE(at, std::string::npos) << c.name << ": " << c.from;
            text.replace(at, std::strlen(c.from), c.to);
            FILE* out = std::fopen(file.c_str(), "wb");
            ASSERT_NE(out, nullptr) << file;
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
        // Far enough along the look around for the watcher to be looked at (its parameter set).
        const std::string command = shellWord(ZORBEL_HOST_BINARY) + " --headless --root " + shellWord(story) +
                                    " --size " + SIZE + " --frames 45 -fixedtimestep 33 --motion " +
                                    shellWord(ZORBEL_DEMO_MOTION) + " -package " + c.name;
        const CommandRun strict = runCommand(command);
        if (strict.status != 0 && strict.output.find("no OpenGL ES 3 context") != std::string::npos)
            GTEST_SKIP() << "no EGL surfaceless display: " << strict.output;
        ASSERT_TRUE(WIFEXITED(strict.status)) << c.name << ": " << strict.output;
        EXPECT_EQ(WEXITSTATUS(strict.status), 1) << c.name << ": " << strict.output;
        EXPECT_NE(strict.output.find(c.message), std::string::npos) << c.name << ": " << strict.output;
        EXPECT_NE(strict.output.find(c.more), std::string::npos) << c.name << ": " << strict.output;

        const CommandRun lenient = runCommand(command + " --keep-going");
        EXPECT_EQ(lenient.status, 0) << c.name << ": " << lenient.output;
    }
}

// A file that its reader refuses, or whose counts are beyond what its format allows, fails a
// headless run with a line naming the file and what is wrong with it: nothing is silently left
// out of the picture, and no count from a file sizes the player's memory on its own. Outside the
// sanitizer builds the host runs under an address-space cap, so a count that did size it ends
// the run at once instead of taking the machine's memory.
TEST_F(DemoStory, AFileItsReaderRefusesIsNamedAndFailsTheRun)
{
    fs::path base;
    ASSERT_NO_FATAL_FAILURE(makeBase(base));

    struct Case
    {
        const char* name;
        const char* file; // in the story
        const char* from; // the first "from" there becomes "to"; null empties the file
        const char* to;
        const char* names; // the part of the line that names the file
        const char* why;
        uint32_t sizeWord = 0; // when not 0, the DDS header's height and width become this
    };
    const Case cases[] = {
        {"emptymodel", "models/sky.model", nullptr, nullptr, "models/sky.model\" was not loaded",
         "\" is empty"},
        {"emptytexture", "textures/cool.dds", nullptr, nullptr, "textures/cool.dds\" was not loaded",
         "\" is empty"},
        {"emptyeffect", "effects/demo.fx", nullptr, nullptr, "effects/demo.fx\" was not loaded",
         "\" is empty"},
        {"hugetexture", "textures/cool.dds", "", "", "textures/cool.dds\" was not loaded",
         "its reader refused", 0x7FFFFFFFu},
        {"manysparks", "particles/sparks.lua", "maxParticles = 300,",
         "initialNumParticles = 20000000, maxParticles = 300,",
         "particles/sparks.lua\": initialNumParticles 20000000", "held to 300"},
    };
    for (const Case& c : cases)
    {
        const fs::path story = copyOf(base, c.name);
        const fs::path file = story / c.file;
        if (!c.from)
        {
            fs::resize_file(file, 0);
        }
        else if (c.sizeWord != 0)
        {
            std::fstream dds(file, std::ios::in | std::ios::out | std::ios::binary);
            const char word[4] = {char(c.sizeWord), char(c.sizeWord >> 8), char(c.sizeWord >> 16),
                                  char(c.sizeWord >> 24)};
            for (const std::streamoff at : {12, 16}) // height, width
            {
                dds.seekp(at);
                dds.write(word, 4);
            }
            ASSERT_TRUE(dds.good()) << file;
        }
        else
        {
            ASSERT_TRUE(replaceInFile(file, c.from, c.to)) << c.name << ": " << c.from;
        }
        const CommandRun run = playCapped(story, c.name, 5, "");
        if (run.status != 0 && run.output.find("no OpenGL ES 3 context") != std::string::npos)
            GTEST_SKIP() << "no EGL surfaceless display: " << run.output;
        ASSERT_TRUE(WIFEXITED(run.status)) << c.name << ": " << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << c.name << ": " << run.output;
        const size_t named = run.output.find(c.names);
        if (named == std::string::npos)
        {
            ADD_FAILURE() << c.name << ": no line names the file: " << run.output;
            continue;
        }
        const size_t lineEnd = run.output.find('\n', named);
        EXPECT_NE(run.output.substr(named, lineEnd - named).find(c.why), std::string::npos)
            << c.name << ": " << run.output;
        EXPECT_NE(run.output.find("the story logged"), std::string::npos) << c.name << ": " << run.output;
    }
}

// --mute plays a story without sound, not a different story: one that prefetches a sound through
// a resource group ends muted as it ends with sound, and a damaged sound file is still named and
// fails the run either way.
TEST_F(DemoStory, AMutedRunEndsAsARunWithSoundAndStillNamesADamagedSoundFile)
{
    fs::path base;
    ASSERT_NO_FATAL_FAILURE(makeBase(base));
    ASSERT_TRUE(appendToFile(base / "scripts" / "app.lua",
                             "local init0 = Application.onInitialize\n"
                             "Application.onInitialize = function(...)\n"
                             "  local result = init0(...)\n"
                             "  local g = System.createResourceGroup('sounds')\n"
                             "  ResourceGroup.addResource(g, '*:sounds/loop.ogg', 'AudioResource')\n"
                             "  ResourceGroup.prefetch(g)\n"
                             "  return result\n"
                             "end\n"));
    struct Case
    {
        const char* name;
        const char* sound; // what sounds/loop.ogg becomes; null keeps the sound
        int status;
    };
    const Case cases[] = {{"sound", nullptr, 0}, {"damagedsound", "OggS but no Vorbis stream follows", 1}};
    for (const Case& c : cases)
    {
        const fs::path story = copyOf(base, c.name);
        if (c.sound)
        {
            std::ofstream(story / "sounds" / "loop.ogg", std::ios::binary | std::ios::trunc) << c.sound;
        }
        for (const char* option : {"", "--mute"})
        {
            const CommandRun run = playCapped(story, c.name, 30, option);
            if (run.status != 0 && run.output.find("no OpenGL ES 3 context") != std::string::npos)
                GTEST_SKIP() << "no EGL surfaceless display: " << run.output;
            ASSERT_TRUE(WIFEXITED(run.status)) << c.name << " " << option << ": " << run.output;
            EXPECT_EQ(WEXITSTATUS(run.status), c.status) << c.name << " " << option << ": " << run.output;
            if (c.sound)
            {
                EXPECT_NE(run.output.find("sounds/loop.ogg\" refused"), std::string::npos)
                    << c.name << " " << option << ": " << run.output;
            }
            else
            {
                EXPECT_EQ(run.output.find("was not loaded"), std::string::npos)
                    << c.name << " " << option << ": " << run.output;
            }
        }
    }
}

// A story played from a folder of stories reaches its own folder only: a sibling story's script, a
// stray module beside it and a file written next to it are each refused with the sandbox's message.
TEST_F(DemoStory, AStoryCannotReachASiblingStoryOrAStrayFileBesideIt)
{
    const fs::path root = m_work / "stories";
    fs::create_directories(root / "tale" / "scripts");
    fs::create_directories(root / "other" / "scripts");
    const auto write = [](const fs::path& path, const char* text)
    {
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr) << path;
        std::fputs(text, file);
        std::fclose(file);
    };
    write(root / "other" / "scripts" / "app.lua", "escaped = true\n");
    write(root / "evil.lua", "escaped = true\n");
    write(root / "tale" / "scripts" / "app.lua",
          "Application = {}\n"
          "function Application.onInitialize()\n"
          "  for _, reach in ipairs({\n"
          "      function() return require('evil') end,\n"
          "      function() return dofile('other/scripts/app.lua') end,\n"
          "      function() return loadfile('../other/scripts/app.lua') end,\n"
          "      function() return io.output('other/written.txt') end,\n"
          "      function() return io.output('written.txt') end}) do\n"
          "    local ok, message = pcall(reach)\n"
          "    print('reach: ' .. tostring(ok) .. ' ' .. tostring(message))\n"
          "  end\n"
          "  print('escaped: ' .. tostring(escaped))\n"
          "  return true\n"
          "end\n");
    const CommandRun run = runCommand(shellWord(ZORBEL_HOST_BINARY) + " --headless --root " +
                                      shellWord(root / "tale") + " --size " + SIZE + " --frames 2");
    if (run.status != 0 && run.output.find("no OpenGL ES 3 context") != std::string::npos)
        GTEST_SKIP() << "no EGL surfaceless display: " << run.output;
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    size_t refused = 0;
    for (size_t at = run.output.find("reach: false"); at != std::string::npos;
         at = run.output.find("reach: false", at + 1))
        ++refused;
    EXPECT_EQ(refused, 5u) << run.output;
    EXPECT_EQ(run.output.find("reach: true"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("access outside the story's directories refused"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("escaped: nil"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(root / "other" / "written.txt"));
    EXPECT_FALSE(fs::exists(root / "written.txt"));
}

} // namespace
