// Textures, cube maps, arrays and render buffers made by the device on a real OpenGL ES context,
// checked by drawing them and reading the pixels back.
#include "graphics/DdsFixture.h"
#include "graphics/GLTestSupport.h"
#include "graphics/Surface.h"
#include "graphics/gl/RenderBufferGL.h"
#include "graphics/gl/Texture2DArrayGL.h"
#include "graphics/gl/Texture2DGL.h"
#include "graphics/gl/TextureCubeMapGL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>

namespace ZORBEL::test
{
namespace
{
// Owns a device texture for the length of a test.
struct TextureDeleter
{
    // The deleter returns the texture to the shared test device, so any texture made through
    // make() is destroyed when its TexturePtr leaves scope, even when an ASSERT ends the test
    // early.
    void operator()(Texture* texture) const { GLTest::device()->destroyTexture(texture); }
};
using TexturePtr = std::unique_ptr<Texture, TextureDeleter>;

// Gets the GL object name by downcasting on the type the texture reports. Any type other than 2D,
// cube map or 2D array is treated as a render buffer, so the name is only right when getType()
// matches the object's real class.
u32 nameOf(const Texture* texture)
{
    switch (texture->getType())
    {
    case TT_2D:
        return static_cast<const Texture2DGL*>(texture)->id();
    case TT_CUBEMAP:
        return static_cast<const TextureCubeMapGL*>(texture)->id();
    case TT_2D_ARRAY:
        return static_cast<const Texture2DArrayGL*>(texture)->id();
    default:
        return static_cast<const RenderBufferGL*>(texture)->id();
    }
}

// Turns a brace list of bytes into a vector, so byte-wide texels can share the Case field with
// multi-byte texels built by pack.
std::vector<u8> bytesOf(std::initializer_list<u8> values)
{
    return std::vector<u8>(values);
}

// Copies the object bytes of each value in order, in host byte order. For example,
// pack<u16>({HALF_ONE, HALF_HALF}) gives four bytes, two per value, which is one texel of a
// two-channel 16-bit format.
template <typename T> std::vector<u8> pack(std::initializer_list<T> values)
{
    std::vector<u8> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// IEEE half-precision bit patterns for 1.0 and 0.5. 0.5 reads back as about 128 in an 8-bit
// channel, which is why the half-float RG, RGB and RGBA cases expect redHalfGreen.
constexpr u16 HALF_ONE = 0x3C00;
constexpr u16 HALF_HALF = 0x3800;

// The emptiness assert comes first, so a reader that returns nothing fails instead of passing with
// no pixels checked. After that, each pixel is compared within the tolerance, and a failure
// reports its index.
void expectAll(const std::vector<Rgba>& pixels, const Rgba& expected, int tolerance = 2)
{
    ASSERT_FALSE(pixels.empty());
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_TRUE(near(pixels[i], expected, tolerance)) << "pixel " << i;
}

// Wraps createTexture's result at once: a null result gives an empty TexturePtr, and a real one is
// destroyed at scope end.
TexturePtr make(const Surface& surface)
{
    return TexturePtr(GLTest::device()->createTexture(surface));
}
} // namespace

class TextureGLTest : public ::testing::Test
{
protected:
    void SetUp() override { ZORBEL_REQUIRE_GL(); }

