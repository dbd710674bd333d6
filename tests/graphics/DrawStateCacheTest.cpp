// What a draw sends to the driver once the program, textures, vertex streams and render state it
// needs are already in place: only the draw itself. Calls are counted by entry points this test
// program defines (GLCallCounter), which pass every call on to the driver.
#include "graphics/GLCallCounter.h"
#include "graphics/GLTestSupport.h"
#include "graphics/ShaderFx.h"
#include "graphics/Surface.h"
#include "graphics/VertexData.h"

#include <gtest/gtest.h>

using namespace ZORBEL;

namespace
{
class DrawStateCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZORBEL_REQUIRE_GL();
        m_device = test::GLTest::device();
        glBindFramebuffer(GL_FRAMEBUFFER, RenderDevice::m_defaultFrameBuffer);
        m_device->setViewport(Viewport{0, 0, 64, 64});
        m_device->setRenderState(RenderState::DEFAULT, true);
        m_textures[0] = makeTexture(255, 255, 255);
        m_textures[1] = makeTexture(0, 255, 0);
        ASSERT_TRUE(m_data.createVertexBuffer(m_device, VAF_POSITION | VAF_TEXCOORD0 | VAF_COLOR, 4));
        const u16 quad[6] = {0, 1, 2, 0, 3, 2};
        ASSERT_TRUE(m_data.createIndexBuffer(m_device, 2, 6));
        ASSERT_TRUE(m_data.updateIndexBuffer(m_device, quad, 6, 0));
    }

    void TearDown() override
    {
        if (!m_device)
            return;
        // The built-in effects outlive the test: they must not keep pointing at its buffer.
        clearStreams(*m_device->getTextEffect());
        clearStreams(*m_device->getFullscreenEffect());
        m_data.destroy(m_device);
        for (Texture* texture : m_textures)
            m_device->destroyTexture(texture);
        m_device->setRenderState(RenderState::DEFAULT, true);
    }

    Texture* makeTexture(u8 r, u8 g, u8 b)
    {
        u8 texel[4] = {r, g, b, 255};
        Surface surface(1, 1, 0, PF_RGBA8, TT_2D, 1, 1, texel, 4);
        return m_device->createTexture(surface);
    }

    static void clearStreams(ShaderFx& fx)
    {
        const BufferOffset none;
        for (u32 semantic : {SEMANTIC_POSITION, SEMANTIC_TEXCOORD0, SEMANTIC_COLOR})
        {
            const auto* bindings = fx.getSemanticBindings(semantic);
            for (u32 i = 0; bindings && i < bindings->count(); ++i)
            {
                if (ShaderParam* param = fx.getParameters().getParam(u32((*bindings)[i])))
                    param->set(&none, 1);
            }
        }
    }

    // One small batch of the text effect: a texture, the vertex streams, the program with its
    // render state and an indexed draw.
    void drawBatch(const Texture* texture)
    {
        ShaderFx& fx = *m_device->getTextEffect();
        fx.setTexture(0, texture);
        fx.setVertexData(m_data);
        ASSERT_TRUE(fx.set(0, 0));
        m_device->drawPrimitive(PT_TRIANGLES, m_data.getIndexBuffer(), 0, 6);
    }

    RenderDeviceGL* m_device = nullptr;
    Texture* m_textures[2] = {};
    VertexData m_data;
};

// The calls that put a program, texture, sampler parameters, vertex streams or uniforms in place.
const char* const BINDING_CALLS[] = {
    "glUseProgram",
    "glActiveTexture",
    "glBindTexture",
    "glTexParameteri",
    "glUniform1i",
    "glUniform1iv",
    "glUniform1fv",
    "glUniform4fv",
    "glUniformMatrix4fv",
    "glVertexAttribPointer",
    "glEnableVertexAttribArray",
    "glDisableVertexAttribArray",
};

TEST_F(DrawStateCacheTest, TheSameBatchAgainSendsOnlyTheDraw)
{
    drawBatch(m_textures[0]);
    test::GLCallCounter calls;
    drawBatch(m_textures[0]);
    for (const char* name : BINDING_CALLS)
        EXPECT_EQ(0u, calls.count(name)) << name << " sent again; the second draw sent " << calls.describe();
    EXPECT_EQ(1u, calls.count("glDrawElements"));
    // The index buffer bound for the draw and unbound after it, and the draw.
    EXPECT_EQ(3u, calls.total()) << calls.describe();
}

