// The mixer on the headless driver: identifiers and result codes, direct and resampled output,
// emitters, the clock, and the driver's ring.

#include "MixerTestSupport.h"

#include <cmath>
#include <limits>

namespace ZORBEL::test
{
namespace
{
TEST_F(MixerTest, IdentifiersRunFromOneToTheCountInclusive)
{
    AudioSystem mixer;
    // With this configuration the test finds three resource slots, three player slots and eight
    // emitters.
    ASSERT_EQ(init(mixer, config(48000, 48000, 512, 3, 8)), MAUX_OK);
    const std::string wave = write("a.wav", makeWave(makeSamples(4800, 2), WaveShape()));
    u32 resources[3] = {};
    for (u32& id : resources)
        ASSERT_EQ(mixer.reserveResource(fileUri(wave), 2, &id), MAUX_LOAD_PENDING);
    // The third reservation gets id 3, so ids start at 1 and 0 is never handed out.
    EXPECT_EQ(resources[2], 3u);
    u32 spare = 0;
    EXPECT_EQ(mixer.reserveResource(fileUri(wave), 0, &spare), MAUX_NO_SLOT);
    // 0 and 4 lie just outside 1..3, so both ends of the range are checked for load and unload.
    for (u32 id : {0u, 4u})
    {
        EXPECT_EQ(mixer.loadResource(id), MAUX_BAD_ID) << id;
        EXPECT_EQ(mixer.unloadResource(id), MAUX_BAD_ID) << id;
    }
    // A resource that is reserved but not yet loaded cannot give out players.
    EXPECT_EQ(mixer.getPlayer(3, 0, 0, &spare), MAUX_NOT_LOADED);
    EXPECT_EQ(mixer.loadResource(3), MAUX_OK);
    // After a load the pending load is gone, so a second load reports that.
    EXPECT_EQ(mixer.loadResource(3), MAUX_NO_LOAD_PENDING);

    u32 players[3] = {};
    for (u32& id : players)
        ASSERT_EQ(mixer.getPlayer(3, 0, 0, &id), MAUX_OK);
    EXPECT_EQ(players[2], 3u);
    // With a valid out pointer the fourth request finds no slot, but with nullptr the answer is
    // BAD_ARGUMENT, so the argument is checked before the slots are.
    EXPECT_EQ(mixer.getPlayer(3, 0, 0, &spare), MAUX_NO_SLOT);
    EXPECT_EQ(mixer.getPlayer(3, 0, 0, nullptr), MAUX_BAD_ARGUMENT);
    MauxPlayState state;
    for (u32 id : {0u, 4u})
    {
        EXPECT_EQ(mixer.setPlayerState(id, MAUX_PLAYSTATE_PLAYING), MAUX_BAD_ID) << id;
    }
    EXPECT_EQ(mixer.setPlayerState(3, MAUX_PLAYSTATE_PLAYING), MAUX_OK);
    EXPECT_EQ(mixer.getPlayerState(3, &state), MAUX_OK);
    EXPECT_EQ(state, MAUX_PLAYSTATE_PLAYING);
    EXPECT_EQ(mixer.getPlayerState(3, nullptr), MAUX_BAD_ARGUMENT);

    u32 emitters[8] = {};
    for (u32& id : emitters)
        ASSERT_EQ(mixer.getEmitter(1, &id), MAUX_OK);
    // Emitter ids also run from 1, up to 8.
    EXPECT_EQ(emitters[7], 8u);
    EXPECT_EQ(mixer.getEmitter(1, &spare), MAUX_NO_SLOT);
    // 0 and 9 both lie outside the emitter ids, so setPlayerEmitter refuses both; 8, the last id,
    // is accepted.
    EXPECT_EQ(mixer.setPlayerEmitter(3, 0), MAUX_BAD_ID);
    EXPECT_EQ(mixer.setPlayerEmitter(3, 9), MAUX_BAD_ID);
    EXPECT_EQ(mixer.setPlayerEmitter(3, 8), MAUX_OK);
    EXPECT_EQ(mixer.setEmitter3dPosition(9, Vector3(), Quaternion()), MAUX_BAD_ID);

    // Unloading detaches the resource's voices.
    EXPECT_EQ(mixer.unloadResource(3), MAUX_OK);
    // Player 1 belonged to resource 3, and after the unload its id is no longer valid.
    EXPECT_EQ(mixer.setPlayerState(1, MAUX_PLAYSTATE_PLAYING), MAUX_BAD_ID);
}

TEST_F(MixerTest, VolumesPansAndMutesAnswerWithTheirCodes)
{
    AudioSystem mixer;
    ASSERT_EQ(mixer.allInitialize(nullptr), MAUX_OK);
    const u32 player = playFile(mixer, write("v.wav", makeWave(makeSamples(4800, 2), WaveShape())));
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    // Each row pairs a volume with the codes expected from the untimed and the timed setter. The
    // timed call takes 1.5 and 8.0 where the untimed one refuses them, while 8.5, a negative value
    // and NaN are refused by both.
    struct
    {
        f32 volume;
        u32 plain;
        u32 timed;
    } const cases[] = {{0.0f, 0, 0},   {1.0f, 0, 0},    {1.5f, 10, 0}, {8.0f, 10, 0},
                       {8.5f, 10, 10}, {-0.1f, 10, 10}, {nan, 10, 10}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(mixer.setPlayerVolume(player, c.volume), c.plain);
        EXPECT_EQ(mixer.setPlayerVolumeTimed(player, c.volume, 1.0f), c.timed);
    }
    f32 value = 0.0f;
    bool muted = false;
    EXPECT_EQ(mixer.getPlayerVolume(player, &value), MAUX_OK);
    // Muting and reading the pan are not supported, though setting the pan is.
    EXPECT_EQ(mixer.getPlayerMuted(player, &muted), MAUX_NOT_SUPPORTED);
    EXPECT_EQ(mixer.setPlayerMuted(player, true), MAUX_NOT_SUPPORTED);
    EXPECT_EQ(mixer.getPlayerPanPosition(player, &value), MAUX_NOT_SUPPORTED);
    EXPECT_EQ(mixer.setPlayerPanPosition(player, 0.25f), MAUX_OK);
    // A null end pointer is refused even when the begin pointer is valid.
    EXPECT_EQ(mixer.getPlayerTimeLoopPoints(player, &value, nullptr), MAUX_BAD_ARGUMENT);
    EXPECT_EQ(mixer.getPlayerVolume(player, nullptr), MAUX_BAD_ARGUMENT);
}

TEST_F(MixerTest, SecondsBecomeFramesAfterClampingAndMultiplying)
{
    AudioSystem mixer;
    ASSERT_EQ(mixer.allInitialize(nullptr), MAUX_OK);
    // Two seconds at 48 kHz, not started, so the play head shows the seek at once.
    u32 resource = 0;
    ASSERT_EQ(mixer.reserveResource(fileUri(write("t.wav", makeWave(makeSamples(96000, 1), {.channels = 1}))),
                                    2, &resource),
              MAUX_LOAD_PENDING);
    ASSERT_EQ(mixer.loadResource(resource), MAUX_OK);
    u32 player = 0;
    ASSERT_EQ(mixer.getPlayer(resource, 0, 0, &player), MAUX_OK);
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    // Seconds are clamped below at 0, multiplied by 48000 and truncated. 1.5 s gives 72000, and
    // 1.99999 s gives 95999.52, which truncates to 95999. -1 and NaN land on frame 0. 2.0 s would
    // be frame 96000, one past the last frame, so it is refused like 1e30 and infinity.
    struct
    {
        f32 seconds;
        u32 code;
        u32 frame;
    } const seeks[] = {{1.5f, 0, 72000}, {-1.0f, 0, 0}, {nan, 0, 0}, {1.99999f, 0, 95999},
                       {2.0f, 5, 0},     {1e30f, 5, 0}, {inf, 5, 0}};
    for (const auto& c : seeks)
    {
        SCOPED_TRACE(c.seconds);
        // The play head is set to 10 first, so a refused seek shows up as 10 left unchanged.
        ASSERT_EQ(mixer.setPlayerSamplePosition(player, 10), MAUX_OK);
        EXPECT_EQ(mixer.setPlayerTimePosition(player, c.seconds), c.code);
        u32 frame = 1;
        EXPECT_EQ(mixer.getPlayerSamplePosition(player, &frame), MAUX_OK);
        EXPECT_EQ(frame, c.code == MAUX_OK ? c.frame : 10u);
    }
    // A negative or NaN begin becomes 0. A begin after the end, an end past two seconds and an
    // infinite end are refused, which leaves the 0 to 2 s points set before each row.
    struct
    {
        f32 begin;
        f32 end;
        u32 code;
        f32 gotBegin;
        f32 gotEnd;
    } const loops[] = {{0.5f, 1.5f, 0, 0.5f, 1.5f},  {-3.0f, 1.0f, 0, 0.0f, 1.0f},
                       {nan, 0.25f, 0, 0.0f, 0.25f}, {1.5f, 0.5f, 5, 0.0f, 0.0f},
                       {0.5f, 3.0f, 5, 0.0f, 0.0f},  {0.5f, inf, 5, 0.0f, 0.0f}};
    for (const auto& c : loops)
    {
        SCOPED_TRACE(c.begin);
        SCOPED_TRACE(c.end);
        ASSERT_EQ(mixer.setPlayerTimeLoopPoints(player, 0.0f, 2.0f), MAUX_OK);
        EXPECT_EQ(mixer.setPlayerTimeLoopPoints(player, c.begin, c.end), c.code);
        f32 begin = -1.0f;
        f32 end = -1.0f;
        ASSERT_EQ(mixer.getPlayerTimeLoopPoints(player, &begin, &end), MAUX_OK);
        EXPECT_FLOAT_EQ(begin, c.code == MAUX_OK ? c.gotBegin : 0.0f);
        EXPECT_FLOAT_EQ(end, c.code == MAUX_OK ? c.gotEnd : 2.0f);
    }
    // The timed volume accepts any ramp time, including NaN, negative and infinite ones.
    for (f32 seconds : {nan, -1.0f, inf, 1e30f})
    {
        EXPECT_EQ(mixer.setPlayerVolumeTimed(player, 0.5f, seconds), MAUX_OK) << seconds;
    }
    f32 duration = 0.0f;
    EXPECT_EQ(mixer.getPlayerTimeDuration(player, &duration), MAUX_OK);
    // 96000 frames / 48000 = 2.0 s.
    EXPECT_FLOAT_EQ(duration, 2.0f);
}

TEST_F(MixerTest, EqualRatesMixOneBlockPerCallStraightIntoTheOutput)
{
    AudioSystem mixer;
    ASSERT_EQ(init(mixer, config(48000, 48000, 512)), MAUX_OK);
    // With equal rates no ring is set up, and a mix block is the full 512 frames.
    EXPECT_FALSE(mixer.hasOutputRing());
    EXPECT_EQ(mixer.getMixBlockFrames(), 512u);
    const std::vector<int16_t> samples = makeSamples(4096, 2, 5);
    playFile(mixer, write("e.wav", makeWave(samples, WaveShape())));
    std::vector<i16> out(2 * 512, 0);
    mixer.mixToOutput(out.data(), 512);
    for (u32 k = 0; k < 512; ++k)
    {
        // Centre pan: the right channel at 511/512.
        EXPECT_EQ(out[2 * k], samples[2 * k]) << k;
        // The cast truncates the scaled right sample toward zero.
        EXPECT_EQ(out[2 * k + 1], static_cast<i16>(static_cast<f32>(samples[2 * k + 1]) * (511.0f / 512.0f)))
            << k;
    }
    // Less than a block mixes nothing.
    std::vector<i16> small(2 * 100, 7);
    // 100 frames is less than one 512-frame block, so the call writes nothing and the 7s remain.
    mixer.mixToOutput(small.data(), 100);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](i16 v) { return v == 7; }));
    mixer.mixToOutput(out.data(), 512);
    // The next block begins at source frame 512, so the short call took nothing from the voice.
    EXPECT_EQ(out[0], samples[2 * 512]);
}

