// Data sources on the real "aud_stream" queue: frames read back exactly, Ogg decoding and
// seeking, resampling, loops, the refill trigger and the job slots.

#include "AudioTestSupport.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>

namespace ZORBEL::test
{
namespace
{
enum ELoad
{
    LOAD_STREAM_FILE,
    LOAD_STREAM_MEMORY,
    LOAD_DECODED,
};
const char* const LOAD_NAMES[] = {"streamed from the file", "streamed from memory", "decoded at load"};

std::vector<int16_t> slice(const std::vector<int16_t>& samples, u32 channels, u32 first, u32 count)
{
    return std::vector<int16_t>(samples.begin() + static_cast<ptrdiff_t>(first) * channels,
                                samples.begin() + static_cast<ptrdiff_t>(first + count) * channels);
}

// Linear resampling over the whole signal at once, with the data source's arithmetic.
std::vector<int16_t> resampleWhole(const std::vector<int16_t>& src, u32 channels, u32 rate, u32 mixRate)
{
    const u32 frames = static_cast<u32>(src.size() / channels);
    std::vector<int16_t> out;
    const f32 den = static_cast<f32>(mixRate);
    i64 pos = -static_cast<i64>(mixRate);
    while (pos < 0)
    {
        const f32 f = static_cast<f32>(pos + mixRate) / den;
        for (u32 c = 0; c < channels; ++c)
            out.push_back(static_cast<int16_t>(0.0f * (1.0f - f) + src[c] * f));
        pos += rate;
    }
    while (pos + rate <= static_cast<i64>(frames - 1) * mixRate)
    {
        const i64 i = pos / mixRate;
        const f32 f = static_cast<f32>(pos - i * mixRate) / den;
        for (u32 c = 0; c < channels; ++c)
            out.push_back(
                static_cast<int16_t>(src[i * channels + c] * (1.0f - f) + src[(i + 1) * channels + c] * f));
        pos += rate;
    }
    return out;
}

double snrDecibels(const std::vector<float>& reference, const std::vector<int16_t>& decoded)
{
    double signal = 0, noise = 0;
    for (size_t i = 0; i < reference.size() && i < decoded.size(); ++i)
    {
        const double expected = reference[i] * 32767.0;
        signal += expected * expected;
        noise += (decoded[i] - expected) * (decoded[i] - expected);
    }
    return 10.0 * std::log10(signal / std::max(noise, 1e-9));
}

// The bytes of a file.
std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Ogg page checksum: CRC-32, polynomial 0x04C11DB7, not reflected, over the page with its own
// field zeroed.
u32 oggCrc(const std::string& page)
{
    u32 crc = 0;
    for (unsigned char byte : page)
    {
        crc ^= static_cast<u32>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The Ogg stream with its last page claiming granule position granule (the frame count a reader
// takes for the stream's length), its checksum made good again.
std::string withFinalGranule(std::string ogg, u64 granule)
{
    const size_t page = ogg.rfind("OggS");
    EXPECT_NE(page, std::string::npos);
    if (page == std::string::npos || ogg.size() < page + 27)
        return ogg;
    for (int i = 0; i < 8; ++i)
        ogg[page + 6 + i] = static_cast<char>(granule >> (8 * i));
    for (int i = 0; i < 4; ++i)
        ogg[page + 22 + i] = 0;
    const u32 crc = oggCrc(ogg.substr(page));
    for (int i = 0; i < 4; ++i)
        ogg[page + 22 + i] = static_cast<char>(crc >> (8 * i));
    return ogg;
}

// Occupies the queue's worker until released, so that posted jobs stay queued.
class GateJob : public IJob
{
public:
    int onExecute(void*) override
    {
        m_entered.store(true);
        while (!m_open.load())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        return 0;
    }
    void onComplete(int) override {}

    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_open{false};
};
} // namespace

class AudioStreamTest : public AudioTest
{
protected:
    std::unique_ptr<AudioDataSource> open(AudResource& resource, const std::string& path, ELoad load)
    {
        EXPECT_EQ(attach(resource, path, load == LOAD_STREAM_MEMORY, load == LOAD_DECODED), MAUX_OK);
        auto source = resource.getNewPcmSource();
        EXPECT_TRUE(source);
        return source;
    }
};

TEST_F(AudioStreamTest, SixteenBitFilesReadBackExactlyAcrossRingWraps)
{
    const struct
    {
        const char* name;
        const char* file;
        u32 channels;
        bool aiff;
        WaveShape shape;
    } files[] = {
        {"canonical stereo WAVE", "a.wav", 2, false, WaveShape()},
        {"mono WAVE, LIST before fmt", "b.wav", 1, false, {.channels = 1, .listBefore = true}},
        {"four-channel WAVE, LIST after fmt, chunk after data",
         "c.wav",
         4,
         false,
         {.channels = 4, .listAfter = true, .trailer = true}},
        {"extensible stereo WAVE with an odd chunk", "d.WAV", 2, false, {.tag = 0xFFFE, .oddChunk = true}},
        {"mono AIFF", "e.aif", 1, true, {}},
        {"stereo AIFF", "f.AIFF", 2, true, {}},
        {"four-channel AIFF", "g.aiff", 4, true, {}},
    };
    constexpr u32 FRAMES = 20011;
    for (const auto& f : files)
    {
        const auto samples = makeSamples(FRAMES, f.channels, f.channels);
        const std::string path =
            write(f.file, f.aiff ? makeAiff(samples, f.channels, 48000, 4) : makeWave(samples, f.shape));
        for (ELoad load : {LOAD_STREAM_FILE, LOAD_STREAM_MEMORY, LOAD_DECODED})
        {
            SCOPED_TRACE(std::string(f.name) + ", " + LOAD_NAMES[load]);
            AudResource resource;
            auto source = open(resource, path, load);
            ASSERT_TRUE(source);
            EXPECT_EQ(source->hasStock(), load != LOAD_DECODED);
            // Odd pieces so that reads end anywhere in the ring.
            const auto read = drain(*source, FRAMES + 100, 333);
            EXPECT_EQ(read.size(), samples.size());
            EXPECT_TRUE(read == samples);
            EXPECT_EQ(source->getFlowStatus(), static_cast<u32>(MAUX_END_OF_DATA));
        }
    }
}

TEST_F(AudioStreamTest, OggDecodesExactFrameCountsAndSeeksBitForBit)
{
    for (const char* name : {"mono48k.ogg", "quad48k.ogg"})
    {
        const soundgen::SignalSpec& spec = fixtureSpec(name);
        std::vector<int16_t> straight;
        for (ELoad load : {LOAD_STREAM_FILE, LOAD_STREAM_MEMORY, LOAD_DECODED})
        {
            SCOPED_TRACE(std::string(name) + ", " + LOAD_NAMES[load]);
            AudResource resource;
            auto source = open(resource, soundFixture(name), load);
            ASSERT_TRUE(source);
            const auto read = drain(*source, spec.frames + 100, 1000);
            ASSERT_EQ(read.size(), static_cast<size_t>(spec.frames) * spec.channels);
            if (straight.empty())
                straight = read;
            EXPECT_TRUE(read == straight);
            EXPECT_GT(snrDecibels(soundgen::generate(spec), read), 25.0);

            auto seeking = resource.getNewPcmSource();
            ASSERT_TRUE(seeking);
            constexpr u32 TARGET = 12345;
            ASSERT_EQ(seeking->seekToFrame(TARGET), MAUX_OK);
            const auto tail = drain(*seeking, spec.frames, 777);
            EXPECT_TRUE(tail == slice(straight, spec.channels, TARGET, spec.frames - TARGET));
            EXPECT_EQ(seeking->seekToFrame(spec.frames), static_cast<u32>(MAUX_OUT_OF_RANGE));
        }
    }
}

// A stream ends where its data ends or at the length it declares, whichever comes first, streamed
// or decoded at load alike; one that holds less than it declares ends (and loops) there rather
// than starving for ever.
TEST_F(AudioStreamTest, OggEndsAtItsDataOrItsDeclaredLengthWhicheverIsFirst)
{
    const soundgen::SignalSpec& spec = fixtureSpec("mono48k.ogg");
    const std::string original = readBytes(soundFixture("mono48k.ogg"));
    std::vector<int16_t> whole;
    {
        AudResource resource;
        auto source = open(resource, soundFixture("mono48k.ogg"), LOAD_STREAM_FILE);
        ASSERT_TRUE(source);
        whole = drain(*source, spec.frames + 100, 1000);
        ASSERT_EQ(whole.size(), static_cast<size_t>(spec.frames));
    }
    // Claimed past its data, the last page is no longer cut to the signal's length: the stream
    // then holds the whole last block, a little more than the signal.
    const struct
    {
        const char* name;
        u32 declared;
        bool toData;
    } cases[] = {
        {"declares 6000 frames more than it holds", spec.frames + 6000, true},
        {"declares 6000 frames fewer than it holds", spec.frames - 6000, false},
    };
    for (const auto& c : cases)
    {
        const std::string path = write("declared.ogg", withFinalGranule(original, c.declared));
        std::vector<int16_t> first;
        for (ELoad load : {LOAD_STREAM_FILE, LOAD_STREAM_MEMORY, LOAD_DECODED})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + LOAD_NAMES[load]);
            AudResource resource;
            auto source = open(resource, path, load);
            ASSERT_TRUE(source);
            const auto read = drain(*source, spec.frames + 10000, 1000);
            EXPECT_EQ(source->getFlowStatus(), static_cast<u32>(MAUX_END_OF_DATA));
            if (c.toData)
            {
                EXPECT_GE(read.size(), static_cast<size_t>(spec.frames));
                EXPECT_LT(read.size(), static_cast<size_t>(c.declared));
            }
            else
            {
                EXPECT_EQ(read.size(), static_cast<size_t>(c.declared));
            }
            const u32 plays = static_cast<u32>(std::min(read.size(), whole.size()));
            EXPECT_TRUE(slice(read, 1, 0, plays) == slice(whole, 1, 0, plays));
            if (first.empty())
                first = read;
            EXPECT_TRUE(read == first);

            // Looping over the whole sound wraps at the same frame, without a gap.
            auto looping = resource.getNewPcmSource();
            ASSERT_TRUE(looping);
            looping->setLoopMode(true);
            const u32 length = static_cast<u32>(read.size());
            const auto laps = drain(*looping, 3 * length, 1000);
            ASSERT_EQ(laps.size(), 3u * length);
            for (u32 lap = 0; lap < 3; ++lap)
                EXPECT_TRUE(slice(laps, 1, lap * length, length) == read) << lap;
        }
    }
}

// The play head counts frames at the mix rate; a seek to any frame of a sound at another rate
// reads back that frame (at rates above the mix rate, where output frames are coarser than the
// sound's, every frame of a whole millisecond). 0.5 and 2 are exact in any arithmetic; the
// others are not.
TEST_F(AudioStreamTest, SeeksReadBackTheirFrameAtEveryRate)
{
    const struct
    {
        u32 rate;
        bool everyFrame;
    } rates[] = {{8000, true},  {11025, true}, {22050, true},  {24000, true},  {32000, true},  {44100, true},
                 {47999, true}, {48000, true}, {88200, false}, {96000, false}, {192000, false}};
    for (const auto& r : rates)
    {
        SCOPED_TRACE(r.rate);
        const u32 frames = r.rate * 2;
        const std::string path =
            write("rate.wav", makeWave(makeSamples(frames, 1, 5), {.channels = 1, .rate = r.rate}));
        AudResource resource;
        auto source = open(resource, path, LOAD_STREAM_FILE);
        ASSERT_TRUE(source);
        std::vector<u32> targets;
        if (r.everyFrame)
        {
            for (u32 f = 0; f < 3000; ++f)
                targets.push_back(f);
            for (u32 f = frames - 3000; f < frames; ++f)
                targets.push_back(f);
        }
        for (u32 ms = 0; ms < 2000; ++ms)
            targets.push_back(static_cast<u32>(static_cast<u64>(ms) * r.rate / 1000));
        u32 misses = 0;
        for (u32 target : targets)
        {
            ASSERT_EQ(source->seekToFrame(target), MAUX_OK) << target;
            if (source->getPlayheadPosDecoded() != target && ++misses <= 3)
            {
                ADD_FAILURE() << "seek to " << target << " reads back " << source->getPlayheadPosDecoded();
            }
        }
        EXPECT_EQ(misses, 0u);
        // 1.5 s reads back 1.5 s worth of the file's frames, and the stream goes on from there.
        ASSERT_EQ(source->seekToFrame(r.rate * 3 / 2), MAUX_OK);
        EXPECT_EQ(source->getPlayheadPosDecoded(), r.rate * 3 / 2);
        EXPECT_FALSE(drain(*source, 100).empty());
    }
}

TEST_F(AudioStreamTest, ResamplingStartsFromSilenceAndJoinsRestocksExactly)
{
    // A 44.1 kHz file whose first sample is 1000.
    for (u32 channels : {1u, 2u, 4u})
    {
        SCOPED_TRACE(channels);
        auto samples = makeSamples(30000, channels, 7);
        for (u32 c = 0; c < channels; ++c)
            samples[c] = 1000;
        const std::string path = write("r.wav", makeWave(samples, {.channels = channels, .rate = 44100}));
        const auto expected = resampleWhole(samples, channels, 44100, 48000);
        for (ELoad load : {LOAD_STREAM_FILE, LOAD_STREAM_MEMORY, LOAD_DECODED})
        {
            SCOPED_TRACE(LOAD_NAMES[load]);
            AudResource resource;
            auto source = open(resource, path, load);
            ASSERT_TRUE(source);
            EXPECT_TRUE(source->hasStock());
            const auto read = drain(*source, 40000, 500);
            ASSERT_GE(read.size(), 2u * channels);
            EXPECT_EQ(read[0], 0);
            EXPECT_EQ(read[channels], 918);
            // Only the last few frames may differ in number (the end of the file reaches the
            // resampler in another piece); everything before joins as one pass.
            ASSERT_GE(read.size(), expected.size() - 8 * channels);
            ASSERT_LE(read.size(), expected.size() + 8 * channels);
            const size_t common = std::min(read.size(), expected.size());
            EXPECT_TRUE(
                std::equal(read.begin(), read.begin() + static_cast<ptrdiff_t>(common), expected.begin()));
        }
    }
}

TEST_F(AudioStreamTest, OggResampledStaysCloseToTheSignal)
{
    const soundgen::SignalSpec& spec = fixtureSpec("stereo44k.ogg");
    AudResource resource;
    auto source = open(resource, soundFixture("stereo44k.ogg"), LOAD_STREAM_FILE);
    ASSERT_TRUE(source);
    const auto read = drain(*source, 60000, 512);
    EXPECT_NEAR(static_cast<double>(read.size() / 2), spec.frames * 48000.0 / 44100.0, 8);
    // Compared with the generated signal resampled by the same arithmetic.
    const auto reference = resampleWhole(soundgen::toPcm16(soundgen::generate(spec)), 2, 44100, 48000);
    std::vector<float> referenceFloat(reference.begin(), reference.end());
    for (float& value : referenceFloat)
        value /= 32767.0f;
    EXPECT_GT(snrDecibels(referenceFloat, read), 25.0);
}

TEST_F(AudioStreamTest, LoopContinuesAtItsBeginWithoutAGap)
{
    constexpr u32 FRAMES = 4000;
    const auto samples = makeSamples(FRAMES, 1, 3);
    std::vector<int16_t> expected = slice(samples, 1, 0, 1500);
    for (int lap = 0; lap < 6; ++lap)
    {
        const auto loop = slice(samples, 1, 1000, 500);
        expected.insert(expected.end(), loop.begin(), loop.end());
    }
    const struct
    {
        const char* name;
        bool prerolled;
    } cases[] = {{"set before playing", false}, {"set after a preroll", true}};
    const std::string path = write("l.wav", makeWave(samples, {.channels = 1}));
    for (const auto& c : cases)
    {
        for (ELoad load : {LOAD_STREAM_FILE, LOAD_STREAM_MEMORY, LOAD_DECODED})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + LOAD_NAMES[load]);
            AudResource resource;
            auto source = open(resource, path, load);
            ASSERT_TRUE(source);
            if (c.prerolled)
            {
                EXPECT_EQ(source->preroll(true), load == LOAD_DECODED ? MAUX_OK : MAUX_END_OF_DATA);
            }
            ASSERT_EQ(source->setLoopPoints(1000, 500), MAUX_OK);
            source->setLoopMode(true);
            if (c.prerolled)
                source->preroll(true);
            EXPECT_EQ(source->getLoopBeginFrame(), 1000u);
            EXPECT_EQ(source->getLoopDuration(), 500u);
            const auto read = drain(*source, static_cast<u32>(expected.size()), 317);
            EXPECT_TRUE(read == expected);
        }
    }
}

