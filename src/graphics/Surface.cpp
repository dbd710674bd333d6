/*
 * Builds and manages an in-memory image. The constructor and set() record its dimensions and build
 * one level record per face and mip level, release() and resize() manage the data block, load()
 * reads a file and falls back to the error image, and save() writes an uncompressed TGA. Ownership
 * follows the data argument: a null pointer makes the surface the owner, while a given pointer is
 * borrowed and never freed. Since set() frees nothing, anything that replaces owned data must call
 * release() first.
 */
#include "graphics/Surface.h"

#include "core/Buffer.h"
#include "core/FileSystem.h"
#include "core/Log.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace ZORBEL
{
const unsigned char Surface::s_errorTextureData[64] = {
    0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF,
    0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF,
    0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF,
    0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF,
};

namespace
{
// Size of a mip level: the value shifted down by the level, never below 1. A level of 32 or more
// also gives 1, so the shift never reaches the type's width. For example, 100 gives 12 at level 3
// and 1 at level 7.
u32 halve(u32 value, u32 level)
{
    return (level < 32 && (value >> level)) ? (value >> level) : 1;
}

// A 2D array has one face per layer, so a depth of 0 gives no faces; any unlisted type also gives
// 0 and so no level records.
u32 faceCountOf(ETextureType type, u32 depth)
{
    switch (type)
    {
    case TT_2D:
    case TT_RENDERBUFFER:
        return 1;
    case TT_CUBEMAP:
        return 6;
    case TT_2D_ARRAY:
        return depth;
    default:
        return 0;
    }
}

// The text after the last dot, or null for a null path or one without a dot; "a.b/c" gives "b/c".
const char* extensionOf(const char* path)
{
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    return dot ? dot + 1 : nullptr;
}
} // namespace

Surface::Surface(u32 width, u32 height, u32 depth, EPixelFormat format, ETextureType type, u32 mipCount,
                 u32 sampleCount, unsigned char* data, u32 size)
    : m_width(width), m_height(height), m_depth(depth), m_mipCount(mipCount), m_sampleCount(sampleCount),
      m_data(data), m_size(size), m_format(format), m_type(type), m_ownsData(data == nullptr)
{
    // The level records built here have size 0; only set() gives them a size.
    buildFaces(faceCountOf(type, depth), 0);
    m_compression = PixelFormat::compressionKind(format);
}

Surface::~Surface()
{
    release();
}

void Surface::buildFaces(u32 faceCount, u32 levelSize)
{
    m_faces.clear();
    for (u32 face = 0; face < faceCount; ++face)
    {
        TArray<ImageDesc> levels;
        for (u32 level = 0; level < m_mipCount; ++level)
        {
            ImageDesc desc;
            desc.width = halve(m_width, level);
            desc.height = halve(m_height, level);
            desc.depth = halve(m_depth, level);
            desc.level = level;
            desc.size = levelSize;
            levels.pushBack(desc);
        }
        m_faces.pushBack(levels);
    }
}

void Surface::set(u32 width, u32 height, u32 depth, EPixelFormat format, ETextureType type, u32 mipCount,
                  u32 sampleCount, unsigned char* data, u32 size)
{
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_format = format;
    m_type = type;
    m_mipCount = mipCount;
    m_sampleCount = sampleCount;
    m_data = data;
    m_size = size;
    m_dataCapacity = 0;
    m_ownsData = data == nullptr;
    const u32 known = faceCountOf(type, depth);
    // For a type outside the four known ones, the current face count is kept instead of
    // faceCountOf's 0, and those faces get fresh level records.
    const bool keepFaces =
        type != TT_2D && type != TT_CUBEMAP && type != TT_RENDERBUFFER && type != TT_2D_ARRAY;
    buildFaces(keepFaces ? m_faces.count() : known, size);
    m_compression = PixelFormat::compressionKind(format);
}

void Surface::release()
{
    if (m_ownsData && m_data)
        std::free(m_data);
    // Borrowed data keeps its pointer and size; only owned data is forgotten here.
    if (m_ownsData)
    {
        m_data = nullptr;
        m_size = 0;
        m_dataCapacity = 0;
    }
    m_width = 0;
    m_height = 0;
    m_depth = 0;
}

bool Surface::resize(u32 width, u32 height, EPixelFormat format)
{
    // Computed before release() zeroes the dimensions.
    const u64 size = PixelFormat::imageSize(width, height, format);
    release();
    // A borrowed block is not ours to keep pointing at once the surface has a size of its own.
    m_data = nullptr;
    m_size = 0;
    m_dataCapacity = 0;
    m_ownsData = true;
    // Fails after release(), which leaves an empty owned surface with zero dimensions.
    if (size > 0xFFFFFFFFu)
        return false;
    m_width = width;
    m_height = height;
    // A zero size leaves m_data null and still succeeds.
    if (size)
    {
        m_data = static_cast<unsigned char*>(std::calloc(size_t(size), 1));
        if (!m_data)
            return false;
    }
    m_size = u32(size);
    m_dataCapacity = m_size;
    return true;
}

const ImageDesc* Surface::getImageDesc(u32 face, u32 level) const
{
    if (face >= m_faces.count() || level >= m_faces[face].count())
        return nullptr;
    return &m_faces[face][level];
}

void Surface::setErrorImage()
{
    // set() frees nothing, so owned data is released first. The static table is passed as data,
    // which makes the surface a borrower that never frees it.
    release();
    set(4, 4, 0, PF_RGBA8, TT_2D, 1, 1, const_cast<unsigned char*>(s_errorTextureData),
        sizeof(s_errorTextureData));
}

bool Surface::load(FileSystem* fs, const char* path)
{
    Buffer file;
    return load(fs, path, file);
}

bool Surface::load(FileSystem* fs, const char* path, Buffer& file)
{
    // Set before reading, so a failed load still carries the path.
    m_name = path ? path : "";
    file.clear();
    if (fs && path && fs->readBinaryFile(file, path) &&
        loadUsingInternalFormats(path, file.data(), file.size()))
        return true;
    setErrorImage();
    return false;
}

bool Surface::loadUsingInternalFormats(const char* name, const unsigned char* data, u32 size)
{
    const char* extension = extensionOf(name);
    if (!extension || strcasecmp(extension, "dds") != 0)
        return false;
    return loadDDS(name, data, size);
}

bool Surface::isSaveFormat(const char* path)
{
    const char* extension = extensionOf(path);
    return extension && strcasecmp(extension, "tga") == 0;
}

bool Surface::save(FileSystem* fs, const char* path) const
{
    if (!m_data || !m_size || !fs || !path || !isSaveFormat(path))
        return false;
    const u32 bytesPerPixel =
        m_format == PF_RGBA8 ? 4 : (m_format == PF_RGB8 ? 3 : (m_format == PF_R8 ? 1 : 0));
    const u64 imageBytes = u64(m_width) * m_height * bytesPerPixel;
    // The TGA header holds each dimension in 16 bits. The image must also fit inside m_size, so
    // that reading rows never leaves the block.
    if (!bytesPerPixel || !m_width || !m_height || m_width > 0xFFFF || m_height > 0xFFFF ||
        imageBytes > m_size)
        return false;

    // Uncompressed true-colour (or grey) TGA, rows bottom first as OpenGL reads them back.
    unsigned char header[18] = {};
    // TGA image type 3 is uncompressed grey and type 2 is uncompressed true colour.
    header[2] = bytesPerPixel == 1 ? 3 : 2;
    header[12] = u8(m_width & 0xFF);
    header[13] = u8(m_width >> 8);
    header[14] = u8(m_height & 0xFF);
    header[15] = u8(m_height >> 8);
    header[16] = u8(bytesPerPixel * 8);
    header[17] = bytesPerPixel == 4 ? 8 : 0; // alpha bits

    FileHandle file = fs->open(path, "wb");
    if (!file)
        return false;
    bool ok = fs->write(header, sizeof(header), 1, file) == 1;
    const u32 rowBytes = m_width * bytesPerPixel;
    unsigned char* row = static_cast<unsigned char*>(std::malloc(rowBytes));
    ok = ok && row;
    // Each row is swapped in a scratch copy, so the surface's own data stays unchanged. The loop
    // stops at the first failed write.
    for (u32 y = 0; ok && y < m_height; ++y)
    {
        std::memcpy(row, m_data + u64(y) * rowBytes, rowBytes);
        // TGA stores blue, green, red.
        if (bytesPerPixel >= 3)
        {
            for (u32 x = 0; x < rowBytes; x += bytesPerPixel)
            {
                const unsigned char red = row[x];
                row[x] = row[x + 2];
                row[x + 2] = red;
            }
        }
        ok = fs->write(row, rowBytes, 1, file) == 1;
    }
    std::free(row);
    // The file is closed even after a failure, and a failed close also fails the save.
    ok = fs->close(file) && ok;
    if (!ok)
        Log::warning("Surface: could not write \"%s\"", path);
    return ok;
}
} // namespace ZORBEL
