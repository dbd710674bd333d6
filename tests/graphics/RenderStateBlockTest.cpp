/*
 * Checks how the effect compiler reads renderState and samplerState blocks: the spellings each key
 * accepts, the value a field gets when its text can't be read, and the error line that is logged.
 * Each case is compiled as a one-key named block that a single technique references, and the
 * technique's record is then compared field by field. Before every test the fixture replaces the
 * global default record with one whose enum fields are non-zero. That way a field that keeps the
 * default can be told apart from one reset to 0.
 */
#include "graphics/EffectTestSupport.h"

#include <gmock/gmock.h>

#include <functional>

using namespace ZORBEL;
using ::testing::HasSubstr;

namespace
{
struct StateCase
{
    // A single key = value pair without its closing semicolon, which the test appends.
    const char* assignment;
    // The field the assignment sets, read as a number.
    std::function<double(const RenderState&)> field;
    // What the field holds after compiling, parsed or fallback; "depthFunc = equal" expects
    // RSV_LEQUAL, the value distinctDefault gives depthFunc, because the unreadable word leaves
    // the default in place.
    double expected;
    // The reader's error line, or null when the value is accepted.
    const char* message;
};

// A default record unlike the zero-filled one, so that kept defaults are told from fallbacks.
RenderState distinctDefault()
{
    RenderState state;
    // Each enum field set here is non-zero, so rows expecting one of these (depthFunc RSV_LEQUAL,
    // stencilOpZFail RSV_INVERT, cullingMode RSV_BACK) show the reader kept the default rather
    // than writing 0.
    state.depthFunc = RSV_LEQUAL;
    state.alphaFunc = RSV_ALWAYS;
    state.stencilFunc = RSV_GEQUAL;
    state.stencilOpFail = RSV_KEEP;
    state.stencilOpZFail = RSV_INVERT;
    state.stencilOpZPass = RSV_REPLACE;
    state.cullingMode = RSV_BACK;
    state.polygonMode = RSV_FILL;
    // The float defaults of 1.0 show that float readers do not keep the default: "depthFar = 1"
    // and "lineWidth = wide" both expect 0.
    state.depthFar = 1.0f;
    state.lineWidth = 1.0f;
    state.colorMaskR = true;
    return state;
}

// Wraps a member access in a reader returning double, so bool, integer, enum and float fields, and
// array elements such as blendColor[1], all compare against the one expected column.
#define FIELD(name) [](const RenderState& s) { return static_cast<double>(s.name); }

// The rows show several reader rules. Keywords match in any case ("ONE", "TRUE"), and blendSrc and
// blendDst set both the RGB and the alpha factor. A float key refuses an integer literal
// ("depthNear = 0"), while an integer key accepts a sign written apart from its digits ("scissorY
// = + 7" gives 7). A keyword valid for another field ("keep" for alphaFunc) is still refused.
const StateCase s_renderCases[] = {
    {"blendEnable = true", FIELD(blendEnable), 1, nullptr},
    {"blendEnable = 1", FIELD(blendEnable), 0, "boolean value expected"},
    {"blendSrc = one", FIELD(blendSrcRGB), RSV_ONE, nullptr},
    {"blendSrc = ONE", FIELD(blendSrcAlpha), RSV_ONE, nullptr},
    {"blendDst = inv_src_alpha", FIELD(blendDstAlpha), RSV_INV_SRC_ALPHA, nullptr},
    {"blendSrcRGB = src_alpha_saturate", FIELD(blendSrcRGB), RSV_SRC_ALPHA_SATURATE, nullptr},
    {"blendDstRGB = dst_color", FIELD(blendDstRGB), RSV_DST_COLOR, nullptr},
    {"blendSrcAlpha = inv_dst_alpha", FIELD(blendSrcAlpha), RSV_INV_DST_ALPHA, nullptr},
    {"blendDstAlpha = src_color", FIELD(blendDstAlpha), RSV_SRC_COLOR, nullptr},
    {"blendDstAlpha = add", FIELD(blendDstAlpha), 0, "blend factor expected"},
    {"blendColor = {1.0, 0.5, 0.25, 1.0}", FIELD(blendColor[1]), 0.5, nullptr},
    {"blendColor = {1.0, 0.5, 0.25, 1.0}", FIELD(blendColor[3]), 1.0, nullptr},
    {"blendColor = {1.0 }", FIELD(blendColor[0]), 0, "comma expected"},
    {"blendColor = red", FIELD(blendColor[0]), 0, "color block expected"},
    {"blendEquationRGB = inv_subtract", FIELD(blendEquationRGB), RSV_INV_SUBTRACT, nullptr},
    {"blendEquationAlpha = constantAlpha", FIELD(blendEquationAlpha), RSV_CONSTANT_ALPHA, nullptr},
    {"blendEquationAlpha = one", FIELD(blendEquationAlpha), 0, "blend equation expected"},
    {"depthEnable = TRUE", FIELD(depthEnable), 1, nullptr},
    {"depthWrite = false", FIELD(depthWrite), 0, nullptr},
    {"depthFunc = notequal", FIELD(depthFunc), RSV_NOTEQUAL, nullptr},
    {"depthFunc = equal", FIELD(depthFunc), RSV_LEQUAL, "function parameter expected"},
    {"depthNear = 0.25", FIELD(depthNear), 0.25, nullptr},
    {"depthNear = 0", FIELD(depthNear), 0, "float expected"},
    {"depthFar = 1", FIELD(depthFar), 0, "float expected"},
    {"depthFar = -0.5", FIELD(depthFar), -0.5, nullptr},
    {"alphaEnable = true", FIELD(alphaEnable), 1, nullptr},
    {"alphaFunc = greater", FIELD(alphaFunc), RSV_GREATER, nullptr},
    {"alphaFunc = keep", FIELD(alphaFunc), RSV_ALWAYS, "function parameter expected"},
    {"alphaRef = 28.0", FIELD(alphaRef), 28.0, nullptr},
    {"scissorEnable = true", FIELD(scissorEnable), 1, nullptr},
    {"scissorX = -3", FIELD(scissorX), -3, nullptr},
    {"scissorY = + 7", FIELD(scissorY), 7, nullptr},
    {"scissorWidth = 640", FIELD(scissorWidth), 640, nullptr},
    {"scissorHeight = 1.5", FIELD(scissorHeight), 0, "integer expected"},
    {"stencilEnable = true", FIELD(stencilEnable), 1, nullptr},
    {"stencilWrite = true", FIELD(stencilWrite), 1, nullptr},
    {"stencilWrite = false", FIELD(stencilWrite), 0, nullptr},
    {"stencilFunc = never", FIELD(stencilFunc), RSV_NEVER, nullptr},
    {"stencilFunc = 3", FIELD(stencilFunc), RSV_GEQUAL, "function parameter expected"},
    {"stencilMask = 255", FIELD(stencilMask), 255, nullptr},
    {"stencilRef = -1", FIELD(stencilRef), -1, nullptr},
    {"stencilOpFail = increment", FIELD(stencilOpFail), RSV_INCREMENT, nullptr},
    {"stencilOpFail = less", FIELD(stencilOpFail), RSV_KEEP, "stencil op parameter expected"},
    {"stencilOpZFail = zero", FIELD(stencilOpZFail), RSV_ZERO, nullptr},
    {"stencilOpZFail = wrap", FIELD(stencilOpZFail), RSV_INVERT, "stencil op parameter expected"},
    {"stencilOpZPass = keep", FIELD(stencilOpZPass), RSV_KEEP, nullptr},
    {"stencilOpZPass = decrement", FIELD(stencilOpZPass), RSV_DECREMENT, nullptr},
    {"stencilOpZPass = 1", FIELD(stencilOpZPass), RSV_REPLACE, "stencil op parameter expected"},
    {"cullingEnable = true", FIELD(cullingEnable), 1, nullptr},
    {"cullingMode = front_and_back", FIELD(cullingMode), RSV_FRONT_AND_BACK, nullptr},
    {"cullingMode = cw", FIELD(cullingMode), RSV_BACK,
     "culling mode parameter expected (front, back, front_and_back)"},
    {"polygonMode = line", FIELD(polygonMode), RSV_LINE, nullptr},
    {"polygonMode = wire", FIELD(polygonMode), RSV_FILL, "function parameter expected"},
    {"colorMaskR = false", FIELD(colorMaskR), 0, nullptr},
    {"colorMaskG = true", FIELD(colorMaskG), 1, nullptr},
    {"colorMaskB = true", FIELD(colorMaskB), 1, nullptr},
    {"colorMaskA = true", FIELD(colorMaskA), 1, nullptr},
    {"polyOffsetEnable = true", FIELD(polyOffsetEnable), 1, nullptr},
    {"polyOffsetFactor = -1.5", FIELD(polyOffsetFactor), -1.5, nullptr},
    {"polyOffsetUnits = 2.0", FIELD(polyOffsetUnits), 2.0, nullptr},
    {"ditherEnable = true", FIELD(ditherEnable), 1, nullptr},
    {"lineWidth = 3.0", FIELD(lineWidth), 3.0, nullptr},
    {"lineWidth = wide", FIELD(lineWidth), 0, "float expected"},
    // Written straight after the "=", a value loses its first letter.
    {"blendEnable =true", FIELD(blendEnable), 0, "boolean value expected"},
    {"blendEnable        = true", FIELD(blendEnable), 1, nullptr},
};

class RenderStateBlockTest : public test::EffectTest
{
protected:
    void SetUp() override
    {
        test::EffectTest::SetUp();
        // Runs after the base set-up, so every block compiled in the test starts from
        // distinctDefault.
        RenderState::DEFAULT = distinctDefault();
    }

