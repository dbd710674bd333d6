// Voices: the pan tables, the submix routines, ramps, routing and the end of a sound.

#include "AudioTestSupport.h"

#include "audio/AudMixRoutines.h"

#include <cmath>
#include <limits>

namespace ZORBEL::test
{
namespace
{
// Each mixdown call in these tests covers one block of this many frames, the size the shared
// fixture's services use for the mix.
constexpr u32 BLOCK = 512;

// The gains one submix call reads; the defaults are volume 1, centred pan and no ramp.
struct Mix
{
    f32 volume = 1.0f, volumeStep = 0.0f, pan = 0.5f, panStep = 0.0f;
    // The context holds pointers into this object, so the Mix must outlive every routine call made
    // with it. A routine that steps a ramp writes back into these fields.
    AUDIOMIXCONTEXT context() { return {&volume, &volumeStep, &pan, &panStep}; }
};

// One frame through a routine onto out.
std::vector<int16_t> mixOne(AudSubmixRoutine routine, std::vector<int16_t> in, std::vector<int16_t> out,
                            Mix mix = {})
{
    // The context points into this function's own copy of mix, which lives until the return. The
    // vectors are copies too, so each case starts from its own untouched buffers.
    AUDIOMIXCONTEXT context = mix.context();
    u32 consumed = 0;
    routine(1, in.data(), consumed, out.data(), &context);
    EXPECT_EQ(consumed, 1u);
    return out;
}

// Each field keeps one argument of the latest call under a name matching the addCallback value a
// test expects to arrive there. calls counts every call since the last reset.
struct CallbackLog
{
    u32 calls = 0;
    std::uintptr_t word3 = 0, word2 = 0, word4 = 0;
    u32 voice = 0;
};
// Globals, because a callback is a plain function with no object to write into. SetUp clears both
// logs before each test.
CallbackLog s_endLog;
CallbackLog s_starvedLog;

void onEnd(std::uintptr_t word3, std::uintptr_t word2, u32 voice, std::uintptr_t word4)
{
    // Replaces the whole log, so only the last call's arguments remain, while the count keeps
    // growing.
    s_endLog = {s_endLog.calls + 1, word3, word2, word4, voice};
}
void onStarved(std::uintptr_t, std::uintptr_t, u32, std::uintptr_t)
{
    ++s_starvedLog.calls;
}
} // namespace

class AudioVoiceTest : public AudioTest
{
protected:
    // The base SetUp puts the linear pan tables back. The callback logs are cleared so counts from
    // an earlier test never leak into this one.
    void SetUp() override
    {
        AudioTest::SetUp();
        s_endLog = {};
        s_starvedLog = {};
    }

    // A voice playing the whole resource, not yet playing.
    void attachVoice(AudPlayer& voice, AudResource& resource)
    {
        // The voice uses the fixture's services and therefore the fixture's "aud_stream" queue.
        voice.initialize(&m_services);
        // Attached as voice id 7, starting at frame 0 with length 0. The end-of-data callback test
        // expects 7 to come back as its voice argument.
        ASSERT_EQ(voice.attach(7, &resource, 0, 0), MAUX_OK);
    }

