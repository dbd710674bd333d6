// Pixel-format sizes, in-memory surfaces, the DDS reader and the TGA writer. None of this needs a
// graphics context.
#include "core/LocalFileSystem.h"
#include "graphics/PixelFormat.h"
#include "graphics/Surface.h"
#include "graphics/DdsFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace ZORBEL::test
{
namespace
{
// Parses bytes as if read from a file of the given name. The name's extension picks the reader, so
// the default ends in .dds.
bool loadBytes(Surface& surface, const std::vector<u8>& bytes, const char* name = "fixture.dds")
{
    return surface.loadUsingInternalFormats(name, bytes.data(), u32(bytes.size()));
}

// Reads a whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<u8> readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(file), {});
}

// Checks the error image that a failed load leaves: 4 x 4 RGBA8, 64 bytes, every pixel FF 00 FF
// FF.
void expectMagenta(const Surface& surface)
{
    ASSERT_EQ(surface.getWidth(), 4u);
    ASSERT_EQ(surface.getHeight(), 4u);
    EXPECT_EQ(surface.getPixelFormat(), PF_RGBA8);
    EXPECT_EQ(surface.getTextureType(), TT_2D);
    ASSERT_EQ(surface.getSize(), 64u);
    for (u32 i = 0; i < 64; i += 4)
    {
        EXPECT_EQ(surface.getData()[i], 0xFF);
        EXPECT_EQ(surface.getData()[i + 1], 0x00);
        EXPECT_EQ(surface.getData()[i + 2], 0xFF);
        EXPECT_EQ(surface.getData()[i + 3], 0xFF);
    }
}
} // namespace

TEST(PixelFormatTest, UnitSizesAndKindsOfEveryFormat)
{
    // {unit size, components, kind} as files and render targets rely on them.
    struct Row
    {
        EPixelFormat format;
        u32 unit;
        u32 components;
        u32 kind;
    };
    // unit is bytes per pixel, or bytes per block for block-compressed formats, as the image-size
    // cases bear out: a 1 x 1 DXT5 image takes one 16-byte block.
    const Row rows[] = {
        {PF_R8, 1, 1, 0},
        {PF_R32F, 4, 1, 0},
        {PF_RG32I, 8, 2, 0},
        {PF_RGB8, 3, 3, 0},
        {PF_RGB565, 2, 3, 0},
        {PF_RGB16F, 6, 3, 0},
        {PF_RGB32F, 12, 3, 0},
        {PF_RGBA8, 4, 4, 1},
        {PF_RGB5_A1, 2, 4, 1},
        {PF_RGBA32UI, 16, 4, 1},
        {PF_DEPTH16, 2, 1, 4},
        {PF_DEPTH24, 3, 1, 4},
        {PF_DEPTH32F, 4, 1, 4},
        {PF_DEPTH24_STENCIL8, 4, 2, 12},
        {PF_DEPTH32F_STENCIL8, 5, 2, 12},
        {PF_ETC1, 8, 3, 2},
        {PF_ATC_RGBA_EXPLICIT, 16, 4, 3},
        {PF_DXT3, 16, 4, 3},
        {PF_DXT5, 16, 4, 3},
        {PF_ETC2_RGB, 8, 3, 2},
        {PF_ETC2_RGBA, 16, 4, 3},
        {PF_YUV420_RGB, 4, 4, 0},
        {PF_YUV420_RGBA, 4, 4, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.format);
        const PixelFormat::Info* info = PixelFormat::info(row.format);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->format, row.format);
        EXPECT_EQ(PixelFormat::size(row.format), row.unit);
        EXPECT_EQ(info->components, row.components);
        EXPECT_EQ(info->kind, row.kind);
    }
    // Every row sits at its own value, so lookups by value cannot drift.
    for (i32 f = 0; f < PF_COUNT; ++f)
        EXPECT_EQ(PixelFormat::info(EPixelFormat(f))->format, f);
    // Three enum values are checked as fixed numbers. 73, one past PF_YUV420_RGBA, has no entry.
    EXPECT_EQ(PF_RGBA8, 34);
    EXPECT_EQ(PF_ETC2_RGBA, 61);
    EXPECT_EQ(PF_YUV420_RGBA, 72);
    EXPECT_EQ(PixelFormat::info(PF_INVALID), nullptr);
    EXPECT_EQ(PixelFormat::info(EPixelFormat(73)), nullptr);
    // size of a value with no entry is 0.
    EXPECT_EQ(PixelFormat::size(EPixelFormat(1000)), 0u);
}

TEST(PixelFormatTest, ImageSizesRoundBlocksUp)
{
    struct Case
    {
        u32 w;
        u32 h;
        EPixelFormat format;
        u64 bytes;
    };
    // Block formats round each dimension up to whole 4 x 4 blocks: 5 x 3 in ETC1 is 2 x 1 blocks
    // of 8 bytes, 16 in all, and 5 x 5 in ETC2 RGBA is 2 x 2 blocks of 16, 64 in all. The 2 bpp
    // PVRTC rows take 8 bytes at 4 x 4 and 16 at 9 x 4. Uncompressed sizes are width times height
    // times unit, as 3 x 2 x 3 = 18.
    const Case cases[] = {
        {1, 1, PF_DXT5, 16},
        {5, 3, PF_ETC1, 16},
        {3, 3, PF_YUV420_RGB, 17},
        {8, 8, PF_DXT3, 64},
        {5, 5, PF_ETC2_RGBA, 64},
        {4, 4, PF_PVRTC_RGB_2BPP, 8},
        {9, 4, PF_PVRTC_RGBA_2BPP, 16},
        {4, 4, PF_PVRTC_4BPP_S, 8},
        {3, 2, PF_RGB8, 18},
        {2, 2, PF_RGBA32F, 64},
        {0, 7, PF_RGBA8, 0},
        // Dimensions a file may announce: the product does not wrap.
        {65536, 65536, PF_RGBA32F, u64(65536) * 65536 * 16},
    };
    // imageSize returns u64, so 65536 x 65536 x 16 bytes, 2^36, is kept whole.
    for (const Case& c : cases)
        EXPECT_EQ(PixelFormat::imageSize(c.w, c.h, c.format), c.bytes)
            << c.w << "x" << c.h << " format " << c.format;
}

