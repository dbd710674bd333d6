/*
 * Runs the GL shader object against a real context. Linking it to a parameter block and a
 * technique reflects the driver's uniforms, attributes and samplers into bindings. The sync calls
 * then push stream, texture and uniform values from the block into the program. Each test calls
 * make, then linkTechnique, then set before any sync call. Uploads depend on each parameter's
 * changeCount and on what the program last received, which invalidateStateCache makes it forget.
 * Failed compiles and links are checked for their log message and a null result.
 */
#include "graphics/BufferObject.h"
#include "graphics/GLCallCounter.h"
#include "graphics/GLTestSupport.h"
#include "graphics/ShaderParamBlock.h"
#include "graphics/Technique.h"
#include "graphics/gl/ShaderGL.h"
#include "math/Matrix4.h"
#include "math/Vector4.h"

#include <gmock/gmock.h>

#include <algorithm>

using namespace ZORBEL;
using ::testing::HasSubstr;

namespace
{
const char* const VERTEX = "attribute vec2 a_position;\n"
                           "attribute vec4 a_color;\n"
                           "uniform mat4 u_worldMatrix;\n"
                           "uniform vec3 u_lightPosition[4];\n"
                           "varying vec4 v_color;\n"
                           "void main() {\n"
                           "  v_color = a_color + vec4(u_lightPosition[3], 0.0);\n"
                           "  gl_Position = u_worldMatrix * vec4(a_position, 0.0, 1.0);\n"
                           "}\n";
const char* const FRAGMENT =
    "precision mediump float;\n"
    "uniform sampler2D u_texture0;\n"
    "uniform sampler2D u_mask;\n"
    "uniform vec4 u_tint;\n"
    "varying vec4 v_color;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(u_texture0, vec2(0.5)) * texture2D(u_mask, vec2(0.5)) * u_tint * v_color;\n"
    "}\n";

// Every test shares one device and context. SetUp leaves the default framebuffer bound with a 64 x
// 64 viewport, and TearDown destroys the test's programs.
class ShaderGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZORBEL_REQUIRE_GL();
        m_device = test::GLTest::device();
        glBindFramebuffer(GL_FRAMEBUFFER, RenderDevice::m_defaultFrameBuffer);
        glViewport(0, 0, 64, 64);
    }

    // Compiles and links the two sources through the device. The result is null when a stage or
    // the link fails, and it is recorded for TearDown either way.
    ShaderGL* make(const char* vs = VERTEX, const char* fs = FRAGMENT)
    {
        Shader* shader = m_device->createShader(vs, u32(strlen(vs)), fs, u32(strlen(fs)));
        m_shaders.push_back(shader);
        return static_cast<ShaderGL*>(shader);
    }

    // Destroys the programs in creation order and unbinds the current program, so no later test
    // starts with one of them in use.
    void TearDown() override
    {
        for (Shader* shader : m_shaders)
            m_device->destroyShader(shader);
        glUseProgram(0);
    }

    // Looks a parameter up by the hash of its name in the block the tests link into. The result is
    // null if linking added no such name.
    ShaderParam* param(const char* name) { return m_block.findParam(hashstr(name)); }

    RenderDeviceGL* m_device = nullptr;
    ShaderParamBlock m_block;
    Technique m_technique{"t"};
    std::vector<Shader*> m_shaders;
};
} // namespace

TEST_F(ShaderGLTest, LinkingReflectsUniformsAttributesAndSamplerUnits)
{
    ShaderGL* shader = make();
    ASSERT_NE(nullptr, shader);
    EXPECT_TRUE(shader->getRTTI()->isKindOf(Shader::_RTTI()));
    // Unit 5 is reserved for u_mask before linking, so linking must take the technique's table
    // over its own counting.
    m_technique.textureUnits.insert(hashstr("u_mask"), 5);
    shader->linkTechnique(&m_block, &m_technique);

    // The array is known by its bare name, with the size the driver reports.
    ASSERT_NE(nullptr, param("u_lightPosition"));
    EXPECT_EQ(u32(SPT_FLOAT3), param("u_lightPosition")->type);
    EXPECT_EQ(4u, param("u_lightPosition")->count);
    EXPECT_EQ(nullptr, param("u_lightPosition[0]"));
    ASSERT_NE(nullptr, param("u_worldMatrix"));
    EXPECT_EQ(u32(SPT_MATRIX4), param("u_worldMatrix")->type);
    ASSERT_NE(nullptr, param("a_color"));
    EXPECT_TRUE(param("a_color")->isAttribute);
    EXPECT_EQ(u32(SPT_FLOAT4), param("a_color")->type);

    // There are two attributes, a_position and a_color, and three non-sampler uniforms:
    // u_worldMatrix, u_lightPosition and u_tint. The two samplers are kept as texture bindings
    // instead.
    EXPECT_EQ(2u, shader->getAttributeBindings().count());
    EXPECT_EQ(3u, shader->getUniformBindings().count());
    ASSERT_EQ(2u, shader->getTextureBindings().count());
    // The technique's table wins; the other sampler takes the number of bindings made before it.
    const u32 maskIndex = u32(m_block.findIndex(hashstr("u_mask")));
    for (u32 i = 0; i < 2; ++i)
    {
        const ShaderGL::TextureBinding& binding = shader->getTextureBindings()[i];
        // u_mask must sit on unit 5. The other sampler gets its own position i in the binding
        // list, 0 or 1, whichever order the driver reports.
        EXPECT_EQ(binding.index == maskIndex ? 5u : i, binding.unit);
    }
}