    // Mixes blocks until the voice stops or maxBlocks, as the mixer does for a playing voice.
    std::vector<int16_t> play(AudPlayer& voice, u32 maxBlocks, u32 channels = 2)
    {
        std::vector<int16_t> out;
        // The loop ends as soon as the voice leaves the playing state, for example when it stops
        // itself at the end of its data.
        voice.setPlayState(MAUX_PLAYSTATE_PLAYING);
        for (u32 b = 0; b < maxBlocks && voice.getPlayState() == MAUX_PLAYSTATE_PLAYING; ++b)
        {
            // A fresh zeroed block each time, so the output holds only this voice's contribution.
            // A frame the voice did not write stays 0.
            std::vector<int16_t> block(static_cast<size_t>(BLOCK) * channels);
            voice.mixdown(BLOCK, block.data());
            out.insert(out.end(), block.begin(), block.end());
            // A streaming voice whose restock has not run yet waits for it, as the next block would.
            if (voice.getSource() && voice.getSource()->hasStock())
                settle(*voice.getSource());
        }
        return out;
    }
};

// Linear table, traced: indices 0 to 511 hold 1. From 512 it falls by 1/512 per index, so 512
// holds 511/512 and 1023 holds 0.
TEST_F(AudioVoiceTest, PanTablesFollowTheirCurve)
{
    initializeAudioMixRoutines(ROLLOFF_CURVE_LINEAR);
    EXPECT_EQ(g_stereoChannelPanningRamp[0], 1.0f);
    EXPECT_EQ(g_stereoChannelPanningRamp[511], 1.0f);
    EXPECT_EQ(g_stereoChannelPanningRamp[512], 511.0f / 512.0f);
    EXPECT_EQ(g_stereoChannelPanningRamp[1023], 0.0f);
    // Curve id 7 is not one of the named curves; for it the mono table is expected to follow (1023
    // - i) / 512, so index 700 gives 323/512.
    initializeAudioMixRoutines(7);
    EXPECT_EQ(g_monoChannelPanningRamp[700], (1023.0f - 700.0f) / 512.0f);
    initializeAudioMixRoutines(ROLLOFF_CURVE_COSINE);
    EXPECT_EQ(g_stereoChannelPanningRamp[0], 1.0f);
    // The cosine curve holds the cosine of the index scaled over 1024 steps.
    EXPECT_FLOAT_EQ(g_stereoChannelPanningRamp[512], std::cos(512 * 1.5707964f / 1024));
    EXPECT_FLOAT_EQ(g_monoChannelPanningRamp[1023], std::cos(1023 * 1.5707964f / 1024));
    // The tables are globals, so the linear curve is put back for whatever runs next.
    initializeAudioMixRoutines(ROLLOFF_CURVE_LINEAR);
}

TEST_F(AudioVoiceTest, RoutinesMixWithTheirGains)
{
    // Centre, traced with the per-frame formula used further down: pan 0.5 gives index 511. Left
    // gain is table[511] = 1, right gain is table[512] = 511/512, so 16384 becomes 16384 and
    // 16352. Half volume at full right: index 1023, left gain table[1023] = 0, right gain table[0]
    // = 1, so 1000 * 0.5 = 500 goes right. Four channels at half volume add onto 1: 100 becomes
    // 51. Volume 3 is expected to act as volume 1.
    const struct
    {
        const char* name;
        AudSubmixRoutine routine;
        std::vector<int16_t> in, out;
        Mix mix;
        std::vector<int16_t> expected;
    } cases[] = {
        {"mono at the centre", maux_submix_i16ch1_i16ch2_panned, {16384}, {0, 0}, {}, {16384, 16352}},
        {"mono full left", maux_submix_i16ch1_i16ch2_panned, {1000}, {5, 5}, {.pan = 0.0f}, {1005, 5}},
        {"mono full right, half volume",
         maux_submix_i16ch1_i16ch2_panned,
         {1000},
         {0, 0},
         {.volume = 0.5f, .pan = 1.0f},
         {0, 500}},
        {"stereo full left", maux_submix_i16ch2_i16ch2_panned, {300, -700}, {0, 0}, {.pan = 0.0f}, {300, 0}},
        {"stereo at the centre", maux_submix_i16ch2_i16ch2_panned, {512, 512}, {1, 1}, {}, {513, 512}},
        {"four channels",
         maux_submix_i16ch4_to_i16ch4,
         {100, -200, 300, -400},
         {1, 1, 1, 1},
         {.volume = 0.5f},
         {51, -99, 151, -199}},
        {"four channels, volume above 1",
         maux_submix_i16ch4_to_i16ch4,
         {100, 0, 0, 0},
         {0, 0, 0, 0},
         {.volume = 3.0f},
         {100, 0, 0, 0}},
        {"ambisonic W and Y", maux_submix_i16amb4_i16ch2, {1000, 0, 1000, 555}, {0, 0}, {}, {1999, 1707}},
        {"ambisonic X", maux_submix_i16amb4_i16ch2, {0, 1000, 0, 0}, {0, 0}, {}, {0, -707}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mixOne(c.routine, c.in, c.out, c.mix), c.expected);
    }
}

// Sums past 16 bits clamp instead of wrapping; pans outside 0..1 clamp instead of indexing past
// the tables.
TEST_F(AudioVoiceTest, RoutinesSaturateAndClampThePan)
{
    // NaN never equals itself, which is how the expected values in the last test treat it: such a
    // pan counts as centred.
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const struct
    {
        const char* name;
        AudSubmixRoutine routine;
        std::vector<int16_t> in, out;
        Mix mix;
        std::vector<int16_t> expected;
    } cases[] = {
        {"panned above 32767",
         maux_submix_i16ch2_i16ch2_panned,
         {30000, -30000},
         {30000, -30000},
         {},
         {32767, -32768}},
        {"four channels above 32767",
         maux_submix_i16ch4_to_i16ch4,
         {30000, -30000, 10, 0},
         {10000, -10000, 0, 0},
         {},
         {32767, -32768, 10, 0}},
        {"ambisonic W 30000 plus Y 10000",
         maux_submix_i16amb4_i16ch2,
         {30000, 0, 10000, 0},
         {0, 0},
         {},
         {32767, 32767}},
        {"ambisonic below -32768",
         maux_submix_i16amb4_i16ch2,
         {-30000, 0, -10000, 0},
         {-5000, 0},
         {},
         {-32768, -32768}},
        {"pan below 0", maux_submix_i16ch1_i16ch2_panned, {1000}, {0, 0}, {.pan = -0.5f}, {1000, 0}},
        {"pan above 1", maux_submix_i16ch1_i16ch2_panned, {1000}, {0, 0}, {.pan = 7.0f}, {0, 1000}},
        {"pan not a number", maux_submix_i16ch1_i16ch2_panned, {16384}, {0, 0}, {.pan = nan}, {16384, 16352}},
        {"ramp past its target",
         maux_submix_i16ch1_i16ch2_panned,
         {1000},
         {0, 0},
         {.pan = 1.5f, .panStep = 0.01f},
         {0, 1000}},
        {"infinite pan",
         maux_submix_i16ch1_i16ch2_panned,
         {1000},
         {0, 0},
         {.pan = -std::numeric_limits<f32>::infinity()},
         {1000, 0}},
    };
    // These expectations show a sum past 16 bits clamped to 32767 or -32768. Pans below 0 or at
    // minus infinity act as full left, pans above 1 as full right, and NaN as the centre.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mixOne(c.routine, c.in, c.out, c.mix), c.expected);
    }
}