TEST_F(MixerTest, ResampledOutputStartsSilentAndJoinsCallsWithoutAStep)
{
    AudioSystem mixer;
    ASSERT_EQ(init(mixer, config(44100, 48000, 512)), MAUX_OK);
    // Differing rates put a ring in front of the output.
    EXPECT_TRUE(mixer.hasOutputRing());
    // 512 output frames at 48000 span 512 × 44100 / 48000 = 470.4 frames at 44100, and the block
    // is that figure rounded up to 471.
    EXPECT_EQ(mixer.getMixBlockFrames(), 471u);
    // A slow ramp from 1000 up on the left: consecutive output frames differ by about 0.91875 x 2.
    std::vector<int16_t> ramp(2 * 20000);
    for (u32 k = 0; k < 20000; ++k)
    {
        ramp[2 * k] = static_cast<int16_t>(1000 + 2 * k);
        ramp[2 * k + 1] = 0;
    }
    playFile(mixer, write("r.wav", makeWave(ramp, {.rate = 44100})));
    std::vector<i16> all;
    for (u32 frames : {512u, 300u, 1000u, 7u, 512u, 2000u})
    {
        std::vector<i16> out(2 * frames);
        mixer.mixToOutput(out.data(), frames);
        all.insert(all.end(), out.begin(), out.end());
    }
    // Output frame 0 is the silent frame the resampler starts from. Frame 1 lies 0.91875 of the
    // way from that frame to the first source frame, 1000, which gives 918.75, truncated to 918.
    EXPECT_EQ(all[0], 0);
    EXPECT_EQ(all[2], 918);
    // Frame 2, at position 1.8375, lies 0.8375 of the way from 1000 to 1002. That gives 1001.675,
    // truncated to 1001.
    EXPECT_EQ(all[4], 1001);
    // From frame 3 on, each step should be about 1.84. The odd call sizes 300 and 7 place joins
    // mid-block, and a repeated or skipped frame at a join would give a step outside 1 to 3.
    for (size_t k = 3; k < all.size() / 2; ++k)
    {
        const i32 step = all[2 * k] - all[2 * (k - 1)];
        ASSERT_GE(step, 1) << k << " " << all[2 * (k - 1)] << " " << all[2 * k];
        ASSERT_LE(step, 3) << k << " " << all[2 * (k - 1)] << " " << all[2 * k];
    }
}

