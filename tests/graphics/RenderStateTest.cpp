// The render-state value numbering, its keywords and API constants, and reading state back from
// the context.
#include "graphics/GLTestSupport.h"
#include "graphics/RenderState.h"
#include "graphics/RenderTarget.h"
#include "graphics/gl/RenderStateGL.h"

#include <gtest/gtest.h>

namespace ZORBEL::test
{
// Each value's row gives its keyword and the constant toGL must return; keyword(),
// valueFromKeyword() and fromGL() are checked against the same row, so all four mappings keep one
// numbering.
TEST(RenderStateTest, ValuesKeywordsAndApiConstants)
{
    struct Row
    {
        const char* keyword;
        // GL_INVALID_ENUM marks point, line and fill, for which toGL gives no constant; their
        // reverse lookup is skipped.
        GLenum api;
    };
    // Indexed by value: effect files store these numbers.
    const Row rows[RSV_COUNT] = {
        {"zero", GL_ZERO},
        {"one", GL_ONE},
        {"src_color", GL_SRC_COLOR},
        {"src_alpha", GL_SRC_ALPHA},
        {"dst_color", GL_DST_COLOR},
        {"dst_alpha", GL_DST_ALPHA},
        {"inv_src_color", GL_ONE_MINUS_SRC_COLOR},
        {"inv_src_alpha", GL_ONE_MINUS_SRC_ALPHA},
        {"inv_dst_color", GL_ONE_MINUS_DST_COLOR},
        {"inv_dst_alpha", GL_ONE_MINUS_DST_ALPHA},
        {"src_alpha_saturate", GL_SRC_ALPHA_SATURATE},
        {"constantColor", GL_CONSTANT_COLOR},
        {"constantAlpha", GL_CONSTANT_ALPHA},
        {"add", GL_FUNC_ADD},
        {"subtract", GL_FUNC_SUBTRACT},
        {"inv_subtract", GL_FUNC_REVERSE_SUBTRACT},
        {"min", GL_MIN},
        {"max", GL_MAX},
        {"never", GL_NEVER},
        {"always", GL_ALWAYS},
        {"less", GL_LESS},
        {"lequal", GL_LEQUAL},
        {"greater", GL_GREATER},
        {"gequal", GL_GEQUAL},
        {"notequal", GL_NOTEQUAL},
        {"keep", GL_KEEP},
        {"replace", GL_REPLACE},
        {"invert", GL_INVERT},
        {"increment", GL_INCR},
        {"decrement", GL_DECR},
        {"front", GL_FRONT},
        {"back", GL_BACK},
        {"front_and_back", GL_FRONT_AND_BACK},
        {nullptr, GL_CW},
        {nullptr, GL_CCW},
        {"point", GL_INVALID_ENUM},
        {"line", GL_INVALID_ENUM},
        {"fill", GL_INVALID_ENUM},
    };
    // The array is sized by RSV_COUNT, so a new value would otherwise add a zero-filled row
    // unnoticed; this stops the build until the table and the count are updated together.
    static_assert(RSV_COUNT == 38);
    for (u32 value = 0; value < RSV_COUNT; ++value)
    {
        SCOPED_TRACE(value);
        EXPECT_EQ(RenderStateGL::toGL(value), rows[value].api);
        // CW and CCW have constants but no keyword, so keyword() returns null for them.
        if (rows[value].keyword)
        {
            EXPECT_STREQ(RenderState::keyword(value), rows[value].keyword);
            // 999 is no value, so a successful call that left parsed untouched fails the next
            // check.
            u32 parsed = 999;
            ASSERT_TRUE(RenderState::valueFromKeyword(rows[value].keyword, parsed));
            EXPECT_EQ(parsed, value);
        }
        else
            EXPECT_EQ(RenderState::keyword(value), nullptr);
        if (rows[value].api != GL_INVALID_ENUM)
        {
            EXPECT_EQ(RenderStateGL::fromGL(rows[value].api), value);
        }
    }
    // Constants without a value of their own read back as 0.
    for (GLenum constant : {GLenum(GL_EQUAL), GLenum(GL_INCR_WRAP), GLenum(GL_DECR_WRAP),
                            GLenum(GL_INVALID_ENUM), GLenum(0x1234)})
        EXPECT_EQ(RenderStateGL::fromGL(constant), 0u) << constant;
    u32 unused = 0;
    // GL_EQUAL has a constant but no keyword, which is why "depthFunc = equal" is refused in
    // effect files.
    EXPECT_FALSE(RenderState::valueFromKeyword("equal", unused));
    // A null keyword is answered with false.
    EXPECT_FALSE(RenderState::valueFromKeyword(nullptr, unused));
}

TEST(RenderStateTest, NumbersFromOutsideAreRangeCheckedBeforeAnyLookup)
{
    // 38 is RSV_COUNT, the first number past the table; 0xFFFFFFFF checks the top of the range.
    for (u32 bad : {38u, 39u, 1000u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(RenderStateGL::toGL(bad), GLenum(GL_INVALID_ENUM)) << bad;
        EXPECT_EQ(RenderState::keyword(bad), nullptr);
    }
    RenderState state;
    EXPECT_TRUE(state.hasValidValues());
    // Only the range is checked: RSV_FILL (37) passes in a stencil op field, although no stencil
    // op keyword gives it.
    state.stencilOpZPass = RSV_FILL;
    EXPECT_TRUE(state.hasValidValues());
    // Each of these nine fields alone is set to 38, the first number outside the table, and must
    // fail the check.
    u32 RenderState::*fields[] = {
        &RenderState::blendSrcRGB,   &RenderState::blendDstAlpha, &RenderState::blendEquationRGB,
        &RenderState::alphaFunc,     &RenderState::depthFunc,     &RenderState::stencilFunc,
        &RenderState::stencilOpFail, &RenderState::polygonMode,   &RenderState::cullingMode};
    for (auto field : fields)
    {
        RenderState bad;
        bad.*field = RSV_COUNT;
        EXPECT_FALSE(bad.hasValidValues());
    }
}

class RenderStateGLTest : public ::testing::Test
{
protected:
    void SetUp() override { ZORBEL_REQUIRE_GL(); }
};

TEST_F(RenderStateGLTest, DefaultsCapturedAtInitialisation)
{
    const RenderState& d = RenderState::DEFAULT;
    EXPECT_FALSE(d.blendEnable);
    EXPECT_EQ(d.blendSrcRGB, u32(RSV_ONE));
    EXPECT_EQ(d.blendDstRGB, u32(RSV_ZERO));
    EXPECT_EQ(d.blendEquationAlpha, u32(RSV_ADD));
    EXPECT_FALSE(d.alphaEnable);
    EXPECT_EQ(d.alphaFunc, u32(RSV_ALWAYS));
    EXPECT_EQ(d.alphaRef, 28.0f);
    EXPECT_EQ(d.depthFunc, u32(RSV_LESS));
    EXPECT_TRUE(d.depthWrite);
    EXPECT_EQ(d.depthFar, 1.0f);
    EXPECT_TRUE(d.colorMaskR && d.colorMaskG && d.colorMaskB && d.colorMaskA);
    EXPECT_EQ(d.stencilFunc, u32(RSV_ALWAYS));
    EXPECT_EQ(d.stencilOpZPass, u32(RSV_KEEP));
    EXPECT_EQ(d.stencilWrite, 0xFFu) << "masks keep their low 8 bits";
    EXPECT_EQ(d.stencilMask, 0xFFu);
    EXPECT_EQ(d.cullingMode, u32(RSV_BACK));
    EXPECT_TRUE(d.ditherEnable);
    EXPECT_EQ(d.lineWidth, 1.0f);
    // polygonMode is not read from the API (see the capture test), so it stays 0.
    EXPECT_EQ(d.polygonMode, 0u);
    EXPECT_TRUE(d.hasValidValues());
}

TEST_F(RenderStateGLTest, CaptureReadsTheContextsState)
{
    glDepthFunc(GL_EQUAL);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
    glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_MAX);
    // Reference 5 with mask 0x0F; the 8 stencil bits bound below hold 5, so it reads back as
    // written.
    glStencilFunc(GL_GEQUAL, 5, 0x0F);
    // GL_INCR_WRAP has no value, so stencilOpFail reads back as 0.
    glStencilOp(GL_INCR_WRAP, GL_INVERT, GL_REPLACE);
    glCullFace(GL_FRONT_AND_BACK);
    glScissor(1, 2, 3, 4);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);