TEST_F(ShaderGLTest, SamplersWithoutATableTakeUnitsInDriverOrderAndUnitsPastTheStatesAreRefused)
{
    ShaderGL* shader = make();
    ASSERT_NE(nullptr, shader);
    shader->linkTechnique(&m_block, &m_technique);
    ASSERT_EQ(2u, shader->getTextureBindings().count());
    // With an empty table, the units follow the order of the texture bindings: 0, then 1.
    EXPECT_EQ(0u, shader->getTextureBindings()[0].unit);
    EXPECT_EQ(1u, shader->getTextureBindings()[1].unit);

    ShaderGL* other = make();
    ASSERT_NE(nullptr, other);
    ShaderParamBlock block;
    Technique technique("far");
    // A unit equal to MAX_SAMPLERS is past the technique's sampler states. Linking names the
    // sampler in its log and drops its binding, leaving only u_texture0.
    technique.textureUnits.insert(hashstr("u_mask"), Technique::MAX_SAMPLERS);
    ::testing::internal::CaptureStderr();
    other->linkTechnique(&block, &technique);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("u_mask"));
    ASSERT_EQ(1u, other->getTextureBindings().count());
    EXPECT_EQ(u32(block.findIndex(hashstr("u_texture0"))), other->getTextureBindings()[0].index);
}

TEST_F(ShaderGLTest, OnlyParametersWhoseCounterMovedAreUploaded)
{
    ShaderGL* shader = make();
    ASSERT_NE(nullptr, shader);
    shader->linkTechnique(&m_block, &m_technique);
    const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Storing the tint moves its changeCount, so the first sync uploads it and reading back
    // component 2 gives 0.75.
    param("u_tint")->tset(reinterpret_cast<const Vector4*>(tint), SPT_FLOAT4, 1);
    shader->set();
    shader->syncParameters();
    const GLint location = glGetUniformLocation(shader->getProgram(), "u_tint");
    float read[4] = {};
    glGetUniformfv(shader->getProgram(), location, read);
    EXPECT_FLOAT_EQ(0.75f, read[2]);

    // Overwritten behind the block's back: an unchanged parameter is not sent again.
    glUniform4f(location, 9.0f, 9.0f, 9.0f, 9.0f);
    shader->syncParameters();
    glGetUniformfv(shader->getProgram(), location, read);
    EXPECT_FLOAT_EQ(9.0f, read[0]);

    const float moved[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // A new value moves the counter again, and the next sync overwrites the 9s.
    param("u_tint")->tset(reinterpret_cast<const Vector4*>(moved), SPT_FLOAT4, 1);
    shader->syncParameters();
    glGetUniformfv(shader->getProgram(), location, read);
    EXPECT_FLOAT_EQ(0.5f, read[0]);
}

TEST_F(ShaderGLTest, AParameterMarkedChangedIsSentOnlyWhenTheProgramHoldsOtherBytes)
{
    ShaderGL* first = make();
    ShaderGL* second = make();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // Both programs link to the same block, so one stored value must reach each of them
    // independently.
    first->linkTechnique(&m_block, &m_technique);
    second->linkTechnique(&m_block, &m_technique);
    const Vector4 a(0.25f, 0.5f, 0.75f, 1.0f);
    const Vector4 b(0.5f, 0.5f, 0.5f, 0.5f);
    // Each step stores a value and marks the parameter changed (as a material's apply does, even
    // for the same value); each program must then hold the value, after `sent` uploads to it.
    const struct
    {
        const Vector4* value;
        bool invalidate;
        u32 sent;
    } steps[] = {{&a, false, 1}, {&a, false, 0}, {&b, false, 1},
                 {&a, false, 1}, {&a, true, 1},  {&a, false, 0}};
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        ShaderParam* tint = param("u_tint");
        ASSERT_NE(nullptr, tint);
        tint->tset(steps[i].value, SPT_FLOAT4, 1);
        ++tint->changeCount;
        if (steps[i].invalidate)
            m_device->invalidateStateCache();
        for (ShaderGL* shader : {first, second})
        {
            u32 sent = 0;
            {
                // The inner block ends the counter before the readback calls, so only set and
                // syncParameters are counted.
                test::GLCallCounter counter;
                shader->set();
                shader->syncParameters();
                sent = counter.count("glUniform4fv");
            }
            EXPECT_EQ(steps[i].sent, sent) << "step " << i;
            float read[4] = {};
            glGetUniformfv(shader->getProgram(), glGetUniformLocation(shader->getProgram(), "u_tint"), read);
            EXPECT_EQ(steps[i].value->x, read[0]) << "step " << i;
            EXPECT_EQ(steps[i].value->w, read[3]) << "step " << i;
        }
    }
}