TEST_F(MixerTest, ResamplingFrameByFrameMatchesOneLongCall)
{
    // Neighbouring frames far apart: a wrong previous frame after a call that consumed nothing
    // shows as a jump of thousands.
    std::vector<int16_t> alternating(2 * 8000);
    // k / 2 is the frame index, so whole stereo frames alternate between +10000 and -10000.
    for (u32 k = 0; k < alternating.size(); ++k)
        alternating[k] = (k / 2) % 2 == 0 ? 10000 : -10000;
    const std::string path = write("alt.wav", makeWave(alternating, {.rate = 44100}));
    std::vector<i16> runs[2];
    for (u32 run = 0; run < 2; ++run)
    {
        AudioSystem mixer;
        ASSERT_EQ(init(mixer, config(44100, 48000, 512)), MAUX_OK);
        playFile(mixer, path);
        // One run pulls 3000 frames at once and the other makes 3000 single-frame pulls.
        const u32 piece = run == 0 ? 3000 : 1;
        for (u32 pulled = 0; pulled < 3000; pulled += piece)
        {
            std::vector<i16> out(2 * piece);
            mixer.mixToOutput(out.data(), piece);
            runs[run].insert(runs[run].end(), out.begin(), out.end());
        }
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i)
        ASSERT_NEAR(runs[0][i], runs[1][i], 400) << i; // rounding of the position only
}

