// The three threads of streaming: the render thread taking frames and posting restocks, the
// "aud_stream" worker decoding, and the main thread seeking, steering and detaching.

#include "AudioTestSupport.h"

#include "audio/PcmDecoder.h"

#include <atomic>

namespace ZORBEL::test
{
namespace
{
// A PCM decoder whose next decode, once armed, waits until the test opens it.
class GatedPcmDecoder : public PcmDecoder
{
public:
    using PcmDecoder::PcmDecoder;

    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_open{false};

protected:
    u32 decodeTo(u32 frames, void* out, u32& decoded) override
    {
        if (m_armed.exchange(false))
        {
            m_entered.store(true);
            while (!m_open.load())
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return PcmDecoder::decodeTo(frames, out, decoded);
    }
};

void waitFor(const std::atomic<bool>& flag)
{
    for (u32 i = 0; i < 200000 && !flag.load(); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    ASSERT_TRUE(flag.load());
}
} // namespace

class AudioStreamConcurrencyTest : public AudioTest
{
};

TEST_F(AudioStreamConcurrencyTest, SeekDuringARunningRestockIsCarriedOutByALaterGetDecoded)
{
    constexpr u32 FRAMES = 30000;
    constexpr u32 TARGET = 5000;
    const auto samples = makeSamples(FRAMES, 2, 21);
    AudResource resource;
    const std::string path = write("s.wav", makeWave(samples, WaveShape()));
    ASSERT_EQ(attach(resource, path), MAUX_OK);
    GatedPcmDecoder source(&m_services);
    ASSERT_EQ(source.attachUri(resource.getInfo(), fileUri(path)), MAUX_OK);

    source.m_armed.store(true);
    u32 available = 0;
    EXPECT_EQ(source.getDecoded(512, available), nullptr);
    waitFor(source.m_entered);
    ASSERT_TRUE(source.isJobPending());

    ASSERT_EQ(source.seekToFrame(TARGET), MAUX_OK);
    // The job is still writing the stock: the seek waits.
    EXPECT_EQ(source.getDecoded(512, available), nullptr);
    EXPECT_TRUE(source.hasPendingSeek());
    EXPECT_EQ(source.getDecodePosition(), 0u);

    source.m_open.store(true);
    settle(source);
    const auto read = drain(source, FRAMES, 500);
    EXPECT_FALSE(source.hasPendingSeek());
    ASSERT_EQ(read.size(), static_cast<size_t>(FRAMES - TARGET) * 2);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), samples.begin() + TARGET * 2));
}

// A restock job goes on with the next restock while its voice drains the stock as fast as the
// worker fills it; a restock posted for another source meanwhile must still get its turn, within
// what the stock and one more restock hold (a few thousand frames), not whenever the voice lags.
TEST_F(AudioStreamConcurrencyTest, ARestockThatGoesOnLeavesTheWorkerToAnotherSource)
{
    constexpr u64 FRAMES_AFTER_POST = 200000;
    const std::string path = write("l.wav", makeWave(makeSamples(48000, 2, 5), WaveShape()));
    AudResource resource;
    ASSERT_EQ(attach(resource, path), MAUX_OK);
    auto fast = resource.getNewPcmSource();
    auto other = resource.getNewPcmSource();
    ASSERT_TRUE(fast && other);
    fast->setLoopMode(true);
    ASSERT_EQ(fast->preroll(true), MAUX_OK);

    std::atomic<bool> started{false};
    std::atomic<bool> posted{false};
    std::atomic<bool> otherRestocked{false};
    std::thread render(
        [&]
        {
            // A voice that never waits for its frames.
            u64 taken = 0;
            u64 takenAfterPost = 0;
            while (!otherRestocked.load() && takenAfterPost < FRAMES_AFTER_POST && taken < 100000000ull)
            {
                const bool wasPosted = posted.load();
                u32 available = 0;
                if (fast->getDecoded(4096, available))
                {
                    fast->releaseDecoded(available);
                    taken += available;
                    takenAfterPost += wasPosted ? available : 0;
                    if (taken > 100000)
                        started.store(true);
                }
                otherRestocked.store(other->getDecodePosition() > 0);
            }
        });
    waitFor(started);
    // This asks for the other source's first restock. Its stock is normally still empty here, but the
    // worker may already have served it between the post and the look at the stock (a busy machine
    // can stall this thread there), so only the restock itself is required, below.
    u32 available = 0;
    other->getDecoded(512, available);
    posted.store(true);
    render.join();
    EXPECT_TRUE(otherRestocked.load());
    settle(*fast);
    settle(*other);
}

TEST_F(AudioStreamConcurrencyTest, RenderThreadMixesWhileTheMainThreadSteersAndDetaches)
{
    for (const char* name : {"stereo44k.ogg", "quad48k.ogg"})
    {
        SCOPED_TRACE(name);
        AudResource resource;
        ASSERT_EQ(attach(resource, soundFixture(name)), MAUX_OK);
        AudPlayer voice;
        voice.initialize(&m_services);
        ASSERT_EQ(voice.attach(1, &resource, 0, 0), MAUX_OK);
        voice.preroll(false);
        voice.setLoopMode(true);
        voice.setPlayState(MAUX_PLAYSTATE_PLAYING);

        std::atomic<bool> stop{false};
        std::atomic<u32> blocks{0};
        std::thread render(
            [&]
            {
                std::vector<int16_t> block(512 * 4);
                while (!stop.load())
                {
                    voice.mixdown(512, block.data());
                    blocks.fetch_add(1);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        for (u32 step = 0; step < 40; ++step)
        {
            voice.setVolume(static_cast<f32>(step % 5) / 4.0f, step % 3 == 0 ? 0 : 700);
            voice.setPanPosition(static_cast<f32>(step % 7) / 6.0f, step % 2 == 0 ? 0 : 1200);
            if (step % 10 == 3)
                voice.seekFrame(step * 100);
            if (step % 10 == 7)
                voice.setLoopEndpoints(1000, 9000);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        // Detached while blocks are still being mixed.
        voice.detach();
        const u32 after = blocks.load();
        while (blocks.load() < after + 3)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        stop.store(true);
        render.join();
        EXPECT_EQ(voice.getStatus(), static_cast<u32>(MAUX_BAD_ID));
        EXPECT_EQ(voice.getSource(), nullptr);
    }
}
} // namespace ZORBEL::test