TEST(PixelFormatTest, CompressionKinds)
{
    // These values match getCompression on surfaces and the compression column of the DDS cases.
    // DXT3 and DXT5 are 1, PVRTC is 4 at 4 bpp and 5 at 2 bpp, and uncompressed and YUV formats
    // are 0.
    const std::pair<EPixelFormat, u32> kinds[] = {
        {PF_ETC1, 2},           {PF_ATC_RGB, 2},      {PF_ETC2_RGB, 2},       {PF_ATC_RGBA_EXPLICIT, 3},
        {PF_ETC2_RGBA, 3},      {PF_ETC1_ALPHA, 3},   {PF_DXT3, 1},           {PF_DXT5, 1},
        {PF_PVRTC_RGB_4BPP, 4}, {PF_PVRTC_4BPP_T, 4}, {PF_PVRTC_RGB_2BPP, 5}, {PF_PVRTC_2BPP_T, 5},
        {PF_RGBA8, 0},          {PF_DEPTH16, 0},      {PF_YUV420_RGB, 0},
    };
    for (const auto& [format, kind] : kinds)
        EXPECT_EQ(PixelFormat::compressionKind(format), kind) << format;
}

TEST(SurfaceTest, ConstructorBuildsFacesByTypeWithHalvingLevels)
{
    // A default surface has one level, RGBA8, no faces, and counts as owning its data.
    Surface plain;
    EXPECT_EQ(plain.getMipCount(), 1u);
    EXPECT_EQ(plain.getPixelFormat(), PF_RGBA8);
    EXPECT_EQ(plain.getFaceCount(), 0u);
    EXPECT_TRUE(plain.ownsData());

    // Faces by type: one for 2D and render buffers, six for cubes, the depth argument (3 here) for
    // arrays, and none for TT_NONE or an unknown type.
    const std::pair<ETextureType, u32> faces[] = {{TT_2D, 1},       {TT_CUBEMAP, 6}, {TT_RENDERBUFFER, 1},
                                                  {TT_2D_ARRAY, 3}, {TT_NONE, 0},    {ETextureType(5), 0}};
    for (const auto& [type, count] : faces)
    {
        Surface surface(16, 4, 3, PF_DXT5, type, 3, 1, nullptr, 0);
        EXPECT_EQ(surface.getFaceCount(), count) << type;
        // The compression kind follows the format, DXT5 giving 1, whatever the type.
        EXPECT_EQ(surface.getCompression(), 1u);
    }

    // Each level halves the previous one and floors at 1: 16 x 4, 8 x 2, 4 x 1, 2 x 1. Without
    // data, every level's size is 0.
    Surface mips(16, 4, 0, PF_RGBA8, TT_2D, 4, 1, nullptr, 0);
    const u32 expected[4][2] = {{16, 4}, {8, 2}, {4, 1}, {2, 1}};
    for (u32 level = 0; level < 4; ++level)
    {
        const ImageDesc* desc = mips.getImageDesc(0, level);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->width, expected[level][0]);
        EXPECT_EQ(desc->height, expected[level][1]);
        EXPECT_EQ(desc->level, level);
        EXPECT_EQ(desc->size, 0u);
    }
    // Level 4 and face 1 do not exist on a four-level 2D surface.
    EXPECT_EQ(mips.getImageDesc(0, 4), nullptr);
    EXPECT_EQ(mips.getImageDesc(1, 0), nullptr);
    // An array without layers has no faces.
    Surface empty(4, 4, 0, PF_RGBA8, TT_2D_ARRAY, 1, 1, nullptr, 0);
    EXPECT_EQ(empty.getFaceCount(), 0u);
}

TEST(SurfaceTest, SetBorrowsDataAndRecordsTheWholeSizePerLevel)
{
    unsigned char pixels[16] = {};
    Surface surface;
    // The surface records the caller's pointer without owning it. Each level's record gets the
    // whole 16-byte size at offset 0 instead of its own share.
    surface.set(2, 2, 0, PF_RGBA8, TT_2D, 2, 1, pixels, sizeof(pixels));
    EXPECT_FALSE(surface.ownsData());
    EXPECT_EQ(surface.getImageDesc(0, 1)->size, 16u);
    EXPECT_EQ(surface.getImageDesc(0, 1)->offset, 0u);
    // An unknown type keeps the faces already there and rebuilds their levels.
    surface.set(8, 8, 0, PF_RGBA8, ETextureType(9), 3, 1, pixels, sizeof(pixels));
    EXPECT_EQ(surface.getFaceCount(), 1u);
    // Levels are rebuilt from 8 x 8, so level 2 is 2 wide.
    EXPECT_EQ(surface.getImageDesc(0, 2)->width, 2u);
    surface.release();
    // Borrowed data is never freed; only the dimensions go.
    EXPECT_EQ(surface.getData(), pixels);
    EXPECT_EQ(surface.getWidth(), 0u);
}

