// Font map files: glyph records, the bitmap, corners and texture coordinates, and the font
// texture the device makes of them.
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/MemoryStream.h"
#include "graphics/DdsFixture.h"
#include "graphics/Font.h"
#include "graphics/FontMap.h"
#include "graphics/GLTestSupport.h"
#include "graphics/gl/Texture2DGL.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ZORBEL::test
{
namespace
{
// One glyph record as written to the file. The tests read the first, sixth and seventh values back
// as reserved0, reserved5 and advance, and the second to fifth give the rectangle x, y, width and
// height in the bitmap.
struct GlyphRecord
{
    u16 values[7];
};

// Lays out a font file as two u32 header values, a u32 glyph count and 14 bytes per glyph record,
// then u32 width, height and bits per pixel, followed by the raw pixels. The default count
// 0xFFFFFFFF means the real number of records; any other value lets a file claim a count that
// differs from what it holds.
std::vector<u8> fontFile(const std::vector<GlyphRecord>& glyphs, u32 width, u32 height, u32 bpp,
                         const std::vector<u8>& pixels, u32 glyphCount = 0xFFFFFFFFu)
{
    std::vector<u8> out;
    appendU32(out, 0xAAAA0001);
    appendU32(out, 0xBBBB0002);
    appendU32(out, glyphCount == 0xFFFFFFFFu ? u32(glyphs.size()) : glyphCount);
    for (const GlyphRecord& g : glyphs)
    {
        for (u16 v : g.values)
            appendU16(out, v);
    }
    appendU32(out, width);
    appendU32(out, height);
    appendU32(out, bpp);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

bool readFont(FontMap& map, const std::vector<u8>& bytes)
{
    MemoryStream stream;
    stream.writeBuffer(bytes.data(), 1, u32(bytes.size()));
    // Rewinds so read starts at the first header value rather than after the bytes just written.
    stream.setPosition(0);
    return map.read(&stream);
}

// A 64 x 32 bitmap; glyph 0 (the space) and glyph 33 ("A") at (16, 0) size 8 x 16, advance -2.
std::vector<u8> sampleFont()
{
    // A glyph's index is its character code minus 32, so 34 records cover ' ' through 'A' (65 - 32
    // = 33).
    std::vector<GlyphRecord> glyphs(34, GlyphRecord{{0, 0, 0, 4, 4, 0, 5}});
    glyphs[33] = GlyphRecord{{77, 16, 0, 8, 16, 88, u16(-2)}};
    // At 32 bits per pixel, the 64 x 32 bitmap needs 64 * 32 * 4 = 8192 bytes, here the pattern 1,
    // 2, 3, 4 for every pixel.
    return fontFile(glyphs, 64, 32, 32, repeat({1, 2, 3, 4}, 64 * 32));
}
} // namespace

TEST(FontMapTest, ReadsGlyphsAndComputesCornersAndTextureCoordinates)
{
    const std::vector<u8> bytes = sampleFont();
    writeFuzzSeed("fuzz_font_map", "sample", bytes);
    FontMap map;
    ASSERT_TRUE(readFont(map, bytes));
    EXPECT_EQ(map.getHeaderValue(0), 0xAAAA0001u);
    EXPECT_EQ(map.getHeaderValue(1), 0xBBBB0002u);
    ASSERT_EQ(map.getGlyphCount(), 34u);
    const FontMap::Glyph* a = map.getGlyph('A');
    ASSERT_EQ(a, &map.getGlyphs()[33]);
    EXPECT_EQ(a->reserved0, 77);
    EXPECT_EQ(a->reserved5, 88);
    EXPECT_EQ(a->advance, -2);
    // Texture coordinates divide the rectangle by the bitmap size: x runs from 16 / 64 = 0.25 to
    // 24 / 64 = 0.375, and y from 0 to 16 / 32 = 0.5. Corners go (0,0), (8,0), (8,16), (0,16) in
    // the same order as the coordinates.
    const Vector2 uv[4] = {{0.25f, 0.0f}, {0.375f, 0.0f}, {0.375f, 0.5f}, {0.25f, 0.5f}};
    const Vector3 corners[4] = {{0, 0, 0}, {8, 0, 0}, {8, 16, 0}, {0, 16, 0}};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(a->texCoords[k].x, uv[k].x) << k;
        EXPECT_FLOAT_EQ(a->texCoords[k].y, uv[k].y) << k;
        EXPECT_FLOAT_EQ(a->corners[k].x, corners[k].x) << k;
        EXPECT_FLOAT_EQ(a->corners[k].y, corners[k].y) << k;
        EXPECT_FLOAT_EQ(a->corners[k].z, 0.0f);
    }
    const FontMap::Bitmap& bitmap = map.getBitmap();
    EXPECT_EQ(bitmap.width, 64u);
    EXPECT_EQ(bitmap.height, 32u);
    EXPECT_EQ(bitmap.bitsPerPixel, 32u);
    ASSERT_EQ(bitmap.pixels.size(), 64u * 32u * 4u);
    // Byte 402 is the third byte of pixel 100, which the repeating pattern sets to 3.
    EXPECT_EQ(bitmap.pixels.data()[4 * 100 + 2], 3);

    // Characters outside the table have no glyph.
    EXPECT_EQ(map.getGlyph(31), nullptr);
    // Code 66 maps to index 34, one past the last record.
    EXPECT_EQ(map.getGlyph(32 + 34), nullptr);
    EXPECT_NE(map.getGlyph(' '), nullptr);
}

TEST(FontMapTest, AFileWithoutGlyphsStillReadsItsBitmap)
{
    const std::vector<u8> bytes = fontFile({}, 2, 1, 32, {9, 9, 9, 9, 8, 8, 8, 8});
    writeFuzzSeed("fuzz_font_map", "no_glyphs", bytes);
    FontMap map;
    ASSERT_TRUE(readFont(map, bytes));
    EXPECT_EQ(map.getGlyphCount(), 0u);
    EXPECT_EQ(map.getBitmap().pixels.size(), 8u);
    // 2 x 1 pixels at 4 bytes each give 8 bytes; byte 4 opens the second pixel.
    EXPECT_EQ(map.getBitmap().pixels.data()[4], 8);
}

TEST(FontMapTest, RefusedFiles)
{
    const std::vector<u8> good = sampleFont();
    struct Case
    {
        const char* what;
        std::vector<u8> bytes;
    };
    // The glyph-table case keeps the 12 header bytes and 20 of the 34 records of 14 bytes each,
    // and only 32 bits per pixel is accepted here. 0xFFFF x 0xFFFF pixels need far more than the
    // 64 bytes given. For the last case, 0x80000000 squared times 4 is 2^64, which is 0 in 32- or
    // 64-bit unsigned arithmetic, yet the read must still be refused.
    std::vector<Case> cases = {
        {"header cut short", std::vector<u8>(good.begin(), good.begin() + 10)},
        {"glyph table cut short", std::vector<u8>(good.begin(), good.begin() + 12 + 14 * 20)},
        {"bitmap one byte short", std::vector<u8>(good.begin(), good.end() - 1)},
        {"more glyphs claimed than present", fontFile({}, 1, 1, 32, {1, 2, 3, 4}, 0x7FFFFFFF)},
        {"24 bits per pixel", fontFile({}, 2, 2, 24, std::vector<u8>(12, 1))},
        {"8 bits per pixel", fontFile({}, 2, 2, 8, std::vector<u8>(4, 1))},
        {"huge bitmap claimed", fontFile({}, 0xFFFF, 0xFFFF, 32, std::vector<u8>(64, 1))},
        {"wrapping bitmap size", fontFile({}, 0x80000000u, 0x80000000u, 32, std::vector<u8>(64, 1))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeFuzzSeed("fuzz_font_map", c.what, c.bytes);
        FontMap map;
        EXPECT_FALSE(readFont(map, c.bytes));
        EXPECT_EQ(map.getGlyphCount(), 0u) << "a refused file leaves the map empty";
        EXPECT_EQ(map.getBitmap().pixels.size(), 0u);
    }
    FontMap map;
    EXPECT_FALSE(map.read(nullptr));
}

TEST(FontMapTest, LoadsThroughTheDefaultFileSystem)
{
    TempDir dir;
    {
        // The inner scope closes the stream so the file is complete before load reads it.
        const std::vector<u8> bytes = sampleFont();
        std::ofstream file(dir.path() + "/font.fnt", std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ASSERT_TRUE(FileSystemLocator::addFileSystem(new LocalFileSystem()));
    FontMap map;
    EXPECT_TRUE(map.load((dir.path() + "/font.fnt").c_str()));
    EXPECT_EQ(map.getGlyphCount(), 34u);
    FontMap missing;
    EXPECT_FALSE(missing.load((dir.path() + "/missing.fnt").c_str()));
    EXPECT_FALSE(missing.load(nullptr));
    // Calls terminate so later tests start without the file system added here.
    FileSystemLocator::terminate();
}

class FontGLTest : public ::testing::Test
{
protected:
    void SetUp() override { ZORBEL_REQUIRE_GL(); }
};

TEST_F(FontGLTest, FontTextureHoldsTheBitmap)
{
    std::vector<u8> pixels;
    for (u32 i = 0; i < 8 * 4; ++i)
    {
        // Fills the 32 pixels of an 8 x 4 bitmap so each channel differs. Red rises by 8, green
        // falls by 8 and blue stays 7, while alpha is 255 for the first two rows and 128 after, so
        // a channel swap or a row flip shows up.
        const std::vector<u8> p = {u8(i * 8), u8(255 - i * 8), 7, u8(i < 16 ? 255 : 128)};
        pixels.insert(pixels.end(), p.begin(), p.end());
    }
    FontMap map;
    // One glyph spans the whole bitmap; the font texture is made from the bitmap itself.
    ASSERT_TRUE(readFont(map, fontFile({GlyphRecord{{0, 0, 0, 8, 4, 0, 8}}}, 8, 4, 32, pixels)));
    Font* font = GLTest::device()->createFont(&map);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getFontMap(), &map);
    Texture* texture = font->getTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getPixelFormat(), PF_RGBA8);
    TextureReader reader;
    const std::vector<Rgba> read = reader.read2D(static_cast<Texture2DGL*>(texture)->id(), 8, 4);
    ASSERT_EQ(read.size(), 32u);
    // Tolerance 0: every read-back byte must match the source exactly.
    for (u32 i = 0; i < 32; ++i)
        EXPECT_TRUE(
            near(read[i], {pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2], pixels[4 * i + 3]}, 0))
            << i;
    GLTest::device()->destroyFont(font);
    GLTest::device()->destroyFont(nullptr);

    // A map that holds no bitmap makes no font.
    FontMap empty;
    EXPECT_EQ(GLTest::device()->createFont(&empty), nullptr);
    EXPECT_EQ(GLTest::device()->createFont(nullptr), nullptr);
}
} // namespace ZORBEL::test