TEST_F(MixerTest, EmittersAndADirectVoiceSaturateTogether)
{
    for (i16 level : {i16(32767), i16(-32768)})
    {
        SCOPED_TRACE(level);
        AudioSystem mixer;
        ASSERT_EQ(init(mixer, config(48000, 48000, 512)), MAUX_OK);
        // Full-scale samples of one constant level on both channels.
        const std::string path = write("full.wav", makeWave(constant(4096, 2, level), WaveShape()));
        u32 emitters[2] = {};
        for (u32& emitter : emitters)
        {
            ASSERT_EQ(mixer.getEmitter(1, &emitter), MAUX_OK);
            // Two voices go through plain emitters and a third mixes straight into the output.
            ASSERT_EQ(mixer.setPlayerEmitter(playFile(mixer, path), emitter), MAUX_OK);
        }
        playFile(mixer, path);
        std::vector<i16> out(2 * 512);
        mixer.mixToOutput(out.data(), 512);
        // One centred voice alone would leave the right channel at level × 511/512. Three voices
        // summed pass the 16-bit range on both channels, so every sample must come out clamped to
        // exactly level.
        for (i16 v : out)
            ASSERT_EQ(v, level);
    }
}

TEST_F(MixerTest, AnEmitterWithoutContributorsAddsNothing)
{
    AudioSystem mixer;
    ASSERT_EQ(mixer.allInitialize(nullptr), MAUX_OK);
    ASSERT_EQ(mixer.setListenerHRTF(write("s.hrtf", nodeBytes(gridNodes(45.0f))).c_str()), MAUX_OK);
    u32 ambisonic = 0;
    ASSERT_EQ(mixer.getEmitter(EMITTERTYPE_AMBISONIC, &ambisonic), MAUX_OK);
    const std::vector<int16_t> samples = makeSamples(4096, 2, 3);
    const u32 direct = playFile(mixer, write("d.wav", makeWave(samples, WaveShape())));
    ASSERT_EQ(mixer.setPlayerPanPosition(direct, 0.0f), MAUX_OK);
    // A stereo voice is not for an ambisonic emitter.
    EXPECT_EQ(mixer.setPlayerEmitter(direct, ambisonic), MAUX_INCOMPATIBLE);
    // 4 × 128 = 512 frames, and only the left channel is compared.
    const std::vector<i16> out = pull(mixer, 4 * 128);
    for (u32 k = 0; k < 512; ++k)
        ASSERT_EQ(out[2 * k], samples[2 * k]) << k;
    // No voice was routed to the ambisonic emitter, so it reports no contributors.
    EXPECT_EQ(mixer.findEmitter(ambisonic)->takeContributors(), 0u);
}