TEST(SurfaceTest, ResizeAllocatesAZeroFilledOwnedBlock)
{
    unsigned char pixels[4] = {1, 2, 3, 4};
    Surface surface(1, 1, 0, PF_RGBA8, TT_2D, 1, 1, pixels, 4);
    // Resizing to 5 x 3 ETC1 allocates imageSize's 16 bytes, owned and zeroed, and drops the
    // borrowed pointer without writing through it.
    ASSERT_TRUE(surface.resize(5, 3, PF_ETC1));
    EXPECT_TRUE(surface.ownsData());
    EXPECT_EQ(surface.getSize(), 16u);
    EXPECT_EQ(surface.getWidth(), 5u);
    EXPECT_EQ(surface.getPixelFormat(), PF_RGBA8) << "resize leaves the format field alone";
    for (u32 i = 0; i < surface.getSize(); ++i)
        EXPECT_EQ(surface.getData()[i], 0);
    EXPECT_EQ(pixels[0], 1);
    // Releasing owned data frees it and clears both pointer and size.
    surface.release();
    EXPECT_EQ(surface.getData(), nullptr);
    EXPECT_EQ(surface.getSize(), 0u);
}

TEST(DdsTest, PixelFormatsOfHeaders)
{
    struct Case
    {
        const char* what;
        u32 pixelFlags;
        u32 code;
        u32 bitCount;
        bool dx10;
        u32 dx10Format;
        EPixelFormat format;
        u32 compression;
    };
    // Each case builds a one-level 8 x 4 header from flags, FourCC, bit count and an optional DX10
    // code. DXT2 and DXT4 load as DXT3 and DXT5, ETA8 loads like ET2A, and the numeric legacy and
    // DX10 codes map as the table lists.
    const Case cases[] = {
        {"rgb 8", DDS_RGB, 0, 8, false, 0, PF_R8, 0},
        {"rgb 16", DDS_RGB, 0, 16, false, 0, PF_RGB565, 0},
        {"rgb 24", DDS_RGB, 0, 24, false, 0, PF_RGB8, 0},
        {"rgb 32", DDS_RGB, 0, 32, false, 0, PF_RGBA8, 0},
        {"rgba 8", DDS_RGBA, 0, 8, false, 0, PF_R8, 0},
        {"rgba 32", DDS_RGBA, 0, 32, false, 0, PF_RGBA8, 0},
        {"luminance 8", 0x20000, 0, 8, false, 0, PF_R8, 0},
        {"DXT2", DDS_FOURCC, fourCC("DXT2"), 0, false, 0, PF_DXT3, 1},
        {"DXT3", DDS_FOURCC, fourCC("DXT3"), 0, false, 0, PF_DXT3, 1},
        {"DXT4", DDS_FOURCC, fourCC("DXT4"), 0, false, 0, PF_DXT5, 1},
        {"DXT5", DDS_FOURCC, fourCC("DXT5"), 0, false, 0, PF_DXT5, 1},
        {"ETC", DDS_FOURCC, fourCC("ETC "), 0, false, 0, PF_ETC1, 2},
        {"ATC", DDS_FOURCC, fourCC("ATC "), 0, false, 0, PF_ATC_RGB, 2},
        {"ETC2", DDS_FOURCC, fourCC("ETC2"), 0, false, 0, PF_ETC2_RGB, 2},
        {"ETA1", DDS_FOURCC, fourCC("ETA1"), 0, false, 0, PF_ETC1_ALPHA, 2},
        {"ET2A", DDS_FOURCC, fourCC("ET2A"), 0, false, 0, PF_ETC2_RGBA, 2},
        {"ETA8", DDS_FOURCC, fourCC("ETA8"), 0, false, 0, PF_ETC2_RGBA, 2},
        {"ATCA", DDS_FOURCC, fourCC("ATCA"), 0, false, 0, PF_ATC_RGBA_EXPLICIT, 3},
        {"ATCI", DDS_FOURCC, fourCC("ATCI"), 0, false, 0, PF_ATC_RGBA_INTERPOLATED, 3},
        {"PV4", DDS_FOURCC, fourCC("PV4 "), 0, false, 0, PF_PVRTC_RGB_4BPP, 4},
        {"PV4A", DDS_FOURCC, fourCC("PV4A"), 0, false, 0, PF_PVRTC_RGBA_4BPP, 4},
        {"PV2", DDS_FOURCC, fourCC("PV2 "), 0, false, 0, PF_PVRTC_RGB_2BPP, 5},
        {"PV2A", DDS_FOURCC, fourCC("PV2A"), 0, false, 0, PF_PVRTC_RGBA_2BPP, 5},
        {"PV4S", DDS_FOURCC, fourCC("PV4S"), 0, false, 0, PF_PVRTC_4BPP_S, 4},
        {"PV4T", DDS_FOURCC, fourCC("PV4T"), 0, false, 0, PF_PVRTC_4BPP_T, 4},
        {"PV2S", DDS_FOURCC, fourCC("PV2S"), 0, false, 0, PF_PVRTC_2BPP_S, 5},
        {"PV2T", DDS_FOURCC, fourCC("PV2T"), 0, false, 0, PF_PVRTC_2BPP_T, 5},
        {"DX10 29", DDS_FOURCC, fourCC("DX10"), 0, true, 29, PF_SRGB8_ALPHA8, 0},
        {"DX10 31", DDS_FOURCC, fourCC("DX10"), 0, true, 31, PF_RGBA8_SNORM, 0},
        {"DX10 503", DDS_FOURCC, fourCC("DX10"), 0, true, 503, PF_SRGB8, 0},
        {"legacy 20", DDS_FOURCC, 20, 0, false, 0, PF_RGB8, 0},
        {"legacy 21", DDS_FOURCC, 21, 0, false, 0, PF_RGBA8, 0},
        {"legacy 22", DDS_FOURCC, 22, 0, false, 0, PF_RGBA8, 0},
        {"legacy 23", DDS_FOURCC, 23, 0, false, 0, PF_RGB565, 0},
        {"legacy 28", DDS_FOURCC, 28, 0, false, 0, PF_R8, 0},
        {"legacy 50", DDS_FOURCC, 50, 0, false, 0, PF_R8, 0},
        {"legacy 35", DDS_FOURCC, 35, 0, false, 0, PF_RGB10_A2, 0},
        {"legacy 51", DDS_FOURCC, 51, 0, false, 0, PF_RG8, 0},
        {"legacy 81", DDS_FOURCC, 81, 0, false, 0, PF_R16UI, 0},
        {"legacy 111", DDS_FOURCC, 111, 0, false, 0, PF_R16F, 0},
        {"legacy 114", DDS_FOURCC, 114, 0, false, 0, PF_R32F, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DdsFile file;
        file.width = 8;
        file.height = 4;
        file.pixelFlags = c.pixelFlags;
        file.fourcc = c.code;
        file.bitCount = c.bitCount;
        file.dx10 = c.dx10;
        file.dx10Format = c.dx10Format;
        // Exactly the bytes one 8 x 4 level needs, each numbered, so a payload read from the
        // wrong offset shows.
        const bool blocks = PixelFormat::compressionKind(c.format) != 0;
        // An 8 x 4 level is 32 pixels, or 2 x 1 blocks of 4 x 4, so bytes is unit x 32 or unit x
        // 2: 128 for RGBA8, 32 for DXT5, 16 for ETC1.
        const u32 bytes = PixelFormat::size(c.format) * (blocks ? 2 : 32);
        for (u32 i = 0; i < bytes; ++i)
            file.payload.push_back(u8(i + 1));
        Surface surface;
        ASSERT_TRUE(loadBytes(surface, file.bytes()));
        EXPECT_EQ(surface.getPixelFormat(), c.format);
        EXPECT_EQ(surface.getCompression(), c.compression);
        EXPECT_EQ(surface.getTextureType(), TT_2D);
        EXPECT_EQ(surface.getWidth(), 8u);
        EXPECT_EQ(surface.getHeight(), 4u);
        EXPECT_EQ(surface.getMipCount(), 1u);
        ASSERT_EQ(surface.getSize(), bytes);
        EXPECT_EQ(surface.getImageDesc(0, 0)->size, bytes);
        // The first byte is 1 and the last is bytes modulo 256, which shows the payload was taken
        // from the right offset and at the right length.
        EXPECT_EQ(surface.getData()[0], 1);
        EXPECT_EQ(surface.getData()[bytes - 1], u8(bytes));
        EXPECT_TRUE(surface.ownsData());
        // Three accepted files are also saved as seeds under fuzz_dds.
        if (c.format == PF_DXT5 || c.format == PF_ETC2_RGB || c.format == PF_RGBA8)
            writeFuzzSeed("fuzz_dds", std::string("format_") + c.what, file.bytes());
    }
}

TEST(DdsTest, RefusedFiles)
{
    // A default header with 64 bytes of payload; the note on the mip case shows this is one 4 x 4
    // RGBA level.
    auto rgba = []
    {
        DdsFile file;
        file.payload = repeat({1, 2, 3, 4}, 16);
        return file;
    };
    struct Case
    {
        const char* what;
        std::vector<u8> bytes;
    };
    std::vector<Case> cases;
    // DXT1 is refused even though its 8 bytes would fill one 4 x 4 block.
    cases.push_back({"DXT1", []
                     {
                         DdsFile f;
                         f.compressedAs(fourCC("DXT1")).payload.assign(8, 0);
                         return f.bytes();
                     }()});
    cases.push_back({"unknown FourCC", []
                     {
                         DdsFile f;
                         f.compressedAs(fourCC("ABCD")).payload.assign(64, 0);
                         return f.bytes();
                     }()});
    // Bit counts that the flags do not pair with are refused: 12 with RGB, 24 with RGBA, and 32
    // under a flag that none of the accepted cases use.
    cases.push_back({"rgb 12 bits", [&]
                     {
                         DdsFile f = rgba();
                         f.pixelFlags = DDS_RGB;
                         f.bitCount = 12;
                         return f.bytes();
                     }()});
    cases.push_back({"rgba 24 bits", [&]
                     {
                         DdsFile f = rgba();
                         f.bitCount = 24;
                         return f.bytes();
                     }()});
    cases.push_back({"other flags 32 bits", [&]
                     {
                         DdsFile f = rgba();
                         f.pixelFlags = 0x2;
                         return f.bytes();
                     }()});
    cases.push_back({"DX10 unknown code", []
                     {
                         DdsFile f;
                         f.compressedAs(fourCC("DX10"));
                         f.dx10 = true;
                         // Code 28 maps to R8 as a legacy FourCC, but it is unknown in a DX10
                         // header.
                         f.dx10Format = 28;
                         f.payload.assign(64, 0);
                         return f.bytes();
                     }()});
    cases.push_back({"bad magic", [&]
                     {
                         std::vector<u8> b = rgba().bytes();
                         // Byte 3 is the last of the four magic bytes.
                         b[3] = 'X';
                         return b;
                     }()});
    cases.push_back({"header cut short", [&]
                     {
                         std::vector<u8> b = rgba().bytes();
                         // 127 bytes, one short of the 128-byte header.
                         b.resize(127);
                         return b;
                     }()});
    cases.push_back({"DX10 header cut short", []
                     {
                         DdsFile f;
                         f.compressedAs(fourCC("DX10"));
                         f.dx10 = true;
                         f.dx10Format = 29;
                         std::vector<u8> b = f.bytes();
                         // Cut to 140 bytes, short of the DX10 extension that follows the header.
                         b.resize(140);
                         return b;
                     }()});
    cases.push_back({"payload one byte short", [&]
                     {
                         std::vector<u8> b = rgba().bytes();
                         b.pop_back();
                         return b;
                     }()});
    cases.push_back({"mip levels missing", [&]
                     {
                         DdsFile f = rgba();
                         f.mips(3); // 64 + 16 + 4 bytes needed, 64 present
                         return f.bytes();
                     }()});
    cases.push_back({"more levels than halving gives", [&]
                     {
                         DdsFile f = rgba();
                         // A 4 x 4 image halves to 1 x 1 in three levels, so 40 levels are refused
                         // even with 4096 bytes present.
                         f.mips(40);
                         f.payload.assign(4096, 0);
                         return f.bytes();
                     }()});
    cases.push_back({"zero width", [&]
                     {
                         DdsFile f = rgba();
                         f.width = 0;
                         return f.bytes();
                     }()});
    cases.push_back({"size overflowing 32 bits", []
                     {
                         DdsFile f;
                         // 65536 x 65536 x 4 bytes is 2^34, past 32 bits.
                         f.width = 0x10000;
                         f.height = 0x10000;
                         f.payload.assign(64, 0);
                         return f.bytes();
                     }()});
    // Dimensions whose byte count wraps 64-bit arithmetic round to a small or zero size.
    cases.push_back({"volume whose size wraps 64 bits", []
                     {
                         DdsFile f;
                         f.width = 0x41000000;
                         f.height = 0x20000000;
                         f.depth = 0x20000000;
                         f.caps2 = DDS_VOLUME;
                         f.payload.assign(64, 0);
                         return f.bytes();
                     }()});
    cases.push_back({"blocks whose size wraps 64 bits", []
                     {
                         DdsFile f;
                         f.compressedAs(fourCC("ATCI"));
                         f.width = f.height = 0xFFFFFFFFu;
                         f.payload.assign(64, 0);
                         return f.bytes();
                     }()});
    cases.push_back({"cube without faces", [&]
                     {
                         DdsFile f = rgba();
                         // The cube flag with no face bits gives zero faces and is refused.
                         f.caps2 = DDS_CUBEMAP;
                         return f.bytes();
                     }()});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Surface surface;
        // Every refusal must also leave the surface without data.
        EXPECT_FALSE(loadBytes(surface, c.bytes));
        EXPECT_EQ(surface.getData(), nullptr);
        writeFuzzSeed("fuzz_dds", std::string("refused_") + c.what, c.bytes);
    }
}

