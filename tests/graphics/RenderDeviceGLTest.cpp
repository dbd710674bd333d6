/*
 * These tests exercise the shared GL render device: its built-in effects, the render-state cache,
 * draw statistics, full-screen texture and text drawing, programs per shader combination, and
 * screenshots saved as TGA files. Every fixture starts from the default framebuffer, a 64 x 64
 * viewport and a forced default render state. ScreenshotTest adds a local file system and a
 * temporary directory and drains pending screenshot jobs before tearing down. TextTest loads a
 * two-glyph font from a hand-built byte stream. Read-backs from test::TextureReader::readPixels
 * run bottom row first, which is why TextTest::at flips y.
 */
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/MemoryStream.h"
#include "core/String.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/FontMap.h"
#include "graphics/GLTestSupport.h"
#include "graphics/ShaderCombination.h"
#include "graphics/ShaderFx.h"
#include "graphics/ShaderFxCompiler.h"
#include "graphics/Surface.h"
#include "graphics/Technique.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace ZORBEL;

namespace
{
class RenderDeviceGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZORBEL_REQUIRE_GL();
        m_device = test::GLTest::device();
        glBindFramebuffer(GL_FRAMEBUFFER, RenderDevice::m_defaultFrameBuffer);
        m_device->setViewport(Viewport{0, 0, 64, 64});
        glViewport(0, 0, 64, 64);
        m_device->setRenderState(RenderState::DEFAULT, true);
    }

    RenderDeviceGL* m_device = nullptr;
};
} // namespace

TEST_F(RenderDeviceGLTest, BuiltInEffectsHaveTheirPrograms)
{
    // Both built-in effects must have a program for technique 0 with combination 0.
    for (ShaderFx* fx : {m_device->getTextEffect(), m_device->getFullscreenEffect()})
    {
        ASSERT_NE(nullptr, fx);
        EXPECT_NE(nullptr, fx->getShader(0, 0));
    }
}

TEST_F(RenderDeviceGLTest, OnlyChangedStateReachesTheApiUnlessForced)
{
    RenderState state = m_device->getRenderState();
    state.depthEnable = true;
    // With false, only groups that differ from the device's cached state reach the API.
    m_device->setRenderState(state, false);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));

    // Changed behind the device's back: an identical state sends nothing, so the change stays.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    m_device->setRenderState(state, false);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));

    // A depth-only change leaves the blend group alone.
    state.depthFunc = RSV_GREATER;
    m_device->setRenderState(state, false);
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(GL_GREATER, func);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));

    // Forcing resends every group, so the depth test comes back and blending matches the state
    // again.
    m_device->setRenderState(state, true);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(state.blendEnable, bool(glIsEnabled(GL_BLEND)));
    // The default state is restored with force so later tests start clean.
    m_device->setRenderState(RenderState::DEFAULT, true);
}

TEST_F(RenderDeviceGLTest, DrawStatisticsCountTrianglesByPrimitiveType)
{
    struct Case
    {
        EPrimitiveType type;
        u32 count;
        u32 triangles;
    };
    // The expected triangles are: 7 vertices as a list give 7 / 3 = 2, with the leftover vertex
    // ignored; 7 as a strip give 7 - 2 = 5; 2 as a strip give 0 with no underflow; and lines never
    // count.
    const Case cases[] = {
        {PT_TRIANGLES, 7, 2}, {PT_TRIANGLE_STRIP, 7, 5}, {PT_TRIANGLE_STRIP, 2, 0}, {PT_LINES, 8, 0}};
    // No program is bound, so these draws may raise GL errors; only the counters matter here.
    glUseProgram(0);
    for (const Case& c : cases)
    {
        const u32 calls = m_device->getNumDrawCalls();
        const u32 triangles = m_device->getNumTriangles();
        m_device->drawPrimitive(c.type, nullptr, 0, c.count);
        EXPECT_EQ(calls + 1, m_device->getNumDrawCalls());
        EXPECT_EQ(triangles + c.triangles, m_device->getNumTriangles()) << c.type << " x " << c.count;
    }
    // This discards the errors from drawing without a program, so later glGetError checks start
    // clean.
    glGetError();
}

