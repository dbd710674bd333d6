// The mixer through SDL2's audio output, on SDL's sound-card-free back ends: "disk" captures what
// the callback renders, "dummy" runs the callback with no device. Nothing here sounds.

#include "audio/AudioHooks.h"
#include "audio/AudioSystem.h"
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/Uri.h"
#include "libcommon/linux/SDLAudioDriver.h"
#include "support/SoundFileWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ZORBEL::test
{
namespace
{
// Each test gets a temporary directory holding two generated 48000-frame wave files, one stereo
// and one mono, and the SDL driver factory installed in the audio hooks. TearDown clears the hooks
// and every SDL variable a test may set, so no back end choice reaches the next test.
class AudioOutputSDLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Loading by a file: URI needs a default file system. One is added only when none is
        // registered, so a file system left by an earlier test is reused rather than doubled.
        if (!FileSystemLocator::getDefault())
            FileSystemLocator::addFileSystem(new LocalFileSystem());
        // Every mixer a test creates after this opens its output through createSDLAudioDriver,
        // unless the hooks are cleared again.
        AudioHooks::registered() = {.createDriver = &createSDLAudioDriver};
        ASSERT_TRUE(m_dir.isValid());
        m_wave = m_dir.file("v.wav");
        TempDir::write(m_wave, makeWave(makeSamples(48000, 2, 11), WaveShape()));
        m_mono = m_dir.file("m.wav");
        TempDir::write(m_mono, makeWave(makeSamples(48000, 1, 12), {.channels = 1}));
    }

    void TearDown() override
    {
        AudioHooks::registered() = {};
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }

    // Two voices decoded at load, so that no decoding job's timing enters the output.
    void play(AudioSystem& mixer)
    {
        for (const std::string& path : {m_wave, m_mono})
        {
            u32 resource = 0;
            // The reservation is expected to leave the resource pending, and loadResource to
            // finish it at once. The player is taken only after that.
            ASSERT_EQ(mixer.reserveResource(Uri(("file:" + path).c_str()), 2, &resource), MAUX_LOAD_PENDING);
            ASSERT_EQ(mixer.loadResource(resource), MAUX_OK);
            u32 player = 0;
            ASSERT_EQ(mixer.getPlayer(resource, 4, 0, &player), MAUX_OK);
            // The mono voice is panned to 0.2 and the stereo one to 0.5, so the two voices weigh
            // differently in each channel of the mix.
            ASSERT_EQ(mixer.setPlayerPanPosition(player, path == m_mono ? 0.2f : 0.5f), MAUX_OK);
            ASSERT_EQ(mixer.setPlayerState(player, MAUX_PLAYSTATE_PLAYING), MAUX_OK);
        }
    }

    // Every mixer here uses the same settings, so the headless reference and the SDL run mix
    // identically.
    static AUDIOSYSTEMCONFIG config() { return {48000, 48000, 4, 4, 0, 512, 0}; }

    TempDir m_dir;
    std::string m_wave;
    std::string m_mono;
};

