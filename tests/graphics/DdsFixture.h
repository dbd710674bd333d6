/*
 * Builds DDS file images in memory for the texture loader tests. A DdsFile starts as a 4x4 32-bit
 * RGBA header, and chained setters change its flags. bytes() then writes the 128-byte header, an
 * optional 20-byte DX10 block, and the payload either as it is or LZ4-packed behind a 4-byte size.
 * repeat makes uniform payloads, and writeFuzzSeed can save the result as a fuzzing seed.
 */
#pragma once

// DDS files written by the tests: the 128-byte header, an optional DX10 extension and a payload
// that is stored as it is or LZ4-compressed at run time.

#include "core/Types.h"

#include <lz4.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace ZORBEL::test
{
constexpr u32 DDS_MIPMAPCOUNT = 0x20000;
constexpr u32 DDS_FOURCC = 0x4;
constexpr u32 DDS_RGB = 0x40;
constexpr u32 DDS_RGBA = 0x41;
constexpr u32 DDS_CUBEMAP = 0x200;
constexpr u32 DDS_ALL_FACES = 0xFC00;
constexpr u32 DDS_VOLUME = 0x200000;

constexpr u32 fourCC(const char (&code)[5])
{
    // Packs the first character into the lowest byte; "ABCD" gives 0x44434241.
    return u32(u8(code[0])) | (u32(u8(code[1])) << 8) | (u32(u8(code[2])) << 16) | (u32(u8(code[3])) << 24);
}

struct DdsFile
{
    u32 flags = 0x1007;
    u32 width = 4;
    u32 height = 4;
    u32 depth = 0;
    u32 mipCount = 0;
    u32 pixelFlags = DDS_RGBA;
    u32 fourcc = 0;
    u32 bitCount = 32;
    u32 blueMask = 0;
    u32 caps = 0x1000;
    u32 caps2 = 0;
    bool dx10 = false;
    u32 dx10Format = 0;
    bool lz4 = false;
    std::vector<u8> payload;

    DdsFile& mips(u32 count)
    {
        // Sets the mip count flag along with the count, so the count field is marked as given; the
        // setter returns *this so calls chain.
        flags |= DDS_MIPMAPCOUNT;
        mipCount = count;
        return *this;
    }
    DdsFile& compressedAs(u32 code)
    {
        // Switches the pixel format from RGBA bits to a FourCC code, and the bit count drops to 0.
        pixelFlags = DDS_FOURCC;
        fourcc = code;
        bitCount = 0;
        return *this;
    }

    std::vector<u8> bytes() const
    {
        // The header starts zeroed, so every field not written below reads as 0.
        std::vector<u8> out(128, 0);
        // Writes the four bytes of value at the offset, in the host's byte order.
        auto put = [&out](size_t at, u32 value) { std::memcpy(out.data() + at, &value, 4); };
        std::memcpy(out.data(), "DDS ", 4);
        // The header-size field: 124 bytes follow the four-byte magic, 128 in all.
        put(4, 124);
        put(8, flags);
        put(12, height);
        put(16, width);
        put(24, depth);
        put(28, mipCount);
        // The size of the pixel-format block.
        put(76, 32);
        put(80, pixelFlags);
        put(84, fourcc);
        put(88, bitCount);
        put(100, blueMask);
        // An LZ4 payload is marked by setting the top bit of caps, on top of the caps already
        // chosen.
        put(108, caps | (lz4 ? 0x80000000u : 0));
        put(112, caps2);
        if (dx10)
        {
            // The DX10 block takes bytes 128 to 147; the fields at 136 and 144 stay zero.
            out.resize(148, 0);
            put(128, dx10Format);
            put(132, 3); // a 2D resource
            put(140, 1); // one array element
        }
        if (!lz4)
        {
            out.insert(out.end(), payload.begin(), payload.end());
            return out;
        }
        // LZ4_compressBound gives the worst-case packed size, so the output buffer always has
        // room.
        std::vector<char> packed(size_t(LZ4_compressBound(int(payload.size()))));
        const int size = LZ4_compress_default(reinterpret_cast<const char*>(payload.data()), packed.data(),
                                              int(payload.size()), int(packed.size()));
        const size_t at = out.size();
        out.resize(at + 4);
        // The packed size goes in front as a 4-byte int, and only that many packed bytes are
        // appended.
        std::memcpy(out.data() + at, &size, 4);
        out.insert(out.end(), packed.begin(), packed.begin() + size);
        return out;
    }
};

// Payload bytes: count pixels of the given bytes, repeated.
inline std::vector<u8> repeat(std::vector<u8> unit, size_t count)
{
    // For example repeat({1, 2, 3, 4}, 16) gives 64 bytes, a 4x4 payload of 32-bit pixels.
    std::vector<u8> out;
    out.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// When ZORBEL_FUZZ_SEED_DIR names a directory, the fixtures a test builds are also written there
// as seeds for the fuzz targets (fuzz/corpus/<target>/).
inline void writeFuzzSeed(const char* target, const std::string& name, const std::vector<u8>& bytes)
{
    const char* root = std::getenv("ZORBEL_FUZZ_SEED_DIR");
    // An unset or empty variable writes nothing, so normal test runs leave no files.
    if (!root || !*root)
        return;
    std::string fileName = name;
    // Spaces and slashes become underscores, so a test name makes one file name inside the target
    // folder.
    for (char& c : fileName)
        c = (c == ' ' || c == '/') ? '_' : c;
    // The root/target folder is not created here; if it is missing, the stream does not open and
    // the write does nothing.
    std::ofstream file(std::string(root) + "/" + target + "/" + fileName, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
} // namespace ZORBEL::test