    // The render state a technique gets from a named block holding the text.
    RenderState blockState(const std::string& body, Result& result)
    {
        // The body goes into a named block that the technique only references, so the named
        // block's record is read through the technique.
        result = compile("renderState rs { " + body + " }\ntechnique t { renderstate = rs; }");
        // On a failed compile or another technique count, a default-constructed record comes back;
        // callers still assert on result.fx, so such a failure is reported rather than compared.
        if (!result.fx || result.fx->getTechniqueCount() != 1)
            return RenderState();
        return result.fx->getTechnique(0)->renderState;
    }
};
} // namespace

TEST_F(RenderStateBlockTest, EveryKeyStoresItsValueOrItsReadersFallback)
{
    for (const StateCase& c : s_renderCases)
    {
        Result result;
        const RenderState state = blockState(std::string(c.assignment) + ";", result);
        // Even a rejected value leaves a compiled effect: the reader logs its error and compiling
        // goes on.
        ASSERT_NE(nullptr, result.fx) << c.assignment << "\n" << result.log;
        EXPECT_EQ(c.expected, c.field(state)) << c.assignment;
        if (c.message)
        {
            // The "): " prefix and trailing newline make the message match the whole rest of one
            // log line, so the first part of a longer message (the cullingMode one ends in a
            // parenthesised list) cannot pass for it.
            EXPECT_THAT(result.log, HasSubstr(std::string("): ") + c.message + "\n")) << c.assignment;
            // Exactly one error: a bad value must not set off further errors in the rest of the
            // block.
            EXPECT_EQ(1u, result.errors) << c.assignment;
        }
        else
        {
            EXPECT_EQ(0u, result.errors) << c.assignment << "\n" << result.log;
        }
        // An unreadable value never leaves a number outside the value table behind.
        EXPECT_TRUE(state.hasValidValues()) << c.assignment;
    }
}