TEST(DdsTest, ByteOrderSwapsOnlyWhereTheMaskAsksForIt)
{
    struct Case
    {
        u32 pixelFlags;
        u32 bitCount;
        u32 blueMask;
        std::vector<u8> pixel;
        std::vector<u8> loaded;
    };
    // 24-bit pixels are swapped when blue sits in the low byte (mask 0xFF) and kept when it sits
    // at 0xFF0000. The 32-bit RGBA case swaps the first three bytes and keeps alpha.
    const Case cases[] = {
        {DDS_RGB, 24, 0xFF, {1, 2, 3}, {3, 2, 1}},
        {DDS_RGB, 24, 0xFF0000, {1, 2, 3}, {1, 2, 3}},
        {DDS_RGBA, 32, 0xFF, {1, 2, 3, 4}, {3, 2, 1, 4}},
        // 32-bit images without alpha are never swapped.
        {DDS_RGB, 32, 0xFF, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        DdsFile file;
        file.width = 3;
        file.height = 1;
        file.pixelFlags = c.pixelFlags;
        file.bitCount = c.bitCount;
        file.blueMask = c.blueMask;
        file.payload = repeat(c.pixel, 3);
        Surface surface;
        ASSERT_TRUE(loadBytes(surface, file.bytes()));
        EXPECT_EQ(std::vector<u8>(surface.getData(), surface.getData() + surface.getSize()),
                  repeat(c.loaded, 3))
            << "bits " << c.bitCount << " mask " << c.blueMask;
    }
}

TEST(DdsTest, MipChainsLayLevelsEndToEnd)
{
    DdsFile file;
    // 256 x 256 DXT5 with 9 levels: 64 x 64 blocks of 16 bytes give 65536, and each level is a
    // quarter of the last down to 4 x 4 at 16 bytes. The 2 x 2 and 1 x 1 levels still take one
    // whole block of 16 each, and the sum is 87408.
    file.compressedAs(fourCC("DXT5")).mips(9);
    file.width = file.height = 256;
    file.payload.assign(87408, 0x5A);
    Surface surface;
    ASSERT_TRUE(loadBytes(surface, file.bytes()));
    EXPECT_EQ(surface.getSize(), 87408u);
    const u32 sizes[9] = {65536, 16384, 4096, 1024, 256, 64, 16, 16, 16};
    u32 offset = 0;
    for (u32 level = 0; level < 9; ++level)
    {
        const ImageDesc* desc = surface.getImageDesc(0, level);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->size, sizes[level]) << level;
        EXPECT_EQ(desc->offset, offset) << level;
        EXPECT_EQ(desc->width, 256u >> level);
        // Each level starts where the previous one ended.
        offset += sizes[level];
    }

    // Non-square chains floor each dimension at 1.
    DdsFile tall;
    tall.width = 2;
    tall.height = 8;
    tall.mips(4);
    // 2 x 8, 1 x 4, 1 x 2 and 1 x 1 hold 16 + 4 + 2 + 1 = 23 pixels, 92 bytes.
    tall.payload = repeat({9, 9, 9, 9}, 16 + 4 + 2 + 1);
    ASSERT_TRUE(loadBytes(surface, tall.bytes()));
    const u32 dims[4][2] = {{2, 8}, {1, 4}, {1, 2}, {1, 1}};
    for (u32 level = 0; level < 4; ++level)
    {
        EXPECT_EQ(surface.getImageDesc(0, level)->width, dims[level][0]);
        EXPECT_EQ(surface.getImageDesc(0, level)->height, dims[level][1]);
    }
    EXPECT_EQ(surface.getSize(), 23u * 4);
    writeFuzzSeed("fuzz_dds", "mips_rgba", tall.bytes());

    // A mip count field without its flag is not read.
    DdsFile unflagged;
    unflagged.mipCount = 5;
    unflagged.payload = repeat({1, 2, 3, 4}, 16);
    ASSERT_TRUE(loadBytes(surface, unflagged.bytes()));
    EXPECT_EQ(surface.getMipCount(), 1u);
}

