// Sound files into format records: detection by extension, the WAVE chunk walk, AIFF and Ogg
// Vorbis, and the sizes a resource may declare.

#include "AudioTestSupport.h"

#include "audio/PcmDecoder.h"

#include <cstring>

namespace ZORBEL::test
{
namespace
{
// Reads a whole file into a string through TempDir::read.
std::string readFile(const std::string& path)
{
    return TempDir::read(path);
}

// The Ogg page checksum (polynomial 0x04C11DB7, no reflection), for patching a fixture's pages.
uint32_t oggChecksum(const std::string& page)
{
    // MSB-first CRC with initial value 0 and no final xor: each byte enters the top 8 bits and
    // then takes eight shift-and-xor steps.
    uint32_t crc = 0;
    for (unsigned char byte : page)
    {
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The Ogg file with the granule position (frames so far) of its last page replaced.
std::string withLastGranule(std::string file, int64_t granule)
{
    // The last "OggS" in the file is taken as the start of the last page.
    const size_t page = file.rfind("OggS");
    for (int i = 0; i < 8; ++i)
        file[page + 6 + i] = static_cast<char>((static_cast<uint64_t>(granule) >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i)
        file[page + 22 + i] = 0;
    // From the last page's start to the end of the file, which is that whole page.
    const uint32_t crc = oggChecksum(file.substr(page));
    for (int i = 0; i < 4; ++i)
        file[page + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return file;
}
} // namespace

class AudioFormatTest : public AudioTest
{
};

// Only all-lower or all-upper extensions are recognised, so "Wav", "Ogg" and "Aiff" fail. A name
// with no extension, an unknown one, and Ogg bytes named ".ogg.wav" are refused too.
TEST_F(AudioFormatTest, ExtensionsAreRecognisedInAllLowerOrAllUpperCaseOnly)
{
    const std::string wave = makeWave(makeSamples(100, 2), WaveShape());
    const std::string aiff = makeAiff(makeSamples(100, 2), 2, 48000);
    const std::string ogg = readFile(soundFixture("mono48k.ogg"));
    const struct
    {
        const char* name;
        const std::string* bytes;
        u32 code;
        u32 format;
    } cases[] = {
        {"a.wav", &wave, MAUX_OK, AUDIOFORMAT_WAVE},  {"a.WAV", &wave, MAUX_OK, AUDIOFORMAT_WAVE},
        {"a.Wav", &wave, MAUX_UNSUPPORTED, 0},        {"a.ogg", &ogg, MAUX_OK, AUDIOFORMAT_OGG},
        {"a.OGG", &ogg, MAUX_OK, AUDIOFORMAT_OGG},    {"a.Ogg", &ogg, MAUX_UNSUPPORTED, 0},
        {"a.aif", &aiff, MAUX_OK, AUDIOFORMAT_AIFF},  {"a.AIF", &aiff, MAUX_OK, AUDIOFORMAT_AIFF},
        {"a.aiff", &aiff, MAUX_OK, AUDIOFORMAT_AIFF}, {"a.AIFF", &aiff, MAUX_OK, AUDIOFORMAT_AIFF},
        {"a.Aiff", &aiff, MAUX_UNSUPPORTED, 0},       {"wave", &wave, MAUX_UNSUPPORTED, 0},
        {"a.mp3", &wave, MAUX_UNSUPPORTED, 0},        {"a.ogg.wav", &ogg, MAUX_UNSUPPORTED, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AudResource resource;
        EXPECT_EQ(attach(resource, write(c.name, *c.bytes)), c.code);
        EXPECT_EQ(resource.getInfo().format, c.format);
        // Status is 0 after a successful attach and MAUX_BAD_ID after any refusal; the format
        // stays 0 on refusal.
        EXPECT_EQ(resource.getStatus(), c.code == MAUX_OK ? 0u : static_cast<u32>(MAUX_BAD_ID));
    }
    AudResource missing;
    // A missing file gives MAUX_FILE_NOT_FOUND, not MAUX_UNSUPPORTED.
    EXPECT_EQ(attach(missing, m_dir.file("absent.wav")), MAUX_FILE_NOT_FOUND);
    missing.initialize(&m_services);
    // A non-file URI is refused with MAUX_UNSUPPORTED.
    EXPECT_EQ(missing.attachUri(1, Uri("http://host/a.wav"), false, false), MAUX_UNSUPPORTED);
}

TEST_F(AudioFormatTest, NullExtensionGivesAStereoRecordThatIsStillRefused)
{
    // With no extension the record keeps format 0 but is filled as stereo 16-bit at 44.1 kHz with
    // valid set.
    const AUDIORESOURCEINFO info = AudResource::getEncodedInfo(nullptr, nullptr);
    EXPECT_EQ(info.format, 0u);
    EXPECT_EQ(info.sampleRate, 44100.0f);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.bitsPerFrame, 32u);
    EXPECT_EQ(info.bytesPerFrame, 4u);
    EXPECT_EQ(info.valid, 1);
}

// The data offset counts the 12-byte RIFF header plus every chunk before the samples with its
// header: canonical is 12 + 24 (fmt) + 8 (data header) = 44. Layouts with data at 44 get a 16384
// stock, while walked layouts get 32768. Four channels make a PCM_MULTI record of 8 bytes per
// frame.
TEST_F(AudioFormatTest, WaveLayoutsGiveTheirFormatRecords)
{
    const struct
    {
        const char* name;
        WaveShape shape;
        u32 format, bitsPerFrame, bytesPerFrame, dataOffset, stock;
    } cases[] = {
        {"canonical stereo", WaveShape(), AUDIOFORMAT_WAVE, 32, 4, 44, 16384},
        {"canonical mono", {.channels = 1}, AUDIOFORMAT_WAVE, 16, 2, 44, 16384},
        {"canonical four channels", {.channels = 4}, AUDIOFORMAT_PCM_MULTI, 64, 8, 44, 16384},
        {"LIST before fmt", {.listBefore = true}, AUDIOFORMAT_WAVE, 32, 4, 12 + 34 + 24 + 8, 32768},
        {"LIST after fmt", {.listAfter = true}, AUDIOFORMAT_WAVE, 32, 4, 12 + 24 + 20 + 8, 32768},
        {"extensible", {.tag = 0xFFFE}, AUDIOFORMAT_WAVE, 32, 4, 12 + 48 + 8, 32768},
        {"odd chunk size", {.oddChunk = true}, AUDIOFORMAT_WAVE, 32, 4, 12 + 24 + 13 + 8, 32768},
        {"data then LIST", {.trailer = true}, AUDIOFORMAT_WAVE, 32, 4, 44, 16384},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto samples = makeSamples(300, c.shape.channels);
        AudResource resource;
        ASSERT_EQ(attach(resource, write("a.wav", makeWave(samples, c.shape))), MAUX_OK);
        const AUDIORESOURCEINFO& info = resource.getInfo();
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.channels, c.shape.channels);
        EXPECT_EQ(info.sampleRate, 48000.0f);
        EXPECT_EQ(info.rateRatio, 1.0f);
        EXPECT_EQ(info.bitsPerFrame, c.bitsPerFrame);
        EXPECT_EQ(info.bytesPerFrame, c.bytesPerFrame);
        EXPECT_EQ(info.dataOffset, c.dataOffset);
        // Two bytes per sample, so 300 stereo frames give 1200 bytes.
        EXPECT_EQ(info.dataSize, samples.size() * 2);
        EXPECT_EQ(info.frameCount, 300u);
        EXPECT_EQ(info.stockSize, c.stock);
        EXPECT_EQ(info.valid, 1);
        EXPECT_EQ(info.bigEndian, 0);
    }
}

// Each case is a file the parser once took for sound or walked wrongly.
TEST_F(AudioFormatTest, MalformedOrNon16BitWaveIsRefused)
{
    const struct
    {
        const char* name;
        WaveShape shape;
    } cases[] = {
        {"RIFF size one more than the file", {.riffSizeDelta = 1}},
        {"RIFF size one less than the file", {.riffSizeDelta = -1}},
        {"8-bit samples", {.bitsPerSample = 8}},
        {"24-bit samples", {.bitsPerSample = 24}},
        {"8-bit samples, walked", {.bitsPerSample = 8, .listAfter = true}},
        {"no channels", {.channels = 0}},
        {"block align 0", {.blockAlign = 0, .listAfter = true}},
        {"block align 0 in an extensible header", {.blockAlign = 0, .tag = 0xFFFE}},
        {"block align not 2 bytes per channel", {.blockAlign = 6, .listAfter = true}},
        {"sample rate 0", {.rate = 0}},
        {"skipped chunk of size 0xFFFFFFF8", {.listAfter = true, .skipChunkSize = 0xFFFFFFF8u}},
        {"skipped chunk past the file", {.listAfter = true, .skipChunkSize = 100000}},
        {"data chunk past the file, walked", {.listAfter = true, .dataSizeDelta = 4}},
        {"not PCM", {.tag = 3}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Even the zero-channel case gets one channel of samples, so makeWave always has data to
        // write.
        const std::string bytes = makeWave(makeSamples(64, c.shape.channels ? c.shape.channels : 1), c.shape);
        AudResource resource;
        // Every case is refused and leaves status MAUX_BAD_ID.
        EXPECT_EQ(attach(resource, write("a.wav", bytes)), MAUX_UNSUPPORTED);
        EXPECT_EQ(resource.getStatus(), static_cast<u32>(MAUX_BAD_ID));
    }
}

TEST_F(AudioFormatTest, CanonicalWaveCutShortPlaysWhatItHolds)
{
    const auto samples = makeSamples(300, 2);
    AudResource resource;
    // A canonical file whose data chunk claims 4000 bytes more than it holds is accepted. The
    // sizes are cut to the 300 frames × 4 bytes present, whereas the walked layout with an
    // oversized data chunk was refused above.
    ASSERT_EQ(
        attach(resource, write("a.wav", makeWave(samples, {.riffSizeDelta = 0, .dataSizeDelta = 4000}))),
        MAUX_OK);
    EXPECT_EQ(resource.getInfo().frameCount, 300u);
    EXPECT_EQ(resource.getInfo().dataSize, 1200u);
}

TEST_F(AudioFormatTest, AiffIsBigEndianWithAnExtendedFloatRate)
{
    const struct
    {
        u32 channels, rate, ssndOffset, format;
    } cases[] = {
        {1, 44100, 0, AUDIOFORMAT_AIFF},
        {2, 48000, 6, AUDIOFORMAT_AIFF},
        {4, 48000, 0, AUDIOFORMAT_PCM_MULTI},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.channels);
        AudResource resource;
        // The optional argument gives the SSND offset field; the next block passes 8 after it to
        // make 8-bit samples.
        ASSERT_EQ(attach(resource, write("a.aiff", makeAiff(makeSamples(250, c.channels), c.channels, c.rate,
                                                            c.ssndOffset))),
                  MAUX_OK);
        const AUDIORESOURCEINFO& info = resource.getInfo();
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.sampleRate, static_cast<f32>(c.rate));
        EXPECT_EQ(info.bytesPerFrame, c.channels * 2);
        EXPECT_EQ(info.frameCount, 250u);
        // 12-byte FORM header + 26-byte COMM chunk + 16 bytes of SSND header and fields, then the
        // declared SSND offset; for the stereo case, 54 + 6 = 60.
        EXPECT_EQ(info.dataOffset, 12 + 26 + 16 + c.ssndOffset);
        EXPECT_EQ(info.bigEndian, 1);
    }
    AudResource eightBit;
    EXPECT_EQ(attach(eightBit, write("b.aif", makeAiff(makeSamples(10, 1), 1, 48000, 0, 8))),
              MAUX_UNSUPPORTED);
    std::string cut = makeAiff(makeSamples(10, 1), 1, 48000);
    // Dropping the last 4 bytes of sample data gets the AIFF refused, unlike the short canonical
    // WAVE above.
    cut.resize(cut.size() - 4);
    AudResource truncated;
    EXPECT_EQ(attach(truncated, write("c.aif", cut)), MAUX_UNSUPPORTED);
}

TEST_F(AudioFormatTest, OggFilesGiveExactFrameCountsAndStockSizes)
{
    const struct
    {
        const char* name;
        u32 format;
    } cases[] = {{"mono48k.ogg", AUDIOFORMAT_OGG},
                 {"stereo44k.ogg", AUDIOFORMAT_OGG},
                 {"quad48k.ogg", AUDIOFORMAT_OGG_MULTI}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const soundgen::SignalSpec& spec = fixtureSpec(c.name);
        AudResource resource;
        ASSERT_EQ(attach(resource, soundFixture(c.name)), MAUX_OK);
        const AUDIORESOURCEINFO& info = resource.getInfo();
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.channels, spec.channels);
        EXPECT_EQ(info.sampleRate, static_cast<f32>(spec.rate));
        // For example, stereo44k gives 44100 / 48000 = 0.91875.
        EXPECT_EQ(info.rateRatio, static_cast<f32>(spec.rate) / 48000.0f);
        EXPECT_EQ(info.frameCount, spec.frames);
        EXPECT_EQ(info.bytesPerFrame, spec.channels * 2);
        EXPECT_EQ(info.stockSize, 65536u);
        auto source = resource.getNewPcmSource();
        ASSERT_TRUE(source);
        // A resampled source's stock is at least its intermediate ring.
        EXPECT_EQ(source->getResourceInfo().stockSize, 65536u);
        EXPECT_TRUE(source->hasStock());
    }
    AudResource garbage;
    // A capture pattern with no valid page after it is refused.
    EXPECT_EQ(attach(garbage, write("x.ogg", "OggS but nothing more")), MAUX_UNSUPPORTED);
}

TEST_F(AudioFormatTest, DecodedFourChannelLoadIsFormat6WithoutStock)
{
    AudResource resource;
    // The last argument true loads the sound decoded into memory: a four-channel file becomes
    // PCM_MEMORY4 and a stereo WAVE becomes PCM_MEMORY.
    ASSERT_EQ(attach(resource, soundFixture("quad48k.ogg"), false, true), MAUX_OK);
    const AUDIORESOURCEINFO& info = resource.getInfo();
    EXPECT_EQ(info.format, AUDIOFORMAT_PCM_MEMORY4);
    EXPECT_EQ(info.frameCount, fixtureSpec("quad48k.ogg").frames);
    // Decoded four-channel frames take 8 bytes each, from offset 0, with no stock behind them.
    EXPECT_EQ(info.dataSize, info.frameCount * 8);
    EXPECT_EQ(info.dataOffset, 0u);
    EXPECT_EQ(info.stockSize, 0u);
    EXPECT_EQ(resource.getStatus(), 0u);
    auto source = resource.getNewPcmSource();
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->hasStock());