TEST_F(RenderDeviceGLTest, AFullScreenTextureFillsTheFrameAndAClipKeepsTheRest)
{
    const u8 pixel[4] = {0x20, 0x80, 0xE0, 0xFF};
    // A 1 x 1 RGBA8 surface over the four bytes; the const_cast only satisfies the constructor's
    // parameter type.
    Surface surface(1, 1, 0, PF_RGBA8, TT_2D, 1, 1, const_cast<u8*>(pixel), 4);
    Texture* texture = m_device->createTexture(surface);
    ASSERT_NE(nullptr, texture);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    m_device->drawTextureFullscreen(texture, nullptr, 0.0f, 1.0f);
    std::vector<test::Rgba> pixels = test::TextureReader::readPixels(64, 64);
    EXPECT_TRUE(test::near(pixels[0], {0x20, 0x80, 0xE0, 0xFF}));
    EXPECT_TRUE(test::near(pixels[63 * 64 + 63], {0x20, 0x80, 0xE0, 0xFF}));

    glClear(GL_COLOR_BUFFER_BIT);
    const Viewport clip{0, 0, 16, 16};
    // With a factor of 0.5, the written alpha drops from 0xFF to about 0x80 while the colour
    // channels keep their values. The 16 x 16 clip at the origin leaves pixel (32, 32) cleared.
    m_device->drawTextureFullscreen(texture, &clip, 0.0f, 0.5f);
    pixels = test::TextureReader::readPixels(64, 64);
    EXPECT_TRUE(test::near(pixels[0], {0x20, 0x80, 0xE0, 0x80}));
    EXPECT_TRUE(test::near(pixels[32 * 64 + 32], {0, 0, 0, 0}));
    // Clipping must not leave the scissor enabled in the device's state.
    EXPECT_FALSE(m_device->getRenderState().scissorEnable);
    m_device->destroyTexture(texture);
}

TEST_F(RenderDeviceGLTest, EmptyTextDrawsNothing)
{
    const u32 calls = m_device->getNumDrawCalls();
    FontMap map;
    Font font(&map, nullptr);
    const Viewport viewport{0, 0, 64, 64};
    m_device->drawText(viewport, 0, 0, &font, "", 0, 0, Color::WHITE, 1.0f, 0, 0, 0, 0);
    // Characters without glyphs (an empty map, control bytes, bytes past the table) draw nothing.
    m_device->drawText(viewport, 0, 0, &font, "\x01\xff abc", 0, 0, Color::WHITE, 1.0f, 0, 0, 0, 0);
    // Neither string may issue a draw call.
    EXPECT_EQ(calls, m_device->getNumDrawCalls());
}

TEST_F(RenderDeviceGLTest, ACombinationsEffectCompilesOneProgramPerCombination)
{
    const std::string fx =
        "technique t { shaderCombinations { SCF_SKINNING, SCF_SKINNING | SCF_LIGHTING }\n"
        "vertexShader {\nattribute vec4 a_position;\nuniform vec4 u_offset;\n"
        "#if SCF_LIGHTING\nuniform vec3 u_lightPosition[MAX_LIGHTS];\n#endif\n"
        "void main() {\n#if SCF_LIGHTING\ngl_Position = a_position + vec4(u_lightPosition[3], 0.0);\n"
        "#else\ngl_Position = a_position + u_offset;\n#endif\n}\n}\n"
        "fragmentShader {\nvoid main() { gl_FragColor = vec4(float(SCF_SKINNING)); }\n} }";
    ShaderFxCompiler compiler(m_device);
    std::unique_ptr<ShaderFx> effect = compiler.compileString(fx.data(), u32(fx.size()));
    ASSERT_NE(nullptr, effect);
    EXPECT_EQ(0u, compiler.getErrorCount());
    const Technique* t = effect->getTechnique(0);
    // There are three entries although only two are listed; the listed ones come after a first
    // entry, which getShader(0, 0) uses as the plain combination.
    ASSERT_EQ(3u, t->combinationCount);
    EXPECT_EQ(u32(SCF_SKINNING | SCF_LIGHTING), t->combinations[2]);
    Shader* programs[3] = {effect->getShader(0, 0), effect->getShader(0, SCF_SKINNING),
                           effect->getShader(0, SCF_SKINNING | SCF_LIGHTING)};
    for (Shader* program : programs)
        ASSERT_NE(nullptr, program);
    // Each combination gets its own program, not a shared one.
    EXPECT_NE(programs[0], programs[1]);
    // Only the lighting program declares the light array, under its bare name.
    const ShaderParam* lights = effect->getParameters().findParam(hashstr("u_lightPosition"));
    ASSERT_NE(nullptr, lights);
    EXPECT_EQ(4u, lights->count);
}

