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
} // namespace ZORBEL
