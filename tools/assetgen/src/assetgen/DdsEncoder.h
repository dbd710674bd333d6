#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZORBEL
{
// Encodes 8-bit RGBA pixels (top row first) as an uncompressed 32-bit DDS file: the "DDS " magic,
// the 124-byte header with RGBA channel masks, then the rows. Empty for a zero or oversized size,
// or pixel data of the wrong length.
std::vector<uint8_t> encodeDdsRgba8(const uint8_t* rgba, size_t size, uint32_t width, uint32_t height);
// The same for 8-bit RGB pixels as a 24-bit file. An opaque texture is stored so: the engine's
// materials draw a texture with an alpha channel with their blending technique.
std::vector<uint8_t> encodeDdsRgb8(const uint8_t* rgb, size_t size, uint32_t width, uint32_t height);
} // namespace ZORBEL