namespace
{
// Screenshots go through the local file system into a directory of the test's own.
class ScreenshotTest : public RenderDeviceGLTest
{
protected:
    void SetUp() override
    {
        RenderDeviceGLTest::SetUp();
        // If the base SetUp skipped the test, no file system is registered and no directory is
        // checked.
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_dir.isValid());
        // captureScreenshot needs a local file system registered; the refusal test removes it to
        // show this.
        ASSERT_TRUE(FileSystemLocator::addFileSystem(new LocalFileSystem()));
    }
    void TearDown() override
    {
        // m_device stays null when the base SetUp skipped, so there are no jobs to wait for.
        if (m_device)
            waitForFiles();
        FileSystemLocator::terminate();
    }

    // The worker writes the files; onUpdate collects them. Bounded so that a lost job fails.
    void waitForFiles()
    {
        // The wait is capped at 5000 sleeps of 1 ms, about five seconds. Each onUpdate collects
        // jobs the worker has finished.
        for (int i = 0; i < 5000 && m_device->getPendingScreenshots() > 0; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_device->onUpdate();
        }
        ASSERT_EQ(0u, m_device->getPendingScreenshots());
    }

    // The pixels of an uncompressed 32-bit TGA as RGBA, rows bottom first; empty when the header
    // is not that of a width x height image.
    static std::vector<test::Rgba> readTga(const std::string& path, u32 width, u32 height)
    {
        const std::string bytes = test::TempDir::read(path);
        // The size is an 18-byte header plus 4 bytes per pixel; for example, 8 x 4 needs 18 + 128
        // = 146 bytes.
        if (bytes.size() != 18 + size_t(width) * height * 4)
            return {};
        const auto* b = reinterpret_cast<const u8*>(bytes.data());
        // TGA header byte 2 is the image type (2 for uncompressed true colour). Bytes 12 to 15
        // hold the width and height as little-endian 16-bit values, and byte 16 holds the bits per
        // pixel.
        if (b[2] != 2 || u32(b[12] | b[13] << 8) != width || u32(b[14] | b[15] << 8) != height || b[16] != 32)
            return {};
        std::vector<test::Rgba> pixels;
        // TGA stores each pixel as BGRA, so the bytes are reordered into RGBA.
        for (size_t i = 18; i < bytes.size(); i += 4)
            pixels.push_back({b[i + 2], b[i + 1], b[i], b[i + 3]});
        return pixels;
    }

    test::TempDir m_dir;
};
} // namespace

TEST_F(ScreenshotTest, TheViewportSetLastIsWrittenAsATgaFile)
{
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // One marked pixel at the bottom-left corner shows the rows' order.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    // Only the viewport set last before the capture decides the written area, here 8 x 4.
    m_device->setViewport(Viewport{0, 0, 8, 4});
    const std::string path = m_dir.file("screenshot_0.tga");
    // A null texture means the framebuffer is captured.
    ASSERT_TRUE(m_device->captureScreenshot(String(path.c_str()), nullptr));
    EXPECT_EQ(1u, m_device->getPendingScreenshots());
    waitForFiles();
    // The full viewport is restored for later tests on the shared device.
    m_device->setViewport(Viewport{0, 0, 64, 64});

    const std::vector<test::Rgba> pixels = readTga(path, 8, 4);
    ASSERT_EQ(32u, pixels.size());
    // A tolerance of 0 demands exact bytes. The red pixel coming first shows the file's rows are
    // stored bottom first, like GL's.
    EXPECT_TRUE(test::near(pixels[0], {255, 0, 0, 255}, 0));
    for (size_t i = 1; i < pixels.size(); ++i)
        EXPECT_TRUE(test::near(pixels[i], {0, 255, 0, 255}, 0)) << i;
}

