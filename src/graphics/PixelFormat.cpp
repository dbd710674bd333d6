/*
 * Answers per-format facts from one constant table: the unit size in bytes, a compression kind and
 * the byte size of a whole image. info checks the format with isValid before indexing the table,
 * and size builds on it, so an invalid format gives null or 0. In imageSize the block-compressed
 * formats have their own size formulas, and every other format is width times height times its
 * unit size.
 */
#include "graphics/PixelFormat.h"

namespace ZORBEL
{
namespace
{
// Indexed by format. 62 to 70 follow the published block sizes of ETC1 with alpha and PVRTC
// measured per 4 x 4 block (4 bpp: 8 bytes, 2 bpp: 4 bytes), which is how the DDS loader
// sizes their levels.
constexpr PixelFormat::Info s_pixelFormats[PF_COUNT] = {
    {PF_R8, 1, 1, 0},
    {PF_R8_SNORM, 1, 1, 0},
    {PF_R16F, 2, 1, 0},
    {PF_R32F, 4, 1, 0},
    {PF_R8UI, 1, 1, 0},
    {PF_R8I, 1, 1, 0},
    {PF_R16UI, 2, 1, 0},
    {PF_R16I, 2, 1, 0},
    {PF_R32UI, 4, 1, 0},
    {PF_R32I, 4, 1, 0},
    {PF_RG8, 2, 2, 0},
    {PF_RG8_SNORM, 2, 2, 0},
    {PF_RG16F, 4, 2, 0},
    {PF_RG32F, 8, 2, 0},
    {PF_RG8UI, 2, 2, 0},
    {PF_RG8I, 2, 2, 0},
    {PF_RG16UI, 4, 2, 0},
    {PF_RG16I, 4, 2, 0},
    {PF_RG32UI, 8, 2, 0},
    {PF_RG32I, 8, 2, 0},
    {PF_RGB8, 3, 3, 0},
    {PF_SRGB8, 3, 3, 0},
    {PF_RGB565, 2, 3, 0},
    {PF_RGB8_SNORM, 3, 3, 0},
    {PF_R11F_G11F_B10F, 4, 3, 0},
    {PF_RGB9_E5, 4, 3, 0},
    {PF_RGB16F, 6, 3, 0},
    {PF_RGB32F, 12, 3, 0},
    {PF_RGB8UI, 3, 3, 0},
    {PF_RGB8I, 3, 3, 0},
    {PF_RGB16UI, 6, 3, 0},
    {PF_RGB16I, 6, 3, 0},
    {PF_RGB32UI, 12, 3, 0},
    {PF_RGB32I, 12, 3, 0},
    {PF_RGBA8, 4, 4, PFK_ALPHA},
    {PF_SRGB8_ALPHA8, 4, 4, PFK_ALPHA},
    {PF_RGBA8_SNORM, 4, 4, PFK_ALPHA},
    {PF_RGB5_A1, 2, 4, PFK_ALPHA},
    {PF_RGBA4, 2, 4, PFK_ALPHA},
    {PF_RGB10_A2, 4, 4, PFK_ALPHA},
    {PF_RGBA16F, 8, 4, PFK_ALPHA},
    {PF_RGBA32F, 16, 4, PFK_ALPHA},
    {PF_RGBA8UI, 4, 4, PFK_ALPHA},
    {PF_RGBA8I, 4, 4, PFK_ALPHA},
    {PF_RGB10_A2UI, 4, 4, PFK_ALPHA},
    {PF_RGBA16UI, 8, 4, PFK_ALPHA},
    {PF_RGBA16I, 8, 4, PFK_ALPHA},
    {PF_RGBA32UI, 16, 4, PFK_ALPHA},
    {PF_RGBA32I, 16, 4, PFK_ALPHA},
    {PF_DEPTH16, 2, 1, PFK_DEPTH},
    {PF_DEPTH24, 3, 1, PFK_DEPTH},
    {PF_DEPTH32F, 4, 1, PFK_DEPTH},
    {PF_DEPTH24_STENCIL8, 4, 2, PFK_DEPTH | PFK_STENCIL},
    {PF_DEPTH32F_STENCIL8, 5, 2, PFK_DEPTH | PFK_STENCIL},
    {PF_ETC1, 8, 3, PFK_COMPRESSED},
    {PF_ATC_RGB, 8, 3, PFK_COMPRESSED},
    {PF_ATC_RGBA_EXPLICIT, 16, 4, PFK_COMPRESSED | PFK_ALPHA},
    {PF_ATC_RGBA_INTERPOLATED, 16, 4, PFK_COMPRESSED | PFK_ALPHA},
    {PF_DXT3, 16, 4, PFK_COMPRESSED | PFK_ALPHA},
    {PF_DXT5, 16, 4, PFK_COMPRESSED | PFK_ALPHA},
    {PF_ETC2_RGB, 8, 3, PFK_COMPRESSED},
    {PF_ETC2_RGBA, 16, 4, PFK_COMPRESSED | PFK_ALPHA},
    {PF_ETC1_ALPHA, 8, 4, PFK_COMPRESSED | PFK_ALPHA},
    {PF_PVRTC_RGB_4BPP, 8, 3, PFK_COMPRESSED},
    {PF_PVRTC_RGBA_4BPP, 8, 4, PFK_COMPRESSED | PFK_ALPHA},
    {PF_PVRTC_RGB_2BPP, 4, 3, PFK_COMPRESSED},
    {PF_PVRTC_RGBA_2BPP, 4, 4, PFK_COMPRESSED | PFK_ALPHA},
    {PF_PVRTC_4BPP_S, 8, 4, PFK_COMPRESSED},
    {PF_PVRTC_4BPP_T, 8, 4, PFK_COMPRESSED},
    {PF_PVRTC_2BPP_S, 4, 4, PFK_COMPRESSED},
    {PF_PVRTC_2BPP_T, 4, 4, PFK_COMPRESSED},
    {PF_YUV420_RGB, 4, 4, 0},
    {PF_YUV420_RGBA, 4, 4, 0},
};
} // namespace

const PixelFormat::Info* PixelFormat::info(EPixelFormat format)
{
    // The row is picked by position, so each row must sit at the index equal to its format's
    // value, and a new format needs its row at that index.
    return isValid(format) ? &s_pixelFormats[format] : nullptr;
}

u32 PixelFormat::size(EPixelFormat format)
{
    const Info* row = info(format);
    // The unit is one pixel for uncompressed formats and one 4 x 4 block for compressed ones.
    return row ? row->unitSize : 0;
}

u32 PixelFormat::compressionKind(EPixelFormat format)
{
    // Every format the table flags as compressed falls into one of five numbered groups; all other
    // formats give 0.
    switch (format)
    {
    case PF_ETC1:
    case PF_ATC_RGB:
    case PF_ETC2_RGB:
        return 2;
    case PF_ATC_RGBA_EXPLICIT:
    case PF_ATC_RGBA_INTERPOLATED:
    case PF_ETC2_RGBA:
    case PF_ETC1_ALPHA:
        return 3;
    case PF_DXT3:
    case PF_DXT5:
        return 1;
    case PF_PVRTC_RGB_4BPP:
    case PF_PVRTC_RGBA_4BPP:
    case PF_PVRTC_4BPP_S:
    case PF_PVRTC_4BPP_T:
        return 4;
    case PF_PVRTC_RGB_2BPP:
    case PF_PVRTC_RGBA_2BPP:
    case PF_PVRTC_2BPP_S:
    case PF_PVRTC_2BPP_T:
        return 5;
    default:
        return 0;
    }
}

u64 PixelFormat::imageSize(u32 width, u32 height, EPixelFormat format)
{
    // Widened to 64 bits so that width times height cannot wrap for any pair of 32-bit dimensions.
    const u64 w = width;
    const u64 h = height;
    switch (format)
    {
    case PF_ETC1:
    case PF_ATC_RGB:
    case PF_ETC2_RGB:
    case PF_ETC1_ALPHA:
    case PF_PVRTC_RGB_4BPP:
    case PF_PVRTC_RGBA_4BPP:
    case PF_PVRTC_4BPP_S:
    case PF_PVRTC_4BPP_T:
        // Four bits per pixel over dimensions rounded up to multiples of 4; a 5 x 3 image becomes
        // 8 x 4, which is 32 pixels and 16 bytes, or two 8-byte blocks.
        return ((h + 3) & ~u64(3)) * ((w + 3) & ~u64(3)) / 2;
    case PF_ATC_RGBA_EXPLICIT:
    case PF_ATC_RGBA_INTERPOLATED:
    case PF_ETC2_RGBA:
        // Eight bits per pixel over the rounded dimensions, which is one 16-byte block per 4 x 4;
        // a 4 x 4 image is 16 bytes.
        return ((h + 3) & ~u64(3)) * ((w + 3) & ~u64(3));
    case PF_DXT3:
    case PF_DXT5:
        // Counts 4 x 4 blocks directly; a 5 x 5 image needs 2 x 2 blocks, which is 64 bytes.
        return ((w + 3) / 4) * ((h + 3) / 4) * 16;
    case PF_PVRTC_RGB_2BPP:
    case PF_PVRTC_RGBA_2BPP:
    case PF_PVRTC_2BPP_S:
    case PF_PVRTC_2BPP_T:
        // Width rounds up to a multiple of 8 and height to a multiple of 4 at two bits per pixel,
        // so even a 4 x 4 image takes 8 x 4 / 4 = 8 bytes.
        return ((h + 3) & ~u64(3)) * ((w + 7) & ~u64(7)) / 4;
    case PF_YUV420_RGB:
    case PF_YUV420_RGBA:
        // The full w * h plane plus (half the width rounded up) times (h + 1), rounded down to an
        // even number; a 4 x 4 image gives 16 + 2 * 5 = 26 bytes.
        return w * h + ((((w + 1) / 2) * (h + 1)) & ~u64(1));
    default:
        // An invalid format has unit size 0, so its image size is 0.
        return w * h * size(format);
    }
}
} // namespace ZORBEL