TEST_F(DrawStateCacheTest, AnotherTextureIsBoundAndItsSamplerSetOnlyOnce)
{
    drawBatch(m_textures[0]);
    {
        test::GLCallCounter calls;
        drawBatch(m_textures[1]);
        EXPECT_EQ(1u, calls.count("glBindTexture")) << calls.describe();
        EXPECT_EQ(0u, calls.count("glUseProgram")) << calls.describe();
        // Minification, magnification and the three wrap modes of a texture not sampled before.
        EXPECT_EQ(5u, calls.count("glTexParameteri")) << calls.describe();
    }
    test::GLCallCounter calls;
    drawBatch(m_textures[0]);
    EXPECT_EQ(1u, calls.count("glBindTexture")) << calls.describe();
    // The first texture keeps the parameters it was given.
    EXPECT_EQ(0u, calls.count("glTexParameteri")) << calls.describe();
}

TEST_F(DrawStateCacheTest, AnotherEffectBindsItsProgramAndStreams)
{
    drawBatch(m_textures[0]);
    ShaderFx& fullscreen = *m_device->getFullscreenEffect();
    fullscreen.setTexture(0, m_textures[0]);
    fullscreen.setVertexData(m_data);
    test::GLCallCounter calls;
    ASSERT_TRUE(fullscreen.set(0, 0));
    EXPECT_EQ(1u, calls.count("glUseProgram")) << calls.describe();
    // Its one attribute has another layout at location 0 (four components); the text effect's
    // other two streams are switched off.
    EXPECT_EQ(1u, calls.count("glVertexAttribPointer")) << calls.describe();
    EXPECT_EQ(2u, calls.count("glDisableVertexAttribArray")) << calls.describe();
    // The same texture on the same unit.
    EXPECT_EQ(0u, calls.count("glBindTexture")) << calls.describe();
}

TEST_F(DrawStateCacheTest, ForcedRenderStateSendsTheBindingsAgain)
{
    drawBatch(m_textures[0]);
    // Code outside the device may have changed the context; forcing the state says so.
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_device->setRenderState(RenderState::DEFAULT, true);
    test::GLCallCounter calls;
    drawBatch(m_textures[0]);
    EXPECT_EQ(1u, calls.count("glUseProgram")) << calls.describe();
    EXPECT_EQ(1u, calls.count("glBindTexture")) << calls.describe();
    EXPECT_EQ(3u, calls.count("glVertexAttribPointer")) << calls.describe();
}

TEST_F(DrawStateCacheTest, ATextureMadeInPlaceOfADeletedOneIsDrawn)
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    m_device->drawTextureFullscreen(m_textures[1], nullptr, 0.0f, 1.0f);
    EXPECT_TRUE(test::near(test::TextureReader::readPixels(64, 64)[0], {0, 255, 0, 255}));

    // Deleting unbinds the texture; the driver may hand its name to the next one.
    m_device->destroyTexture(m_textures[1]);
    m_textures[1] = makeTexture(255, 0, 0);
    ASSERT_NE(nullptr, m_textures[1]);
    glClear(GL_COLOR_BUFFER_BIT);
    m_device->drawTextureFullscreen(m_textures[1], nullptr, 0.0f, 1.0f);
    EXPECT_TRUE(test::near(test::TextureReader::readPixels(64, 64)[0], {255, 0, 0, 255}));
}

TEST_F(DrawStateCacheTest, AnUploadBetweenDrawsDoesNotLeaveTheTextureUnbound)
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    m_device->drawTextureFullscreen(m_textures[1], nullptr, 0.0f, 1.0f);
    // Uploading binds on the active unit and unbinds afterwards.
    const u8 blue[4] = {0, 0, 255, 255};
    m_device->updateTexture(m_textures[0], blue, 4, 0, 0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    m_device->drawTextureFullscreen(m_textures[1], nullptr, 0.0f, 1.0f);
    EXPECT_TRUE(test::near(test::TextureReader::readPixels(64, 64)[0], {0, 255, 0, 255}));
}
} // namespace
