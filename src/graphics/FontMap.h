#pragma once

#include "core/Buffer.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

namespace ZORBEL
{
class Stream;

// A bitmap font: glyph rectangles in one 32-bit bitmap, read from a ".fnt" file. Glyph i is the
// character code 32 + i.
class FontMap
{
public:
    struct Glyph
    {
        u16 reserved0 = 0;
        u16 x = 0;
        u16 y = 0;
        u16 width = 0;
        u16 height = 0;
        u16 reserved5 = 0;
        i16 advance = 0;
        // Top-left, top-right, bottom-right, bottom-left.
        Vector3 corners[4];
        Vector2 texCoords[4];
    };

    struct Bitmap
    {
        u32 width = 0;
        u32 height = 0;
        u32 bitsPerPixel = 0;
        Buffer pixels;
    };

    FontMap() = default;
    virtual ~FontMap() = default;
    FontMap(const FontMap&) = delete;
    FontMap& operator=(const FontMap&) = delete;

    // Reads the file through the default file system. False (and a log line) when the file
    // cannot be read or is not a well-formed font map.
    bool load(const char* path);
    // False when the stream ends early or the bitmap is not the 32-bit image the device
    // uploads; the map is then empty.
    bool read(Stream* stream);

    u32 getGlyphCount() const { return m_glyphs.count(); }
    const Glyph* getGlyphs() const { return m_glyphs.data(); }
    // The glyph drawn for a character code; null outside the table.
    const Glyph* getGlyph(u32 code) const;
    const Bitmap& getBitmap() const { return m_bitmap; }
    u32 getHeaderValue(u32 index) const { return index < 2 ? m_header[index] : 0; }

    static constexpr u32 FIRST_CHARACTER = 32;

private:
    static bool readGlyph(Stream* stream, Glyph* glyph);
    static bool readBitmap(Stream* stream, Bitmap* bitmap);
    void init();
    void clear();

    u32 m_header[2] = {0, 0};
    TArray<Glyph> m_glyphs;
    Bitmap m_bitmap;
};
} // namespace ZORBEL