TEST(DdsTest, CubeMapsKeepTheFacesTheFileHas)
{
    DdsFile file;
    file.width = file.height = 2;
    // The cube flag plus four face bits gives four faces of 2 x 2 x 4 = 16 bytes each, laid out
    // one after another.
    file.caps2 = DDS_CUBEMAP | 0x400 | 0x1000 | 0x4000 | 0x8000;
    for (u8 face = 0; face < 4; ++face)
    {
        const std::vector<u8> pixels = repeat({face, face, face, 255}, 4);
        file.payload.insert(file.payload.end(), pixels.begin(), pixels.end());
    }
    Surface surface;
    ASSERT_TRUE(loadBytes(surface, file.bytes()));
    EXPECT_EQ(surface.getTextureType(), TT_CUBEMAP);
    ASSERT_EQ(surface.getFaceCount(), 4u);
    for (u32 face = 0; face < 4; ++face)
    {
        const ImageDesc* desc = surface.getImageDesc(face, 0);
        EXPECT_EQ(desc->offset, face * 16);
        // Each face's first byte is its own index, so a wrong offset shows.
        EXPECT_EQ(surface.getData()[desc->offset], face);
    }
    writeFuzzSeed("fuzz_dds", "cube_four_faces", file.bytes());

    // With all face bits set, six faces need 96 bytes, and the payload is grown to match.
    file.caps2 = DDS_CUBEMAP | DDS_ALL_FACES;
    file.payload.resize(6 * 16, 7);
    ASSERT_TRUE(loadBytes(surface, file.bytes()));
    EXPECT_EQ(surface.getFaceCount(), 6u);
}