TEST_F(AudioVoiceTest, RampsLastWholeBlocks)
{
    AudResource resource;
    ASSERT_EQ(attach(resource, write("r.wav", makeWave(makeSamples(48000, 2), WaveShape())), false, true),
              MAUX_OK);
    AudPlayer voice;
    attachVoice(voice, resource);

    // Stopped, no ramp: at once.
    voice.setVolume(0.25f, 0);
    EXPECT_EQ(voice.getVolume(), 0.25f);
    voice.setPanPosition(0.0f, 0);
    EXPECT_EQ(voice.getPanPosition(), 0.0f);

    const struct
    {
        u32 requested;
        u32 blocks;
    } ramps[] = {{100, 1}, {0, 1}, {512, 1}, {513, 2}, {1024, 2}};
    f32 pan = 0.0f;
    voice.setPlayState(MAUX_PLAYSTATE_PLAYING);
    for (const auto& r : ramps)
    {
        SCOPED_TRACE(r.requested);
        // Alternates between full left and full right, starting from the 0 set above, so every
        // ramp really moves.
        const f32 target = pan == 0.0f ? 1.0f : 0.0f;
        voice.setPanPosition(target, r.requested);
        // Playing: a request waits for the next block.
        EXPECT_EQ(voice.getPanPosition(), pan);
        std::vector<int16_t> block(BLOCK * 2);
        for (u32 b = 1; b < r.blocks; ++b)
        {
            voice.mixdown(BLOCK, block.data());
            // Before its last block the ramp is still on its way.
            EXPECT_NE(voice.getPanPosition(), target);
        }
        voice.mixdown(BLOCK, block.data());
        EXPECT_EQ(voice.getPanPosition(), target);
        pan = target;
    }
    voice.setVolume(1.0f, 0);
    // A volume change while playing also waits for the next block.
    EXPECT_EQ(voice.getVolume(), 0.25f);
    std::vector<int16_t> block(BLOCK * 2);
    voice.mixdown(BLOCK, block.data());
    EXPECT_EQ(voice.getVolume(), 1.0f);
}