TEST_F(RenderStateBlockTest, BlocksStartFromTheDefaultRecord)
{
    Result result;
    RenderState state = blockState("", result);
    EXPECT_EQ(0, std::memcmp(&RenderState::DEFAULT, &state, sizeof(state)));

    // The later key wins for the field it names: blendSrc sets both source factors to one, then
    // blendSrcAlpha puts the alpha one to zero.
    state = blockState("blendSrc = one; blendSrcAlpha = zero;", result);
    EXPECT_EQ(u32(RSV_ONE), state.blendSrcRGB);
    EXPECT_EQ(u32(RSV_ZERO), state.blendSrcAlpha);

    // An unreadable function keeps the default, not an earlier assignment of the same block.
    state = blockState("depthFunc = always; depthFunc = bogus;", result);
    EXPECT_EQ(u32(RSV_LEQUAL), state.depthFunc);

    // A named reference followed by an inline block: the technique ends with the inline block's
    // record, and the named block's depth and blend settings are gone.
    result = compile("renderState rs { depthEnable = true; blendEnable = true; }\n"
                     "technique t { renderstate = rs; renderstate { cullingEnable = true; } }");
    ASSERT_NE(nullptr, result.fx);
    state = result.fx->getTechnique(0)->renderState;
    EXPECT_TRUE(state.cullingEnable);
    EXPECT_FALSE(state.depthEnable) << "the inline block restarts from the defaults";
    EXPECT_FALSE(state.blendEnable);
}

