// Vertex streams in one device buffer, index buffers, and interleaved client layouts.
#include "graphics/BufferObject.h"
#include "graphics/GLTestSupport.h"
#include "graphics/VertexData.h"
#include "graphics/gl/InterleavedVertexData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ZORBEL::test
{
namespace
{
// The buffer's bytes, mapped for reading.
std::vector<u8> contents(GLenum target, const BufferObject* buffer)
{
    // Binds the buffer to target first, because both the GL_BUFFER_SIZE query and the mapping act
    // on whatever is bound there; the vector gets exactly the buffer's byte size.
    glBindBuffer(target, buffer->id());
    GLint size = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    std::vector<u8> out(static_cast<size_t>(size));
    // If the mapping fails, the vector is still returned at full size but filled with zeros, so a
    // comparison then fails on content rather than on size.
    if (const void* mapped = glMapBufferRange(target, 0, size, GL_MAP_READ_BIT))
    {
        std::memcpy(out.data(), mapped, out.size());
        glUnmapBuffer(target);
    }
    // The target is left unbound whether or not the mapping succeeded.
    glBindBuffer(target, 0);
    return out;
}
} // namespace

class VertexDataTest : public ::testing::Test
{
protected:
    // Every test here calls GL directly, so each one needs the GL device before its body runs.
    void SetUp() override { ZORBEL_REQUIRE_GL(); }
    void TearDown() override
    {
        // TearDown runs even when SetUp stops the test, so the destroy is attempted only when
        // there is a device to release the buffers on.
        if (GLTest::device())
            m_data.destroy(GLTest::device());
    }
    RenderDevice* device() const { return GLTest::device(); }

    // Shared by the tests and released in TearDown, so a test that fails part way does not leak
    // its buffers.
    VertexData m_data;
};

TEST_F(VertexDataTest, StreamsFollowEachOtherInAttributeOrder)
{
    // Streams are laid out one after another, not interleaved. With 1024 vertices, position takes
    // 1024 × 12 = 12288 bytes, so the texture coordinate stream starts at 12288. Another 1024 × 8
    // bytes puts colour at 20480. Per vertex that is 12 + 8 + 16 = 36 bytes, and 36 × 1024 = 36864
    // for the whole buffer.
    ASSERT_TRUE(m_data.createVertexBuffer(device(), VAF_POSITION | VAF_TEXCOORD0 | VAF_COLOR, 1024));
    EXPECT_EQ(m_data.getFlags(), 0x89u);
    EXPECT_EQ(m_data.getVertexSize(), 36u);
    EXPECT_EQ(m_data.getVertexAttributeOffset(VA_POSITION), 0u);
    EXPECT_EQ(m_data.getVertexAttributeOffset(VA_TEXCOORD0), 12288u);
    EXPECT_EQ(m_data.getVertexAttributeOffset(VA_COLOR), 20480u);
    // An attribute left out of the flags has no stream and reports NO_OFFSET instead of a
    // position.
    EXPECT_EQ(m_data.getVertexAttributeOffset(VA_NORMAL), VertexData::NO_OFFSET);
    ASSERT_NE(m_data.getVertexBuffer(), nullptr);
    // The buffer object reports one 36-byte element per vertex even though the bytes are stored
    // stream by stream.
    EXPECT_EQ(m_data.getVertexBuffer()->getElementSize(), 36u);
    EXPECT_EQ(m_data.getVertexBuffer()->getElementCount(), 1024u);
    EXPECT_EQ(contents(GL_ARRAY_BUFFER, m_data.getVertexBuffer()).size(), 36864u);

    VertexData all;
    // 0x3FF sets the low ten flag bits. With 2 vertices, each offset is the previous one plus
    // twice the previous attribute's size, so the table implies sizes of 12, 12, 12, 8, 8, 8, 8,
    // 16 and 16 bytes for the first nine. The last is 116 − 100 = 16, so its stream ends at 200 +
    // 32 = 232 = 2 × 116.
    ASSERT_TRUE(all.createVertexBuffer(device(), 0x3FF, 2));
    const u32 expected[VA_COUNT] = {0, 24, 48, 72, 88, 104, 120, 136, 168, 200};
    for (u32 a = 0; a < VA_COUNT; ++a)
        EXPECT_EQ(all.getVertexAttributeOffset(EVertexAttribute(a)), expected[a]) << a;
    EXPECT_EQ(all.getVertexSize(), 116u);
    // all is not the fixture's member, so it is destroyed here rather than in TearDown.
    all.destroy(device());
}

TEST_F(VertexDataTest, UpdatesLandInTheirStream)
{
    // Position (12 bytes) and colour (16 bytes) over 4 vertices: the colour stream starts at 4 ×
    // 12 = 48, and a vertex is 28 bytes, 112 in all.
    ASSERT_TRUE(m_data.createVertexBuffer(device(), VAF_POSITION | VAF_COLOR, 4));
    const f32 colours[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two colours starting at the second vertex's colour.
    ASSERT_TRUE(m_data.updateVertexBuffer(device(), VA_COLOR, colours, 2, 16));
    const std::vector<u8> bytes = contents(GL_ARRAY_BUFFER, m_data.getVertexBuffer());
    ASSERT_EQ(bytes.size(), 4u * 28u);
    f32 read[8] = {};
    // The update offset counts bytes within the colour stream. 16 bytes is one colour, so the 2 ×
    // 16 bytes written land at 48 + 16 and read back as the eight floats that were sent.
    std::memcpy(read, bytes.data() + 48 + 16, sizeof(read));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(read[i], colours[i]);
    // Past the stream's buffer, or an attribute the buffer lacks: refused, nothing written.
    EXPECT_FALSE(m_data.updateVertexBuffer(device(), VA_COLOR, colours, 4, 16));
    EXPECT_FALSE(m_data.updateVertexBuffer(device(), VA_NORMAL, colours, 1, 0));
    // An attribute number past the known ones is refused, just like an attribute whose stream is
    // missing.
    EXPECT_FALSE(m_data.updateVertexBuffer(device(), EVertexAttribute(12), colours, 1, 0));
    // Comparing with the copy taken before the refused calls shows that no refusal wrote anything.
    // For example, 4 colours from byte 16 would need 16 + 64 = 80 bytes of a 64-byte stream.
    EXPECT_EQ(contents(GL_ARRAY_BUFFER, m_data.getVertexBuffer()), bytes);
}

TEST_F(VertexDataTest, IndexBuffers)
{
    // An index size of 2 with a count of 0 succeeds but allocates nothing, and any later update is
    // refused because there is no buffer to write.
    ASSERT_TRUE(m_data.createIndexBuffer(device(), 2, 0));
    EXPECT_EQ(m_data.getIndexBuffer(), nullptr) << "no indices, no buffer";
    const u16 indices[6] = {0, 1, 2, 0, 3, 2};
    EXPECT_FALSE(m_data.updateIndexBuffer(device(), indices, 6, 0));

    VertexData indexed;
    ASSERT_TRUE(indexed.createIndexBuffer(device(), 2, 6));
    ASSERT_NE(indexed.getIndexBuffer(), nullptr);
    // Index offsets are also in bytes. The three 2-byte indices from indices[3], {0, 3, 2}, go to
    // bytes 6–11 of the 12-byte buffer, and the first three entries stay as created.
    ASSERT_TRUE(indexed.updateIndexBuffer(device(), indices + 3, 3, 6));
    const std::vector<u8> bytes = contents(GL_ELEMENT_ARRAY_BUFFER, indexed.getIndexBuffer());
    ASSERT_EQ(bytes.size(), 12u);
    u16 read[3] = {};
    std::memcpy(read, bytes.data() + 6, 6);
    EXPECT_EQ(read[0], 0);
    EXPECT_EQ(read[2], 2);
    // Six indices from byte 2 would need bytes 2–13 of a 12-byte buffer, so the update is refused.
    EXPECT_FALSE(indexed.updateIndexBuffer(device(), indices, 6, 2));
    indexed.destroy(device());
}

TEST_F(VertexDataTest, DestroyResetsEverything)
{
    ASSERT_TRUE(m_data.createVertexBuffer(device(), VAF_POSITION | VAF_NORMAL, 8));
    ASSERT_TRUE(m_data.createIndexBuffer(device(), 4, 12));
    // The GL name is taken before destroy, because destroy clears the buffer pointer.
    const GLuint name = m_data.getVertexBuffer()->id();
    m_data.destroy(device());
    // glIsBuffer on the old name shows that the GL object itself was deleted, not just dropped by
    // the VertexData.
    EXPECT_FALSE(glIsBuffer(name));
    EXPECT_EQ(m_data.getVertexBuffer(), nullptr);
    EXPECT_EQ(m_data.getIndexBuffer(), nullptr);
    EXPECT_EQ(m_data.getVertexSize(), 0u);
    EXPECT_EQ(m_data.getIndexCount(), 0u);
    // After destroy no attribute has a stream, so every offset reads all ones, and sizes and
    // counts are back to zero.
    for (u32 a = 0; a < VA_COUNT; ++a)
        EXPECT_EQ(m_data.getVertexAttributeOffset(EVertexAttribute(a)), 0xFFFFFFFFu);
    // The same object can be filled again.
    EXPECT_TRUE(m_data.createVertexBuffer(device(), VAF_POSITION, 3));
    // Index sizes other than 2 and 4 are not indices.
    VertexData odd;
    EXPECT_FALSE(odd.createIndexBuffer(device(), 3, 4));
}

TEST_F(VertexDataTest, InterleavedAttributesKeepTheirPlaceWhenOneIsMissing)
{
    // Position (3 floats), texture coordinate (2 floats), colour (4 normalised bytes); the
    // program has no texture coordinate.
    struct Vertex
    {
        f32 position[3];
        f32 uv[2];
        u8 colour[4];
    };
    // The assert pins a 24-byte stride with no padding: 12 + 8 + 4 bytes, so the colour sits at
    // byte 20 of each vertex.
    static_assert(sizeof(Vertex) == 24);
    // The texture coordinates hold 9s, so colour read from the wrong place in the vertex would not
    // come out as the expected pure green.
    const Vertex quad[4] = {{{-1, -1, 0}, {9, 9}, {0, 255, 0, 255}},
                            {{1, -1, 0}, {9, 9}, {0, 255, 0, 255}},
                            {{-1, 1, 0}, {9, 9}, {0, 255, 0, 255}},
                            {{1, 1, 0}, {9, 9}, {0, 255, 0, 255}}};
    VertexBuffer* buffer = device()->createVertexBuffer(quad, sizeof(Vertex), 4);
    ASSERT_NE(buffer, nullptr);

    const char* vs = "attribute vec3 a_position;\nattribute vec4 a_color;\nvarying vec4 v_color;\n"
                     "void main() { v_color = a_color; gl_Position = vec4(a_position, 1.0); }\n";
    const char* fs =
        "precision mediump float;\nvarying vec4 v_color;\nvoid main() { gl_FragColor = v_color; }\n";
    GLuint program = glCreateProgram();
    for (auto [kind, source] :
         {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}})
    {
        // Each shader is deleted right after it is attached; GL keeps it alive for as long as it
        // is attached to the program.
        GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    glUseProgram(program);

    GLuint colour = 0;
    GLuint frameBuffer = 0;
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    // Draws go to a 2×2 RGBA8 renderbuffer, so the four pixels can be read back without a window.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 2, 2);
    glGenFramebuffers(1, &frameBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glViewport(0, 0, 2, 2);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    // a_texcoord0 names no attribute of the program. The test passes only if its 2 × 4 bytes still
    // count toward the offset, which puts the four normalised colour bytes at 12 + 8 = 20.
    const util::AttributeDesc layout[3] = {
        {0, "a_position", 3, 4, false}, {0, "a_texcoord0", 2, 4, false}, {1, "a_color", 4, 1, true}};
    util::setInterleavedVertexData(layout, 3, sizeof(Vertex), buffer->id(), 0);
    // A four-vertex strip from (−1, −1) to (1, 1) covers the whole viewport, so each of the four
    // pixels must be exactly green (tolerance 0).
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    for (const Rgba& p : TextureReader::readPixels(2, 2))
        EXPECT_TRUE(near(p, {0, 255, 0, 255}, 0));

    // Disables attribute arrays 0 and 1 so that they do not stay enabled into later GL tests.
    for (GLuint i = 0; i < 2; ++i)
        glDisableVertexAttribArray(i);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glDeleteProgram(program);
    // Rebinds the device's default framebuffer before the test's own framebuffer is deleted.
    glBindFramebuffer(GL_FRAMEBUFFER, RenderDevice::m_defaultFrameBuffer);
    glDeleteFramebuffers(1, &frameBuffer);
    glDeleteRenderbuffers(1, &colour);
    device()->destroyVertexBuffer(buffer);
    // A GL error raised anywhere in the test stays pending until this check reads it.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
} // namespace ZORBEL::test