TEST_F(ScreenshotTest, ASourceTextureIsWrittenWholeAndTheFrameBufferIsRestored)
{
    // The alphas 255, 128 and 0 check that alpha is written exactly, not forced opaque.
    const u8 texels[16] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 128, 100, 110, 120, 0};
    Surface surface(2, 2, 0, PF_RGBA8, TT_2D, 1, 1, const_cast<u8*>(texels), sizeof(texels));
    Texture* texture = m_device->createTexture(surface);
    ASSERT_NE(nullptr, texture);
    // An upper-case extension still counts as TGA.
    const std::string path = m_dir.file("shot.TGA");
    ASSERT_TRUE(m_device->captureScreenshot(String(path.c_str()), texture));
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLint(RenderDevice::m_defaultFrameBuffer), bound);
    waitForFiles();
    m_device->destroyTexture(texture);

    const std::vector<test::Rgba> pixels = readTga(path, 2, 2);
    ASSERT_EQ(4u, pixels.size());
    // The file's pixel order equals the texel upload order.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(test::near(pixels[i],
                               {texels[4 * i], texels[4 * i + 1], texels[4 * i + 2], texels[4 * i + 3]}, 0))
            << i;
}

TEST_F(ScreenshotTest, ANameWithoutAKnownFormatOrNoLocalFileSystemIsRefused)
{
    const std::string png = m_dir.file("screenshot.png");
    // An unknown extension and an empty name are both refused, before any job is queued.
    EXPECT_FALSE(m_device->captureScreenshot(String(png.c_str()), nullptr));
    EXPECT_FALSE(m_device->captureScreenshot(String(), nullptr));
    FileSystemLocator::terminate();
    const std::string tga = m_dir.file("screenshot.tga");
    // Once the file systems are gone, even a valid TGA name is refused.
    EXPECT_FALSE(m_device->captureScreenshot(String(tga.c_str()), nullptr));
    EXPECT_EQ(0u, m_device->getPendingScreenshots());
    EXPECT_FALSE(std::filesystem::exists(png));
    EXPECT_FALSE(std::filesystem::exists(tga));
}

TEST_F(ScreenshotTest, AFileThatCannotBeWrittenIsReportedByItsJob)
{
    const std::string path = m_dir.file("missing/dir/shot.tga");
    // Capture accepts the path; the missing directory only matters once the job runs.
    ASSERT_TRUE(m_device->captureScreenshot(String(path.c_str()), nullptr));
    // A job built directly shows the failure, which the device's own job would only meet on its
    // worker.
    RenderDeviceGL::ScreenshotJob job(String(path.c_str()),
                                      FileSystemLocator::getSpecific<LocalFileSystem>());
    // A 1 x 1 surface gives the job something to write.
    ASSERT_TRUE(job.getSurface().resize(1, 1, PF_RGBA8));
    EXPECT_NE(0, job.onExecute(nullptr));
    EXPECT_FALSE(job.isSaved());
    // The device's queued job still has to drain before teardown.
    waitForFiles();
    EXPECT_FALSE(std::filesystem::exists(path));
}