TEST_F(RenderStateBlockTest, UnknownWordsArePassedOverWithTheTokenAfterThem)
{
    Result result;
    // Going by the test's name, shininess takes "=" with it and high takes ";", so depthEnable is
    // still read as a key and nothing is logged.
    RenderState state = blockState("shininess = high; depthEnable = true;", result);
    EXPECT_EQ(0u, result.errors) << result.log;
    EXPECT_TRUE(state.depthEnable);

    // With a number after it the block ends there, and the rest falls to the top level.
    result = compile("renderState rs { shininess = 5; depthEnable = true; }");
    EXPECT_EQ(nullptr, result.fx);
    EXPECT_THAT(result.log, HasSubstr("unexpected token encountered: 'depthEnable'"));
}

TEST_F(RenderStateBlockTest, SamplerStateKeysAndFallbacks)
{
    // Rows give the SamplerState in initialiser order: three filter modes, three address modes,
    // then the anisotropy; by the rows, nearest is 0, wrap 0, clamp 1, mirror 2 and clamptoborder
    // 3.
    const struct
    {
        const char* body;
        // An unreadable value sets its field to 0 rather than keeping the default: bilinear clears
        // the mag filter, repeat the T address mode, and the integer 4 the anisotropy.
        SamplerState expected;
        const char* message;
    } cases[] = {
        {"", SamplerState::DEFAULT, nullptr},
        {"filterModeMin = nearest; filterModeMag = NEAREST; filterModeMip = nearest;",
         {0, 0, 0, 0, 0, 0, 1.0f},
         nullptr},
        {"addressModeS = clamp; addressModeT = mirror; addressModeR = clamptoborder;",
         {1, 1, 1, 1, 2, 3, 1.0f},
         nullptr},
        {"addressModeS = wrap; maxAnisotropy = 4.0;", {1, 1, 1, 0, 0, 0, 4.0f}, nullptr},
        {"filterModeMag = bilinear;", {1, 0, 1, 0, 0, 0, 1.0f}, "function parameter expected"},
        {"addressModeT = repeat;", {1, 1, 1, 0, 0, 0, 1.0f}, "function parameter expected"},
        {"maxAnisotropy = 4;", {1, 1, 1, 0, 0, 0, 0.0f}, "float expected"},
        {"maxAnisotropy 4.0;", SamplerState::DEFAULT, "assignment expected"},
    };
    for (const auto& c : cases)
    {
        const Result result =
            compile(std::string("samplerState ss { ") + c.body + " }\ntechnique t { samplerstate[1] = ss; }");
        // Without "=", the reader stops at the value, so what follows no longer parses and there
        // is no effect to compare.
        if (std::string(c.body).starts_with("maxAnisotropy 4.0"))
        {
            // The block ended at the value: the rest of the text no longer parses.
            EXPECT_EQ(nullptr, result.fx);
            EXPECT_THAT(result.log, HasSubstr(std::string("): ") + c.message + "\n"));
            continue;
        }
        ASSERT_NE(nullptr, result.fx) << c.body << "\n" << result.log;
        EXPECT_EQ(c.expected, result.fx->getTechnique(0)->samplerStates[1]) << c.body;
        if (c.message)
        {
            EXPECT_THAT(result.log, HasSubstr(std::string("): ") + c.message + "\n")) << c.body;
        }
        else
        {
            EXPECT_EQ(0u, result.errors) << c.body << result.log;
        }
    }
}