    // The stencil reference reads back clamped to the bound frame buffer's stencil bits.
    RenderTarget* target = GLTest::device()->createRenderTarget(2, 2);
    target->addSurface(RTA_COLOR0, PF_RGBA8, RTT_RENDERBUFFER, 1, 1);
    target->addSurface(RTA_DEPTH_STENCIL, PF_DEPTH24_STENCIL8, RTT_RENDERBUFFER, 1, 1);
    ASSERT_TRUE(target->bind());
    // Preset to line so the check below shows the capture leaves the field as it was.
    RenderState state;
    state.polygonMode = RSV_LINE;
    GLTest::device()->captureRenderState(state);
    target->unbind();
    GLTest::device()->destroyRenderTarget(target);
    EXPECT_EQ(state.depthFunc, 0u) << "no value stands for GL_EQUAL";
    EXPECT_TRUE(state.blendEnable);
    EXPECT_EQ(state.blendSrcRGB, u32(RSV_SRC_ALPHA));
    EXPECT_EQ(state.blendDstRGB, u32(RSV_INV_SRC_ALPHA));
    EXPECT_EQ(state.blendSrcAlpha, u32(RSV_ONE));
    EXPECT_EQ(state.blendEquationRGB, u32(RSV_INV_SUBTRACT));
    EXPECT_EQ(state.blendEquationAlpha, u32(RSV_MAX));
    EXPECT_EQ(state.stencilFunc, u32(RSV_GEQUAL));
    EXPECT_EQ(state.stencilRef, 5);
    EXPECT_EQ(state.stencilMask, 0x0Fu);
    EXPECT_EQ(state.stencilOpFail, 0u);
    EXPECT_EQ(state.stencilOpZFail, u32(RSV_INVERT));
    EXPECT_EQ(state.stencilOpZPass, u32(RSV_REPLACE));
    EXPECT_EQ(state.cullingMode, u32(RSV_FRONT_AND_BACK));
    EXPECT_EQ(state.scissorX, 1);
    EXPECT_EQ(state.scissorHeight, 4);
    EXPECT_TRUE(state.colorMaskR);
    EXPECT_FALSE(state.colorMaskG);
    EXPECT_EQ(state.polygonMode, u32(RSV_LINE)) << "never read from the API";
    EXPECT_EQ(state.alphaRef, 28.0f);

    // Back to the defaults for the other tests of the program.
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // 0xFFFFFFFF is the API's initial stencil mask.
    glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glCullFace(GL_BACK);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Confirms none of the calls above raised an API error.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
} // namespace ZORBEL::test