TEST(DdsTest, VolumeDepthIsRecordedOnA2DImage)
{
    DdsFile file;
    file.width = file.height = 2;
    file.depth = 3;
    file.caps2 = DDS_VOLUME;
    // 2 x 2 x 3 RGBA8 is 48 bytes; the depth is kept, but the texture stays 2D.
    file.payload = repeat({1, 1, 1, 1}, 12);
    Surface surface;
    ASSERT_TRUE(loadBytes(surface, file.bytes()));
    EXPECT_EQ(surface.getDepth(), 3u);
    EXPECT_EQ(surface.getTextureType(), TT_2D);
    EXPECT_EQ(surface.getSize(), 48u);
    // Without the volume bit the depth field is ignored.
    file.caps2 = 0;
    file.payload.resize(16);
    ASSERT_TRUE(loadBytes(surface, file.bytes()));
    EXPECT_EQ(surface.getDepth(), 0u);
    EXPECT_EQ(surface.getSize(), 16u);
}

TEST(DdsTest, Lz4PayloadsDecodeToExactlyTheAnnouncedSize)
{
    DdsFile file;
    file.width = file.height = 16;
    // With lz4 set, the bytes carry a size word at offset 128 followed by the compressed block,
    // which is where the cases below overwrite them.
    file.lz4 = true;
    for (u32 i = 0; i < 16 * 16; ++i)
    {
        // Pixels vary with position, so a misplaced byte shows in the round trip.
        const std::vector<u8> pixel = {u8(i), u8(i / 16), 7, 255};
        file.payload.insert(file.payload.end(), pixel.begin(), pixel.end());
    }
    Surface surface;
    ASSERT_TRUE(loadBytes(surface, file.bytes()));
    ASSERT_EQ(surface.getSize(), file.payload.size());
    EXPECT_EQ(std::vector<u8>(surface.getData(), surface.getData() + surface.getSize()), file.payload);
    writeFuzzSeed("fuzz_dds", "lz4_rgba", file.bytes());

    // A block that decodes to fewer bytes than the levels need.
    DdsFile shortBlock = file;
    shortBlock.payload.resize(file.payload.size() - 4);
    EXPECT_FALSE(loadBytes(surface, shortBlock.bytes()));

    // A block that decodes to more.
    DdsFile longBlock = file;
    longBlock.payload.resize(file.payload.size() + 64, 1);
    EXPECT_FALSE(loadBytes(surface, longBlock.bytes()));

    // A compressed size that runs past the file.
    std::vector<u8> bytes = file.bytes();
    const u32 tooLong = u32(bytes.size());
    // A size equal to the whole file cannot fit after the 132 bytes of header and size word.
    std::memcpy(bytes.data() + 128, &tooLong, 4);
    EXPECT_FALSE(loadBytes(surface, bytes));

    // A block cut short, its size word saying so.
    bytes = file.bytes();
    bytes.resize(bytes.size() - 10);
    // The word agrees with the shortened file, so what fails is the truncated block itself.
    const u32 cut = u32(bytes.size() - 132);
    std::memcpy(bytes.data() + 128, &cut, 4);
    EXPECT_FALSE(loadBytes(surface, bytes));

    // The size word itself cut off.
    bytes = file.bytes();
    // 130 bytes leave only half of the size word.
    bytes.resize(130);
    EXPECT_FALSE(loadBytes(surface, bytes));
}