// A request equal to the current pan is still carried out while a ramp to another pan waits.
TEST_F(AudioVoiceTest, PanRequestIsComparedWithTheTarget)
{
    AudResource resource;
    ASSERT_EQ(attach(resource, write("p.wav", makeWave(makeSamples(48000, 1), {.channels = 1})), false, true),
              MAUX_OK);
    AudPlayer voice;
    attachVoice(voice, resource);
    voice.setPlayState(MAUX_PLAYSTATE_PLAYING);
    voice.setPanPosition(1.0f, 512);
    // This replaces the pending ramp to 1. After one block the pan is 0.5, so a request is not
    // skipped just because it matches the pan now in force.
    voice.setPanPosition(0.5f, 512);
    std::vector<int16_t> block(BLOCK * 2);
    voice.mixdown(BLOCK, block.data());
    EXPECT_EQ(voice.getPanPosition(), 0.5f);
}

TEST_F(AudioVoiceTest, VoicesReadBackEveryChannelExactly)
{
    constexpr u32 FRAMES = 20000;
    const struct
    {
        const char* name;
        u32 channels;
        bool decode;
        bool aiff;
    } cases[] = {
        {"mono streamed", 1, false, false},          {"stereo streamed", 2, false, false},
        {"four channels streamed", 4, false, false}, {"mono decoded", 1, true, false},
        {"four channels decoded", 4, true, false},   {"stereo AIFF streamed", 2, false, true},
        {"mono AIFF decoded", 1, true, true},        {"four-channel AIFF streamed", 4, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto samples = makeSamples(FRAMES, c.channels, 11);
        AudResource resource;
        ASSERT_EQ(attach(resource,
                         c.aiff ? write("v.aif", makeAiff(samples, c.channels, 48000))
                                : write("v.wav", makeWave(samples, {.channels = c.channels})),
                         false, c.decode),
                  MAUX_OK);
        // Four channels are checked through the ambisonic emitter: the expected routine copies
        // each channel across at volume 1.
        if (c.channels == 4)
        {
            // Routed into an ambisonic emitter, four channels pass at volume 1.
            AudPlayer voice;
            attachVoice(voice, resource);
            EXPECT_TRUE(voice.isEmitterCompatible(EMITTERTYPE_AMBISONIC));
            voice.setEmitterId(1, EMITTERTYPE_AMBISONIC);
            voice.preroll(true);
            // 100 blocks are 51200 frames, well past the 20000 in the file, so the voice reaches
            // its end.
            const auto out = play(voice, 100, 4);
            EXPECT_EQ(voice.getActiveRoutine(), &maux_submix_i16ch4_to_i16ch4);
            ASSERT_GE(out.size(), samples.size());
            EXPECT_TRUE(std::equal(samples.begin(), samples.end(), out.begin()));
            continue;
        }
        // Full left and full right carry each channel unchanged.
        for (u32 side = 0; side < 2; ++side)
        {
            AudPlayer voice;
            attachVoice(voice, resource);
            // side 0 is full left and side 1 full right. The near side has gain table[0] = 1 and
            // the far side table[1023] = 0, so each sample comes through unchanged and the other
            // side stays 0.
            voice.setPanPosition(static_cast<f32>(side), 0);
            voice.preroll(true);
            const auto out = play(voice, 100);
            EXPECT_EQ(voice.getPlayState(), MAUX_PLAYSTATE_STOPPED);
            ASSERT_GE(out.size(), FRAMES * 2u);
            bool equal = true;
            for (u32 n = 0; n < FRAMES && equal; ++n)
            {
                // Mono feeds both sides from its only channel; stereo feeds each side from its own
                // channel.
                const int16_t source = samples[n * c.channels + (c.channels == 2 ? side : 0)];
                equal = out[n * 2 + side] == source && out[n * 2 + 1 - side] == 0;
            }
            EXPECT_TRUE(equal) << "side " << side;
        }
    }
}

TEST_F(AudioVoiceTest, VoiceAtTheEndStopsItselfAndRunsItsCallbacks)
{
    constexpr u32 FRAMES = 1000;
    for (bool decode : {true, false})
    {
        SCOPED_TRACE(decode ? "decoded at load" : "streamed");
        s_endLog = {};
        s_starvedLog = {};
        AudResource resource;
        ASSERT_EQ(
            attach(resource, write("e.wav", makeWave(makeSamples(FRAMES, 2), WaveShape())), false, decode),
            MAUX_OK);
        AudPlayer voice;
        attachVoice(voice, resource);
        ASSERT_TRUE(voice.addCallback(AudPlayer::CALLBACK_END_OF_DATA, onEnd, 2, 3, 4));
        ASSERT_TRUE(voice.addCallback(AudPlayer::CALLBACK_STARVATION, onStarved, 0, 0, 0));
        // Streamed, preroll reports end of data because the whole short file fits in the stock.
        // Decoded at load, it reports OK.
        EXPECT_EQ(voice.preroll(true), decode ? MAUX_OK : MAUX_END_OF_DATA);
        voice.setPlayState(MAUX_PLAYSTATE_PLAYING);
        // Blocks are filled with 77 so that untouched frames can be told apart from mixed ones.
        std::vector<int16_t> block(BLOCK * 2, 77);
        voice.mixdown(BLOCK, block.data());
        EXPECT_EQ(voice.getPlayState(), MAUX_PLAYSTATE_PLAYING);
        // The first block took 512 frames from the stock; the restock job must run before the last
        // 488 frames can be handed out.
        if (!decode)
            settle(*voice.getSource());
        std::fill(block.begin(), block.end(), 77);
        voice.mixdown(BLOCK, block.data());
        EXPECT_EQ(voice.getPlayState(), MAUX_PLAYSTATE_STOPPED);
        // The rest of the block is left as it was.
        EXPECT_TRUE(std::all_of(block.begin() + (FRAMES - BLOCK) * 2, block.end(),
                                [](int16_t s) { return s == 77; }));
        EXPECT_EQ(s_endLog.calls, 1u);
        // addCallback received 2, 3, 4; the log shows where each arrived: 3 in word3, 2 in word2,
        // 4 in word4.
        EXPECT_EQ(s_endLog.word3, 3u);
        EXPECT_EQ(s_endLog.word2, 2u);
        EXPECT_EQ(s_endLog.voice, 7u);
        EXPECT_EQ(s_endLog.word4, 4u);
        EXPECT_EQ(s_starvedLog.calls, 0u);
        EXPECT_EQ(voice.getPlayPosition(), FRAMES);
    }
}

TEST_F(AudioVoiceTest, AttachChecksTheResourceAndTheRange)
{
    AudPlayer voice;
    voice.initialize(&m_services);
    // Initialized but never attached, the voice reports a bad id.
    EXPECT_EQ(voice.getStatus(), static_cast<u32>(MAUX_BAD_ID));
    AudResource pending;
    pending.initialize(&m_services);
    const std::string path = write("a.wav", makeWave(makeSamples(1000, 2), WaveShape()));
    ASSERT_EQ(pending.attachUri(1, fileUri(path), true, false), MAUX_OK);
    // The resource asked for a load at attach, but finishLoad has not run yet.
    EXPECT_EQ(voice.attach(1, &pending, 0, 0), static_cast<u32>(MAUX_NOT_LOADED));
    ASSERT_EQ(pending.finishLoad(), MAUX_OK);
    // Start 900 plus length 101 is 1001, one frame past the 1000 frames in the file.
    EXPECT_EQ(voice.attach(1, &pending, 900, 101), static_cast<u32>(MAUX_OUT_OF_RANGE));
    ASSERT_EQ(voice.attach(1, &pending, 100, 0), MAUX_OK);
    EXPECT_EQ(voice.getStatus(), 0u);
    // Length 0 takes the rest of the file from the start frame: 1000 - 100 = 900.
    EXPECT_EQ(voice.getFrameCount(), 900u);
    EXPECT_EQ(voice.getFrameRate(), 48000.0f);
    EXPECT_EQ(voice.getResourceId(), 1u);
    // With 900 frames, frame 900 is already past the end.
    EXPECT_EQ(voice.seekFrame(900), static_cast<u32>(MAUX_OUT_OF_RANGE));
    // These endpoints are a begin and an end, unlike the data source's setLoopPoints, which takes
    // a begin and a length. Here the end lies before the begin.
    EXPECT_EQ(voice.setLoopEndpoints(500, 100), static_cast<u32>(MAUX_OUT_OF_RANGE));
    EXPECT_EQ(voice.setLoopEndpoints(0, 1001), static_cast<u32>(MAUX_OUT_OF_RANGE));
    ASSERT_EQ(voice.setLoopEndpoints(100, 300), MAUX_OK);
    u32 begin = 0, end = 0;
    voice.getLoopEndpoints(begin, end);
    EXPECT_EQ(begin, 100u);
    EXPECT_EQ(end, 300u);
    voice.setPlayState(MAUX_PLAYSTATE_PLAYING);
    // Preroll is refused while the voice is playing.
    EXPECT_EQ(voice.preroll(false), static_cast<u32>(MAUX_NOT_STOPPED));
    EXPECT_FALSE(voice.isEmitterCompatible(EMITTERTYPE_AMBISONIC));
    EXPECT_TRUE(voice.isEmitterCompatible(EMITTERTYPE_MULTICHANNEL));

    // Three channels have no routine.
    AudResource three;
    ASSERT_EQ(attach(three, write("t.wav", makeWave(makeSamples(100, 3), {.channels = 3}))), MAUX_OK);
    AudPlayer other;
    other.initialize(&m_services);
    EXPECT_EQ(other.attach(2, &three, 0, 0), static_cast<u32>(MAUX_UNSUPPORTED));

    // A voice detached meanwhile is left alone by a block.
    voice.detach();
    // Detached, the voice is back to a bad id, and mixdown leaves the caller's block filled with
    // 5.
    EXPECT_EQ(voice.getStatus(), static_cast<u32>(MAUX_BAD_ID));
    std::vector<int16_t> block(BLOCK * 2, 5);
    voice.mixdown(BLOCK, block.data());
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](int16_t s) { return s == 5; }));
}

