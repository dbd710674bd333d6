#include "graphics/FontMap.h"

#include "core/FileSystemLocator.h"
#include "core/Log.h"
#include "core/MemoryStream.h"

namespace ZORBEL
{
namespace
{
bool readU32(Stream* stream, u32& out)
{
    u8 bytes[4];
    if (stream->readBuffer(bytes, 1, 4) != 4)
        return false;
    out = u32(bytes[0]) | (u32(bytes[1]) << 8) | (u32(bytes[2]) << 16) | (u32(bytes[3]) << 24);
    return true;
}

// Pixels are read in pieces of this size, so a stated size the stream cannot back never
// reserves more than was actually present.
constexpr u32 READ_CHUNK = 64 * 1024;
} // namespace

bool FontMap::load(const char* path)
{
    MemoryStream stream;
    if (!path || !stream.load(FileSystemLocator::getDefault(), path))
    {
        Log::warning("FontMap: could not read \"%s\"", path ? path : "");
        return false;
    }
    if (!read(&stream))
    {
        Log::warning("FontMap: \"%s\" is not a valid font map", path);
        return false;
    }
    if (stream.getPosition() != stream.size())
        Log::warning("FontMap: \"%s\" has %u bytes after its bitmap", path,
                     stream.size() - stream.getPosition());
    return true;
}

void FontMap::clear()
{
    m_header[0] = m_header[1] = 0;
    m_glyphs.clear();
    m_bitmap.width = m_bitmap.height = m_bitmap.bitsPerPixel = 0;
    m_bitmap.pixels.release();
}

bool FontMap::read(Stream* stream)
{
    clear();
    u32 count = 0;
    if (!stream || !readU32(stream, m_header[0]) || !readU32(stream, m_header[1]) || !readU32(stream, count))
    {
        clear();
        return false;
    }
    // Glyphs are appended as they arrive: a count the file does not back ends at its last byte.
    for (u32 i = 0; i < count; ++i)
    {
        Glyph glyph;
        if (!readGlyph(stream, &glyph))
        {
            clear();
            return false;
        }
        m_glyphs.pushBack(glyph);
    }
    if (!readBitmap(stream, &m_bitmap))
    {
        clear();
        return false;
    }
    init();
    return true;
}

bool FontMap::readGlyph(Stream* stream, Glyph* glyph)
{
    u8 bytes[14];
    if (stream->readBuffer(bytes, 1, sizeof(bytes)) != sizeof(bytes))
        return false;
    u16 values[7];
    for (u32 i = 0; i < 7; ++i)
        values[i] = u16(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    glyph->reserved0 = values[0];
    glyph->x = values[1];
    glyph->y = values[2];
    glyph->width = values[3];
    glyph->height = values[4];
    glyph->reserved5 = values[5];
    glyph->advance = i16(values[6]);
    return true;
}

bool FontMap::readBitmap(Stream* stream, Bitmap* bitmap)
{
    if (!readU32(stream, bitmap->width) || !readU32(stream, bitmap->height) ||
        !readU32(stream, bitmap->bitsPerPixel))
        return false;
    // The device uploads font bitmaps as RGBA8: any other depth would be read as the wrong bytes.
    if (bitmap->bitsPerPixel != 32)
        return false;
    // The pixel count cannot overflow 64 bits; checking it before the byte count keeps the
    // multiplication by four from wrapping a huge claim round to a small size.
    const u64 pixels = u64(bitmap->width) * bitmap->height;
    if (pixels > Buffer::MAX_CAPACITY / 4)
        return false;
    const u64 total = pixels * 4;
    u64 done = 0;
    while (done < total)
    {
        const u32 piece = u32(total - done < READ_CHUNK ? total - done : READ_CHUNK);
        if (!bitmap->pixels.reserve(u32(done) + piece))
            return false;
        if (stream->readBuffer(bitmap->pixels.data() + done, 1, piece) != piece)
            return false;
        done += piece;
        bitmap->pixels.setSize(u32(done));
    }
    return true;
}

void FontMap::init()
{
    const f32 w = f32(m_bitmap.width);
    const f32 h = f32(m_bitmap.height);
    for (Glyph& glyph : m_glyphs)
    {
        const f32 gw = glyph.width;
        const f32 gh = glyph.height;
        glyph.corners[0] = Vector3(0, 0, 0);
        glyph.corners[1] = Vector3(gw, 0, 0);
        glyph.corners[2] = Vector3(gw, gh, 0);
        glyph.corners[3] = Vector3(0, gh, 0);
        // An empty bitmap has no texture space; its glyphs map to the origin.
        const f32 x0 = w > 0 ? glyph.x / w : 0.0f;
        const f32 x1 = w > 0 ? (glyph.x + gw) / w : 0.0f;
        const f32 y0 = h > 0 ? glyph.y / h : 0.0f;
        const f32 y1 = h > 0 ? (glyph.y + gh) / h : 0.0f;
        glyph.texCoords[0] = Vector2(x0, y0);
        glyph.texCoords[1] = Vector2(x1, y0);
        glyph.texCoords[2] = Vector2(x1, y1);
        glyph.texCoords[3] = Vector2(x0, y1);
    }
}

const FontMap::Glyph* FontMap::getGlyph(u32 code) const
{
    if (code < FIRST_CHARACTER || code - FIRST_CHARACTER >= m_glyphs.count())
        return nullptr;
    return &m_glyphs[code - FIRST_CHARACTER];
}
} // namespace ZORBEL