// Polls done about once a millisecond, up to 2000 times. It checks once more after the last sleep,
// so a condition met during that sleep still counts.
template <typename Done> bool waitFor(Done done)
{
    for (u32 i = 0; i < 2000; ++i)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

TEST_F(AudioOutputSDLTest, TheDiskBackEndCapturesWhatTheHeadlessDriverRenders)
{
    const u32 frames = 12000;
    // Headless first, pulled in the SDL buffer's size.
    std::vector<i16> expected;
    {
        // With no driver factory registered, allInitialize gives the mixer the headless driver,
        // whose render the test calls by hand below.
        AudioHooks::registered() = {};
        AudioSystem mixer;
        const AUDIOSYSTEMCONFIG settings = config();
        ASSERT_EQ(mixer.allInitialize(&settings), MAUX_OK);
        play(mixer);
        // One stereo buffer holds DEVICE_FRAMES frames at two i16 samples each. The reference is
        // built from whole buffers and then cut to 12000 frames, which is 24000 samples.
        std::vector<i16> out(2 * SDLAudioDriver::DEVICE_FRAMES);
        while (expected.size() < 2 * frames)
        {
            static_cast<HeadlessAudioDriver*>(mixer.getDriver())
                ->render(out.data(), SDLAudioDriver::DEVICE_FRAMES);
            expected.insert(expected.end(), out.begin(), out.end());
        }
        expected.resize(2 * frames);
        // Puts back the SDL factory that SetUp installed, so the second mixer opens SDL's output.
        AudioHooks::registered() = {.createDriver = &createSDLAudioDriver};
    }

    const std::string capture = m_dir.file("capture.raw");
    // SDL's disk back end writes each rendered buffer to the capture file. A delay of 0 lets it
    // write as fast as the callback renders.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    AudioSystem mixer;
    const AUDIOSYSTEMCONFIG settings = config();
    // Voices first, output after: the capture starts with the mix.
    ASSERT_EQ(mixer.allInitialize(&settings), MAUX_OK);
    // While paused the device only writes silence. Both voices start before any mixed buffer is
    // written, and the silent buffers are skipped below.
    ASSERT_TRUE(mixer.allPause());
    play(mixer);
    ASSERT_TRUE(mixer.allResume());
    ASSERT_TRUE(waitFor(
        [&] {
            // Waits for 8 * (12000 + 48000) = 480000 bytes, which is 120000 stereo 16-bit frames.
            // That leaves room for leading silence ahead of the 12000 frames compared.
            return std::filesystem::exists(capture) &&
                   std::filesystem::file_size(capture) >= 8 * (frames + 48000);
        }));
    mixer.allTerminate();

    std::ifstream in(capture, std::ios::binary);
    // The file's size in bytes, halved, is its count of i16 samples.
    std::vector<i16> captured(std::filesystem::file_size(capture) / 2);
    in.read(reinterpret_cast<char*>(captured.data()), static_cast<std::streamsize>(captured.size() * 2));
    // While paused the device writes whole buffers of silence; the mix starts at a buffer's start.
    const size_t buffer = 2 * SDLAudioDriver::DEVICE_FRAMES;
    size_t start = 0;
    // Every leading buffer whose samples are all zero is taken as output from the pause. The
    // comparison starts at the first buffer holding any non-zero sample.
    while (start + buffer <= captured.size() &&
           std::all_of(captured.begin() + start, captured.begin() + start + buffer,
                       [](i16 v) { return v == 0; }))
        start += buffer;
    // There must be enough samples after the silence to compare the whole reference.
    ASSERT_GE(captured.size(), start + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), captured.begin() + start));
}

TEST_F(AudioOutputSDLTest, TheDummyBackEndRunsTheClockUntilStopped)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioSystem mixer;
    const AUDIOSYSTEMCONFIG settings = config();
    ASSERT_EQ(mixer.allInitialize(&settings), MAUX_OK);
    play(mixer);
    // World time passes 20 only while the dummy back end keeps calling the mixer's callback.
    EXPECT_TRUE(waitFor([&] { return mixer.getAudioWorldTime() > 20; }));
    EXPECT_TRUE(mixer.allPause());
    // Pausing the mixer stops its driver as well.
    EXPECT_TRUE(mixer.getDriver()->getStopped());
    const u32 paused = mixer.getAudioWorldTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // After 30 ms with the driver stopped, world time must not have moved.
    EXPECT_EQ(mixer.getAudioWorldTime(), paused);
    EXPECT_TRUE(mixer.allResume());
    EXPECT_TRUE(waitFor([&] { return mixer.getAudioWorldTime() > paused; }));
    mixer.allTerminate();
}

TEST_F(AudioOutputSDLTest, WithoutAnAudioBackEndTheMixerHasNoOutput)
{
    // SDL cannot open an unknown driver name, so the mixer is left without output.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    AudioSystem mixer;
    const AUDIOSYSTEMCONFIG settings = config();
    EXPECT_EQ(mixer.allInitialize(&settings), MAUX_DRIVER_FAILED);
    EXPECT_EQ(mixer.getDriver(), nullptr);
    u32 resource = 0;
    // With no driver, the mixer has no slot for a resource and does not load it.
    EXPECT_EQ(mixer.reserveResource(Uri(("file:" + m_wave).c_str()), 0, &resource), MAUX_NO_SLOT);
    // The next attempt with a working back end succeeds.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The same mixer, after a failed allInitialize, can be initialized again.
    EXPECT_EQ(mixer.allInitialize(&settings), MAUX_OK);
}
} // namespace
} // namespace ZORBEL::test