TEST_F(MixerTest, AnAmbisonicVoiceRoutedToItsEmitterIsHeardBinaurally)
{
    AudioSystem mixer;
    ASSERT_EQ(mixer.allInitialize(nullptr), MAUX_OK);
    ASSERT_EQ(mixer.setListenerHRTF(write("s.hrtf", nodeBytes(gridNodes(30.0f))).c_str()), MAUX_OK);
    u32 ambisonic = 0;
    ASSERT_EQ(mixer.getEmitter(EMITTERTYPE_AMBISONIC, &ambisonic), MAUX_OK);
    const u32 quad = playFile(mixer, soundFixture("quad48k.ogg"));
    // 128 frames pulled before routing give the quad voice as heard directly.
    std::vector<i16> direct = pull(mixer, 128);
    ASSERT_EQ(mixer.setPlayerEmitter(quad, ambisonic), MAUX_OK);
    std::vector<i16> routed = pull(mixer, 4096);
    EXPECT_TRUE(std::any_of(routed.begin(), routed.end(), [](i16 v) { return v != 0; }));
    EXPECT_TRUE(std::any_of(direct.begin(), direct.end(), [](i16 v) { return v != 0; }));
    ASSERT_EQ(mixer.setEmitter3dPosition(ambisonic, Vector3(1.0f, 2.0f, 3.0f),
                                         Quaternion(Vector3(0.0f, 1.0f, 0.0f), Radian(1.0f))),
              MAUX_OK);
    // The position is stored as it was passed.
    EXPECT_EQ(mixer.findEmitter(ambisonic)->getPosition().z, 3.0f);
    routed = pull(mixer, 2048);
    EXPECT_TRUE(std::any_of(routed.begin(), routed.end(), [](i16 v) { return v != 0; }));
}

