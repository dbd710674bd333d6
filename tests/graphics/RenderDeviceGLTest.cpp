#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/FontMap.h"
#include "graphics/GLTestSupport.h"
#include "graphics/ShaderCombination.h"
#include "graphics/ShaderFx.h"
#include "graphics/ShaderFxCompiler.h"
#include "graphics/Surface.h"
#include "graphics/Technique.h"

#include <gtest/gtest.h>

#include <cstring>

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

    m_device->setRenderState(state, true);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(state.blendEnable, bool(glIsEnabled(GL_BLEND)));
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
    const Case cases[] = {{PT_TRIANGLES, 7, 2}, {PT_TRIANGLE_STRIP, 7, 5}, {PT_TRIANGLE_STRIP, 2, 0}, {PT_LINES, 8, 0}};
    glUseProgram(0);
    for (const Case& c : cases)
    {
        const u32 calls = m_device->getNumDrawCalls();
        const u32 triangles = m_device->getNumTriangles();
        m_device->drawPrimitive(c.type, nullptr, 0, c.count);
        EXPECT_EQ(calls + 1, m_device->getNumDrawCalls());
        EXPECT_EQ(triangles + c.triangles, m_device->getNumTriangles()) << c.type << " x " << c.count;
    }
    glGetError();
}

TEST_F(RenderDeviceGLTest, AFullScreenTextureFillsTheFrameAndAClipKeepsTheRest)
{
    const u8 pixel[4] = {0x20, 0x80, 0xE0, 0xFF};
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
    m_device->drawTextureFullscreen(texture, &clip, 0.0f, 0.5f);
    pixels = test::TextureReader::readPixels(64, 64);
    EXPECT_TRUE(test::near(pixels[0], {0x20, 0x80, 0xE0, 0x80}));
    EXPECT_TRUE(test::near(pixels[32 * 64 + 32], {0, 0, 0, 0}));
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
    EXPECT_EQ(calls, m_device->getNumDrawCalls());
}

TEST_F(RenderDeviceGLTest, ACombinationsEffectCompilesOneProgramPerCombination)
{
    const std::string fx = "technique t { shaderCombinations { SCF_SKINNING, SCF_SKINNING | SCF_LIGHTING }\n"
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
    ASSERT_EQ(3u, t->combinationCount);
    EXPECT_EQ(u32(SCF_SKINNING | SCF_LIGHTING), t->combinations[2]);
    Shader* programs[3] = {effect->getShader(0, 0), effect->getShader(0, SCF_SKINNING),
                           effect->getShader(0, SCF_SKINNING | SCF_LIGHTING)};
    for (Shader* program : programs)
        ASSERT_NE(nullptr, program);
    EXPECT_NE(programs[0], programs[1]);
    // Only the lighting program declares the light array, under its bare name.
    const ShaderParam* lights = effect->getParameters().findParam(hashstr("u_lightPosition"));
    ASSERT_NE(nullptr, lights);
    EXPECT_EQ(4u, lights->count);
}