    RenderDeviceGL* device() const { return GLTest::device(); }
    // One reader per fixture instance, shared by all read-backs in a test. It takes GL names from
    // nameOf, not device textures.
    TextureReader m_reader;
};

TEST_F(TextureGLTest, FormatTableHasTheRowsOfTheApi)
{
    // The table covers the first 64 rows of s_formats. Rows 0 to PF_ETC2_RGBA must hold their own
    // enum value at their index, and rows 62 and 63 the two YUV formats.
    const TextureFormat table(TextureFormat::s_formats, 64);
    for (i32 f = 0; f <= PF_ETC2_RGBA; ++f)
        EXPECT_EQ(TextureFormat::s_formats[f].value, f);
    EXPECT_EQ(TextureFormat::s_formats[62].value, PF_YUV420_RGB);
    EXPECT_EQ(TextureFormat::s_formats[63].value, PF_YUV420_RGBA);
    // Each format from PF_ETC1_ALPHA to PF_PVRTC_2BPP_T must have no row that find() returns. The
    // failing value is streamed so the message names it.
    for (i32 f = PF_ETC1_ALPHA; f <= PF_PVRTC_2BPP_T; ++f)
        EXPECT_EQ(table.find(EPixelFormat(f)), nullptr) << f;
    // The PF_DEPTH24 row keeps the unsized GL_DEPTH_COMPONENT as its internal format; only
    // storageFormat turns it into a sized one.
    EXPECT_EQ(table.find(PF_DEPTH24)->internalFormat, GLenum(GL_DEPTH_COMPONENT));
    // Storage for the unsized depth rows is sized by their data type.
    EXPECT_EQ(TextureFormat::storageFormat(*table.find(PF_DEPTH16)), GLenum(GL_DEPTH_COMPONENT16));
    EXPECT_EQ(TextureFormat::storageFormat(*table.find(PF_DEPTH24)), GLenum(GL_DEPTH_COMPONENT24));
    EXPECT_EQ(TextureFormat::storageFormat(*table.find(PF_DEPTH32F)), GLenum(GL_DEPTH_COMPONENT32F));
    // A colour row comes out of storageFormat as its sized GL_RGBA8.
    EXPECT_EQ(TextureFormat::storageFormat(*table.find(PF_RGBA8)), GLenum(GL_RGBA8));
}

TEST_F(TextureGLTest, EveryUncompressedFormatUploadsAndSamples)
{
    struct Case
    {
        EPixelFormat format;
        // Bytes of exactly one texel. Sixteen copies must equal the level size the device
        // computes, which getSize checks below.
        std::vector<u8> pixel;
        // The sampler kind the reader uses. Integer formats need Unsigned or Signed, and their
        // expected values are the raw integers with alpha 1, not values scaled to 255.
        Sampler sampler;
        Rgba expected;
    };
    // Float formats without a green, blue or alpha channel sample those as 0, 0 and 1, so
    // one-channel float formats expect full red with opaque alpha. Snorm 127 is 1.0, so the snorm
    // cases expect full channels too.
    const Rgba red = {255, 0, 0, 255};
    const Rgba magenta = {255, 0, 255, 255};
    const Rgba redHalfGreen = {255, 128, 0, 255};
    const Case cases[] = {
        {PF_R8, bytesOf({255}), Sampler::Float, red},
        {PF_R8_SNORM, bytesOf({127}), Sampler::Float, red},
        {PF_R16F, pack<u16>({HALF_ONE}), Sampler::Float, red},
        {PF_R32F, pack<f32>({1.0f}), Sampler::Float, red},
        {PF_R8UI, bytesOf({5}), Sampler::Unsigned, {5, 0, 0, 1}},
        {PF_R8I, bytesOf({5}), Sampler::Signed, {5, 0, 0, 1}},
        {PF_R16UI, pack<u16>({7}), Sampler::Unsigned, {7, 0, 0, 1}},
        {PF_R16I, pack<i16>({7}), Sampler::Signed, {7, 0, 0, 1}},
        {PF_R32UI, pack<u32>({9}), Sampler::Unsigned, {9, 0, 0, 1}},
        {PF_R32I, pack<i32>({9}), Sampler::Signed, {9, 0, 0, 1}},
        {PF_RG8, bytesOf({255, 128}), Sampler::Float, redHalfGreen},
        {PF_RG8_SNORM, bytesOf({127, 0}), Sampler::Float, red},
        {PF_RG16F, pack<u16>({HALF_ONE, HALF_HALF}), Sampler::Float, redHalfGreen},
        {PF_RG32F, pack<f32>({1.0f, 0.5f}), Sampler::Float, redHalfGreen},
        {PF_RG8UI, bytesOf({5, 6}), Sampler::Unsigned, {5, 6, 0, 1}},
        {PF_RG8I, bytesOf({5, 6}), Sampler::Signed, {5, 6, 0, 1}},
        {PF_RG16UI, pack<u16>({5, 6}), Sampler::Unsigned, {5, 6, 0, 1}},
        {PF_RG16I, pack<i16>({5, 6}), Sampler::Signed, {5, 6, 0, 1}},
        {PF_RG32UI, pack<u32>({5, 6}), Sampler::Unsigned, {5, 6, 0, 1}},
        {PF_RG32I, pack<i32>({5, 6}), Sampler::Signed, {5, 6, 0, 1}},
        {PF_RGB8, bytesOf({255, 128, 0}), Sampler::Float, redHalfGreen},
        {PF_SRGB8, bytesOf({255, 0, 255}), Sampler::Float, magenta},
        {PF_RGB565, pack<u16>({0xF800}), Sampler::Float, red},
        {PF_RGB8_SNORM, bytesOf({127, 0, 127}), Sampler::Float, magenta},
        {PF_R11F_G11F_B10F, pack<u32>({0x780003C0u}), Sampler::Float, magenta},
        {PF_RGB9_E5, pack<u32>({0x84000100u}), Sampler::Float, magenta},
        {PF_RGB16F, pack<u16>({HALF_ONE, HALF_HALF, 0}), Sampler::Float, redHalfGreen},
        {PF_RGB32F, pack<f32>({1.0f, 0.5f, 0.0f}), Sampler::Float, redHalfGreen},
        {PF_RGB8UI, bytesOf({5, 6, 7}), Sampler::Unsigned, {5, 6, 7, 1}},
        {PF_RGB8I, bytesOf({5, 6, 7}), Sampler::Signed, {5, 6, 7, 1}},
        {PF_RGB16UI, pack<u16>({5, 6, 7}), Sampler::Unsigned, {5, 6, 7, 1}},
        {PF_RGB16I, pack<i16>({5, 6, 7}), Sampler::Signed, {5, 6, 7, 1}},
        {PF_RGB32UI, pack<u32>({5, 6, 7}), Sampler::Unsigned, {5, 6, 7, 1}},
        {PF_RGB32I, pack<i32>({5, 6, 7}), Sampler::Signed, {5, 6, 7, 1}},
        {PF_RGBA8, bytesOf({255, 128, 0, 64}), Sampler::Float, {255, 128, 0, 64}},
        {PF_SRGB8_ALPHA8, bytesOf({255, 0, 255, 128}), Sampler::Float, {255, 0, 255, 128}},
        {PF_RGBA8_SNORM, bytesOf({127, 0, 127, 127}), Sampler::Float, magenta},
        {PF_RGB5_A1, pack<u16>({0xF83F}), Sampler::Float, magenta},
        {PF_RGBA4, pack<u16>({0xF0FF}), Sampler::Float, magenta},
        {PF_RGB10_A2, pack<u32>({0xFFF003FFu}), Sampler::Float, magenta},
        {PF_RGBA16F, pack<u16>({HALF_ONE, HALF_HALF, 0, HALF_ONE}), Sampler::Float, redHalfGreen},
        {PF_RGBA32F, pack<f32>({1.0f, 0.5f, 0.0f, 1.0f}), Sampler::Float, redHalfGreen},
        {PF_RGBA8UI, bytesOf({5, 6, 7, 8}), Sampler::Unsigned, {5, 6, 7, 8}},
        {PF_RGBA8I, bytesOf({5, 6, 7, 8}), Sampler::Signed, {5, 6, 7, 8}},
        {PF_RGB10_A2UI,
         pack<u32>({5u | (6u << 10) | (7u << 20) | (2u << 30)}),
         Sampler::Unsigned,
         {5, 6, 7, 2}},
        {PF_RGBA16UI, pack<u16>({5, 6, 7, 8}), Sampler::Unsigned, {5, 6, 7, 8}},
        {PF_RGBA16I, pack<i16>({5, 6, 7, 8}), Sampler::Signed, {5, 6, 7, 8}},
        {PF_RGBA32UI, pack<u32>({5, 6, 7, 8}), Sampler::Unsigned, {5, 6, 7, 8}},
        {PF_RGBA32I, pack<i32>({5, 6, 7, 8}), Sampler::Signed, {5, 6, 7, 8}},
        // Depth samples as (d, 0, 0, 1).
        {PF_DEPTH16, pack<u16>({0x8000}), Sampler::Float, {128, 0, 0, 255}},
        {PF_DEPTH24, pack<u32>({0x80000000u}), Sampler::Float, {128, 0, 0, 255}},
        {PF_DEPTH32F, pack<f32>({0.5f}), Sampler::Float, {128, 0, 0, 255}},
        {PF_DEPTH24_STENCIL8, pack<u32>({0x80000000u}), Sampler::Float, {128, 0, 0, 255}},
        {PF_DEPTH32F_STENCIL8, pack<f32>({0.5f, 0.0f}), Sampler::Float, {128, 0, 0, 255}},
        {PF_YUV420_RGBA, bytesOf({255, 128, 0, 64}), Sampler::Float, {255, 128, 0, 64}},
    };
    // SCOPED_TRACE tags every failure in this pass with its format. The support ASSERT stops the
    // whole test at the first unsupported format.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "format " << c.format);
        ASSERT_TRUE(device()->isFormatSupported(c.format));
        // Sixteen copies fill the 4 x 4 level. For PF_RGBA32F, 16 bytes per texel gives 256 bytes,
        // which getSize must report back.
        std::vector<u8> data = repeat(c.pixel, 16);
        Surface surface(4, 4, 0, c.format, TT_2D, 1, 1, data.data(), u32(data.size()));
        TexturePtr texture = make(surface);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getType(), TT_2D);
        EXPECT_EQ(texture->getPixelFormat(), c.format);
        EXPECT_EQ(texture->getWidth(), 4u);
        EXPECT_EQ(texture->getHeight(), 4u);
        EXPECT_EQ(texture->getSize(), u32(data.size()));
        // Reads level 0 through the case's sampler. The default tolerance of 2 allows for rounding
        // of snorm, half, packed and depth values; depth 0.5 lands near 128.
        expectAll(m_reader.read2D(nameOf(texture.get()), 4, 4, 0, c.sampler), c.expected);
    }
}