    AudResource wave;
    ASSERT_EQ(attach(wave, write("q.wav", makeWave(makeSamples(100, 2), WaveShape())), false, true), MAUX_OK);
    EXPECT_EQ(wave.getInfo().format, AUDIOFORMAT_PCM_MEMORY);
}

// Declared sizes must not wrap the sizes derived from them.
TEST_F(AudioFormatTest, OggDeclaringTooManyFramesIsRefused)
{
    const std::string mono = readFile(soundFixture("mono48k.ogg"));
    const std::string quad = readFile(soundFixture("quad48k.ogg"));
    const struct
    {
        const char* name;
        const std::string* file;
        int64_t granule;
        bool decode;
        u32 code;
    } cases[] = {
        {"above 2^32 - 1 frames", &mono, 0x100000010ll, false, MAUX_UNSUPPORTED},
        {"decoded buffer past 32 bits", &quad, 0x30000000ll, true, MAUX_OUT_OF_MEMORY},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AudResource resource;
        EXPECT_EQ(attach(resource, write("big.ogg", withLastGranule(*c.file, c.granule)), false, c.decode),
                  c.code);
    }
}

TEST_F(AudioFormatTest, RawLoadStartsAtTheDataAndKeepsWhatAShortenedFileHeld)
{
    const auto samples = makeSamples(1000, 2);
    const std::string path = write("a.wav", makeWave(samples, {.listBefore = true}));
    AudResource resource;
    resource.initialize(&m_services);
    // With the third argument true the load is left to finishLoad, and status reads 1 until then.
    ASSERT_EQ(resource.attachUri(1, fileUri(path), true, false), MAUX_OK);
    EXPECT_EQ(resource.getStatus(), 1u);
    // The file loses its last 100 frames between the attach and the load.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 400);
    ASSERT_EQ(resource.finishLoad(), MAUX_OK);
    EXPECT_EQ(resource.getStatus(), 0u);
    EXPECT_EQ(resource.getInfo().dataOffset, 0u);
    // 4000 − 400 = 3600 bytes, or 900 frames, at offset 0 because the memory holds only the
    // samples, with the headers stripped.
    EXPECT_EQ(resource.getInfo().dataSize, 3600u);
    EXPECT_EQ(resource.getInfo().frameCount, 900u);
    ASSERT_TRUE(resource.getMemory());
    EXPECT_EQ(std::memcmp(resource.getMemory(), samples.data(), 3600), 0);
}
} // namespace ZORBEL::test

