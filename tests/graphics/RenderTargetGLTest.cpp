// Off-screen render targets: attachments built on first bind, cleared and drawn into, read back.
#include "graphics/GLTestSupport.h"
#include "graphics/Surface.h"
#include "graphics/gl/RenderTargetGL.h"
#include "graphics/gl/Texture2DGL.h"
#include "graphics/gl/TextureCubeMapGL.h"

#include <gtest/gtest.h>

#include <memory>

namespace ZORBEL::test
{
namespace
{
// Hands a target back to the device, so a test that stops at a failed ASSERT still destroys its
// targets.
struct TargetDeleter
{
    void operator()(RenderTarget* target) const { GLTest::device()->destroyRenderTarget(target); }
};
using TargetPtr = std::unique_ptr<RenderTarget, TargetDeleter>;

// A texture given to a target as an outside attachment is destroyed here, by its owner, not by the
// target.
struct TextureDeleter
{
    void operator()(Texture* texture) const { GLTest::device()->destroyTexture(texture); }
};
using TexturePtr = std::unique_ptr<Texture, TextureDeleter>;

// Asks the currently bound frame buffer what sits at the point: GL_TEXTURE, GL_RENDERBUFFER or
// GL_NONE; only meaningful while a target is bound.
GLint attachedType(GLenum point)
{
    GLint type = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &type);
    return type;
}

// A flat quad at depth z (clip space) over the given x range, drawn in one colour.
class QuadPainter
{
public:
    // No vertex buffer is used: the vertex shader builds the corners from gl_VertexID. Vertex 0 is
    // (left, -1), 1 is (right, -1), 2 is (left, +1) and 3 is (right, +1), and the triangle strip
    // turns them into a quad over the full height.
    QuadPainter()
    {
        const char* vs = "#version 300 es\n"
                         "uniform vec3 u_rect;\n"
                         "void main() {\n"
                         "  float x = (gl_VertexID & 1) == 0 ? u_rect.x : u_rect.y;\n"
                         "  float y = float((gl_VertexID & 2) - 1);\n"
                         "  gl_Position = vec4(x, y, u_rect.z, 1.0);\n"
                         "}\n";
        const char* fs = "#version 300 es\nprecision mediump float;\n"
                         "uniform vec4 u_color;\nout vec4 o_color;\nvoid main() { o_color = u_color; }\n";
        m_program = glCreateProgram();
        for (auto [kind, source] :
             {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}})
        {
            GLuint shader = glCreateShader(kind);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(m_program, shader);
            // Deleting right after attaching only flags the shader; it lives on as long as the
            // program.
            glDeleteShader(shader);
        }
        glLinkProgram(m_program);
        glGenVertexArrays(1, &m_vertexArray);
    }
    ~QuadPainter()
    {
        glDeleteVertexArrays(1, &m_vertexArray);
        glDeleteProgram(m_program);
    }

    // With w at 1, z maps to window depth (z + 1) / 2 under the default depth range, so z = 0.8
    // lands at 0.9 and z = -0.8 at 0.1.
    void draw(float left, float right, float z, const Vector4& colour) const
    {
        glUseProgram(m_program);
        glUniform3f(glGetUniformLocation(m_program, "u_rect"), left, right, z);
        glUniform4f(glGetUniformLocation(m_program, "u_color"), colour.x, colour.y, colour.z, colour.w);
        glBindVertexArray(m_vertexArray);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        glUseProgram(0);
    }

private:
    GLuint m_program = 0;
    GLuint m_vertexArray = 0;
};
} // namespace

