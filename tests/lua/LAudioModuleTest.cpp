// The Sound and AudioEmitter modules on the engine's audio device with the headless driver:
// scripts add, play, pan, loop and pause sounds, and the test pulls the mixed samples.
#include "LuaTestSupport.h"

#include "audio/AudioDevice.h"
#include "audio/AudioHooks.h"
#include "audio/PlatformAudioDriver.h"
#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "engine/EngineLocator.h"
#include "engine/audio/AudioEmitter.h"
#include "engine/audio/AudioManager.h"
#include "engine/audio/Sound.h"
#include "engine/lua/LApiAudioEmitter.h"
#include "engine/lua/LUtil.h"
#include "engine/resources/AudioResource.h"
#include "player/story/StoryManager.h"
#include "resources/ResourceTestSupport.h"
#include "support/SoundFileWriter.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace ZORBEL::test
{
namespace
{
// Default sample rate for written files; at this rate 4800 frames last 100 ms, as the duration
// checks expect.
constexpr u32 RATE = 48000;

// The device, the resource services, the audio manager, the handle table and an engine
// environment; sounds are written under "pkg/snd/".
class LuaAudio : public LuaFixture<ResourceFixture>
{
protected:
    void SetUp() override
    {
        // No driver hook: the device renders through the headless driver, pulled by the test.
        AudioHooks::registered() = {};
        ResourceFixture::SetUp();
        // The device is read from the engine locator's cache once the resource services are up,
        // and the tests reach the mixer through it.
        m_device = static_cast<PlatformAudioDeviceMAUX*>(EngineLocator::m_cachedAudioDevice);
        ASSERT_NE(m_device, nullptr);
        // Fetched for its effect alone; the returned pointer is unused.
        Locator::getGeneric<GlobalTime>();
        m_handles = Locator::getGeneric<TObjectManager<void>>();
        // Handles must be running before the script below creates an emitter.
        ASSERT_TRUE(m_handles->onStartup());
        m_manager = Locator::getGeneric<AudioManager>();
        ASSERT_NE(m_manager, nullptr);
        start();
        openEnvironment();
        // Every test works on the global emitter E created here.
        ASSERT_EQ(run("E = AudioEmitter.create()"), "");
    }

    void TearDown() override
    {
        // The script environment closes before the resource services it uses are torn down.
        closeEnvironment();
        ResourceFixture::TearDown();
    }

    // A WAVE file of the samples under pkg/snd/name.
    void writeSound(const std::string& name, const std::vector<int16_t>& samples, u32 channels,
                    u32 rate = RATE)
    {
        WaveShape shape;
        shape.channels = channels;
        shape.rate = rate;
        // Written under the fixture's directory, where scripts reach it as pkg:snd/name.
        writeFile("pkg/snd/" + name, makeWave(samples, shape));
    }

    // Pulled a frame's worth at a time, as the host pulls.
    std::vector<i16> pull(u32 frames)
    {
        // Interleaved stereo, so two samples per frame.
        std::vector<i16> out(2 * static_cast<size_t>(frames));
        auto* driver = static_cast<HeadlessAudioDriver*>(m_device->getMixer().getDriver());
        for (u32 done = 0; done < frames;)
        {
            // No render call exceeds 800 frames, so pull(4096) makes five calls of 800 and one of
            // 96.
            const u32 step = std::min(frames - done, 800u);
            driver->render(out.data() + 2 * static_cast<size_t>(done), step);
            done += step;
        }
        return out;
    }

    // The largest magnitude on one channel (0 left, 1 right).
    static int peak(const std::vector<i16>& out, u32 channel)
    {
        int most = 0;
        // Starting at the channel's index and stepping by 2 visits only that channel's samples.
        for (size_t i = channel; i < out.size(); i += 2)
            most = std::max(most, std::abs(static_cast<int>(out[i])));
        return most;
    }

    // The number the expression gives, or -1 when it gives nothing.
    double number(const std::string& expression)
    {
        // nil maps to -1 so that a missing result differs from 0; a script error fails the
        // expectation and returns -2.
        const std::string error = runLua(L, "local v = " + expression + "; return v == nil and -1 or v", 1);
        EXPECT_EQ(error, "") << expression;
        if (!error.empty())
            return -2;
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    // The emitter a script global holds, while it resolves.
    AudioEmitter* emitterOf(const char* global)
    {
        lua_getglobal(L, global);
        LApiAudioEmitter carrier;
        // A stale carrier, or one of the wrong class, resolves to null.
        LUtil::pop(L, carrier);
        return carrier.resolveAs<AudioEmitter>();
    }

    Sound* soundOf(const char* name, const char* emitter = "E")
    {
        AudioEmitter* owner = emitterOf(emitter);
        // Null while the emitter no longer resolves.
        return owner ? owner->getSound(name) : nullptr;
    }

    PlatformAudioDeviceMAUX* m_device = nullptr;
    TObjectManager<void>* m_handles = nullptr;
    AudioManager* m_manager = nullptr;
};

TEST_F(LuaAudio, MissingFilesAndUnknownNamesGiveNothing)
{
    writeSound("tone.wav", makeSamples(4800, 1), 1);
    // A failed add returns no values at all, so == nil holds and select('#') counts 0.
    EXPECT_TRUE(check("AudioEmitter.addSound(E, 'a', 'pkg:snd/missing.wav', false, 0, -1) == nil"));
    EXPECT_TRUE(
        check("select('#', AudioEmitter.addSound(E, 'a', 'pkg:snd/missing.wav', false, 0, -1)) == 0"));
    EXPECT_TRUE(check("AudioEmitter.getSound(E, 'never') == nil"));
    // A failed add registers nothing under its name.
    EXPECT_TRUE(check("AudioEmitter.getSound(E, 'a') == nil"));
    ASSERT_EQ(run("S = E:addSound('tone', 'pkg:snd/tone.wav', false, 0, -1)"), "");
    EXPECT_TRUE(check("S ~= nil and E:getSound('tone') == S"));
    // 4800 frames at 48000 Hz last 100 ms.
    EXPECT_EQ(number("S:getDuration()"), 100.0);
    EXPECT_EQ(number("S:getNumChannels()"), 2.0);
    // A new sound starts in play state 0.
    EXPECT_EQ(number("S:getPlayState()"), 0.0);
    EXPECT_TRUE(check("S:getRate() == 1 and S:getMute() == false and S:getPanBalance() == 0"));
}

TEST_F(LuaAudio, SeeksInMillisecondsAndReportsFramesOfTheFile)
{
    // 24 kHz, so frames and milliseconds and the mix rate all differ.
    writeSound("slow.wav", makeSamples(48000, 1), 1, 24000);
    ASSERT_EQ(run("S = E:addSound('slow', 'pkg:snd/slow.wav', false, 0, -1)"), "");
    struct Case
    {
        const char* ms;
        double frames;
    } cases[] = {{"1500", 36000.0}, {"1000.9", 24000.0}, {"-5", 0.0}, {"0/0", 0.0}, {"'text'", 0.0}};
    for (const Case& c : cases)
    {
        // Seeking to 1500 first shows that each bad value moves the position to 0 instead of
        // leaving it at the earlier place.
        ASSERT_EQ(run("S:setSeekPosition(1500) S:setSeekPosition(" + std::string(c.ms) + ")"), "");
        EXPECT_EQ(number("S:getSeekPosition()"), c.frames) << c.ms;
    }
    ASSERT_EQ(run("S:setSeekPosition(1500)"), "");
    EXPECT_EQ(number("S:getPlaybackTime()"), 1500.0);
}

// A seek and loop points read back their frames and milliseconds at rates whose ratio to the mix
// rate has no exact binary form.
TEST_F(LuaAudio, SeeksAndLoopPointsReadBackExactlyAtEveryRate)
{
    const u32 rates[] = {8000, 11025, 22050, 32000, 44100, 88200, 96000};
    // 1500 reads back 1.5 x the rate; 700 is 0.69999999 as a 32-bit float.
    const u32 seeks[] = {1, 10, 100, 700, 1230, 1500, 1999};
    for (u32 rate : rates)
    {
        SCOPED_TRACE(rate);
        const std::string name = "r" + std::to_string(rate);
        writeSound(name + ".wav", makeSamples(rate * 2, 1), 1, rate);
        // Loop from 700 to 1230 ms. At 11025 Hz these become frames 7717 and 13560 after
        // truncation, and those read back as 699 and 1229 ms.
        ASSERT_EQ(run("S = E:addSound('" + name + "', 'pkg:snd/" + name +
                      ".wav', false, 700, 1230) "
                      "S:setLooping(true)"),
                  "");
        // rate * 2 frames last 2000 ms at any rate.
        EXPECT_EQ(number("S:getDuration()"), 2000.0);
        auto* player = static_cast<AudioPlayerMaux*>(soundOf(name.c_str())->getPlayer());
        ASSERT_NE(player, nullptr);
        u32 first = 0;
        u32 last = 0;
        // The mixer holds loop points as frames of the file.
        ASSERT_EQ(m_device->getMixer().getPlayerSampleLoopPoints(player->getVoiceId(), &first, &last),
                  MAUX_OK);
        EXPECT_EQ(first, static_cast<u32>(700ull * rate / 1000));
        EXPECT_EQ(last, static_cast<u32>(1230ull * rate / 1000));
        u32 beginMs = 0;
        u32 endMs = 0;
        EXPECT_TRUE(player->getLooping(&beginMs, &endMs));
        EXPECT_EQ(beginMs, static_cast<u32>(u64{first} * 1000 / rate));
        EXPECT_EQ(endMs, static_cast<u32>(u64{last} * 1000 / rate));
        for (u32 ms : seeks)
        {
            // A seek of ms milliseconds becomes ms * rate / 1000 frames, truncated; 700 at 11025
            // Hz gives 7717.
            ASSERT_EQ(run("S:setSeekPosition(" + std::to_string(ms) + ")"), "");
            EXPECT_EQ(number("S:getSeekPosition()"), static_cast<double>(static_cast<u64>(ms) * rate / 1000))
                << ms;
            // Milliseconds of the frame reached: the seek's own where it falls on a frame.
            const u64 frame = static_cast<u64>(ms) * rate / 1000;
            EXPECT_EQ(number("S:getPlaybackTime()"), static_cast<double>(frame * 1000 / rate)) << ms;
        }
    }
}

TEST_F(LuaAudio, PanBalanceMovesAMonoSoundBetweenTheEars)
{
    // One second of the constant value 8000, so each side's peak shows directly whether that side
    // hears the sound.
    std::vector<int16_t> samples(48000, 8000);
    writeSound("dc.wav", samples, 1);
    ASSERT_EQ(
        run("S = E:addSound('dc', 'pkg:snd/dc.wav', false, 0, -1) S:setLooping(true) S:setPlayState(2)"), "");
    // Balance is clamped to -1..1: -5 acts as full left, 7 as full right, and 0 feeds both sides.
    struct Case
    {
        const char* balance;
        bool left;
        bool right;
    } cases[] = {
        {"-1", true, false}, {"1", false, true}, {"-5", true, false}, {"7", false, true}, {"0", true, true}};
    for (const Case& c : cases)
    {
        ASSERT_EQ(run(std::string("S:setPanBalance(") + c.balance + ")"), "");
        pull(4096); // what the output ring held, and the pan's ramp to its new place
        const std::vector<i16> out = pull(1024);
        // A side counts as on above 1000, and the side turned off must be exactly silent.
        EXPECT_EQ(peak(out, 0) > 1000, c.left) << c.balance;
        EXPECT_EQ(peak(out, 1) > 1000, c.right) << c.balance;
        if (!c.right)
        {
            EXPECT_EQ(peak(out, 1), 0) << c.balance;
        }
        if (!c.left)
        {
            EXPECT_EQ(peak(out, 0), 0) << c.balance;
        }
    }
}

TEST_F(LuaAudio, LoopingFromZeroToMinusOneRepeatsTheWholeFileSeamlessly)
{
    // Longer than the voice's preroll stock, so the loop wraps in the stream.
    constexpr u32 FRAMES = 30000;
    std::vector<int16_t> samples(FRAMES);
    for (u32 i = 0; i < FRAMES; ++i)
        samples[i] = static_cast<int16_t>(1000 + (i * 7) % 20011);
    writeSound("loop.wav", samples, 1);
    // Panned fully left so that the left channel alone carries the signal.
    ASSERT_EQ(run("S = E:addSound('loop', 'pkg:snd/loop.wav', false, 0, -1) "
                  "S:setLooping(true) S:setPanBalance(-1) S:setPlayState(2)"),
              "");
    EXPECT_TRUE(check("S:getLooping() == true"));
    const std::vector<i16> out = pull(4 * FRAMES);
    // After the first pass the left channel repeats with the file's period and never drops out.
    for (u32 i = 1024; i < 3 * FRAMES; ++i)
    {
        // Starting at frame 1024 skips the start of output, and comparing each frame with the one
        // FRAMES later, up to 3 * FRAMES, stays inside the 4 * FRAMES pulled.
        ASSERT_NE(out[2 * i], 0) << "gap at frame " << i;
        ASSERT_EQ(out[2 * i], out[2 * (i + FRAMES)]) << "frame " << i;
    }
    EXPECT_EQ(number("S:getPlayState()"), 2.0);
}

TEST_F(LuaAudio, TwoNamesForOneFileShareOneVoice)
{
    writeSound("tone.wav", makeSamples(48000, 1), 1);
    // Both names load the same file, so they share one mixer voice and starting A starts B.
    ASSERT_EQ(run("A = E:addSound('a', 'pkg:snd/tone.wav', false, 0, -1) "
                  "B = E:addSound('b', 'pkg:snd/tone.wav', false, 0, -1) A:setPlayState(2)"),
              "");
    EXPECT_EQ(number("B:getPlayState()"), 2.0);
    pull(4800);
    const double position = number("B:getSeekPosition()");
    // After 4800 pulled frames the shared voice has moved at least that far.
    EXPECT_GE(position, 4800.0);
    EXPECT_EQ(number("A:getSeekPosition()"), position);
    // Removing one name leaves the other playing where it was.
    ASSERT_EQ(run("E:removeSound('a')"), "");
    // The removed name's script object goes stale and returns nil.
    EXPECT_TRUE(check("A:getPlayState() == nil"));
    EXPECT_EQ(number("B:getSeekPosition()"), position);
    EXPECT_EQ(number("B:getPlayState()"), 2.0);
    // The last player of the voice rewinds it.
    ASSERT_EQ(run("E:removeSound('b')"), "");
    ASSERT_EQ(run("C = E:addSound('c', 'pkg:snd/tone.wav', false, 0, -1)"), "");
    EXPECT_EQ(number("C:getSeekPosition()"), 0.0);
}

TEST_F(LuaAudio, ASoundReplacedUnderItsNameStopsResolving)
{
    writeSound("one.wav", makeSamples(4800, 1, 1), 1);
    writeSound("two.wav", makeSamples(9600, 1, 2), 1);
    // OLD is already playing when its name is reused.
    ASSERT_EQ(run("OLD = E:addSound('x', 'pkg:snd/one.wav', false, 0, -1) OLD:setPlayState(2)"), "");
    ASSERT_EQ(run("NEW = E:addSound('x', 'pkg:snd/two.wav', false, 0, -1)"), "");
    EXPECT_TRUE(check("OLD:getDuration() == nil and OLD:getPlayState() == nil"));
    // 9600 frames at 48000 Hz last 200 ms.
    EXPECT_EQ(number("NEW:getDuration()"), 200.0);
    EXPECT_TRUE(check("E:getSound('x') == NEW"));
    ASSERT_NE(emitterOf("E"), nullptr);
    EXPECT_EQ(emitterOf("E")->getSoundCount(), 1u);
    // The old sound's player went with it: its file's voice has no player left and rewound.
    ResourceHandle one = make("pkg:snd/one.wav", AudioResource::_RTTI()->hash);
    auto* data = static_cast<AudioDataMaux*>(one.getResource<AudioResource>()->getAudioData());
    EXPECT_EQ(data->getPlayerCount(), 0u);
}

TEST_F(LuaAudio, DestroyingTheEmitterLeavesItsSoundsStale)
{
    writeSound("tone.wav", makeSamples(4800, 1), 1);
    ASSERT_EQ(run("S = E:addSound('t', 'pkg:snd/tone.wav', false, 0, -1) T = E:getSound('t')"), "");
    EXPECT_TRUE(check("S == T"));
    // Destroying E leaves S, T and E itself as stale carriers.
    ASSERT_EQ(run("AudioEmitter.destroy(E)"), "");
    EXPECT_EQ(m_manager->getEmitterCount(), 0u);
    // Each call returns no values at all, not even nil.
    for (const char* call : {"S:getDuration()", "S:getPlayState()", "T:getVolume()", "E:getSound('t')",
                             "E:addSound('u', 'pkg:snd/tone.wav', false, 0, -1)"})
        EXPECT_TRUE(check(std::string("select('#', ") + call + ") == 0")) << call;
    // Setters on stale objects do nothing and raise nothing.
    EXPECT_EQ(run("S:setPlayState(2) S:setVolume(0.5) E:removeSound('t') AudioEmitter.destroy(E)"), "");
}

TEST_F(LuaAudio, AmbisonicEmittersRunOutAfterEightAndRefuseStereo)
{
    for (u32 i = 0; i < 9; ++i)
        writeSound("bed" + std::to_string(i) + ".wav", makeSamples(4800, 4, i + 1), 4);
    writeSound("stereo.wav", makeSamples(4800, 2), 2);
    ASSERT_EQ(
        run("for i = 0, 8 do local s = E:addSound('bed' .. i, 'pkg:snd/bed' .. i .. '.wav', false, 0, -1) "
            "s:setAmbBinaural(true) s:setAmbBinaural(true) end"),
        "");
    AudioSystem& mixer = m_device->getMixer();
    for (u32 i = 0; i < 9; ++i)
    {
        Sound* sound = soundOf(("bed" + std::to_string(i)).c_str());
        ASSERT_NE(sound, nullptr);
        auto* player = static_cast<AudioPlayerMaux*>(sound->getPlayer());
        ASSERT_NE(player, nullptr);
        const AudPlayer* voice = mixer.findPlayer(player->getVoiceId());
        ASSERT_NE(voice, nullptr);
        // The first eight beds hold an emitter on both the player and its mixer voice, and the
        // ninth holds none.
        EXPECT_EQ(player->getEmitterId() != 0, i < 8) << i;
        EXPECT_EQ(voice->getEmitterId() != 0, i < 8) << i;
    }
    // A sound that goes gives its emitter back: the ninth bed then gets one.
    ASSERT_EQ(run("E:removeSound('bed0') E:getSound('bed8'):setAmbBinaural(true)"), "");
    auto* ninth = static_cast<AudioPlayerMaux*>(soundOf("bed8")->getPlayer());
    EXPECT_NE(ninth->getEmitterId(), 0u);
    EXPECT_EQ(mixer.findPlayer(ninth->getVoiceId())->getEmitterId(), ninth->getEmitterId());
}

// A stereo sound is refused by an ambisonic emitter and keeps playing unrouted; the emitter it was
// refused goes back, so that refusals never use the eight up.
TEST_F(LuaAudio, AStereoSoundRefusedByAnAmbisonicEmitterGivesItBack)
{
    writeSound("stereo.wav", makeSamples(4800, 2), 2);
    writeSound("bed.wav", makeSamples(4800, 4, 3), 4);
    ASSERT_EQ(run("S = E:addSound('s', 'pkg:snd/stereo.wav', false, 0, -1) "
                  "for i = 1, 20 do S:setAmbBinaural(true) end S:setPlayState(2)"),
              "");
    Sound* stereo = soundOf("s");
    ASSERT_NE(stereo, nullptr);
    auto* player = static_cast<AudioPlayerMaux*>(stereo->getPlayer());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->getEmitterId(), 0u);
    AudioSystem& mixer = m_device->getMixer();
    EXPECT_EQ(mixer.findPlayer(player->getVoiceId())->getEmitterId(), 0u);
    const std::vector<i16> out = pull(2048);
    // Without an emitter, the stereo sound plays on both channels.
    EXPECT_GT(peak(out, 0), 1000);
    EXPECT_GT(peak(out, 1), 1000);

    // All eight are still there for ambisonic sounds.
    u32 free = 0;
    std::vector<u32> taken;
    // Takes ambisonic emitters until the mixer refuses, counting each one taken.
    for (u32 id = 0; mixer.getEmitter(EMITTERTYPE_AMBISONIC, &id) == MAUX_OK; ++free)
        taken.push_back(id);
    EXPECT_EQ(free, 8u);
    // Given back so that the bed below can get one.
    for (u32 id : taken)
        EXPECT_EQ(mixer.releaseEmitter(id), MAUX_OK);
    ASSERT_EQ(run("B = E:addSound('b', 'pkg:snd/bed.wav', false, 0, -1) B:setAmbBinaural(true)"), "");
    auto* bed = static_cast<AudioPlayerMaux*>(soundOf("b")->getPlayer());
    EXPECT_NE(bed->getEmitterId(), 0u);
    EXPECT_EQ(mixer.findPlayer(bed->getVoiceId())->getEmitterId(), bed->getEmitterId());
}

TEST_F(LuaAudio, ScriptPauseHoldsAgainstTheHostsResume)
{
    std::vector<int16_t> samples(48000, 8000);
    writeSound("dc.wav", samples, 1);
    ASSERT_EQ(
        run("S = E:addSound('dc', 'pkg:snd/dc.wav', false, 0, -1) S:setLooping(true) S:setPlayState(2)"), "");
    EXPECT_GT(peak(pull(1024), 0), 1000);

    struct Case
    {
        const char* pause;
        const char* resume;
    } cases[] = {{"Time.pause()", "Time.resume()"}, {"System.pauseAllAudio()", "System.resumeAllAudio()"}};
    for (const Case& c : cases)
    {
        // The host's pause and resume bracket the script's pause, so only the script's hold
        // remains afterwards.
        m_device->pause(AUDIO_PAUSE_HOST);
        ASSERT_EQ(run(c.pause), "");
        m_device->resume(AUDIO_PAUSE_HOST);
        // Still silent after the host resumes, because the script holds its pause.
        EXPECT_EQ(peak(pull(2048), 0), 0) << c.pause;
        ASSERT_EQ(run(c.resume), "");
        EXPECT_GT(peak(pull(2048), 0), 1000) << c.resume;
        // Resuming a running output changes nothing.
        ASSERT_EQ(run(c.resume), "");
        m_device->resume(AUDIO_PAUSE_HOST);
        EXPECT_GT(peak(pull(1024), 0), 1000) << c.resume;
    }
}

TEST_F(LuaAudio, TheStoryManagersPauseHoldsAgainstTheHostsResume)
{
    std::vector<int16_t> samples(48000, 8000);
    writeSound("dc.wav", samples, 1);
    ASSERT_EQ(
        run("S = E:addSound('dc', 'pkg:snd/dc.wav', false, 0, -1) S:setLooping(true) S:setPlayState(2)"), "");
    StoryManager* story = Locator::getGeneric<StoryManager>();
    ASSERT_NE(story, nullptr);
    // The story pauses, then the host pauses and resumes, and holdStoryPause keeps the story's
    // hold in place.
    story->pauseStory();
    m_device->pause(AUDIO_PAUSE_HOST);
    m_device->resume(AUDIO_PAUSE_HOST);
    story->holdStoryPause();
    EXPECT_EQ(peak(pull(2048), 0), 0);
    // The story's bit is the only pause holder left.
    EXPECT_EQ(m_device->getPauseHolders(), static_cast<u32>(AUDIO_PAUSE_STORY));
    story->resumeStory();
    EXPECT_GT(peak(pull(2048), 0), 1000);
}

TEST_F(LuaAudio, AFailedPrefetchLeavesASoundWithoutAPlayer)
{
    writeSound("tone.wav", makeSamples(4800, 1), 1);
    writeSound("filler.wav", makeSamples(4800, 1), 1);
    // Every voice taken, so the next sound file's prefetch finds none.
    AudioSystem& mixer = m_device->getMixer();
    // A file: path to the filler, so the mixer can reserve it directly without the pkg mapping.
    const std::string filler = "file:" + m_directory.path() + "/pkg/snd/filler.wav";
    u32 resource = 0;
    ASSERT_EQ(mixer.reserveResource(Uri(filler.c_str()), 0, &resource), MAUX_OK);
    u32 voice = 0;
    // Takes players until the mixer refuses, so no voice is left.
    while (mixer.getPlayer(resource, 0, 0, &voice) == MAUX_OK)
    {
    }
    // The add still yields a Sound, with loop points of 500 and 900 ms, but it has no player or
    // resource.
    ASSERT_EQ(run("S = E:addSound('t', 'pkg:snd/tone.wav', false, 500, 900)"), "");
    ASSERT_TRUE(check("S ~= nil"));
    Sound* sound = soundOf("t");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->getPlayer(), nullptr);
    EXPECT_FALSE(sound->getResourceHandle());
    // Setters only remember; getters give nothing.
    ASSERT_EQ(run("S:setVolume(0.25) S:setLooping(true) S:setPlayState(2) S:setPanBalance(1)"), "");
    // The values set through the script are kept on the Sound itself.
    EXPECT_FLOAT_EQ(sound->getVolume(), 0.25f);
    EXPECT_TRUE(sound->isLooping());
    EXPECT_EQ(sound->getLoopBegin(), 500u);
    EXPECT_EQ(sound->getLoopEnd(), 900u);
    // Each getter needs a player, so each returns no values.
    for (const char* call : {"S:getPlayState()", "S:getDuration()", "S:getVolume()", "S:getLooping()"})
        EXPECT_TRUE(check(std::string("select('#', ") + call + ") == 0")) << call;
}

TEST_F(LuaAudio, VolumeRampsTakeSecondsTimesAThousand)
{
    std::vector<int16_t> samples(48000, 8000);
    writeSound("dc.wav", samples, 1);
    // Ramps the volume to 0.5 over 0.5 s, which becomes 500 ms once multiplied by 1000.
    ASSERT_EQ(run("S = E:addSound('dc', 'pkg:snd/dc.wav', false, 0, -1) S:setPlayState(2) "
                  "S:setVolumeOverTime(0.5, 0.5)"),
              "");
    // 12288 frames are 256 ms at 48000 Hz, about halfway through the ramp.
    pull(12288);
    // Halfway through a 500 ms ramp from 1 to 0.5; truncating the seconds first would have jumped.
    const double halfway = number("S:getVolume()");
    EXPECT_GT(halfway, 0.6);
    EXPECT_LT(halfway, 0.9);
    // 24000 more frames, another 500 ms, take the total past the end of the ramp.
    pull(24000);
    EXPECT_NEAR(number("S:getVolume()"), 0.5, 1e-6);
    // A volume the mixer refuses is still remembered on the sound.
    ASSERT_EQ(run("S:setVolume(3)"), "");
    EXPECT_NEAR(number("S:getVolume()"), 0.5, 1e-6);
    // The script getter reads 0.5 from the mixer, while the Sound keeps the refused 3.
    EXPECT_FLOAT_EQ(soundOf("dc")->getVolume(), 3.0f);
}

TEST_F(LuaAudio, WrongArgumentsNeverRaise)
{
    writeSound("tone.wav", makeSamples(4800, 1), 1);
    ASSERT_EQ(run("S = E:addSound('t', 'pkg:snd/tone.wav', false, 0, -1)"), "");
    // Bad states, NaN, negative and huge times, wrong types, carriers of the wrong class, missing
    // arguments and a missing HRTF file; each call must return without a Lua error.
    const char* calls[] = {"S:setPlayState(9)",
                           "S:setPlayState('x')",
                           "S:setPanBalance(0/0)",
                           "S:setVolumeOverTime(1, -1)",
                           "S:setVolumeOverTime(1, 1e300)",
                           "S:setAmbPan({x = 0/0})",
                           "S:setAmbPan(5)",
                           "S:setLooping(1)",
                           "Sound.setVolume(E, 1)",
                           "AudioEmitter.getSound(S, 't')",
                           "AudioEmitter.addSound(E)",
                           "AudioEmitter.setHRTF(E, 'pkg:snd/missing.hrtf')",
                           "Sound.getDuration()",
                           "S:setRate(2) S:setMute(true)"};
    for (const char* call : calls)
        EXPECT_EQ(run(call), "") << call;
    // None of the calls changed the sound: it is still in state 0 and not looping.
    EXPECT_EQ(number("S:getPlayState()"), 0.0);
    EXPECT_TRUE(check("S:getLooping() == false"));
}
} // namespace
} // namespace ZORBEL::test
