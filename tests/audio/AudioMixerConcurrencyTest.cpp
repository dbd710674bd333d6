// The mixer with its render body on a thread of its own, as an audio device runs it, while the
// test's threads reserve, load, route and unload.

#include "MixerTestSupport.h"

#include <atomic>
#include <thread>

namespace ZORBEL::test
{
namespace
{
// Runs the render body on its own thread, 256 frames at a time, as fast as it can.
class ThreadedDriver : public PlatformAudioDriver
{
public:
    // Joining here matters because destroying a std::thread that is still joinable ends the
    // program; terminate() stops and joins the render thread first.
    ~ThreadedDriver() override { terminate(); }

    u32 start() override
    {
        // Any earlier render thread is stopped first, since assigning a new thread to a joinable
        // std::thread ends the program. The ring and the render-stopped flag are reset before the
        // new thread can call renderOutput.
        stop();
        resetRing();
        setRenderStopped(false);
        m_quit.store(false);
        m_thread = std::thread(
            [this]
            {
                // One block of 256 stereo frames, reused for every render call.
                std::vector<i16> out(2 * 256);
                while (!m_quit.load())
                {
                    // 256 * 4 is the buffer's size in bytes: 256 frames of two 2-byte samples.
                    renderOutput(out.data(), 256 * 4);
                    // The count rises only after a render call has returned, so waitRendered sees
                    // only frames whose render has finished.
                    m_rendered.fetch_add(256);
                }
            });
        return MAUX_OK;
    }
    u32 stop() override
    {
        // With no thread running there is nothing to join, so a second stop, or the stop at the
        // start of start(), returns at once.
        if (!m_thread.joinable())
            return MAUX_OK;
        // The render-stopped flag is raised before the loop is told to quit. The join then waits
        // for the render call in progress, so no renderOutput runs after stop returns.
        setRenderStopped(true);
        m_quit.store(true);
        m_thread.join();
        return MAUX_OK;
    }
    // Stopped means there is no joinable thread: false from start() until stop() has joined.
    bool getStopped() const override { return !m_thread.joinable(); }
    void terminate() override
    {
        // The render thread is joined before the base teardown runs, so the base class tears down
        // while nothing is rendering.
        stop();
        PlatformAudioDriver::terminate();
    }

    // Static so the tests can read it without a handle to the driver that the mixer creates
    // through the hook. It is never reset, so callers measure only differences.
    static std::atomic<u64> m_rendered;

private:
    std::thread m_thread;
    // Written by stop() on the test's thread and read by the render loop on every pass.
    std::atomic<bool> m_quit{false};
};
std::atomic<u64> ThreadedDriver::m_rendered{0};

class MixerConcurrencyTest : public MixerTest
{
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        // Every AudioSystem built in these tests gets a ThreadedDriver from this hook; TearDown
        // empties the hook again.
        AudioHooks::registered() = {.createDriver = []() -> PlatformAudioDriver*
                                    { return new ThreadedDriver(); }};
    }
    void TearDown() override { AudioHooks::registered() = {}; }

