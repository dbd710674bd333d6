#include "assetgen/DdsEncoder.h"

namespace ZORBEL
{
namespace
{
constexpr uint32_t MAX_DIMENSION = 16384;
constexpr uint32_t HEADER_SIZE = 124;
constexpr uint32_t PIXEL_FORMAT_SIZE = 32;
// Header flags: caps, height, width, pixel format, pitch.
constexpr uint32_t FLAGS = 0x1 | 0x2 | 0x4 | 0x1000 | 0x8;
// Pixel format flags: alpha channel present, uncompressed RGB.
constexpr uint32_t PF_ALPHA = 0x1;
constexpr uint32_t PF_RGB = 0x40;
constexpr uint32_t CAPS_TEXTURE = 0x1000;

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// channels is 3 (RGB, red in the lowest byte) or 4 (RGBA).
std::vector<uint8_t> encode(const uint8_t* pixels, size_t size, uint32_t width, uint32_t height,
                            uint32_t channels)
{
    std::vector<uint8_t> out;
    if (!pixels || width == 0 || height == 0 || width > MAX_DIMENSION || height > MAX_DIMENSION ||
        size != size_t(width) * height * channels)
        return out;
    out.reserve(4 + HEADER_SIZE + size);
    out.insert(out.end(), {'D', 'D', 'S', ' '});
    put32(out, HEADER_SIZE);
    put32(out, FLAGS);
    put32(out, height);
    put32(out, width);
    put32(out, width * channels); // pitch
    put32(out, 0);                // depth
    put32(out, 0);                // mip count: the base level alone
    for (int i = 0; i < 11; ++i)
        put32(out, 0);
    put32(out, PIXEL_FORMAT_SIZE);
    put32(out, channels == 4 ? PF_RGB | PF_ALPHA : PF_RGB);
    put32(out, 0); // four-character code: none
    put32(out, channels * 8);
    put32(out, 0x000000FF);
    put32(out, 0x0000FF00);
    put32(out, 0x00FF0000);
    put32(out, channels == 4 ? 0xFF000000 : 0);
    put32(out, CAPS_TEXTURE);
    for (int i = 0; i < 4; ++i)
        put32(out, 0);
    out.insert(out.end(), pixels, pixels + size);
    return out;
}
} // namespace

std::vector<uint8_t> encodeDdsRgba8(const uint8_t* rgba, size_t size, uint32_t width, uint32_t height)
{
    return encode(rgba, size, width, height, 4);
}

std::vector<uint8_t> encodeDdsRgb8(const uint8_t* rgb, size_t size, uint32_t width, uint32_t height)
{
    return encode(rgb, size, width, height, 3);
}
} // namespace ZORBEL