TEST_F(AudioVoiceTest, LoopSetOnAPrerolledVoicePlaysWithoutAGap)
{
    const auto samples = makeSamples(4000, 1, 9);
    AudResource resource;
    ASSERT_EQ(attach(resource, soundFixture("mono48k.ogg")), MAUX_OK);
    AudResource wave;
    ASSERT_EQ(attach(wave, write("l.wav", makeWave(samples, {.channels = 1}))), MAUX_OK);
    AudPlayer voice;
    attachVoice(voice, wave);
    ASSERT_TRUE(voice.addCallback(AudPlayer::CALLBACK_STARVATION, onStarved, 0, 0, 0));
    // All 4000 frames fit in the stock, so preroll already reaches end of data.
    EXPECT_EQ(voice.preroll(true), MAUX_END_OF_DATA);
    // Full left makes the left side carry each mono sample unchanged, which lets the check below
    // compare it exactly.
    voice.setPanPosition(0.0f, 0);
    ASSERT_EQ(voice.setLoopEndpoints(1000, 1500), MAUX_OK);
    ASSERT_EQ(voice.setLoopMode(true), MAUX_OK);
    EXPECT_TRUE(voice.getLoopMode());
    const auto out = play(voice, 6);
    EXPECT_EQ(s_starvedLog.calls, 0u);
    ASSERT_EQ(out.size(), 6u * BLOCK * 2);
    bool equal = true;
    for (u32 n = 0; n < 6 * BLOCK && equal; ++n)
    {
        // Frames 0 to 1499 play straight. After that, each output frame n maps back into the loop:
        // 1000 + (n - 1500) mod 500. For example, n = 2100 gives frame 1100.
        const u32 frame = n < 1500 ? n : 1000 + (n - 1500) % 500;
        equal = out[n * 2] == samples[frame];
    }
    EXPECT_TRUE(equal);
}
} // namespace ZORBEL::test

