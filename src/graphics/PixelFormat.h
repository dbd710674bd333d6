#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// Pixel formats of textures, render targets, surfaces and flipbooks. The numbers are stored in
// asset files: never renumber.
enum EPixelFormat : i32
{
    PF_INVALID = -1,
    PF_R8 = 0,
    PF_R8_SNORM,
    PF_R16F,
    PF_R32F,
    PF_R8UI,
    PF_R8I,
    PF_R16UI,
    PF_R16I,
    PF_R32UI,
    PF_R32I,
    PF_RG8, // 10
    PF_RG8_SNORM,
    PF_RG16F,
    PF_RG32F,
    PF_RG8UI,
    PF_RG8I,
    PF_RG16UI,
    PF_RG16I,
    PF_RG32UI,
    PF_RG32I,
    PF_RGB8, // 20
    PF_SRGB8,
    PF_RGB565,
    PF_RGB8_SNORM,
    PF_R11F_G11F_B10F,
    PF_RGB9_E5,
    PF_RGB16F,
    PF_RGB32F,
    PF_RGB8UI,
    PF_RGB8I,
    PF_RGB16UI, // 30
    PF_RGB16I,
    PF_RGB32UI,
    PF_RGB32I,
    PF_RGBA8,
    PF_SRGB8_ALPHA8,
    PF_RGBA8_SNORM,
    PF_RGB5_A1,
    PF_RGBA4,
    PF_RGB10_A2,
    PF_RGBA16F, // 40
    PF_RGBA32F,
    PF_RGBA8UI,
    PF_RGBA8I,
    PF_RGB10_A2UI,
    PF_RGBA16UI,
    PF_RGBA16I,
    PF_RGBA32UI,
    PF_RGBA32I,
    PF_DEPTH16,
    PF_DEPTH24, // 50
    PF_DEPTH32F,
    PF_DEPTH24_STENCIL8,
    PF_DEPTH32F_STENCIL8,
    PF_ETC1,
    PF_ATC_RGB,
    PF_ATC_RGBA_EXPLICIT,
    PF_ATC_RGBA_INTERPOLATED,
    PF_DXT3,
    PF_DXT5,
    PF_ETC2_RGB, // 60
    PF_ETC2_RGBA,
    PF_ETC1_ALPHA,
    PF_PVRTC_RGB_4BPP,
    PF_PVRTC_RGBA_4BPP,
    PF_PVRTC_RGB_2BPP,
    PF_PVRTC_RGBA_2BPP,
    PF_PVRTC_4BPP_S,
    PF_PVRTC_4BPP_T,
    PF_PVRTC_2BPP_S,
    PF_PVRTC_2BPP_T, // 70
    PF_YUV420_RGB,
    PF_YUV420_RGBA,
    PF_COUNT
};

// Bits of PixelFormat::Info::kind.
enum EPixelFormatKind : u32
{
    PFK_ALPHA = 1,
    PFK_COMPRESSED = 2,
    PFK_DEPTH = 4,
    PFK_STENCIL = 8,
};

// Per-format sizes: the unit is one pixel, or one 4 x 4 block for block-compressed formats.
class PixelFormat
{
public:
    struct Info
    {
        EPixelFormat format;
        u32 unitSize;
        u32 components;
        u32 kind;
    };

    static bool isValid(EPixelFormat format) { return format >= 0 && format < PF_COUNT; }
    // The format's row, or null for a number outside the enumeration.
    static const Info* info(EPixelFormat format);
    // Bytes of one unit; 0 for a number outside the enumeration.
    static u32 size(EPixelFormat format);
    // 0 uncompressed; 1 DXT; 2 ETC/ATC without alpha; 3 with alpha; 4 PVRTC 4 bpp; 5 PVRTC 2 bpp.
    static u32 compressionKind(EPixelFormat format);
    // Bytes of one w x h image. 64-bit so that sizes announced by files cannot wrap.
    static u64 imageSize(u32 width, u32 height, EPixelFormat format);
};
} // namespace ZORBEL
