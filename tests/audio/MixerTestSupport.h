#pragma once

#include "AudioTestSupport.h"
#include "HrtfTestSupport.h"

#include "audio/AudioHooks.h"
#include "audio/AudioSystem.h"
#include "audio/PlatformAudioDriver.h"

namespace ZORBEL::test
{
// A mixer on the headless driver (no driver hook is set in the audio programs) and sound files
// written for each test.
class MixerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FileSystemLocator::getDefault())
            FileSystemLocator::addFileSystem(new LocalFileSystem());
        AudioHooks::registered() = {};
        ASSERT_TRUE(m_dir.isValid());
    }

    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_dir.file(name);
        TempDir::write(path, bytes);
        return path;
    }

    static u32 init(AudioSystem& mixer, AUDIOSYSTEMCONFIG settings) { return mixer.allInitialize(&settings); }

    static AUDIOSYSTEMCONFIG config(u32 mixRate, u32 outputRate, u32 block, u32 count = 8, u32 emitters = 8)
    {
        return {mixRate, outputRate, count, count, emitters, block, 0};
    }

    // A resource decoded at load (flag 2) and a voice on it, playing; returns the voice.
    u32 playFile(AudioSystem& mixer, const std::string& path, u32 flags = 2)
    {
        u32 resource = 0;
        const u32 reserved = mixer.reserveResource(fileUri(path), flags, &resource);
        EXPECT_TRUE(reserved == MAUX_OK || reserved == MAUX_LOAD_PENDING) << reserved;
        if (reserved == MAUX_LOAD_PENDING)
        {
            EXPECT_EQ(mixer.loadResource(resource), MAUX_OK);
        }
        u32 player = 0;
        EXPECT_EQ(mixer.getPlayer(resource, 4, 0, &player), MAUX_OK);
        EXPECT_EQ(mixer.setPlayerState(player, MAUX_PLAYSTATE_PLAYING), MAUX_OK);
        return player;
    }

    static std::vector<i16> pull(AudioSystem& mixer, u32 frames)
    {
        std::vector<i16> out(2 * static_cast<size_t>(frames));
        static_cast<HeadlessAudioDriver*>(mixer.getDriver())->render(out.data(), frames);
        return out;
    }

    // frames of one value on every channel.
    static std::vector<int16_t> constant(u32 frames, u32 channels, i16 value)
    {
        return std::vector<int16_t>(static_cast<size_t>(frames) * channels, value);
    }

    TempDir m_dir;
};
} // namespace ZORBEL::test