namespace ZORBEL::test
{
// Long runs go through the vector loop: every sample must be what the per-frame formula gives,
// saturation and odd pans included.
TEST_F(AudioVoiceTest, ConstantGainRunsMatchThePerFrameFormula)
{
    initializeAudioMixRoutines(ROLLOFF_CURVE_LINEAR);
    constexpr u32 FRAMES = 203;
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    for (u32 channels : {1u, 2u})
    {
        for (f32 volume : {0.3f, 1.0f, 2.5f})
        {
            for (f32 pan : {0.0f, 0.37f, 0.5f, 1.0f, nan, 3.0f})
            {
                SCOPED_TRACE(testing::Message()
                             << channels << " channels, volume " << volume << ", pan " << pan);
                const auto in = makeSamples(FRAMES, channels, 31);
                auto out = makeSamples(FRAMES, 2, 32);
                // NaN counts as the centre; every other pan is clamped to 0..1, as the routines
                // are expected to do.
                const f32 p = pan == pan ? std::min(1.0f, std::max(0.0f, pan)) : 0.5f;
                // Multiplying by 1023.999 and truncating keeps the index within 0..1023. p = 1
                // gives 1023, p = 0.5 gives 511, p = 0.37 gives 378.
                const u32 i = static_cast<u32>(static_cast<f64>(p) * 1023.999);
                std::vector<int16_t> expected(out.size());
                for (u32 k = 0; k < FRAMES; ++k)
                {
                    for (u32 side = 0; side < 2; ++side)
                    {
                        const f32 s =
                            volume * static_cast<f32>(in[k * channels + (channels == 2 ? side : 0)]);
                        // The right side reads the table mirrored, at 1023 - i.
                        const f32 gain = g_stereoChannelPanningRamp[side == 0 ? i : 1023 - i];
                        const f32 sum = static_cast<f32>(out[2 * k + side]) + gain * s;
                        // The sum is clamped to the 16-bit range before it is narrowed, so loud
                        // sums saturate instead of wrapping.
                        expected[2 * k + side] = static_cast<int16_t>(
                            static_cast<i32>(std::min(32767.0f, std::max(-32768.0f, sum))));
                    }
                }
                // No steps are set, so the gains stay the same over all 203 frames.
                Mix mix{.volume = volume, .pan = pan};
                AUDIOMIXCONTEXT context = mix.context();
                u32 consumed = 0;
                (channels == 1 ? maux_submix_i16ch1_i16ch2_panned : maux_submix_i16ch2_i16ch2_panned)(
                    FRAMES, in.data(), consumed, out.data(), &context);
                EXPECT_EQ(consumed, FRAMES);
                EXPECT_TRUE(out == expected);
            }
        }
    }
}
} // namespace ZORBEL::test
