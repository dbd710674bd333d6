#pragma once

// Byte-exact WAVE and AIFF files for the audio tests and fuzz seeds, including the malformed
// shapes a parser must cope with.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace ZORBEL::test
{
struct ByteWriter
{
    std::string bytes;

    void le(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    void be(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    void tag(const char* text) { bytes.append(text, 4); }
    void fill(size_t count, char value) { bytes.append(count, value); }
};

// A deterministic 16-bit test signal: every sample differs from its neighbours, so that a
// dropped, repeated or shifted frame shows.
inline std::vector<int16_t> makeSamples(uint32_t frames, uint32_t channels, uint32_t seed = 1)
{
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    uint32_t state = seed;
    for (size_t i = 0; i < out.size(); ++i)
    {
        state = state * 1103515245u + 12345u;
        out[i] = static_cast<int16_t>(static_cast<int32_t>((state >> 8) & 0xFFFF) - 32768);
    }
    return out;
}

struct WaveShape
{
    uint32_t channels = 2;
    uint32_t rate = 48000;
    uint32_t bitsPerSample = 16;
    int32_t blockAlign = -1; // -1: channels x bytes per sample
    uint32_t tag = 1;        // 0xFFFE writes the extensible "fmt " layout
    bool listBefore = false; // a "LIST" chunk before "fmt " (moves "fmt " past byte 44)
    bool listAfter = false;  // a "LIST" chunk between "fmt " and "data"
    bool oddChunk = false;   // a 5-byte "JUNK" chunk, unpadded, between "fmt " and "data"
    bool trailer = false;    // a "LIST" chunk after "data"
    int32_t riffSizeDelta = 0;
    int64_t dataSizeDelta = 0;  // declared minus written data bytes
    uint32_t skipChunkSize = 0; // non-zero: a "JUNK" chunk declaring this size before "data"
};

inline std::string makeWave(const std::vector<int16_t>& samples, const WaveShape& shape)
{
    const uint32_t bytesPerSample = shape.bitsPerSample / 8;
    const uint32_t blockAlign =
        shape.blockAlign >= 0 ? static_cast<uint32_t>(shape.blockAlign) : shape.channels * bytesPerSample;
    ByteWriter body;
    body.tag("WAVE");
    if (shape.listBefore)
    {
        body.tag("LIST");
        body.le(26, 4);
        body.tag("INFO");
        body.fill(22, 'x');
    }
    body.tag("fmt ");
    const bool extensible = shape.tag == 0xFFFE;
    body.le(extensible ? 40 : 16, 4);
    body.le(shape.tag, 2);
    body.le(shape.channels, 2);
    body.le(shape.rate, 4);
    body.le(shape.rate * blockAlign, 4);
    body.le(blockAlign, 2);
    body.le(shape.bitsPerSample, 2);
    if (extensible)
    {
        body.le(22, 2);
        body.le(shape.bitsPerSample, 2);
        body.le(shape.channels == 4 ? 0x33 : 0x3, 4);
        // KSDATAFORMAT_SUBTYPE_PCM
        const uint8_t guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        body.bytes.append(reinterpret_cast<const char*>(guid), 16);
    }
    if (shape.listAfter)
    {
        body.tag("LIST");
        body.le(12, 4);
        body.tag("INFO");
        body.fill(8, 'y');
    }
    if (shape.oddChunk)
    {
        body.tag("JUNK");
        body.le(5, 4);
        body.fill(5, 'j');
    }
    if (shape.skipChunkSize)
    {
        body.tag("JUNK");
        body.le(shape.skipChunkSize, 4);
    }
    body.tag("data");
    const size_t written = samples.size() * bytesPerSample;
    body.le(static_cast<uint32_t>(static_cast<int64_t>(written) + shape.dataSizeDelta), 4);
    for (int16_t sample : samples)
    {
        if (bytesPerSample == 1)
            body.le(static_cast<uint8_t>((sample >> 8) + 128), 1);
        else if (bytesPerSample == 3)
            body.le(static_cast<uint32_t>(static_cast<int32_t>(sample) << 8), 3);
        else
            body.le(static_cast<uint16_t>(sample), 2);
    }
    if (shape.trailer)
    {
        body.tag("LIST");
        body.le(8, 4);
        body.fill(8, 't');
    }
    ByteWriter file;
    file.tag("RIFF");
    file.le(static_cast<uint32_t>(static_cast<int64_t>(body.bytes.size()) + shape.riffSizeDelta), 4);
    return file.bytes + body.bytes;
}

// The 80-bit extended float of a whole sample rate, as AIFF stores it.
inline void putExtended(ByteWriter& out, uint32_t rate)
{
    int exponent = 0;
    while ((rate >> (exponent + 1)) != 0)
        ++exponent;
    out.be(static_cast<uint32_t>(16383 + exponent), 2);
    const uint64_t mantissa = static_cast<uint64_t>(rate) << (63 - exponent);
    out.be(static_cast<uint32_t>(mantissa >> 32), 4);
    out.be(static_cast<uint32_t>(mantissa & 0xFFFFFFFFu), 4);
}

inline std::string makeAiff(const std::vector<int16_t>& samples, uint32_t channels, uint32_t rate,
                            uint32_t ssndOffset = 0, uint32_t bitsPerSample = 16)
{
    ByteWriter body;
    body.tag("AIFF");
    body.tag("COMM");
    body.be(18, 4);
    body.be(channels, 2);
    body.be(static_cast<uint32_t>(samples.size() / channels), 4);
    body.be(bitsPerSample, 2);
    putExtended(body, rate);
    body.tag("SSND");
    body.be(static_cast<uint32_t>(8 + ssndOffset + samples.size() * 2), 4);
    body.be(ssndOffset, 4);
    body.be(0, 4);
    body.fill(ssndOffset, 0);
    for (int16_t sample : samples)
        body.be(static_cast<uint16_t>(sample), 2);
    ByteWriter file;
    file.tag("FORM");
    file.be(static_cast<uint32_t>(body.bytes.size()), 4);
    return file.bytes + body.bytes;
}
} // namespace ZORBEL::test