TEST(DdsTest, ASurfaceLoadedAgainFillsItsOwnBlockWhileTheImageFits)
{
    // 8 x 8 RGBA8: a 256-byte block.
    DdsFile large;
    large.width = large.height = 8;
    large.payload = repeat({1, 2, 3, 4}, 64);
    DdsFile small;
    small.width = 2;
    small.height = 1;
    small.lz4 = true;
    // 2 x 1 RGBA8 decoded from LZ4: 8 bytes.
    small.payload = {9, 8, 7, 6, 5, 4, 3, 2};

    Surface surface;
    ASSERT_TRUE(loadBytes(surface, large.bytes()));
    const unsigned char* block = surface.getData();
    // The capacity records the owned block's size, here the 256 bytes the first image needed.
    EXPECT_EQ(surface.getDataCapacity(), 256u);

    // Smaller: the same block, holding exactly the new image and its level records.
    ASSERT_TRUE(loadBytes(surface, small.bytes()));
    EXPECT_EQ(surface.getData(), block);
    EXPECT_EQ(surface.getDataCapacity(), 256u);
    EXPECT_EQ(surface.getWidth(), 2u);
    ASSERT_EQ(surface.getSize(), 8u);
    EXPECT_EQ(std::vector<u8>(surface.getData(), surface.getData() + 8), small.payload);
    ASSERT_NE(surface.getImageDesc(0, 0), nullptr);
    EXPECT_EQ(surface.getImageDesc(0, 0)->size, 8u);

    // A refused header leaves the loaded image as it was.
    std::vector<u8> refused = large.bytes();
    refused.resize(100);
    EXPECT_FALSE(loadBytes(surface, refused));
    EXPECT_EQ(std::vector<u8>(surface.getData(), surface.getData() + surface.getSize()), small.payload);

    // A payload that fails to decode into the reused block takes the old image with it, rather
    // than leaving a half-written one described as whole.
    DdsFile shortBlock = small;
    // Four payload bytes for a 2 x 1 level that needs 8.
    shortBlock.payload.resize(4);
    shortBlock.width = 2;
    EXPECT_FALSE(loadBytes(surface, shortBlock.bytes()));
    EXPECT_EQ(surface.getData(), nullptr);
    EXPECT_EQ(surface.getWidth(), 0u);

    // Larger than the block: a new one of the image's size.
    ASSERT_TRUE(loadBytes(surface, small.bytes()));
    ASSERT_TRUE(loadBytes(surface, large.bytes()));
    EXPECT_EQ(surface.getDataCapacity(), 256u);
    EXPECT_EQ(std::vector<u8>(surface.getData(), surface.getData() + surface.getSize()), large.payload);

    // Borrowed data is never written.
    u8 borrowed[4] = {1, 1, 1, 1};
    Surface borrowing(1, 1, 0, PF_RGBA8, TT_2D, 1, 1, borrowed, sizeof(borrowed));
    // A borrowing surface reports no capacity, so loading allocates its own block and leaves the
    // caller's bytes as they were.
    EXPECT_EQ(borrowing.getDataCapacity(), 0u);
    ASSERT_TRUE(loadBytes(borrowing, small.bytes()));
    EXPECT_NE(borrowing.getData(), borrowed);
    EXPECT_EQ(borrowed[0], 1);
}

TEST(DdsTest, NamesPickTheReaderByExtension)
{
    DdsFile file;
    file.payload = repeat({1, 2, 3, 4}, 16);
    const std::vector<u8> bytes = file.bytes();
    Surface surface;
    // The extension is compared without regard to case, and only the text after the last dot
    // counts. .DDS and .dDs load; a name with no dot, or with a later extension, does not.
    EXPECT_TRUE(loadBytes(surface, bytes, "textures/a.DDS"));
    EXPECT_TRUE(loadBytes(surface, bytes, "a.b.dDs"));
    EXPECT_FALSE(loadBytes(surface, bytes, "a.png"));
    EXPECT_FALSE(loadBytes(surface, bytes, "dds"));
    EXPECT_FALSE(loadBytes(surface, bytes, "a.dds.bak"));
}