namespace ZORBEL::test
{
TEST_F(AudioFormatTest, SoundWriterMakesTheDemoSounds)
{
    // Runs the sound generator with the test directory as its output path, quoting both so spaces
    // survive the shell; it must exit with 0.
    const std::string command = std::string("\"") + ZORBEL_SOUNDGEN_BINARY + "\" \"" + m_dir.path() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const struct
    {
        const char* name;
        u32 format, channels;
        f32 rate;
        u32 frames;
    } files[] = {
        {"sounds/bed.ogg", AUDIOFORMAT_OGG_MULTI, 4, 48000.0f, 96000},
        {"sounds/loop.ogg", AUDIOFORMAT_OGG, 1, 48000.0f, 48000},
        {"sounds/click.wav", AUDIOFORMAT_WAVE, 2, 48000.0f, 2400},
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.name);
        AudResource resource;
        ASSERT_EQ(attach(resource, m_dir.file(f.name)), MAUX_OK);
        EXPECT_EQ(resource.getInfo().format, f.format);
        EXPECT_EQ(resource.getInfo().channels, f.channels);
        EXPECT_EQ(resource.getInfo().sampleRate, f.rate);
        EXPECT_EQ(resource.getInfo().frameCount, f.frames);
    }
}
} // namespace ZORBEL::test
