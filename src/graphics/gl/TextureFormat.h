#pragma once

#include "core/Types.h"
#include "graphics/PixelFormat.h"
#include "graphics/gl/GLHeaders.h"

namespace ZORBEL
{
// One row of the device's format table: how a pixel format is handed to OpenGL ES.
struct TextureFormatRow
{
    EPixelFormat value;
    GLenum internalFormat;
    GLenum format;
    GLenum type;
};

// A view of a format table.
class TextureFormat
{
public:
    TextureFormat(const TextureFormatRow* rows, u32 count) : m_rows(rows), m_count(count) {}

    // The first row of format, or null (the PVRTC and ETC1-alpha formats have none).
    const TextureFormatRow* find(EPixelFormat format) const;
    u32 count() const { return m_count; }
    const TextureFormatRow* rows() const { return m_rows; }

    // The internal format to allocate storage with: the row's own, except that the unsized depth
    // rows give the sized format of their data type.
    static GLenum storageFormat(const TextureFormatRow& row);
    // Whether the internal format is one of the block-compressed ones.
    static bool isCompressed(GLenum internalFormat);
    // Bytes glTexImage2D reads for one w x h image of the row with unpack alignment 1; 0 when
    // the row's format and type are not a combination the API knows.
    static u64 uploadSize(const TextureFormatRow& row, u32 width, u32 height);

    // The device's table: 64 rows, values 0 to 61, then 71 and 72.
    static const TextureFormatRow s_formats[64];

private:
    const TextureFormatRow* m_rows;
    u32 m_count;
};
} // namespace ZORBEL