// Loop settings that wrapped a counter or an end point.
TEST_F(AudioStreamTest, LoopSettingsThatWouldWrapAreRefusedOrFollowed)
{
    constexpr u32 FRAMES = 4000;
    const auto samples = makeSamples(FRAMES, 1, 5);
    AudResource resource;
    auto source = open(resource, write("w.wav", makeWave(samples, {.channels = 1})), LOAD_STREAM_FILE);
    ASSERT_TRUE(source);
    const struct
    {
        u32 begin, length, code;
    } points[] = {
        {10, 0xFFFFFFFFu, MAUX_OUT_OF_RANGE},
        {FRAMES, 1, MAUX_OUT_OF_RANGE},
        {10, FRAMES - 9, MAUX_OUT_OF_RANGE},
        {10, FRAMES - 10, MAUX_OK},
        {3999, 0, MAUX_OK},
    };
    for (const auto& p : points)
    {
        SCOPED_TRACE(p.begin);
        EXPECT_EQ(source->setLoopPoints(p.begin, p.length), p.code);
    }
    EXPECT_EQ(source->getLoopDuration(), 1u);

    // A play head past the loop end (a seek beyond it, then loop mode) goes on from the loop begin.
    ASSERT_EQ(source->seekToFrame(3000), MAUX_OK);
    ASSERT_EQ(source->setLoopPoints(1000, 500), MAUX_OK);
    source->setLoopMode(true);
    auto expected = slice(samples, 1, 1000, 500);
    expected.insert(expected.end(), expected.begin(), expected.end());
    EXPECT_TRUE(drain(*source, 1000, 211) == expected);
}