TEST_F(ShaderGLTest, StreamsAndTheDefaultWhiteTextureDrawTheExpectedPixels)
{
    ShaderGL* shader = make();
    ASSERT_NE(nullptr, shader);
    shader->linkTechnique(&m_block, &m_technique);

    // Positions then colours, one block each, as vertex data lays its streams out.
    const float vertices[] = {-1, -1, 1, -1, -1, 1, 1, 1, //
                              0,  1,  0, 1,  0,  1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    // One buffer of 24 floats: four two-component positions forming a full-viewport strip, then
    // four colours of (0, 1, 0, 1).
    VertexBuffer* buffer = m_device->createVertexBuffer(vertices, sizeof(float), u32(std::size(vertices)));
    ASSERT_NE(nullptr, buffer);
    BufferOffset positions{buffer, 0, 0};
    // The colour stream starts after the 8 position floats, 32 bytes in.
    BufferOffset colours{buffer, 8 * sizeof(float), 0};
    param("a_position")->set(&positions, 1);
    param("a_color")->set(&colours, 1);
    Matrix4 identity;
    param("u_worldMatrix")->tset(&identity, SPT_MATRIX4, 1);
    // Worked through the shaders: v_color is (0, 1, 0, 1) plus the light position, which is still
    // zero since it was never set. Both samplers read white, so the fragment is tint times colour,
    // (0, 0.5, 0, 1), about 128 in green.
    const float tint[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    param("u_tint")->tset(reinterpret_cast<const Vector4*>(tint), SPT_FLOAT4, 1);

    // Blending, depth and scissor are turned off so that only the shader decides the written
    // colour.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    shader->set();
    shader->syncBuffers();
    shader->syncTextures(m_technique.samplerStates);
    // Syncing follows the effect's order: bind, streams, textures with the technique's sampler
    // states, then uniforms.
    shader->syncParameters();
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    const std::vector<test::Rgba> pixels = test::TextureReader::readPixels(64, 64);
    // Both samplers read the 1 x 1 white default texture.
    EXPECT_TRUE(test::near(pixels[32 * 64 + 32], {0, 128, 0, 255}));
    // The corner pixel checks that the strip covers the whole 64 x 64 viewport.
    EXPECT_TRUE(test::near(pixels[0], {0, 128, 0, 255}));
    // The first two attribute arrays and the buffer binding are reset before the buffer is
    // destroyed, since later tests share the context.
    for (u32 location = 0; location < 2; ++location)
        glDisableVertexAttribArray(location);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_device->destroyVertexBuffer(buffer);
}

TEST_F(ShaderGLTest, RefusedStagesAndLinksAreReportedAndGiveNoProgram)
{
    struct Case
    {
        const char* vertex;
        const char* fragment;
        const char* message;
    };
    // There is one case per failure point: an undeclared identifier fails the vertex compile, and
    // a missing semicolon fails the fragment compile. A varying that the fragment stage reads but
    // the vertex stage never declares fails the link.
    const Case cases[] = {
        {"void main() { gl_Position = undefinedThing; }", FRAGMENT, "VERTEX SHADER COMPILE FAILED"},
        {VERTEX, "void main() { gl_FragColor = vec4(1.0) }", "FRAGMENT SHADER COMPILE FAILED"},
        {"void main() { gl_Position = vec4(0.0); }",
         "precision mediump float; varying vec4 v_missing; void main() { gl_FragColor = v_missing; }",
         "SHADER LINK FAILED"},
    };
    for (const Case& c : cases)
    {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(nullptr, make(c.vertex, c.fragment)) << c.message;
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(log, HasSubstr(c.message));
    }
    // The shader cache keeps nothing, so a second compile of good sources compiles again.
    u32 program = 0;
    EXPECT_FALSE(m_device->getShaderCache()->readProgramBinary(0, program));
    ShaderGL* a = make();
    ShaderGL* b = make();
    ASSERT_TRUE(a && b);
    // Two compiles of the same sources give two distinct programs.
    EXPECT_NE(a->getProgram(), b->getProgram());
}