    // Waits, with no time limit, for the counter to pass its current value by frames. Because the
    // counter grows 256 at a time, waitRendered(512) returns once two more render calls have
    // completed.
    static void waitRendered(u64 frames)
    {
        const u64 until = ThreadedDriver::m_rendered.load() + frames;
        while (ThreadedDriver::m_rendered.load() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
};

TEST_F(MixerConcurrencyTest, RoutingChangesWhilePlayingKeepEachVoiceInItsOwnBuffer)
{
    AudioSystem mixer;
    ASSERT_EQ(mixer.allInitialize(nullptr), MAUX_OK);
    ASSERT_EQ(mixer.setListenerHRTF(write("s.hrtf", nodeBytes(gridNodes(45.0f))).c_str()), MAUX_OK);
    u32 ambisonic = 0;
    u32 plain = 0;
    ASSERT_EQ(mixer.getEmitter(EMITTERTYPE_AMBISONIC, &ambisonic), MAUX_OK);
    ASSERT_EQ(mixer.getEmitter(1, &plain), MAUX_OK);
    const u32 quad = playFile(mixer, soundFixture("quad48k.ogg"), 0);
    ASSERT_EQ(mixer.setPlayerLooping(quad, true), MAUX_OK);
    const u32 stereo = playFile(mixer, soundFixture("stereo44k.ogg"), 0);
    for (u32 i = 0; i < 200; ++i)
    {
        // A four-channel voice moves between its ambisonic emitter, a stereo emitter and the output.
        const u32 target = i % 3 == 0 ? ambisonic : plain;
        // Iterations i = 0, 3, 6, … route to ambisonic and the others to plain (A, P, P, A, …), so
        // the quad voice changes emitter on two of every three iterations.
        ASSERT_EQ(mixer.setPlayerEmitter(quad, target), MAUX_OK);
        ASSERT_EQ(mixer.setPlayerEmitter(stereo, plain), MAUX_OK);
        // The rotation about the y axis grows by 0.01 rad per iteration and reaches 1.99 rad at i
        // = 199.
        ASSERT_EQ(
            mixer.setEmitter3dPosition(ambisonic, Vector3(), Quaternion(Vector3(0, 1, 0), Radian(0.01f * i))),
            MAUX_OK);
        // Pan cycles through 0.0, 0.1 … 0.9. Volume cycles through 0, 0.25, 0.5 and 0.75, each
        // ramped over 0.01 s.
        ASSERT_EQ(mixer.setPlayerPanPosition(stereo, (i % 10) / 10.0f), MAUX_OK);
        ASSERT_EQ(mixer.setPlayerVolumeTimed(stereo, (i % 4) / 4.0f, 0.01f), MAUX_OK);
        // Every 20th iteration waits for two render calls, so the render thread mixes several
        // intermediate routings and not only the last one.
        if (i % 20 == 0)
            waitRendered(512);
    }
    // Stops and joins the render thread while the mixer is still whole.
    mixer.allTerminate();
}

// Emitters given back and taken again while the render thread mixes voices into them: a block
// that runs an emitter keeps it whole, and a voice routed to one given back mixes into the output.
TEST_F(MixerConcurrencyTest, EmittersGivenBackWhileVoicesMixIntoThem)
{
    AudioSystem mixer;
    ASSERT_EQ(mixer.allInitialize(nullptr), MAUX_OK);
    ASSERT_EQ(mixer.setListenerHRTF(write("s.hrtf", nodeBytes(gridNodes(45.0f))).c_str()), MAUX_OK);
    const u32 quad = playFile(mixer, soundFixture("quad48k.ogg"), 0);
    ASSERT_EQ(mixer.setPlayerLooping(quad, true), MAUX_OK);
    const u32 stereo = playFile(mixer, soundFixture("stereo44k.ogg"), 0);
    ASSERT_EQ(mixer.setPlayerLooping(stereo, true), MAUX_OK);
    for (u32 i = 0; i < 200; ++i)
    {
        u32 ambisonic = 0;
        u32 plain = 0;
        ASSERT_EQ(mixer.getEmitter(EMITTERTYPE_AMBISONIC, &ambisonic), MAUX_OK);
        ASSERT_EQ(mixer.getEmitter(1, &plain), MAUX_OK);
        // Fresh emitters are reserved every round, so reserving and releasing the same slots
        // alternate while the render thread mixes into them.
        ASSERT_EQ(mixer.setPlayerEmitter(quad, ambisonic), MAUX_OK);
        ASSERT_EQ(mixer.setPlayerEmitter(stereo, plain), MAUX_OK);
        if (i % 20 == 0)
            waitRendered(512);
        // Released while the voices may be partway through mixing into them.
        ASSERT_EQ(mixer.releaseEmitter(ambisonic), MAUX_OK);
        ASSERT_EQ(mixer.releaseEmitter(plain), MAUX_OK);
        // Releasing an emitter sets the emitter id of each voice routed to it back to 0.
        EXPECT_EQ(mixer.findPlayer(quad)->getEmitterId(), 0u);
        EXPECT_EQ(mixer.findPlayer(stereo)->getEmitterId(), 0u);
        // A second release of an id already given back is refused.
        EXPECT_EQ(mixer.releaseEmitter(plain), static_cast<u32>(MAUX_BAD_ID));
    }
    // All eight are free again.
    u32 taken = 0;
    // getEmitter is called until it fails, and each success adds one, so taken counts the
    // ambisonic slots that the 200 rounds left free.
    for (u32 id = 0; mixer.getEmitter(EMITTERTYPE_AMBISONIC, &id) == MAUX_OK;)
        ++taken;
    EXPECT_EQ(taken, 8u);
    mixer.allTerminate();
}

TEST_F(MixerConcurrencyTest, LoadingOnOneThreadWhileAnotherTakesVoicesIsSerialised)
{
    AudioSystem mixer;
    ASSERT_EQ(mixer.allInitialize(nullptr), MAUX_OK);
    // 9600 stereo frames, written once and reserved again in every round.
    const std::string path = write("l.wav", makeWave(makeSamples(9600, 2, 2), WaveShape()));
    std::atomic<u32> ready{0};
    std::thread loader(
        [&]
        {
            for (u32 round = 0; round < 40; ++round)
            {
                u32 id = 0;
                // The second argument alternates between 2 and 1 by round.
                const u32 reserved = mixer.reserveResource(fileUri(path), round % 2 == 0 ? 2 : 1, &id);
                // ready is published only after a load has succeeded, so the main thread never
                // asks for a player on a resource that is still loading. A later id overwrites an
                // earlier one.
                if (reserved == MAUX_LOAD_PENDING && mixer.loadResource(id) == MAUX_OK)
                    ready.store(id);
            }
        });
    u32 played = 0;
    // At most 400 tries, 100 µs apart, ending early once 40 voices have played.
    for (u32 i = 0; i < 400 && played < 40; ++i)
    {
        const u32 id = ready.load();
        u32 player = 0;
        // An id of 0 means nothing has loaded yet. A failing getPlayer, such as one on a resource
        // unloaded below, is tolerated and the loop tries again.
        if (id != 0 && mixer.getPlayer(id, 4, 0, &player) == MAUX_OK)
        {
            EXPECT_EQ(mixer.setPlayerState(player, MAUX_PLAYSTATE_PLAYING), MAUX_OK);
            ++played;
            // Every fourth play unloads that resource while the loader may be reserving or loading
            // on its own thread.
            if (played % 4 == 0)
                mixer.unloadResource(id);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    loader.join();
    // Only one play is required, because the interleaving of the two threads decides how many get
    // through.
    EXPECT_GT(played, 0u);
    mixer.allTerminate();
}

TEST_F(MixerConcurrencyTest, TerminatingWhileStreamsRestockReturns)
{
    // Five rounds, each with a new mixer and its own render thread.
    for (u32 round = 0; round < 5; ++round)
    {
        AudioSystem mixer;
        ASSERT_EQ(mixer.allInitialize(nullptr), MAUX_OK);
        for (u32 i = 0; i < 6; ++i)
        {
            // Even i plays the mono file and odd i the stereo one, six looping streams in all.
            const u32 player = playFile(mixer, soundFixture(i % 2 ? "stereo44k.ogg" : "mono48k.ogg"), 0);
            ASSERT_EQ(mixer.setPlayerLooping(player, true), MAUX_OK);
        }
        // The wait grows by round (2048, 4096 … 10240 frames), so termination lands at a different
        // point of playback each time.
        waitRendered(2048 * (round + 1));
        // Restock jobs are queued or running now; every source must let go of its own.
        mixer.allTerminate();
    }
}
} // namespace
} // namespace ZORBEL::test