namespace
{
// A font whose "!" is an opaque white 8 x 8 square (advance 10) and whose "\"" is a transparent
// one (advance 8), in a 16 x 8 bitmap.
class TextTest : public RenderDeviceGLTest
{
protected:
    void SetUp() override
    {
        RenderDeviceGLTest::SetUp();
        if (IsSkipped())
            return;
        std::vector<u8> file;
        test::appendU32(file, 1);
        test::appendU32(file, 2);
        test::appendU32(file, 3);
        const u16 glyphs[3][7] = {{0, 0, 0, 0, 0, 0, 4}, {0, 0, 0, 8, 8, 0, 10}, {0, 8, 0, 8, 8, 0, 8}};
        for (const auto& glyph : glyphs)
        {
            for (u16 v : glyph)
                test::appendU16(file, v);
        }
        test::appendU32(file, 16);
        test::appendU32(file, 8);
        test::appendU32(file, 32);
        // The left 8 columns are opaque white and the right 8 are transparent black, the two glyph
        // areas described above.
        for (u32 y = 0; y < 8; ++y)
        {
            for (u32 x = 0; x < 16; ++x)
            {
                const u8 v = x < 8 ? 255 : 0;
                file.insert(file.end(), {v, v, v, v});
            }
        }
        MemoryStream stream;
        stream.writeBuffer(file.data(), 1, u32(file.size()));
        // The stream is rewound so FontMap::read starts at byte 0.
        stream.setPosition(0);
        ASSERT_TRUE(m_map.read(&stream));
        m_font = m_device->createFont(&m_map);
        ASSERT_NE(nullptr, m_font);
        // A blue background makes the transparent glyph, and every untouched pixel, read back as
        // BLUE.
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override
    {
        // m_font is null if SetUp skipped or failed before creating it.
        if (m_font)
            m_device->destroyFont(m_font);
    }

    // The pixel at (x, y) counted from the top left, as text positions are.
    static test::Rgba at(const std::vector<test::Rgba>& pixels, int x, int y)
    {
        // For example, (0, 0) at the top left maps to index 63 * 64 = 4032.
        return pixels[(63 - y) * 64 + x];
    }

    FontMap m_map;
    Font* m_font = nullptr;
    const Viewport m_viewport{0, 0, 64, 64};
};

const test::Rgba RED{255, 0, 0, 255};
const test::Rgba BLUE{0, 0, 255, 255};
} // namespace

TEST_F(TextTest, GlyphsAreDrawnFromTheFontTextureInTheTextColourAlongThePen)
{
    const Color red(0xFF0000FFu);
    // With the pen at (4, 4), "!" covers columns 4 to 11; an advance of 10 puts "\"" at 14 to 21,
    // and another of 8 puts the last "!" at 22 to 29.
    m_device->drawText(m_viewport, 4, 4, m_font, "!\"!", 0, 0, red, 1.0f, 0, 0, 0, 0);
    std::vector<test::Rgba> pixels = test::TextureReader::readPixels(64, 64);
    EXPECT_TRUE(test::near(at(pixels, 7, 7), RED));
    EXPECT_TRUE(test::near(at(pixels, 17, 7), BLUE)); // the transparent glyph blends nothing
    EXPECT_TRUE(test::near(at(pixels, 25, 7), RED));  // after advances of 10 and 8
    EXPECT_TRUE(test::near(at(pixels, 7, 20), BLUE));
    EXPECT_TRUE(test::near(at(pixels, 2, 7), BLUE));

    // Scaled by 2 from a start offset into the text, clipped to the first 14 columns.
    glClear(GL_COLOR_BUFFER_BIT);
    // Offset 1 with count 2 skips "x". At scale 2 the first "!" spans columns 0 to 15 and rows 30
    // to 45, its advance of 20 puts the second at 20, and the clip keeps only columns below 14.
    m_device->drawText(m_viewport, 0, 30, m_font, "x!!", 1, 2, red, 2.0f, 0, 0, 14, 64);
    pixels = test::TextureReader::readPixels(64, 64);
    EXPECT_TRUE(test::near(at(pixels, 12, 44), RED));
    EXPECT_TRUE(test::near(at(pixels, 14, 44), BLUE)); // inside the glyph, outside the clip
    EXPECT_TRUE(test::near(at(pixels, 24, 44), BLUE)); // second glyph, at 20, clipped away
    EXPECT_TRUE(test::near(at(pixels, 8, 32), RED));
    EXPECT_TRUE(test::near(at(pixels, 8, 50), BLUE));
    EXPECT_FALSE(m_device->getRenderState().scissorEnable);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(TextTest, TextLongerThanTheScratchArraysDrawsItsFirstCharactersInOneCall)
{
    const std::string text(1000, '!');
    const u32 calls = m_device->getNumDrawCalls();
    const u32 triangles = m_device->getNumTriangles();
    m_device->drawText(m_viewport, 0, 0, m_font, text.c_str(), 0, 0, Color::WHITE, 1.0f, 0, 0, 0, 0);
    EXPECT_EQ(calls + 1, m_device->getNumDrawCalls());
    // Only MAX_TEXT_CHARACTERS glyphs are drawn, at two triangles each, all in a single draw call.
    EXPECT_EQ(triangles + 2 * RenderDeviceGL::MAX_TEXT_CHARACTERS, m_device->getNumTriangles());
    // Bytes past the glyph table and control bytes between glyphs draw nothing of their own.
    glClear(GL_COLOR_BUFFER_BIT);
    m_device->drawText(m_viewport, 0, 0, m_font, "\x80\xff\x01!", 0, 0, Color::WHITE, 1.0f, 0, 0, 0, 0);
    const std::vector<test::Rgba> pixels = test::TextureReader::readPixels(64, 64);
    // The "!" is drawn from pen 0, so the three skipped bytes added no advance; column 12 is past
    // its 8 columns.
    EXPECT_TRUE(test::near(at(pixels, 3, 3), {255, 255, 255, 255}));
    EXPECT_TRUE(test::near(at(pixels, 12, 3), BLUE));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}