TEST_F(MixerTest, AVoiceMixesWithTheRoutineOfTheBufferItIsRoutedTo)
{
    AudioSystem mixer;
    ASSERT_EQ(mixer.allInitialize(nullptr), MAUX_OK);
    u32 ambisonic = 0;
    u32 plain = 0;
    ASSERT_EQ(mixer.getEmitter(EMITTERTYPE_AMBISONIC, &ambisonic), MAUX_OK);
    ASSERT_EQ(mixer.getEmitter(1, &plain), MAUX_OK);
    const u32 quad = playFile(mixer, soundFixture("quad48k.ogg"));
    const AudPlayer* voice = mixer.findPlayer(quad);
    const struct
    {
        u32 emitter;
        bool fourChannels;
    } steps[] = {{ambisonic, true}, {plain, false}, {ambisonic, true}, {0, false}};
    // The voice is routed to ambisonic, then plain, then ambisonic again, and finally to 0.
    // setPlayerEmitter refuses 0, so that last step sets the id on the voice directly.
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.emitter);
        if (step.emitter == 0)
        {
            // The voice is looked up again before const is cast away to change it.
            voice = mixer.findPlayer(quad);
            const_cast<AudPlayer*>(voice)->setEmitterId(0, 0);
        }
        else
        {
            ASSERT_EQ(mixer.setPlayerEmitter(quad, step.emitter), MAUX_OK);
        }
        // getRouting reports the routing as set. getActiveRoutine, read after a 512-frame pull,
        // must show that the render side picked up the same routine.
        const AudPlayer::Routing routing = voice->getRouting();
        EXPECT_EQ(routing.emitterId, step.emitter);
        EXPECT_EQ(routing.routine == maux_submix_i16ch4_to_i16ch4, step.fourChannels);
        pull(mixer, 512);
        EXPECT_EQ(voice->getActiveRoutine() == maux_submix_i16ch4_to_i16ch4, step.fourChannels);
    }
}

TEST_F(MixerTest, TheClockAdvancesByATruncatedIncrementPerCall)
{
    AudioSystem mixer;
    ASSERT_EQ(init(mixer, config(48000, 48000, 128)), MAUX_OK);
    // 128 frames at 48000 Hz is 2.667 ms, and 128 × 1000 × 65536 / 48000 = 174762.67, truncated to
    // 174762.
    EXPECT_EQ(mixer.getClockIncrement(), 174762u);
    std::vector<i16> out(2 * 128);
    for (u32 i = 0; i < 375; ++i)
        mixer.mixToOutput(out.data(), 128);
    // 375 calls mix 48000 frames, one second. The truncated sum 375 × 174762 = 65535750 is only
    // 999.996 × 65536, so the clock reads 999 rather than 1000.
    EXPECT_EQ(mixer.getAudioWorldTime(), 999u);
    mixer.mixToOutput(out.data(), 0);
    // A zero-frame call still adds a whole increment: 376 × 174762 / 65536 = 1002.66, which reads
    // as 1002.
    EXPECT_EQ(mixer.getAudioWorldTime(), 1002u);
}