TEST_F(AudioStreamTest, RefillIsAskedOnlyOnceTheStockIsDownToHalf)
{
    // A canonical stereo WAVE: 16384-byte stock, refill at 8192 bytes or fewer.
    const auto samples = makeSamples(40000, 2);
    AudResource resource;
    auto source = open(resource, write("s.wav", makeWave(samples, WaveShape())), LOAD_STREAM_FILE);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->preroll(true), MAUX_OK);
    const u32 full = source->getDecodePosition();
    EXPECT_EQ(full, 16384u / 4);
    u32 available = 0;
    ASSERT_TRUE(source->getDecoded(full, available));
    ASSERT_EQ(available, full);
    // 2049 frames (8196 bytes) left: no refill.
    source->releaseDecoded(full - 2049);
    source->getDecoded(1, available);
    settle(*source);
    EXPECT_EQ(source->getDecodePosition(), full);
    // 2048 frames (8192 bytes) left: refilled.
    source->releaseDecoded(1);
    source->getDecoded(1, available);
    settle(*source);
    EXPECT_GT(source->getDecodePosition(), full);
}

TEST_F(AudioStreamTest, OneRestockDecodesAtMostFiveOptimalChunks)
{
    // The walked WAVE's 32768-byte stock holds 8192 stereo frames; one restock decodes 5 x 1024.
    const auto samples = makeSamples(40000, 2);
    AudResource resource;
    auto source = open(resource, write("f.wav", makeWave(samples, {.listAfter = true})), LOAD_STREAM_FILE);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->preroll(true), MAUX_OK);
    const u32 full = source->getDecodePosition();
    EXPECT_EQ(full, 8192u);
    u32 available = 0;
    ASSERT_TRUE(source->getDecoded(full, available));
    source->releaseDecoded(available);
    source->getDecoded(1, available);
    settle(*source);
    EXPECT_EQ(source->getDecodePosition(), full + 5 * 1024);
}

