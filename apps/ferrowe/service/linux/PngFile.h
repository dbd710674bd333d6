#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZORBEL
{
// 8-bit RGBA images as PNG files, through libpng.
struct PngImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    // width * height * 4 bytes, top row first.
    std::vector<uint8_t> pixels;
};

// Writes the image; rows come top first, or bottom first (as GL reads them back) when bottomUp.
// False with the reason in error when the file cannot be written.
bool writePng(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height, bool bottomUp,
              std::string& error);

// Reads any PNG libpng reads, converted to 8-bit RGBA. False with the reason in error for a
// missing, damaged or oversized file.
bool readPng(const char* path, PngImage& image, std::string& error);
// The same from memory.
bool readPngMemory(const uint8_t* data, size_t size, PngImage& image, std::string& error);
} // namespace ZORBEL
