// Font map files over untrusted bytes: an accepted map has a 32-bit bitmap whose block holds
// exactly its stated size, and glyph texture coordinates computed from it; a refused one is empty.

#include "FuzzSupport.h"

#include "core/MemoryStream.h"
#include "graphics/FontMap.h"

#include <cmath>
#include <cstdint>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x7FFFFFFF)
        return 0;
    MemoryStream stream;
    if (size && stream.writeBuffer(data, 1, u32(size)) != size)
        return 0;
    stream.setPosition(0);
    FontMap map;
    if (!map.read(&stream))
    {
        FUZZ_CHECK(map.getGlyphCount() == 0 && map.getBitmap().pixels.size() == 0);
        return 0;
    }
    const FontMap::Bitmap& bitmap = map.getBitmap();
    FUZZ_CHECK(bitmap.bitsPerPixel == 32);
    FUZZ_CHECK(u64(bitmap.width) * bitmap.height * 4 == bitmap.pixels.size());
    // The glyph table cannot hold more records than the file had bytes for.
    FUZZ_CHECK(u64(map.getGlyphCount()) * 14 + 24 <= size);
    for (u32 i = 0; i < map.getGlyphCount(); ++i)
    {
        const FontMap::Glyph& glyph = map.getGlyphs()[i];
        FUZZ_CHECK(map.getGlyph(32 + i) == &glyph);
        for (const Vector2& uv : glyph.texCoords)
            FUZZ_CHECK(std::isfinite(uv.x) && std::isfinite(uv.y));
    }
    FUZZ_CHECK(map.getGlyph(31) == nullptr);
    return 0;
}