TEST_F(TextureGLTest, CompressedFormatsUploadWhereTheDriverHasThem)
{
    // One 4 x 4 block of a single colour per format.
    const std::vector<u8> etcRed = {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::vector<u8> etcGreen = {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::vector<u8> s3tcRed = {0x00, 0xF8, 0x00, 0xF8, 0x00, 0x00, 0x00, 0x00};
    const std::vector<u8> s3tcGreen = {0xE0, 0x07, 0xE0, 0x07, 0x00, 0x00, 0x00, 0x00};
    // DXT3 and DXT5 blocks are 16 bytes, with an 8-byte alpha part ahead of an 8-byte colour
    // block, so the colour parts are appended after the alpha bytes.
    std::vector<u8> dxt3(8, 0xFF);
    dxt3.insert(dxt3.end(), s3tcRed.begin(), s3tcRed.end());
    std::vector<u8> dxt5 = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    dxt5.insert(dxt5.end(), s3tcGreen.begin(), s3tcGreen.end());
    // Alpha 255 with multiplier 1 and every index at +14, clamped.
    std::vector<u8> etc2Rgba = {0xFF, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The ETC2 RGBA block is the same: its 8 alpha bytes come first, then an 8-byte colour block.
    etc2Rgba.insert(etc2Rgba.end(), etcGreen.begin(), etcGreen.end());

    struct Case
    {
        EPixelFormat format;
        std::vector<u8> block;
        Rgba expected;
    };
    const Case cases[] = {
        {PF_ETC1, etcRed, {255, 2, 2, 255}},
        {PF_ETC2_RGB, etcRed, {255, 2, 2, 255}},
        {PF_ETC2_RGBA, etc2Rgba, {2, 255, 2, 255}},
        {PF_DXT3, dxt3, {255, 0, 0, 255}},
        {PF_DXT5, dxt5, {0, 255, 0, 255}},
        {PF_ATC_RGB, std::vector<u8>(8, 0), {}},
        {PF_ATC_RGBA_EXPLICIT, std::vector<u8>(16, 0), {}},
        {PF_ATC_RGBA_INTERPOLATED, std::vector<u8>(16, 0), {}},
    };
    // Counts formats that were supported, uploaded and matched.
    u32 uploaded = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "format " << c.format);
        std::vector<u8> data = c.block;
        Surface surface(4, 4, 0, c.format, TT_2D, 1, 1, data.data(), u32(data.size()));
        // make runs before the support check, so the refusal path is exercised for each format the
        // driver lacks.
        TexturePtr texture = make(surface);
        if (!device()->isFormatSupported(c.format))
        {
            // A format the driver lacks is refused, not left as a texture that samples black.
            EXPECT_EQ(texture, nullptr);
            continue;
        }
        ASSERT_NE(texture, nullptr);
        // For a single compressed block, the texture size equals the block's bytes: 8 or 16 here.
        EXPECT_EQ(texture->getSize(), u32(c.block.size()));
        // Decoded colours are compared with a tolerance of 4 rather than the default 2.
        expectAll(m_reader.read2D(nameOf(texture.get()), 4, 4), c.expected, 4);
        ++uploaded;
    }
    // ETC2 is core OpenGL ES 3: at least those two always upload.
    EXPECT_GE(uploaded, 2u);
}

TEST_F(TextureGLTest, RefusedSurfaces)
{
    // RGBA8 at 4 x 4 needs 64 bytes. shortData passes 63, and empty has width 0 and no data.
    std::vector<u8> data(64, 0xFF);
    // Formats without an API row, types the device does not make, and data too short.
    Surface pvrtc(4, 4, 0, PF_PVRTC_RGB_4BPP, TT_2D, 1, 1, data.data(), 8);
    Surface etcAlpha(4, 4, 0, PF_ETC1_ALPHA, TT_2D, 1, 1, data.data(), 8);
    Surface renderBufferType(4, 4, 0, PF_RGBA8, TT_RENDERBUFFER, 1, 1, data.data(), 64);
    Surface noType(4, 4, 0, PF_RGBA8, TT_NONE, 1, 1, data.data(), 64);
    Surface shortData(4, 4, 0, PF_RGBA8, TT_2D, 1, 1, data.data(), 63);
    Surface yuvRgb(4, 4, 0, PF_YUV420_RGB, TT_2D, 1, 1, data.data(), 64);
    Surface empty(0, 4, 0, PF_RGBA8, TT_2D, 1, 1, nullptr, 0);
    // Each failure prints the pixel format and texture type of the surface that was accepted.
    for (const Surface* surface : {&pvrtc, &etcAlpha, &renderBufferType, &noType, &shortData, &empty})
        EXPECT_EQ(make(*surface), nullptr)
            << surface->getPixelFormat() << " type " << surface->getTextureType();
    // The YUV420 RGB surface is refused on its own, while PF_YUV420_RGBA uploads in the format
    // test.
    EXPECT_EQ(make(yuvRgb), nullptr);
    // All the refusals must leave no GL error pending.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Destroying null must be accepted for both textures and render buffers; the test only needs
    // these calls to return.
    device()->destroyTexture(nullptr);
    device()->destroyRenderBuffer(nullptr);
}

TEST_F(TextureGLTest, DefaultTextureIsOneOpaqueWhitePixel)
{
    // The default texture is a static on RenderDevice and not owned by the test, so it is read
    // through a raw pointer and not wrapped in TexturePtr.
    Texture* texture = RenderDevice::m_defaultTexture;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getPixelFormat(), PF_RGBA8);
    EXPECT_EQ(texture->getWidth(), 1u);
    expectAll(m_reader.read2D(nameOf(texture), 1, 1), {255, 255, 255, 255}, 0);
}

