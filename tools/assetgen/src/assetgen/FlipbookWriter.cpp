/*
 * Lays out a flipbook source as one little-endian byte stream and writes it to disk. writeFlipbook
 * appends a header of nine 32-bit words, then the exposure table, then one record per frame. Each
 * record holds the frame's decoded byte count, its four scale-bias floats, and an LZ4 block of its
 * pixels preceded by that block's length. saveFlipbook only writes out what writeFlipbook builds,
 * all of it in memory first.
 */
#include "assetgen/FlipbookWriter.h"

#include <lz4.h>

#include <cstring>
#include <fstream>

namespace ZORBEL
{
namespace
{
// Stores the low byte first, so 0x01020304 becomes 04 03 02 01 regardless of the host's byte
// order.
void appendU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The float's bit pattern goes through memcpy into an integer and is stored like any other word,
// so 1.0f is written as 0x3F800000.
void appendF32(std::vector<uint8_t>& out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    appendU32(out, bits);
}
} // namespace

std::vector<uint8_t> writeFlipbook(const FlipbookSource& source)
{
    std::vector<uint8_t> out;
    // The first header word is always written as zero.
    appendU32(out, 0);
    appendU32(out, source.version);
    appendU32(out, source.formatCode);
    appendU32(out, source.flags);
    appendU32(out, source.width);
    appendU32(out, source.height);
    appendU32(out, uint32_t(source.frames.size()));
    appendU32(out, uint32_t(source.exposures.size()));
    appendF32(out, source.framesPerSecond);
    for (uint32_t entry : source.exposures)
        appendU32(out, entry);
    for (const FlipbookFrameSource& frame : source.frames)
    {
        // The uncompressed length comes before the block so that a reader knows how large a buffer
        // to decompress into.
        appendU32(out, uint32_t(frame.pixels.size()));
        for (float value : frame.scaleBias)
            appendF32(out, value);
        std::vector<char> block;
        if (!frame.pixels.empty())
        {
            // LZ4_compressBound is the worst-case output size, so the compression never runs out
            // of room; the block is then shrunk to the size actually produced.
            block.resize(size_t(LZ4_compressBound(int(frame.pixels.size()))));
            const int size = LZ4_compress_default(reinterpret_cast<const char*>(frame.pixels.data()),
                                                  block.data(), int(frame.pixels.size()), int(block.size()));
            // A result of 0 or less leaves the block empty, so that frame is stored with a
            // compressed size of 0, the same as an empty frame.
            block.resize(size > 0 ? size_t(size) : 0);
        }
        appendU32(out, uint32_t(block.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// A file that cannot be opened or written leaves the stream failed, so either case returns false.
bool saveFlipbook(const std::string& path, const FlipbookSource& source)
{
    const std::vector<uint8_t> bytes = writeFlipbook(source);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}
} // namespace ZORBEL