TEST_F(MixerTest, TheHeadlessDriverGivesTheSameSamplesHoweverManyFramesArePulled)
{
    const std::string mono = write("m.wav", makeWave(makeSamples(30000, 1, 9), {.channels = 1}));
    const std::string hrtf = write("s.hrtf", nodeBytes(randomNodes(60, 4)));
    std::vector<std::vector<i16>> runs;
    // Up to the whole run in one pull: longer than the driver's ring holds.
    for (u32 piece : {1u, 240u, 1115u, 4096u, 6000u, 24000u})
    {
        SCOPED_TRACE(piece);
        AudioSystem mixer;
        ASSERT_EQ(init(mixer, config(48000, 48000, 512)), MAUX_OK);
        ASSERT_EQ(mixer.setListenerHRTF(hrtf.c_str()), MAUX_OK);
        // Streamed voices (restocks run at once on the pulling thread) and a routed one.
        const u32 stereo = playFile(mixer, soundFixture("stereo44k.ogg"), 0);
        ASSERT_EQ(mixer.setPlayerLooping(stereo, true), MAUX_OK);
        const u32 panned = playFile(mixer, mono, 0);
        // The mono voice gets a ramped volume and a far pan, and a quad voice goes through an
        // ambisonic emitter.
        ASSERT_EQ(mixer.setPlayerVolumeTimed(panned, 0.25f, 0.3f), MAUX_OK);
        ASSERT_EQ(mixer.setPlayerPanPosition(panned, 0.9f), MAUX_OK);
        u32 emitter = 0;
        ASSERT_EQ(mixer.getEmitter(EMITTERTYPE_AMBISONIC, &emitter), MAUX_OK);
        ASSERT_EQ(mixer.setPlayerEmitter(playFile(mixer, soundFixture("quad48k.ogg"), 0), emitter), MAUX_OK);
        std::vector<i16> all;
        const u32 total = 24000;
        for (u32 pulled = 0; pulled < total;)
        {
            const u32 frames = std::min(piece, total - pulled);
            const std::vector<i16> out = pull(mixer, frames);
            all.insert(all.end(), out.begin(), out.end());
            pulled += frames;
        }
        runs.push_back(all);
    }
    // More than 40000 of the 48000 samples must be nonzero, so the runs cannot match merely by
    // being equally silent.
    EXPECT_GT(std::count_if(runs[0].begin(), runs[0].end(), [](i16 v) { return v != 0; }), 40000);
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_EQ(runs[i], runs[0]) << i;
}

// A driver whose output refuses to stop.
class StuckDriver : public HeadlessAudioDriver
{
public:
    // While stuck, stop returns a failure code and does not stop the output.
    u32 stop() override { return m_stuck ? MAUX_OUT_OF_MEMORY : HeadlessAudioDriver::stop(); }
    u32 start() override
    {
        // Counts starts, so the tests can tell whether resume restarted the output.
        ++m_starts;
        return HeadlessAudioDriver::start();
    }
    bool m_stuck = true;
    u32 m_starts = 0;
};

// Output callback for the driver tests: it counts each block it is asked for and fills both
// channels of the block with 100.
void countBlock(void* user, void* out, u32 frames)
{
    ++*static_cast<u32*>(user);
    std::fill(static_cast<i16*>(out), static_cast<i16*>(out) + 2 * frames, i16(100));
}