class RenderTargetGLTest : public ::testing::Test
{
protected:
    void SetUp() override { ZORBEL_REQUIRE_GL(); }
    // Puts back the default frame buffer and turns depth testing off, so the next test starts from
    // the same context state even when this one stopped early.
    void TearDown() override
    {
        // Nothing to restore when SetUp found no device.
        if (!GLTest::device())
            return;
        glBindFramebuffer(GL_FRAMEBUFFER, RenderDevice::m_defaultFrameBuffer);
        glDisable(GL_DEPTH_TEST);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    RenderDeviceGL* device() const { return GLTest::device(); }
    // Targets made here have a size; the caller owns the result through TargetPtr.
    TargetPtr target(u32 width, u32 height) const
    {
        return TargetPtr(device()->createRenderTarget(width, height));
    }

    TextureReader m_reader;
};

TEST_F(RenderTargetGLTest, ColourAndDepthAttachmentsClearAndDepthTest)
{
    TargetPtr rt = target(8, 4);
    ASSERT_TRUE(rt->addSurface(RTA_COLOR0, PF_RGBA8, RTT_TEXTURE_2D, 1, 1));
    ASSERT_TRUE(rt->addSurface(RTA_DEPTH, PF_DEPTH24, RTT_RENDERBUFFER, 1, 1));
    EXPECT_EQ(rt->getTexture(RTA_COLOR0), nullptr) << "objects are made when the target is built";
    ASSERT_TRUE(rt->bind());
    ASSERT_NE(rt->getTexture(RTA_COLOR0), nullptr);
    ASSERT_NE(rt->getTexture(RTA_DEPTH), nullptr);
    // A renderbuffer attachment still gets a Texture object, of type TT_RENDERBUFFER.
    EXPECT_EQ(rt->getTexture(RTA_DEPTH)->getType(), TT_RENDERBUFFER);
    EXPECT_EQ(attachedType(GL_DEPTH_ATTACHMENT), GL_RENDERBUFFER);
    rt->setViewport();

    device()->setClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    device()->setClearDepth(0.5f);
    device()->clear(CLEAR_COLOR | CLEAR_DEPTH);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // Behind the cleared depth over the whole target: rejected. In front over the left half: kept.
    QuadPainter painter;
    // The red quad lands at depth 0.9, which fails GL_LESS against the cleared 0.5; the green one
    // lands at 0.1 and covers x from -1 to 0, the left four of the eight columns.
    painter.draw(-1.0f, 1.0f, 0.8f, Vector4(1, 0, 0, 1));
    painter.draw(-1.0f, 0.0f, -0.8f, Vector4(0, 1, 0, 1));
    glDisable(GL_DEPTH_TEST);

    // Read while the target is still bound; row y starts at index y * 8, so columns x < 4 are
    // green and the rest blue.
    const std::vector<Rgba> pixels = TextureReader::readPixels(8, 4);
    for (u32 y = 0; y < 4; ++y)
    {
        for (u32 x = 0; x < 8; ++x)
            EXPECT_TRUE(near(pixels[y * 8 + x], x < 4 ? Rgba{0, 255, 0, 255} : Rgba{0, 0, 255, 255}, 0))
                << x << "," << y;
    }
    rt->unbind();
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // Unbinding returns to the device's default frame buffer, which need not be 0.
    EXPECT_EQ(u32(bound), RenderDevice::m_defaultFrameBuffer);

    // The colour texture holds what was drawn.
    const std::vector<Rgba> texels =
        m_reader.read2D(static_cast<Texture2DGL*>(rt->getTexture(RTA_COLOR0))->id(), 8, 4);
    // Texel 0 is in the left column, texel 7 at the right end of the first row.
    EXPECT_TRUE(near(texels[0], {0, 255, 0, 255}, 0));
    EXPECT_TRUE(near(texels[7], {0, 0, 255, 255}, 0));
}

TEST_F(RenderTargetGLTest, DepthTextureAttachmentReadsBackTheClearedDepth)
{
    TargetPtr rt = target(4, 4);
    rt->addSurface(RTA_COLOR0, PF_RGBA8, RTT_TEXTURE_2D, 1, 1);
    rt->addSurface(RTA_DEPTH, PF_DEPTH24, RTT_TEXTURE_2D, 1, 1);
    ASSERT_TRUE(rt->bind());
    EXPECT_EQ(attachedType(GL_DEPTH_ATTACHMENT), GL_TEXTURE);
    rt->setViewport();
    device()->setClearDepth(0.25f);
    device()->clear(CLEAR_DEPTH);
    rt->unbind();
    Texture* depth = rt->getTexture(RTA_DEPTH);
    ASSERT_NE(depth, nullptr);
    const std::vector<Rgba> pixels = m_reader.read2D(static_cast<Texture2DGL*>(depth)->id(), 4, 4);
    for (const Rgba& p : pixels)
        EXPECT_TRUE(near(p, {64, 0, 0, 255}, 1));
}

TEST_F(RenderTargetGLTest, DepthStencilAndSeveralColourAttachments)
{
    TargetPtr rt = target(2, 2);
    rt->addSurface(RTA_COLOR0, PF_RGBA8, RTT_TEXTURE_2D, 1, 1);
    rt->addSurface(RTA_COLOR1, PF_RGBA8, RTT_TEXTURE_2D, 1, 1);
    // One depth-stencil renderbuffer serves both the depth and the stencil attachment points.
    rt->addSurface(RTA_DEPTH_STENCIL, PF_DEPTH24_STENCIL8, RTT_RENDERBUFFER, 1, 1);
    ASSERT_TRUE(rt->bind());
    EXPECT_EQ(attachedType(GL_DEPTH_ATTACHMENT), GL_RENDERBUFFER);
    EXPECT_EQ(attachedType(GL_STENCIL_ATTACHMENT), GL_RENDERBUFFER);
    GLint drawBuffer = 0;
    // Binding sets a draw buffer for each colour attachment, so the clear reaches COLOR1 as well
    // as COLOR0.
    glGetIntegerv(GL_DRAW_BUFFER1, &drawBuffer);
    EXPECT_EQ(GLenum(drawBuffer), GLenum(GL_COLOR_ATTACHMENT1));
    rt->setViewport();
    device()->setClearColor(1.0f, 1.0f, 0.0f, 1.0f);
    device()->setClearStencil(3);
    device()->clear(CLEAR_COLOR | CLEAR_DEPTH | CLEAR_STENCIL);
    rt->unbind();
    for (ERenderTargetAttachment a : {RTA_COLOR0, RTA_COLOR1})
    {
        const std::vector<Rgba> pixels =
            m_reader.read2D(static_cast<Texture2DGL*>(rt->getTexture(a))->id(), 2, 2);
        for (const Rgba& p : pixels)
            EXPECT_TRUE(near(p, {255, 255, 0, 255}, 0)) << "attachment " << a;
    }
}

TEST_F(RenderTargetGLTest, IncompleteFrameBuffersAreReportedAsFailure)
{
    // Shared-exponent colour cannot be rendered to.
    TargetPtr rt = target(4, 4);
    rt->addSurface(RTA_COLOR0, PF_RGB9_E5, RTT_TEXTURE_2D, 1, 1);
    EXPECT_FALSE(rt->bind());
    // A failed build leaves no frame buffer name behind.
    EXPECT_EQ(static_cast<RenderTargetGL*>(rt.get())->getFrameBuffer(), 0u);
    EXPECT_EQ(rt->getTexture(RTA_COLOR0), nullptr) << "what the failed build made is released";

    // A format without an API row, and a cube attachment with no texture given.
    TargetPtr noRow = target(4, 4);
    noRow->addSurface(RTA_COLOR0, PF_PVRTC_RGB_4BPP, RTT_TEXTURE_2D, 1, 1);
    EXPECT_FALSE(noRow->bind());
    TargetPtr cube = target(4, 4);
    cube->addSurface(RTA_COLOR0, PF_RGBA8, RTT_TEXTURE_CUBE, 1, 1);
    // A cube attachment needs an outside cube texture; asked for by format alone it fails to
    // build.
    EXPECT_FALSE(cube->bind());

    // Without a size nothing is built.
    TargetPtr sizeless(device()->createRenderTarget());
    sizeless->addSurface(RTA_COLOR0, PF_RGBA8, RTT_TEXTURE_2D, 1, 1);
    EXPECT_FALSE(sizeless->bind());
    // rebuild fails for the same reason as bind.
    EXPECT_FALSE(sizeless->rebuild());
}

TEST_F(RenderTargetGLTest, OutsideTexturesSizeTheTargetAndBlockResizing)
{
    std::vector<u8> pixels(16 * 8 * 4, 0);
    // 16 * 8 RGBA texels of 4 bytes each, all zero.
    Surface surface(16, 8, 0, PF_RGBA8, TT_2D, 1, 1, pixels.data(), u32(pixels.size()));
    TexturePtr colour(device()->createTexture(surface));
    ASSERT_NE(colour, nullptr);

    TargetPtr rt(device()->createRenderTarget());
    ASSERT_TRUE(rt->addSurface(RTA_COLOR0, colour.get()));
    EXPECT_EQ(rt->getSurfaceType(RTA_COLOR0), RTT_EXTERNAL);
    EXPECT_EQ(rt->getSurfaceFormat(RTA_COLOR0), PF_RGBA8);
    // The target takes its size from the texture only when it is built: 0 before bind, 16 by 8
    // after.
    EXPECT_EQ(rt->getWidth(), 0u);
    ASSERT_TRUE(rt->bind());
    EXPECT_EQ(rt->getWidth(), 16u);
    EXPECT_EQ(rt->getHeight(), 8u);
    rt->setViewport();
    device()->setClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    device()->clear(CLEAR_COLOR);
    rt->unbind();
    for (const Rgba& p : m_reader.read2D(static_cast<Texture2DGL*>(colour.get())->id(), 16, 8))
        EXPECT_TRUE(near(p, {255, 0, 255, 255}, 0));

    // A target sized by an outside texture refuses resizing and keeps width 16.
    EXPECT_FALSE(rt->resize(32, 32));
    EXPECT_EQ(rt->getWidth(), 16u);

    // A texture of another size than the target's is refused at build time.
    TargetPtr mismatched = target(4, 4);
    mismatched->addSurface(RTA_COLOR0, colour.get());
    EXPECT_FALSE(mismatched->bind());

    // Destroying the target leaves the outside texture alive and usable.
    rt.reset();
    mismatched.reset();
    EXPECT_TRUE(near(m_reader.read2D(static_cast<Texture2DGL*>(colour.get())->id(), 16, 8)[0],
                     {255, 0, 255, 255}, 0));
}

TEST_F(RenderTargetGLTest, OutsideDepthTexturesAreRecordedButNotAttached)
{
    Surface depthSurface(4, 4, 0, PF_DEPTH16, TT_2D, 1, 1, nullptr, 0);
    TexturePtr depth(device()->createTexture(depthSurface));
    ASSERT_NE(depth, nullptr);
    TargetPtr rt = target(4, 4);
    rt->addSurface(RTA_COLOR0, PF_RGBA8, RTT_TEXTURE_2D, 1, 1);
    rt->addSurface(RTA_DEPTH, depth.get());
    ASSERT_TRUE(rt->bind());
    EXPECT_EQ(rt->getTexture(RTA_DEPTH), depth.get());
    // getTexture returns the depth texture, yet nothing sits at the depth attachment point; only
    // the colour texture is attached.
    EXPECT_EQ(attachedType(GL_DEPTH_ATTACHMENT), GL_NONE);
    EXPECT_EQ(attachedType(GL_COLOR_ATTACHMENT0), GL_TEXTURE);
}

TEST_F(RenderTargetGLTest, ResizeRebuildsOwnedAttachmentsAtTheNewSize)
{
    TargetPtr rt = target(4, 4);
    rt->addSurface(RTA_COLOR0, PF_RGBA8, RTT_TEXTURE_2D, 1, 1);
    ASSERT_TRUE(rt->bind());
    rt->unbind();
    // Resizing drops the built attachments; they are made again at 8 by 2 on the next bind.
    ASSERT_TRUE(rt->resize(8, 2));
    EXPECT_EQ(rt->getTexture(RTA_COLOR0), nullptr);
    ASSERT_TRUE(rt->bind());
    EXPECT_EQ(rt->getTexture(RTA_COLOR0)->getWidth(), 8u);
    EXPECT_EQ(rt->getTexture(RTA_COLOR0)->getHeight(), 2u);
    EXPECT_TRUE(rt->resize(8, 2)) << "the same size changes nothing";
    EXPECT_NE(rt->getTexture(RTA_COLOR0), nullptr);

    // Removing the only surface leaves no texture and a mip level count of 0.
    ASSERT_TRUE(rt->removeSurface(RTA_COLOR0));
    EXPECT_EQ(rt->getTexture(RTA_COLOR0), nullptr);
    EXPECT_EQ(rt->getMaxMipLevel(), 0u);
}

TEST_F(RenderTargetGLTest, CubeFacesAreDrawnOneAtATime)
{
    std::vector<u8> black(6 * 4 * 4 * 4, 0);
    Surface surface(4, 4, 0, PF_RGBA8, TT_CUBEMAP, 1, 1, black.data(), u32(black.size()));
    TexturePtr cube(device()->createTexture(surface));
    ASSERT_NE(cube, nullptr);
    TargetPtr rt = target(4, 4);
    ASSERT_TRUE(rt->addSurface(RTA_COLOR0, cube.get()));
    // A cube attachment starts on the positive X face; the 2D target and the out-of-range target 7
    // are refused.
    EXPECT_EQ(rt->getCurrentTarget(RTA_COLOR0), TTG_CUBE_POSITIVE_X);
    EXPECT_FALSE(rt->setCurrentTarget(RTA_COLOR0, TTG_2D));
    EXPECT_FALSE(rt->setCurrentTarget(RTA_COLOR0, ETextureTarget(7)));
    ASSERT_TRUE(rt->setCurrentTarget(RTA_COLOR0, TTG_CUBE_NEGATIVE_Z));
    // The chosen face is attached when the target is bound, so each face change is followed by
    // another bind.
    ASSERT_TRUE(rt->bind());
    rt->setViewport();
    device()->setClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    device()->clear(CLEAR_COLOR);
    ASSERT_TRUE(rt->setCurrentTarget(RTA_COLOR0, TTG_CUBE_POSITIVE_Y));
    ASSERT_TRUE(rt->bind());
    device()->setClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    device()->clear(CLEAR_COLOR);
    rt->unbind();
    const u32 name = static_cast<TextureCubeMapGL*>(cube.get())->id();
    // Faces are indexed in the API's order +X, -X, +Y, -Y, +Z, -Z: face 5 is negative Z and 2
    // positive Y, while face 0 was never drawn and keeps its zero data.
    EXPECT_TRUE(near(m_reader.readCubeFace(name, 5), {0, 255, 0, 255}, 0));
    EXPECT_TRUE(near(m_reader.readCubeFace(name, 2), {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near(m_reader.readCubeFace(name, 0), {0, 0, 0, 0}, 0));

    // 2D attachments take only the 2D target.
    TargetPtr flat = target(4, 4);
    flat->addSurface(RTA_COLOR0, PF_RGBA8, RTT_TEXTURE_2D, 1, 1);
    EXPECT_TRUE(flat->setCurrentTarget(RTA_COLOR0, TTG_2D));
    EXPECT_FALSE(flat->setCurrentTarget(RTA_COLOR0, TTG_CUBE_POSITIVE_X));
}

TEST_F(RenderTargetGLTest, MipLevelsAreRenderedOneAtATime)
{
    TargetPtr rt = target(4, 4);
    // Three levels: 4 by 4, 2 by 2 and 1 by 1.
    rt->addSurface(RTA_COLOR0, PF_RGBA8, RTT_TEXTURE_2D, 3, 1);
    EXPECT_EQ(rt->getMaxMipLevel(), 3u);
    ASSERT_TRUE(rt->bind());
    device()->setViewport({0, 0, 4, 4});
    device()->setClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    device()->clear(CLEAR_COLOR);
    // getMaxMipLevel reports 3, while levels are numbered 0 to 2.
    EXPECT_FALSE(rt->setCurrentMipLevel(3)) << "past the chain";
    ASSERT_TRUE(rt->setCurrentMipLevel(1));
    // Bound again to attach level 1; the viewport is then set by hand to that level's 2 by 2 size.
    ASSERT_TRUE(rt->bind());
    device()->setViewport({0, 0, 2, 2});
    device()->setClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    device()->clear(CLEAR_COLOR);
    rt->unbind();
    const u32 name = static_cast<Texture2DGL*>(rt->getTexture(RTA_COLOR0))->id();
    // Level 0 kept the blue clear; level 1 holds only the white one.
    for (const Rgba& p : m_reader.read2D(name, 4, 4, 0))
        EXPECT_TRUE(near(p, {0, 0, 255, 255}, 0));
    for (const Rgba& p : m_reader.read2D(name, 2, 2, 1))
        EXPECT_TRUE(near(p, {255, 255, 255, 255}, 0));
}
} // namespace ZORBEL::test
