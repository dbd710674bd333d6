/*
 * Holds the table that maps each engine pixel format to the three GL values an upload needs,
 * together with helpers that work on one row. find scans a table view, storageFormat picks the
 * internal format to allocate with, isCompressed decides between the compressed and the plain
 * upload calls, and uploadSize gives the byte count of a plain upload. The texture classes look a
 * row up through the device and pass its fields straight to the glTexImage2D family.
 */
#include "graphics/gl/TextureFormat.h"

namespace ZORBEL
{
// Each row is engine format, internal format, pixel format, data type. The three depth-only rows
// keep the unsized GL_DEPTH_COMPONENT here and rely on storageFormat to size it. Compressed rows
// still carry a format and type, which the compressed upload paths do not read.
const TextureFormatRow TextureFormat::s_formats[64] = {
    {PF_R8, GL_R8, GL_RED, GL_UNSIGNED_BYTE},
    {PF_R8_SNORM, GL_R8_SNORM, GL_RED, GL_BYTE},
    {PF_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT},
    {PF_R32F, GL_R32F, GL_RED, GL_FLOAT},
    {PF_R8UI, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE},
    {PF_R8I, GL_R8I, GL_RED_INTEGER, GL_BYTE},
    {PF_R16UI, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT},
    {PF_R16I, GL_R16I, GL_RED_INTEGER, GL_SHORT},
    {PF_R32UI, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT},
    {PF_R32I, GL_R32I, GL_RED_INTEGER, GL_INT},
    {PF_RG8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE},
    {PF_RG8_SNORM, GL_RG8_SNORM, GL_RG, GL_BYTE},
    {PF_RG16F, GL_RG16F, GL_RG, GL_HALF_FLOAT},
    {PF_RG32F, GL_RG32F, GL_RG, GL_FLOAT},
    {PF_RG8UI, GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE},
    {PF_RG8I, GL_RG8I, GL_RG_INTEGER, GL_BYTE},
    {PF_RG16UI, GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT},
    {PF_RG16I, GL_RG16I, GL_RG_INTEGER, GL_SHORT},
    {PF_RG32UI, GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT},
    {PF_RG32I, GL_RG32I, GL_RG_INTEGER, GL_INT},
    {PF_RGB8, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE},
    {PF_SRGB8, GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE},
    {PF_RGB565, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {PF_RGB8_SNORM, GL_RGB8_SNORM, GL_RGB, GL_BYTE},
    {PF_R11F_G11F_B10F, GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV},
    {PF_RGB9_E5, GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV},
    {PF_RGB16F, GL_RGB16F, GL_RGB, GL_HALF_FLOAT},
    {PF_RGB32F, GL_RGB32F, GL_RGB, GL_FLOAT},
    {PF_RGB8UI, GL_RGB8UI, GL_RGB_INTEGER, GL_UNSIGNED_BYTE},
    {PF_RGB8I, GL_RGB8I, GL_RGB_INTEGER, GL_BYTE},
    {PF_RGB16UI, GL_RGB16UI, GL_RGB_INTEGER, GL_UNSIGNED_SHORT},
    {PF_RGB16I, GL_RGB16I, GL_RGB_INTEGER, GL_SHORT},
    {PF_RGB32UI, GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT},
    {PF_RGB32I, GL_RGB32I, GL_RGB_INTEGER, GL_INT},
    {PF_RGBA8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
    {PF_SRGB8_ALPHA8, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE},
    {PF_RGBA8_SNORM, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE},
    {PF_RGB5_A1, GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
    {PF_RGBA4, GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {PF_RGB10_A2, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV},
    {PF_RGBA16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},
    {PF_RGBA32F, GL_RGBA32F, GL_RGBA, GL_FLOAT},
    {PF_RGBA8UI, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE},
    {PF_RGBA8I, GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE},
    {PF_RGB10_A2UI, GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV},
    {PF_RGBA16UI, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT},
    {PF_RGBA16I, GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT},
    {PF_RGBA32UI, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT},
    {PF_RGBA32I, GL_RGBA32I, GL_RGBA_INTEGER, GL_INT},
    {PF_DEPTH16, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},
    {PF_DEPTH24, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT},
    {PF_DEPTH32F, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_FLOAT},
    {PF_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
    {PF_DEPTH32F_STENCIL8, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV},
    {PF_ETC1, GL_ETC1_RGB8_OES, GL_RGB, GL_UNSIGNED_BYTE},
    {PF_ATC_RGB, GL_ATC_RGB_AMD, GL_RGB, GL_UNSIGNED_BYTE},
    {PF_ATC_RGBA_EXPLICIT, GL_ATC_RGBA_EXPLICIT_ALPHA_AMD, GL_RGBA, GL_UNSIGNED_BYTE},
    {PF_ATC_RGBA_INTERPOLATED, GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, GL_RGBA, GL_UNSIGNED_BYTE},
    {PF_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, GL_UNSIGNED_BYTE},
    {PF_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE},
    {PF_ETC2_RGB, GL_COMPRESSED_RGB8_ETC2, GL_RGB, GL_UNSIGNED_BYTE},
    {PF_ETC2_RGBA, GL_COMPRESSED_RGBA8_ETC2_EAC, GL_RGBA, GL_UNSIGNED_BYTE},
    {PF_YUV420_RGB, GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE},
    {PF_YUV420_RGBA, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
};

const TextureFormatRow* TextureFormat::find(EPixelFormat format) const
{
    // A linear scan in table order, so when a format appears twice the first row wins; a view with
    // count 0 always gives null.
    for (u32 i = 0; i < m_count; ++i)
    {
        if (m_rows[i].value == format)
            return &m_rows[i];
    }
    return nullptr;
}

GLenum TextureFormat::storageFormat(const TextureFormatRow& row)
{
    // Every sized internal format passes through unchanged; only the unsized depth rows go on to
    // the switch.
    if (row.internalFormat != GL_DEPTH_COMPONENT)
        return row.internalFormat;
    // ES 3 render buffers take only sized depth formats, and float depth textures need one too;
    // the row's data type says which size it means.
    switch (row.type)
    {
    // Example: the PF_DEPTH24 row has type GL_UNSIGNED_INT and so allocates GL_DEPTH_COMPONENT24.
    case GL_UNSIGNED_SHORT:
        return GL_DEPTH_COMPONENT16;
    case GL_UNSIGNED_INT:
        return GL_DEPTH_COMPONENT24;
    case GL_FLOAT:
        return GL_DEPTH_COMPONENT32F;
    // An unsized depth row with any other type keeps GL_DEPTH_COMPONENT.
    default:
        return row.internalFormat;
    }
}

bool TextureFormat::isCompressed(GLenum internalFormat)
{
    // Exactly these eight internal formats count as compressed; every other value, the sized and
    // depth formats included, goes through the plain upload path.
    switch (internalFormat)
    {
    case GL_ETC1_RGB8_OES:
    case GL_COMPRESSED_RGB8_ETC2:
    case GL_COMPRESSED_RGBA8_ETC2_EAC:
    case GL_ATC_RGB_AMD:
    case GL_ATC_RGBA_EXPLICIT_ALPHA_AMD:
    case GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        return true;
    default:
        return false;
    }
}

u64 TextureFormat::uploadSize(const TextureFormatRow& row, u32 width, u32 height)
{
    u64 pixelBytes = 0;
    // Packed types fix the size of a whole pixel whatever the format is: the three 16-bit ones
    // give 2 bytes, the four 32-bit ones give 4, and the float depth plus stencil type gives 8 (a
    // 32-bit float followed by a 32-bit word that holds the stencil).
    switch (row.type)
    {
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_4_4_4_4:
        pixelBytes = 2;
        break;
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_24_8:
        pixelBytes = 4;
        break;
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
        pixelBytes = 8;
        break;
    default:
    {
        // For the remaining types a pixel is the size of one component times the number of
        // components the format names.
        u64 componentBytes = 0;
        switch (row.type)
        {
        case GL_UNSIGNED_BYTE:
        case GL_BYTE:
            componentBytes = 1;
            break;
        case GL_UNSIGNED_SHORT:
        case GL_SHORT:
        case GL_HALF_FLOAT:
            componentBytes = 2;
            break;
        case GL_UNSIGNED_INT:
        case GL_INT:
        case GL_FLOAT:
            componentBytes = 4;
            break;
        default:
            // A type outside the table gives 0 at once, so a caller can tell an unknown
            // combination from a real size.
            return 0;
        }
        u64 components = 0;
        switch (row.format)
        {
        case GL_RED:
        case GL_RED_INTEGER:
        case GL_DEPTH_COMPONENT:
            components = 1;
            break;
        case GL_RG:
        case GL_RG_INTEGER:
            components = 2;
            break;
        case GL_RGB:
        case GL_RGB_INTEGER:
            components = 3;
            break;
        case GL_RGBA:
        case GL_RGBA_INTEGER:
            components = 4;
            break;
        default:
            // Likewise an unknown format gives 0.
            return 0;
        }
        pixelBytes = components * componentBytes;
    }
    }
    // pixelBytes is u64, so pixelBytes * width is done in 64 bits before height multiplies it, and
    // large images do not wrap at 32 bits. Example: GL_RGBA with GL_HALF_FLOAT is 4 * 2 = 8 bytes
    // per pixel, so 1024 x 512 gives 4194304.
    return pixelBytes * width * height;
}
} // namespace ZORBEL