// With every job slot busy the restock request is dropped and the pending flag given back, so a
// later block may ask again and a detach does not wait for ever.
TEST_F(AudioStreamTest, DroppedRestockGivesThePendingFlagBack)
{
    AudResource resource;
    auto source =
        open(resource, write("d.wav", makeWave(makeSamples(20000, 2), WaveShape())), LOAD_STREAM_FILE);
    ASSERT_TRUE(source);
    GateJob gate;
    m_queue.enqueue(&gate, nullptr, false, false);
    while (!gate.m_entered.load())
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    for (u32 i = 0; i < AudServices::JOB_SLOTS; ++i)
        ASSERT_TRUE(m_services.postJob(false, AUDJOBTYPE_RESTOCK, nullptr));
    u32 available = 0;
    EXPECT_EQ(source->getDecoded(512, available), nullptr);
    EXPECT_FALSE(source->isJobPending());
    gate.m_open.store(true);
    // Once the slots are free again the source restocks.
    const auto read = drain(*source, 20000, 512);
    EXPECT_EQ(read.size(), 40000u);
}

TEST_F(AudioStreamTest, FlowStatusFollowsTheStockAndTheDecoder)
{
    AudResource resource;
    auto source =
        open(resource, write("g.wav", makeWave(makeSamples(1000, 2), WaveShape())), LOAD_STREAM_FILE);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->getFlowStatus(), static_cast<u32>(MAUX_STARVED));
    ASSERT_EQ(source->preroll(true), MAUX_END_OF_DATA);
    EXPECT_EQ(source->getFlowStatus(), 0u);
    drain(*source, 2000);
    EXPECT_EQ(source->getFlowStatus(), static_cast<u32>(MAUX_END_OF_DATA));

    // Without a stock the end is told by the play head.
    AudResource decoded;
    auto whole = open(decoded, write("h.wav", makeWave(makeSamples(1000, 2), WaveShape())), LOAD_DECODED);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->getFlowStatus(), 0u);
    EXPECT_EQ(drain(*whole, 2000).size(), 2000u);
    EXPECT_EQ(whole->getFlowStatus(), static_cast<u32>(MAUX_END_OF_DATA));
    whole->setLoopMode(true);
    EXPECT_EQ(whole->getFlowStatus(), 0u);
}

TEST_F(AudioStreamTest, ServicesAlignAndRefuseNullJobs)
{
    for (u32 alignment : {0u, 3u, 8u, 24u, 4096u})
    {
        void* memory = AudServices::malloc(100, alignment);
        ASSERT_TRUE(memory);
        const u32 expected = alignment < 8 ? 8 : nextPowerOfTwo(alignment);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % expected, 0u) << alignment;
        AudServices::free(memory);
    }
    MAUXJOB job;
    EXPECT_EQ(job.onExecute(nullptr), -1);
}
} // namespace ZORBEL::test