class SurfaceFileTest : public ::testing::Test
{
protected:
    // Builds a path inside the test's temporary directory.
    std::string path(const char* name) const { return m_dir.path() + "/" + name; }
    // Writes raw bytes to a file in that directory, for load to read through the local file
    // system.
    void write(const char* name, const std::vector<u8>& bytes) const
    {
        std::ofstream file(path(name), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    TempDir m_dir;
    LocalFileSystem m_fs;
};

TEST_F(SurfaceFileTest, LoadReadsDdsAndFallsBackToTheErrorImage)
{
    DdsFile file;
    file.width = 2;
    file.height = 1;
    file.payload = {10, 20, 30, 40, 50, 60, 70, 80};
    // The same valid bytes under a .png name, and a copy cut to 100 bytes inside the header, give
    // two ways to fail besides a file that does not exist.
    write("ok.DDS", file.bytes());
    write("picture.png", file.bytes());
    std::vector<u8> broken = file.bytes();
    broken.resize(100);
    write("broken.dds", broken);

    Surface surface;
    ASSERT_TRUE(surface.load(&m_fs, path("ok.DDS").c_str()));
    EXPECT_EQ(surface.getWidth(), 2u);
    // Byte 4 is the first byte of the second pixel, 50.
    EXPECT_EQ(surface.getData()[4], 50);
    EXPECT_EQ(surface.getName(), String(path("ok.DDS").c_str()));

    for (const char* name : {"picture.png", "broken.dds", "missing.dds"})
    {
        SCOPED_TRACE(name);
        Surface failed;
        EXPECT_FALSE(failed.load(&m_fs, path(name).c_str()));
        // Each failure leaves the magenta error image under the requested name, and the surface
        // does not own its data.
        expectMagenta(failed);
        EXPECT_FALSE(failed.ownsData());
        EXPECT_EQ(failed.getName(), String(path(name).c_str()));
    }
    // A surface that held an image gives it up for the error image.
    EXPECT_FALSE(surface.load(&m_fs, path("missing.dds").c_str()));
    expectMagenta(surface);
}

TEST_F(SurfaceFileTest, SaveWritesATgaOfTheImage)
{
    // Two rows of two pixels, bottom row first as the API reads them back.
    unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 1, 2, 3, 4};
    Surface surface(2, 2, 0, PF_RGBA8, TT_2D, 1, 1, pixels, sizeof(pixels));
    ASSERT_TRUE(surface.save(&m_fs, path("shot.tga").c_str()));
    const std::vector<u8> tga = readFile(path("shot.tga"));
    // 18 header bytes followed by the 16 pixel bytes, uncompressed.
    ASSERT_EQ(tga.size(), 18u + 16u);
    EXPECT_EQ(tga[2], 2) << "uncompressed true colour";
    // Width and height are little-endian 16-bit fields at bytes 12 and 14; byte 16 holds the bits
    // per pixel.
    EXPECT_EQ(tga[12] | (tga[13] << 8), 2);
    EXPECT_EQ(tga[14] | (tga[15] << 8), 2);
    EXPECT_EQ(tga[16], 32);
    EXPECT_EQ(tga[17] & 0x0F, 8) << "alpha bits";
    EXPECT_EQ(tga[17] & 0x20, 0) << "rows bottom first";
    const std::vector<u8> bgra(tga.begin() + 18, tga.end());
    // Each pixel is written with red and blue exchanged: (255, 0, 0, 255) becomes (0, 0, 255,
    // 255).
    EXPECT_EQ(bgra, (std::vector<u8>{0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 255, 3, 2, 1, 4}));

    unsigned char rgb[6] = {1, 2, 3, 4, 5, 6};
    Surface colour(2, 1, 0, PF_RGB8, TT_2D, 1, 1, rgb, sizeof(rgb));
    ASSERT_TRUE(colour.save(&m_fs, path("rgb.TGA").c_str()));
    const std::vector<u8> tga24 = readFile(path("rgb.TGA"));
    ASSERT_EQ(tga24.size(), 18u + 6u);
    EXPECT_EQ(tga24[16], 24);
    // A 3-byte format writes 24 bits per pixel, swapped the same way, with no alpha.
    EXPECT_EQ(std::vector<u8>(tga24.begin() + 18, tga24.end()), (std::vector<u8>{3, 2, 1, 6, 5, 4}));
}

TEST_F(SurfaceFileTest, SaveRefusesWhatItCannotWrite)
{
    unsigned char pixels[16] = {};
    Surface empty;
    // An empty surface, an extension other than TGA, and a directory that does not exist are each
    // refused.
    EXPECT_FALSE(empty.save(&m_fs, path("empty.tga").c_str()));
    Surface image(2, 2, 0, PF_RGBA8, TT_2D, 1, 1, pixels, sizeof(pixels));
    EXPECT_FALSE(image.save(&m_fs, path("image.png").c_str()));
    EXPECT_FALSE(image.save(&m_fs, path("no/such/dir/image.tga").c_str()));
    Surface compressed(4, 4, 0, PF_DXT5, TT_2D, 1, 1, pixels, sizeof(pixels));
    // Block-compressed data is not written as TGA.
    EXPECT_FALSE(compressed.save(&m_fs, path("dxt.tga").c_str()));
    // Fewer bytes than the dimensions claim.
    Surface shortData(4, 4, 0, PF_RGBA8, TT_2D, 1, 1, pixels, sizeof(pixels));
    // 16 bytes for a 4 x 4 RGBA8 image that needs 64.
    EXPECT_FALSE(shortData.save(&m_fs, path("short.tga").c_str()));
    // No refused save may leave a file behind, not even a partial one.
    for (const char* name : {"empty.tga", "image.png", "dxt.tga", "short.tga"})
        EXPECT_FALSE(std::filesystem::exists(path(name))) << name;
}
} // namespace ZORBEL::test
