// The headless host's sound file: a 16-bit stereo WAVE whose header sizes match what was written.
#include "ferrowe/service/host/WavFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads count bytes starting at at as a little-endian unsigned value by walking from the highest
// byte down and shifting left. For example, the bytes 80 BB 00 00 give 0xBB80, which is 48000.
uint32_t le(const std::string& bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + size_t(i)]);
    return value;
}

TEST(WavFile, HeaderAndSamplesAreLittleEndianAndSizedOnClose)
{
    ZORBEL::test::TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.file("a.wav");
    ZORBEL::WavFile wav;
    std::string error;
    ASSERT_TRUE(wav.open(path, 48000, error)) << error;
    // More than one internal buffer's worth, so the chunking shows.
    std::vector<int16_t> samples(2 * 3000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(int(i * 37) - 30000);
    // write counts frames, not samples. The first call writes frames 0 to 999 (2000 samples), and
    // the second starts at sample 2000, which is frame 1000, and writes 2000 frames, so every
    // sample lands in order.
    ASSERT_TRUE(wav.write(samples.data(), 1000));
    ASSERT_TRUE(wav.write(samples.data() + 2000, 2000));
    EXPECT_EQ(wav.getFrames(), 3000u);
    ASSERT_TRUE(wav.close());
    // A second close on the same object returns false.
    EXPECT_FALSE(wav.close()) << "closing twice";

    const std::string bytes = readAll(path);
    // The file is a 44-byte header plus 4 bytes per frame (two 16-bit channels).
    ASSERT_EQ(bytes.size(), 44u + 3000u * 4u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size counts every byte after its own first 8.
    EXPECT_EQ(le(bytes, 4, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(bytes, 20, 2), 1u);      // PCM
    EXPECT_EQ(le(bytes, 22, 2), 2u);      // stereo
    EXPECT_EQ(le(bytes, 24, 4), 48000u);  // rate
    // The byte rate is 48000 frames a second at 4 bytes each, which gives 192000.
    EXPECT_EQ(le(bytes, 28, 4), 192000u); // bytes a second
    EXPECT_EQ(le(bytes, 34, 2), 16u);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    // The data size is 3000 frames at 4 bytes, which gives 12000. It must hold the final count
    // once close has run.
    EXPECT_EQ(le(bytes, 40, 4), 12000u);
    for (size_t i = 0; i < samples.size(); i += 997)
        EXPECT_EQ(static_cast<int16_t>(le(bytes, 44 + 2 * i, 2)), samples[i]) << i;
}

TEST(WavFile, AFileThatCannotBeMadeSaysWhere)
{
    ZORBEL::WavFile wav;
    std::string error;
    EXPECT_FALSE(wav.open("/nonexistent-dir/a.wav", 48000, error));
    // The error text includes the path that could not be created.
    EXPECT_NE(error.find("/nonexistent-dir/a.wav"), std::string::npos) << error;
    int16_t frame[2] = {1, 2};
    // Writing after a failed open is refused.
    EXPECT_FALSE(wav.write(frame, 1));
}
} // namespace