TEST_F(TextureGLTest, DdsMipChainsReachEveryLevel)
{
    const Rgba colours[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    DdsFile file;
    // Level n is (4 >> n) texels square: 4, 2, then 1. Each level has its own colour, so a level
    // that is lost or read from the wrong offset shows up.
    file.mips(3);
    for (u32 level = 0; level < 3; ++level)
    {
        const Rgba& c = colours[level];
        const std::vector<u8> pixels =
            repeat({u8(c.r), u8(c.g), u8(c.b), u8(c.a)}, (4u >> level) * (4u >> level));
        file.payload.insert(file.payload.end(), pixels.begin(), pixels.end());
    }
    const std::vector<u8> bytes = file.bytes();
    Surface surface;
    ASSERT_TRUE(surface.loadUsingInternalFormats("mips.dds", bytes.data(), u32(bytes.size())));
    TexturePtr texture = make(surface);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getMipCount(), 3u);
    for (int level = 0; level < 3; ++level)
        expectAll(m_reader.read2D(nameOf(texture.get()), 4u >> level, 4u >> level, level), colours[level], 0);
}

TEST_F(TextureGLTest, CompressedLz4DdsUploadsEachLevel)
{
    // DXT5 where the driver has it, else ETC2 (core): 8 x 8 with two levels, red then green.
    const bool s3tc = device()->isFormatSupported(PF_DXT5);
    // DXT5 blocks are 16 bytes and ETC2 RGB blocks are 8, so the payload length depends on which
    // codec was picked.
    const std::vector<u8> red =
        s3tc ? std::vector<u8>{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}
             : std::vector<u8>{0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::vector<u8> green =
        s3tc ? std::vector<u8>{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0}
             : std::vector<u8>{0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    DdsFile file;
    file.compressedAs(s3tc ? fourCC("DXT5") : fourCC("ETC2")).mips(2);
    file.width = file.height = 8;
    // The fixture writes the payload LZ4-packed, so loading must unpack it before splitting it
    // into levels.
    file.lz4 = true;
    // An 8 x 8 level 0 is 2 x 2 blocks, hence four copies of the red block. The 4 x 4 level 1 is
    // the single green block that follows.
    file.payload = repeat(red, 4);
    file.payload.insert(file.payload.end(), green.begin(), green.end());
    const std::vector<u8> bytes = file.bytes();
    Surface surface;
    ASSERT_TRUE(surface.loadUsingInternalFormats("packed.dds", bytes.data(), u32(bytes.size())));
    TexturePtr texture = make(surface);
    ASSERT_NE(texture, nullptr);
    // The expected colours per codec match those in the single-block compressed test.
    const Rgba redish = s3tc ? Rgba{255, 0, 0, 255} : Rgba{255, 2, 2, 255};
    const Rgba greenish = s3tc ? Rgba{0, 255, 0, 255} : Rgba{2, 255, 2, 255};
    expectAll(m_reader.read2D(nameOf(texture.get()), 8, 8, 0), redish, 4);
    expectAll(m_reader.read2D(nameOf(texture.get()), 4, 4, 1), greenish, 4);
}

TEST_F(TextureGLTest, SurfaceWithoutLevelsGetsGeneratedMipmaps)
{
    std::vector<u8> data = repeat({10, 200, 30, 255}, 64);
    // The 0 after the type, with 8 x 8 data, leaves only the base level supplied. The read below
    // needs level 3 to exist.
    Surface surface(8, 8, 0, PF_RGBA8, TT_2D, 0, 1, data.data(), u32(data.size()));
    TexturePtr texture = make(surface);
    ASSERT_NE(texture, nullptr);
    // An 8 x 8 base has levels down to 1 x 1 at level 3. Every texel is the same colour, so the
    // generated level matches it within 1.
    expectAll(m_reader.read2D(nameOf(texture.get()), 1, 1, 3), {10, 200, 30, 255}, 1);
}

TEST_F(TextureGLTest, UpdatesReplaceWholeLevelsAndRegions)
{
    std::vector<u8> data = repeat({0, 0, 0, 255}, 16);
    Surface surface(4, 4, 0, PF_RGBA8, TT_2D, 1, 1, data.data(), u32(data.size()));
    TexturePtr texture = make(surface);
    ASSERT_NE(texture, nullptr);

    std::vector<u8> white = repeat({255, 255, 255, 255}, 16);
    Surface whole(4, 4, 0, PF_RGBA8, TT_2D, 1, 1, white.data(), u32(white.size()));
    device()->updateTexture(texture.get(), whole);
    expectAll(m_reader.read2D(nameOf(texture.get()), 4, 4), {255, 255, 255, 255}, 0);

    // A 2 x 2 region at (1, 2).
    std::vector<u8> blue = repeat({0, 0, 255, 255}, 4);
    // Read as level 0, x 1, y 2, width 2, height 2. The inside test below then covers columns 1 to
    // 2 and rows 2 to 3.
    device()->updateTexture(texture.get(), blue.data(), u32(blue.size()), 0, 1, 2, 2, 2);
    const std::vector<Rgba> pixels = m_reader.read2D(nameOf(texture.get()), 4, 4);
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            // The read-back is row-major with width 4, so pixel (x, y) is at y * 4 + x.
            const bool inside = x >= 1 && x < 3 && y >= 2 && y < 4;
            EXPECT_TRUE(
                near(pixels[size_t(y * 4 + x)], inside ? Rgba{0, 0, 255, 255} : Rgba{255, 255, 255, 255}, 0))
                << x << "," << y;
        }
    }

    // A surface with fewer bytes than the level is not uploaded.
    Surface shortSurface(4, 4, 0, PF_RGBA8, TT_2D, 1, 1, data.data(), 32);
    device()->updateTexture(texture.get(), shortSurface);
    // Pixel 0 still white shows none of the 32 black bytes were written. No GL error shows the
    // refusal happened before a GL call could fail.
    EXPECT_TRUE(near(m_reader.read2D(nameOf(texture.get()), 4, 4)[0], {255, 255, 255, 255}, 0));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureGLTest, CubeMapsFromDdsSampleEachFace)
{
    const Rgba colours[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                             {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    DdsFile file;
    file.width = file.height = 2;
    file.caps2 = DDS_CUBEMAP | DDS_ALL_FACES;
    // Faces are appended in face index order 0 to 5, the same order readCubeFace uses below.
    for (const Rgba& c : colours)
    {
        const std::vector<u8> pixels = repeat({u8(c.r), u8(c.g), u8(c.b), u8(c.a)}, 4);
        file.payload.insert(file.payload.end(), pixels.begin(), pixels.end());
    }
    std::vector<u8> bytes = file.bytes();
    Surface surface;
    ASSERT_TRUE(surface.loadUsingInternalFormats("sky.dds", bytes.data(), u32(bytes.size())));
    TexturePtr cube = make(surface);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->getType(), TT_CUBEMAP);
    for (int face = 0; face < 6; ++face)
        EXPECT_TRUE(near(m_reader.readCubeFace(nameOf(cube.get()), face), colours[face], 0))
            << "face " << face;

    // Replacing one face.
    std::vector<u8> black = repeat({0, 0, 0, 255}, 4);
    // TTG_CUBE_NEGATIVE_Y is face 3 in the reader's numbering: the next checks find face 3 black
    // and face 2 unchanged.
    static_cast<TextureCubeMap*>(cube.get())->update(black.data(), 0, 2, 2, TTG_CUBE_NEGATIVE_Y);
    EXPECT_TRUE(near(m_reader.readCubeFace(nameOf(cube.get()), 3), {0, 0, 0, 255}, 0));
    EXPECT_TRUE(near(m_reader.readCubeFace(nameOf(cube.get()), 2), colours[2], 0));

    // A file with four faces has no records for the other two: no cube map is made of it.
    file.caps2 = DDS_CUBEMAP | 0x400 | 0x800 | 0x1000 | 0x2000;
    // Four faces of 2 x 2 RGBA8 at 16 bytes each.
    file.payload.resize(4 * 16);
    bytes = file.bytes();
    ASSERT_TRUE(surface.loadUsingInternalFormats("four.dds", bytes.data(), u32(bytes.size())));
    // The loader accepts the four-face file, so the refusal comes from the device.
    EXPECT_EQ(surface.getFaceCount(), 4u);
    EXPECT_EQ(make(surface), nullptr);
}

TEST_F(TextureGLTest, ArraysHoldOneImagePerLayer)
{
    const Rgba colours[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    std::vector<u8> data;
    for (const Rgba& c : colours)
    {
        const std::vector<u8> pixels = repeat({u8(c.r), u8(c.g), u8(c.b), u8(c.a)}, 4);
        data.insert(data.end(), pixels.begin(), pixels.end());
    }
    // The depth argument 3 is the layer count: three 2 x 2 RGBA8 layers at 16 bytes each, 48 bytes
    // in all.
    Surface surface(2, 2, 3, PF_RGBA8, TT_2D_ARRAY, 1, 1, data.data(), u32(data.size()));
    TexturePtr array = make(surface);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->getType(), TT_2D_ARRAY);
    EXPECT_EQ(array->getDepth(), 3u);
    for (int layer = 0; layer < 3; ++layer)
        expectAll(m_reader.readLayer(nameOf(array.get()), 2, 2, layer), colours[layer], 0);

    std::vector<u8> white = repeat({255, 255, 255, 255}, 4);
    // Replaces level 0 of layer 1 only, so layer 2 must keep its blue.
    static_cast<Texture2DArray*>(array.get())->update(white.data(), 0, 1);
    expectAll(m_reader.readLayer(nameOf(array.get()), 2, 2, 1), {255, 255, 255, 255}, 0);
    expectAll(m_reader.readLayer(nameOf(array.get()), 2, 2, 2), colours[2], 0);
    // A layer past the end is ignored.
    static_cast<Texture2DArray*>(array.get())->update(white.data(), 0, 3);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Fewer bytes than the layers need.
    Surface shortArray(2, 2, 3, PF_RGBA8, TT_2D_ARRAY, 1, 1, data.data(), 40);
    EXPECT_EQ(make(shortArray), nullptr);
}

TEST_F(TextureGLTest, RenderBuffersOfDepthAndColourFormats)
{
    // Each format is paired with the internal format the driver must report for its render buffer.
    // PF_DEPTH24 expects the sized GL_DEPTH_COMPONENT24, as storageFormat gives.
    const std::pair<EPixelFormat, GLenum> formats[] = {
        {PF_DEPTH16, GL_DEPTH_COMPONENT16},
        {PF_DEPTH24, GL_DEPTH_COMPONENT24},
        {PF_DEPTH32F, GL_DEPTH_COMPONENT32F},
        {PF_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8},
        {PF_DEPTH32F_STENCIL8, GL_DEPTH32F_STENCIL8},
        {PF_RGBA8, GL_RGBA8},
        {PF_RGB565, GL_RGB565},
    };
    for (const auto& [format, internal] : formats)
    {
        SCOPED_TRACE(format);
        Surface surface(8, 4, 0, format, TT_RENDERBUFFER, 1, 1, nullptr, 0);
        // A raw pointer, not a TexturePtr: it is handed back with destroyRenderBuffer at the end
        // of each pass.
        RenderBuffer* buffer = device()->createRenderBuffer(surface);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->getType(), TT_RENDERBUFFER);
        EXPECT_EQ(buffer->getWidth(), 8u);
        GLint stored = 0;
        // Bind, query, then unbind to 0, so later GL calls in the test do not act on this buffer.
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<RenderBufferGL*>(buffer)->id());
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &stored);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        EXPECT_EQ(GLenum(stored), internal);
        device()->destroyRenderBuffer(buffer);
    }
    // PVRTC has no row in the format table, so no render buffer is made and no GL error may be
    // left.
    Surface none(8, 4, 0, PF_PVRTC_RGB_2BPP, TT_RENDERBUFFER, 1, 1, nullptr, 0);
    EXPECT_EQ(device()->createRenderBuffer(none), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
} // namespace ZORBEL::test
