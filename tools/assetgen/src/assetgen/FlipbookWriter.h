#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZORBEL
{
// One frame of a flipbook to write: its decoded bytes (in the file's texture format) and the
// scale-bias of its texture coordinates. An empty frame is stored with a compressed size of 0,
// which the engine shows as zeros.
struct FlipbookFrameSource
{
    std::vector<uint8_t> pixels;
    float scaleBias[4] = {1.0f, 1.0f, 0.0f, 0.0f};
};

// What goes into a flipbook file. formatCode is the stored code (0 to 5 are the current version's
// codes: ETC2 RGB, ETC2 RGBA, 71, 77, RGB8, RGBA8; higher codes are texture formats).
struct FlipbookSource
{
    uint32_t version = 0x30001;
    uint32_t formatCode = 5;
    uint32_t flags = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float framesPerSecond = 24.0f;
    std::vector<uint32_t> exposures;
    std::vector<FlipbookFrameSource> frames;
};

// The file's bytes: the 36-byte header, the exposure table, then each frame's record with its
// pixels as one raw LZ4 block (LZ4_compress_default).
std::vector<uint8_t> writeFlipbook(const FlipbookSource& source);
// Writes the bytes to path; false when the file cannot be written.
bool saveFlipbook(const std::string& path, const FlipbookSource& source);
} // namespace ZORBEL