TEST(AudioDriverTest, TheRingHoldsEightBlocksAndTheFirstCallbackFillsIt)
{
    HeadlessAudioDriver driver;
    AudioDrvProps props{48000.0f, 48000.0f, 1, 2, 512, 512, 1};
    ASSERT_EQ(driver.initialize(props), MAUX_OK);
    // 2048 frames of two 2-byte samples is 8192 bytes, and the ring's capacity is twice that.
    EXPECT_EQ(driver.getRingFrames(), 2048u);
    EXPECT_EQ(driver.getRingBytes(), 8192u);
    EXPECT_EQ(driver.getRing()->getCapacity(), 16384u);
    // Latency is the ring's frame count divided by the rate.
    EXPECT_FLOAT_EQ(driver.getLatency(), 2048.0f / 48000.0f);
    HeadlessAudioDriver small;
    ASSERT_EQ(small.initialize({48000.0f, 48000.0f, 1, 2, 128, 128, 1}), MAUX_OK);
    EXPECT_EQ(small.getRingFrames(), 1280u);

    // No callback: silence.
    ASSERT_EQ(driver.start(), MAUX_OK);
    std::vector<i16> out(2 * 240, 5);
    // Without a callback, render writes silence over the 5s.
    driver.render(out.data(), 240);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](i16 v) { return v == 0; }));

    u32 blocks = 0;
    driver.registerOutputCallback(&countBlock, &blocks);
    driver.render(out.data(), 240);
    // The first render after registering fills the ring with eight callbacks.
    EXPECT_EQ(blocks, 8u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](i16 v) { return v == 100; }));
    driver.render(out.data(), 240);
    // Another 240-frame render is served from the ring without a callback. Over the next three
    // renders only one more block is asked for.
    EXPECT_EQ(blocks, 8u);
    for (u32 i = 0; i < 3; ++i)
        driver.render(out.data(), 240);
    EXPECT_EQ(blocks, 9u);

    // Paused: silence; resumed: the mix again.
    EXPECT_TRUE(driver.pause());
    EXPECT_TRUE(driver.isPaused());
    driver.render(out.data(), 240);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](i16 v) { return v == 0; }));
    EXPECT_TRUE(driver.resume());
    EXPECT_FALSE(driver.isPaused());
    driver.render(out.data(), 240);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](i16 v) { return v == 100; }));
}

TEST(AudioDriverTest, APauseWhoseStopFailsLeavesTheOutputRunning)
{
    StuckDriver driver;
    ASSERT_EQ(driver.initialize({48000.0f, 48000.0f, 1, 2, 512, 512, 1}), MAUX_OK);
    ASSERT_EQ(driver.start(), MAUX_OK);
    // The failed stop makes pause return false, and the driver still counts as running.
    EXPECT_FALSE(driver.pause());
    EXPECT_FALSE(driver.isPaused());
    EXPECT_FALSE(driver.getStopped());
    EXPECT_TRUE(driver.resume());
    // resume returned true without starting again, because the output never stopped.
    EXPECT_EQ(driver.m_starts, 1u);
    driver.m_stuck = false;
    EXPECT_TRUE(driver.pause());
    EXPECT_TRUE(driver.getStopped());
    EXPECT_TRUE(driver.resume());
    // This time the output really stopped, so resume started it a second time.
    EXPECT_EQ(driver.m_starts, 2u);
}

TEST_F(MixerTest, PauseAndResumeGoThroughTheDriver)
{
    AudioSystem mixer;
    ASSERT_EQ(mixer.allInitialize(nullptr), MAUX_OK);
    playFile(mixer, write("p.wav", makeWave(constant(48000, 2, 1000), WaveShape())));
    // The constant 1000 reaches the output before the pause.
    EXPECT_NE(pull(mixer, 256)[0], 0);
    EXPECT_TRUE(mixer.allPause());
    EXPECT_EQ(pull(mixer, 256)[0], 0);
    EXPECT_TRUE(mixer.allResume());
    // After resume the first sample is 1000 again.
    EXPECT_EQ(pull(mixer, 256)[0], 1000);
    EXPECT_GT(mixer.getLatency(), 0.0f);
    mixer.allTerminate();
    EXPECT_EQ(mixer.getDriver(), nullptr);
    // Terminate released the driver, so pause now returns false.
    EXPECT_FALSE(mixer.allPause());
}
} // namespace
} // namespace ZORBEL::test
