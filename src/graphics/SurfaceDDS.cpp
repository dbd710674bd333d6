// The DDS reader of Surface: the standard header, the engine's FourCC codes for mobile formats
// and an optional LZ4 payload. Every size is checked against the file before it is used.
#include "graphics/Surface.h"

#include <lz4.h>

#include <cstdlib>
#include <cstring>

namespace ZORBEL
{
namespace
{
constexpr u32 HEADER_SIZE = 128;
constexpr u32 DX10_HEADER_END = 148;

constexpr u32 DDSD_MIPMAPCOUNT = 0x20000;
constexpr u32 DDPF_FOURCC = 0x4;
constexpr u32 DDPF_RGB = 0x40;
constexpr u32 DDPF_RGBA = 0x41;
constexpr u32 CAPS_LZ4 = 0x80000000u;
constexpr u32 CAPS2_CUBEMAP = 0x200;
constexpr u32 CAPS2_VOLUME = 0x200000;
constexpr u32 CAPS2_FACES[6] = {0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};

// LZ4 cannot expand a block by more than this factor; larger claims are not real payloads.
constexpr u64 LZ4_MAX_RATIO = 255;

u32 readU32(const unsigned char* p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

constexpr u32 fourCC(const char (&code)[5])
{
    return u32(u8(code[0])) | (u32(u8(code[1])) << 8) | (u32(u8(code[2])) << 16) | (u32(u8(code[3])) << 24);
}

bool formatFromFourCC(u32 code, EPixelFormat& format)
{
    struct Entry
    {
        u32 code;
        EPixelFormat format;
    };
    static const Entry table[] = {
        {fourCC("DXT2"), PF_DXT3},
        {fourCC("DXT3"), PF_DXT3},
        {fourCC("DXT4"), PF_DXT5},
        {fourCC("DXT5"), PF_DXT5},
        {fourCC("ETC "), PF_ETC1},
        {fourCC("ATC "), PF_ATC_RGB},
        {fourCC("ETC2"), PF_ETC2_RGB},
        {fourCC("ETA1"), PF_ETC1_ALPHA},
        {fourCC("ET2A"), PF_ETC2_RGBA},
        {fourCC("ETA8"), PF_ETC2_RGBA},
        {fourCC("ATCA"), PF_ATC_RGBA_EXPLICIT},
        {fourCC("ATCI"), PF_ATC_RGBA_INTERPOLATED},
        {fourCC("PV4 "), PF_PVRTC_RGB_4BPP},
        {fourCC("PV4A"), PF_PVRTC_RGBA_4BPP},
        {fourCC("PV2 "), PF_PVRTC_RGB_2BPP},
        {fourCC("PV2A"), PF_PVRTC_RGBA_2BPP},
        {fourCC("PV4S"), PF_PVRTC_4BPP_S},
        {fourCC("PV4T"), PF_PVRTC_4BPP_T},
        {fourCC("PV2S"), PF_PVRTC_2BPP_S},
        {fourCC("PV2T"), PF_PVRTC_2BPP_T},
        // Legacy format numbers stored in the FourCC field.
        {20, PF_RGB8},
        {21, PF_RGBA8},
        {22, PF_RGBA8},
        {23, PF_RGB565},
        {28, PF_R8},
        {50, PF_R8},
        {35, PF_RGB10_A2},
        {51, PF_RG8},
        {81, PF_R16UI},
        {111, PF_R16F},
        {114, PF_R32F},
    };
    for (const Entry& entry : table)
    {
        if (entry.code == code)
        {
            format = entry.format;
            return true;
        }
    }
    return false;
}

bool formatFromDX10(u32 code, EPixelFormat& format)
{
    switch (code)
    {
    case 29:
        format = PF_SRGB8_ALPHA8;
        return true;
    case 31:
        format = PF_RGBA8_SNORM;
        return true;
    case 503:
        format = PF_SRGB8;
        return true;
    default:
        return false;
    }
}

u32 highestBit(u32 value)
{
    u32 bit = 0;
    while (value >>= 1)
        ++bit;
    return bit;
}
} // namespace

bool Surface::loadDDS(const char* name, const unsigned char* data, u32 size)
{
    if (!data || size < HEADER_SIZE || std::memcmp(data, "DDS ", 4) != 0)
        return false;

    const u32 flags = readU32(data + 8);
    const u32 height = readU32(data + 12);
    const u32 width = readU32(data + 16);
    const u32 caps = readU32(data + 108);
    const u32 caps2 = readU32(data + 112);
    const u32 depth = ((caps2 & CAPS2_VOLUME) && readU32(data + 24)) ? readU32(data + 24) : 0;
    // Writers commonly store 0 for "only the base level".
    u32 mipCount = (flags & DDSD_MIPMAPCOUNT) ? readU32(data + 28) : 1;
    if (mipCount == 0)
        mipCount = 1;
    if (!width || !height)
        return false;
    // A chain never has more levels than halving the largest dimension down to 1 gives.
    const u32 largest = width > height ? width : height;
    if (mipCount > highestBit(largest > depth ? largest : depth) + 1)
        return false;

    const u32 pixelFlags = readU32(data + 80);
    const u32 code = readU32(data + 84);
    const u32 bitCount = readU32(data + 88);
    const u32 blueMask = readU32(data + 100);

    EPixelFormat format = PF_INVALID;
    bool swap = false;
    u32 payload = HEADER_SIZE;
    if (!(pixelFlags & DDPF_FOURCC))
    {
        if (pixelFlags == DDPF_RGB)
        {
            if (bitCount == 8)
                format = PF_R8;
            else if (bitCount == 16)
                format = PF_RGB565;
            else if (bitCount == 24)
            {
                format = PF_RGB8;
                swap = blueMask == 0xFF;
            }
            else if (bitCount == 32)
                format = PF_RGBA8;
        }
        else if (pixelFlags == DDPF_RGBA)
        {
            if (bitCount == 8)
                format = PF_R8;
            else if (bitCount == 32)
            {
                format = PF_RGBA8;
                swap = blueMask == 0xFF;
            }
        }
        else if (bitCount == 8)
            format = PF_R8;
    }
    else if (code == fourCC("DX10"))
    {
        if (size < DX10_HEADER_END || !formatFromDX10(readU32(data + HEADER_SIZE), format))
            return false;
        payload = DX10_HEADER_END;
    }
    else if (!formatFromFourCC(code, format))
        return false;
    if (format == PF_INVALID)
        return false;

    u32 faceCount = 1;
    ETextureType type = TT_2D;
    if (caps2 & CAPS2_CUBEMAP)
    {
        type = TT_CUBEMAP;
        faceCount = 0;
        for (u32 bit : CAPS2_FACES)
        {
            if (caps2 & bit)
                ++faceCount;
        }
        if (faceCount == 0)
            return false;
    }

    const bool compressed = PixelFormat::compressionKind(format) != 0;
    const u64 unit = PixelFormat::size(format);
    TArray<TArray<ImageDesc>> faces;
    u64 offset = 0;
    for (u32 face = 0; face < faceCount; ++face)
    {
        TArray<ImageDesc> levels;
        for (u32 level = 0; level < mipCount; ++level)
        {
            ImageDesc desc;
            desc.width = (width >> level) ? (width >> level) : 1;
            desc.height = (height >> level) ? (height >> level) : 1;
            desc.depth = (depth >> level) ? (depth >> level) : 1;
            desc.level = level;
            const u64 w = desc.width;
            const u64 h = desc.height;
            // Checked factor by factor: width, height and depth of 32 bits each could otherwise
            // wrap the 64-bit product round to a small size. Every level of a real file fits
            // the 32-bit size field.
            const u64 units = compressed ? ((h + 3) / 4) * ((w + 3) / 4) : h * w;
            if (units > 0xFFFFFFFFu || units * unit > 0xFFFFFFFFu)
                return false;
            const u64 levelSize = units * unit * desc.depth;
            offset += levelSize;
            if (levelSize > 0xFFFFFFFFu || offset > 0xFFFFFFFFu)
                return false;
            desc.size = u32(levelSize);
            desc.offset = u32(offset - levelSize);
            levels.pushBack(desc);
        }
        faces.pushBack(levels);
    }
    const u64 total = offset;

    const bool lz4 = (caps & CAPS_LZ4) != 0;
    u64 compressedSize = 0;
    if (lz4)
    {
        if (u64(payload) + 4 > size)
            return false;
        compressedSize = readU32(data + payload);
        payload += 4;
        if (compressedSize == 0 || u64(payload) + compressedSize > size ||
            total > compressedSize * LZ4_MAX_RATIO + 16 || compressedSize > 0x7FFFFFFF || total > 0x7FFFFFFF)
            return false;
    }
    else if (u64(payload) + total > size)
        return false;

    // A surface loaded again fills its own block when the image fits (a staging surface then
    // allocates once). Until then every failure leaves the surface as it was.
    const bool reuse = m_ownsData && m_data && m_dataCapacity >= total;
    const u32 capacity = reuse ? m_dataCapacity : u32(total ? total : 1);
    unsigned char* pixels = reuse ? m_data : static_cast<unsigned char*>(std::malloc(capacity));
    if (!pixels)
        return false;
    if (!lz4)
        std::memcpy(pixels, data + payload, size_t(total));
    else
    {
        // The bounded decoder never reads or writes outside the two blocks, and a payload that
        // does not decode to exactly the announced size is refused.
        const int decoded =
            LZ4_decompress_safe(reinterpret_cast<const char*>(data + payload),
                                reinterpret_cast<char*>(pixels), int(compressedSize), int(total));
        if (decoded < 0 || u64(decoded) != total)
        {
            // A reused block now holds part of the new image: the old one is gone too.
            if (reuse)
                release();
            else
                std::free(pixels);
            return false;
        }
    }
    if (swap)
    {
        const u32 stride = format == PF_RGB8 ? 3 : 4;
        for (u64 i = 0; i + stride <= total; i += stride)
        {
            const unsigned char first = pixels[i];
            pixels[i] = pixels[i + 2];
            pixels[i + 2] = first;
        }
    }

    if (!reuse)
        release();
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_mipCount = mipCount;
    m_sampleCount = 1;
    m_data = pixels;
    m_size = u32(total);
    m_dataCapacity = capacity;
    m_ownsData = true;
    m_format = format;
    m_type = type;
    m_compression = PixelFormat::compressionKind(format);
    if (format == PF_ETC1_ALPHA || format == PF_ETC2_RGBA)
        m_compression = 2;
    m_faces = static_cast<TArray<TArray<ImageDesc>>&&>(faces);
    if (name && m_name.length() == 0)
        m_name = name;
    return true;
}
} // namespace ZORBEL
