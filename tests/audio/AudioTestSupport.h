#pragma once

#include "audio/AudPlayer.h"
#include "audio/AudResource.h"
#include "audio/AudServices.h"
#include "audio/AudioDataSource.h"
#include "core/FileSystemLocator.h"
#include "core/JobQueue.h"
#include "core/LocalFileSystem.h"
#include "core/Uri.h"
#include "soundgen/Signals.h"
#include "support/SoundFileWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace ZORBEL::test
{
// The Ogg files the sound writer makes for the tests (a CTest fixture writes them first; a
// program run by hand writes them itself).
inline std::string soundFixture(const char* name)
{
    const std::string directory = ZORBEL_SOUND_FIXTURES;
    const std::string path = directory + "/" + name;
    if (!std::filesystem::exists(path))
    {
        const std::string command =
            std::string("\"") + ZORBEL_SOUNDGEN_BINARY + "\" --fixtures \"" + directory + "\"";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    return path;
}

inline const soundgen::SignalSpec& fixtureSpec(const char* name)
{
    for (const soundgen::FixtureFile& fixture : soundgen::FIXTURES)
    {
        if (std::string(fixture.name) == name)
            return fixture.spec;
    }
    static const soundgen::SignalSpec none;
    ADD_FAILURE() << "no fixture " << name;
    return none;
}

inline Uri fileUri(const std::string& path)
{
    return Uri(("file:" + path).c_str());
}

// The mixer's part, until there is a mixer: the "aud_stream" queue, the services record with a
// 48 kHz mix in 512-frame blocks, the linear pan tables and the local file system.
class AudioTest : public ::testing::Test
{
protected:
    // The worker stops before the job slots it may still be running go with the services.
    ~AudioTest() override { m_queue.cancel(); }

    void SetUp() override
    {
        if (!FileSystemLocator::getDefault())
            FileSystemLocator::addFileSystem(new LocalFileSystem());
        initializeAudioMixRoutines(ROLLOFF_CURVE_LINEAR);
        ASSERT_TRUE(m_dir.isValid());
    }

    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_dir.file(name);
        TempDir::write(path, bytes);
        return path;
    }

    // Attaches resource to path and, when a load is asked for, loads it.
    u32 attach(AudResource& resource, const std::string& path, bool memory = false, bool decode = false)
    {
        resource.initialize(&m_services);
        const u32 result = resource.attachUri(1, fileUri(path), memory || decode, decode);
        if (result != MAUX_OK || !(memory || decode))
            return result;
        return resource.finishLoad();
    }

    // Takes every frame the source hands out, in pieces of at most piece frames, as the render
    // thread does, until end of data or maxFrames.
    static std::vector<int16_t> drain(AudioDataSource& source, u32 maxFrames, u32 piece = 512)
    {
        const u32 channels = source.getResourceInfo().channels;
        std::vector<int16_t> out;
        u32 idle = 0;
        while (out.size() / channels < maxFrames)
        {
            u32 available = 0;
            const auto* frames = static_cast<const int16_t*>(source.getDecoded(piece, available));
            if (frames && available > 0)
            {
                const u32 count =
                    std::min({available, piece, maxFrames - static_cast<u32>(out.size() / channels)});
                out.insert(out.end(), frames, frames + static_cast<size_t>(count) * channels);
                source.releaseDecoded(count);
                idle = 0;
                continue;
            }
            if (source.getFlowStatus() == MAUX_END_OF_DATA)
                break;
            // Waiting for the restock on the queue's worker; a source that never delivers fails.
            if (++idle > 100000)
            {
                ADD_FAILURE() << "the source stopped delivering, flow status " << source.getFlowStatus();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        return out;
    }

    // Waits until the source's job has run, then collects its result on this thread.
    void settle(AudioDataSource& source)
    {
        for (u32 i = 0; i < 100000 && source.isJobPending(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        EXPECT_FALSE(source.isJobPending());
        m_queue.collectResults();
    }

    TempDir m_dir;
    JobQueue m_queue{"aud_stream", true};
    AudServices m_services{&m_queue};
};
} // namespace ZORBEL::test
