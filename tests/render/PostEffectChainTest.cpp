/*
 * Tests the post-effect chain of the fixture's offscreen view. SetUp writes one effect file with
 * three techniques and a solid texture, and the helpers build pass descriptions against them.
 * renderFrame clears the view's target to two coloured halves and ends the view, after which a
 * pass's target or the chain's output is read back and compared. The tests cover inputs named by
 * pass or by index, target sizes over their divisors, refused descriptions, pass targets that
 * cannot be made, disabled passes and texture inputs.
 */
#include "core/Log.h"
#include "engine/render/PostEffectChain.h"
#include "render/OffscreenViewFixture.h"
#include "scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// Builds one technique as text. The vertex shader maps positions in -1..1 to UVs in 0..1, and the
// fragment shader writes the given colour expression. Depth, culling and blending are off, so each
// pass overwrites its whole target.
std::string technique(const char* name, const std::string& uniforms, const std::string& colour)
{
    return std::string("technique ") + name +
           " {vertexShader{attribute vec4 a_position;varying vec2 v_uv;void main(){v_uv = a_position.xy * "
           "0.5 + "
           "0.5;gl_Position = a_position;}}fragmentShader{precision mediump float;varying vec2 v_uv;" +
           uniforms + "void main(){gl_FragColor = " + colour +
           ";}}renderState{depthEnable = false;cullingEnable = false;blendEnable = false;}}";
}

// "half": its input at half brightness, alpha a quarter of the target's aspect ratio.
// "combine": the first input plus a quarter of the second; alpha the second input's width / 255
// times the first input's texel height times 32 (1 for a 32-pixel-high first input).
// "copy": its input as it is.
std::string postEffect()
{
    // Each technique declares only the samplers and uniforms it reads.
    const std::string one = "uniform sampler2D u_texture0;";
    const std::string two = one + "uniform sampler2D u_texture1;";
    return technique("half", one + "uniform float u_aspectRatio;",
                     "vec4(texture2D(u_texture0, v_uv).rgb * 0.5, u_aspectRatio * 0.25)") +
           technique("combine", two + "uniform vec2 u_textureSize[8];uniform vec2 u_texelSize[8];",
                     "vec4(texture2D(u_texture0, v_uv).rgb + texture2D(u_texture1, v_uv).rgb * 0.25, "
                     "u_textureSize[1].x / 255.0 * u_texelSize[0].y * 32.0)") +
           technique("copy", one, "texture2D(u_texture0, v_uv)");
}

// Only kind, name and attachment are set; every other field keeps the PostEffectInput default.
PostEffectInput input(u32 kind, const char* name = "", u32 attachment = 0)
{
    PostEffectInput in;
    in.kind = kind;
    in.name = name;
    in.attachment = attachment;
    return in;
}

// Uses the same divisor on both axes. Every pass uses the effect file that SetUp writes to
// fx/post.fx.
PostEffectDescription pass(const char* name, const char* technique, u32 divisor,
                           std::vector<PostEffectInput> inputs, EPixelFormat format = PF_RGBA8)
{
    PostEffectDescription desc;
    desc.name = name;
    desc.shaderUri = "fx:post.fx";
    desc.techniqueName = technique;
    desc.widthDivisor = divisor;
    desc.heightDivisor = divisor;
    desc.outputPixelFormat = format;
    desc.inputCount = u32(inputs.size());
    // inputCount keeps the vector's full size even if fewer inputs fit, so an over-long list
    // reaches the chain as an over-long count.
    for (u32 i = 0; i < inputs.size() && i < PostEffectDescription::MAX_INPUTS; ++i)
        desc.inputs[i] = inputs[i];
    return desc;
}

// These values halve and quarter to whole bytes. For example, (200, 40, 0) halves to (100, 20, 0).
const Rgba LEFT{200, 40, 0, 255};
const Rgba RIGHT{0, 80, 240, 255};

class PostEffectChainTest : public OffscreenViewFixture
{
protected:
    void SetUp() override
    {
        OffscreenViewFixture::SetUp();
        // If GL is missing or the base setup failed, no files are written and the test body is
        // skipped or fails.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The fx: and tex: URIs used below resolve to these two files.
        writeFile("fx/post.fx", postEffect());
        writeBytes("tex/rgba.dds", solidRgbaDds({200, 100, 50, 255}));
    }

    PostEffectChain& chain() { return m_view->getPostChain(); }

    // Renders the view's frame: the left half LEFT, the right half RIGHT; then ends the view.
    void renderFrame()
    {
        m_view->begin();
        // Clears everything to LEFT, then scissors to x from 32 to 63 and clears that part to
        // RIGHT.
        m_device->setClearColor(LEFT.r / 255.0f, LEFT.g / 255.0f, LEFT.b / 255.0f, 1.0f);
        m_device->clear(CLEAR_COLOR);
        glEnable(GL_SCISSOR_TEST);
        glScissor(WIDTH / 2, 0, WIDTH / 2, HEIGHT);
        m_device->setClearColor(RIGHT.r / 255.0f, RIGHT.g / 255.0f, RIGHT.b / 255.0f, 1.0f);
        m_device->clear(CLEAR_COLOR);
        // Scissoring is turned off before end, so the chain's passes draw their whole targets.
        glDisable(GL_SCISSOR_TEST);
        // The chain's passes have run when end returns: the tests read their outputs straight
        // after.
        m_view->end();
    }

    std::vector<Rgba> readOutput(u32 width, u32 height)
    {
        const Texture* output = m_view->getPostOutputTexture();
        EXPECT_NE(nullptr, output);
        // Returns zeroed pixels of the requested size, so the caller's indexing stays in range
        // after the failure is recorded.
        if (!output)
            return std::vector<Rgba>(size_t(width) * height);
        EXPECT_EQ(width, output->getWidth());
        EXPECT_EQ(height, output->getHeight());
        return read(output, width, height);
    }

    // The reader binds textures behind the device's back: the device forgets what it had bound.
    std::vector<Rgba> read(const Texture* texture, u32 width, u32 height)
    {
        std::vector<Rgba> pixels = m_reader.read2D(glName(texture), width, height);
        // Without this, the device could skip rebinding a texture it still believes is bound.
        m_device->invalidateStateCache();
        return pixels;
    }

    TextureReader m_reader;
};
} // namespace

TEST_F(PostEffectChainTest, TwoPassesAtDivisorsOneAndTwoReadTheViewTargetAndTheEarlierPass)
{
    ASSERT_NE(nullptr, chain().addEffect(pass("half", "half", 1, {input(POST_EFFECT_INPUT_VIEW_TARGET)})));
    // Reads the earlier pass by name and the view target's first colour attachment.
    ASSERT_NE(nullptr, chain().addEffect(pass("combine", "combine", 2,
                                              {input(POST_EFFECT_INPUT_PASS, "half"),
                                               input(POST_EFFECT_INPUT_VIEW_TARGET, "", RTA_COLOR0)})));
    // The name "half" resolved to pass index 0.
    EXPECT_EQ(0u, chain().getEffect(1)->getInput(0).effectIndex);
    // Resizing after adding the passes gives them targets of 64 x 32 and 32 x 16.
    m_view->resize(WIDTH, HEIGHT);
    renderFrame();

    // Pass one: (200, 40, 0) / 2 and alpha (64 / 32) / 4; pass two at 32 x 16: that plus a
    // quarter of the view's, alpha 64 / 255 * (1 / 32) * 32.
    const std::vector<Rgba> half =
        read(chain().getEffect(0)->getRenderTarget()->getTexture(RTA_COLOR0), WIDTH, HEIGHT);
    // Indices 5 and 60 are on row 0, one in the left half and one in the right. Alpha is 64 / 32 =
    // 2, times 0.25, so 0.5, which is 128.
    EXPECT_TRUE(near(half[5], {100, 20, 0, 128}, 1));
    EXPECT_TRUE(near(half[60], {0, 40, 120, 128}, 1));
    // The left half works out as 100 + 200 / 4 = 150 and 20 + 40 / 4 = 30. The right half is 40 +
    // 80 / 4 = 60 and 120 + 240 / 4 = 180.
    const std::vector<Rgba> out = readOutput(WIDTH / 2, HEIGHT / 2);
    // The output is 32 wide: columns 0 to 15 are the left half and 16 to 31 the right.
    for (u32 row : {0u, 7u, 15u})
    {
        for (u32 column : {0u, 8u, 15u})
            EXPECT_TRUE(near(out[row * 32 + column], {150, 30, 0, 64})) << row << ", " << column;
        for (u32 column : {16u, 24u, 31u})
            EXPECT_TRUE(near(out[row * 32 + column], {0, 60, 180, 64})) << row << ", " << column;
    }

    m_view->display();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(PostEffectChainTest, PassTargetsFollowTheViewOverTheirDivisorsAndAreNeverEmpty)
{
    struct Case
    {
        u32 widthDivisor;
        u32 heightDivisor;
        u32 width;
        u32 height;
    };
    // 1280 / 3 truncates to 426. Divisor 0 and 1280 / 4096 = 0 both give a size of 1.
    const Case cases[] = {
        {1, 1, 1280, 720}, {2, 2, 640, 360}, {0, 0, 1, 1}, {3, 4, 426, 180}, {4096, 1, 1, 720}};
    // A chain that has not been sized yet, as a view's before its first resize.
    PostEffectChain fresh(m_device);
    for (const Case& c : cases)
    {
        PostEffectDescription desc = pass("sized", "copy", 1, {input(POST_EFFECT_INPUT_PREVIOUS)});
        desc.widthDivisor = c.widthDivisor;
        desc.heightDivisor = c.heightDivisor;
        PostEffect* effect = fresh.addEffect(desc);
        ASSERT_NE(nullptr, effect);
        // A chain that has never been resized gives every pass a 1 x 1 target.
        EXPECT_EQ(1u, effect->getRenderTarget()->getWidth());
        EXPECT_EQ(1u, effect->getRenderTarget()->getHeight());
    }
    fresh.resize(1280, 720);
    for (u32 i = 0; i < fresh.getEffectCount(); ++i)
    {
        EXPECT_EQ(cases[i].width, fresh.getEffect(i)->getRenderTarget()->getWidth()) << i;
        EXPECT_EQ(cases[i].height, fresh.getEffect(i)->getRenderTarget()->getHeight()) << i;
    }
    // A zero-sized view still leaves each target 1 x 1.
    fresh.resize(0, 0);
    for (u32 i = 0; i < fresh.getEffectCount(); ++i)
    {
        EXPECT_EQ(1u, fresh.getEffect(i)->getRenderTarget()->getWidth()) << i;
        EXPECT_EQ(1u, fresh.getEffect(i)->getRenderTarget()->getHeight()) << i;
    }
    fresh.resize(1280, 720);
    // A pass added now takes the chain's size at once.
    PostEffect* late = fresh.addEffect(pass("late", "copy", 2, {}));
    ASSERT_NE(nullptr, late);
    EXPECT_EQ(640u, late->getRenderTarget()->getWidth());
    EXPECT_EQ(360u, late->getRenderTarget()->getHeight());
    // clear removes every pass.
    fresh.clear();
    EXPECT_EQ(0u, fresh.getEffectCount());
}

TEST_F(PostEffectChainTest, DescriptionsThatCannotBeMadeAreRefusedWithALogLineAndChangeNothing)
{
    ASSERT_NE(nullptr, chain().addEffect(pass("first", "copy", 1, {input(POST_EFFECT_INPUT_PREVIOUS)})));
    PostEffectDescription nine = pass("nine", "copy", 1, {});
    // The count is set past the end of the inputs array directly, since pass would only copy what
    // fits.
    nine.inputCount = 9;
    PostEffectInput laterIndex = input(POST_EFFECT_INPUT_PASS, "unnamed");
    // The name matches no pass, so only the index decides. With a single pass, index 1 is past the
    // chain.
    laterIndex.effectIndex = 1;
    struct Case
    {
        const char* name;
        PostEffectDescription desc;
    };
    const Case cases[] = {
        {"more than eight inputs", nine},
        {"a pass that does not exist", pass("a", "copy", 1, {input(POST_EFFECT_INPUT_PASS, "nothere")})},
        {"itself", pass("self", "copy", 1, {input(POST_EFFECT_INPUT_PASS, "self")})},
        {"an index past the chain", pass("b", "copy", 1, {laterIndex})},
        {"a texture without a URI", pass("c", "copy", 1, {input(POST_EFFECT_INPUT_TEXTURE, "")})},
    };
    for (const Case& c : cases)
    {
        // Each refusal must log exactly one error and leave the single pass in place.
        const unsigned errors = Log::getErrorCount();
        EXPECT_EQ(nullptr, chain().addEffect(c.desc)) << c.name;
        EXPECT_EQ(errors + 1, Log::getErrorCount()) << c.name;
        EXPECT_EQ(1u, chain().getEffectCount()) << c.name;
    }
    // An earlier pass given by its index alone is taken.
    PostEffectInput earlierIndex = input(POST_EFFECT_INPUT_PASS, "unnamed");
    earlierIndex.effectIndex = 0;
    PostEffect* second = chain().addEffect(pass("second", "copy", 1, {earlierIndex}));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(0u, second->getInput(0).effectIndex);
    // Eight inputs are fine.
    std::vector<PostEffectInput> eight(8, input(POST_EFFECT_INPUT_PREVIOUS));
    // Eight inputs of kind previous are accepted.
    EXPECT_NE(nullptr, chain().addEffect(pass("eight", "copy", 1, eight)));
}

TEST_F(PostEffectChainTest, APassWhoseTargetCannotBeMadeIsSkippedOnceLoggedAndTheViewStillDisplays)
{
    // A depth format as colour leaves the frame buffer incomplete; a compressed one cannot be
    // drawn into at all.
    for (EPixelFormat format : {PF_DEPTH24, PF_ETC2_RGB})
    {
        // Each format starts from an empty chain.
        chain().clear();
        ASSERT_NE(nullptr, chain().addEffect(
                               pass("broken", "half", 1, {input(POST_EFFECT_INPUT_VIEW_TARGET)}, format)));
        ASSERT_NE(nullptr, chain().addEffect(pass("copy", "copy", 1, {input(POST_EFFECT_INPUT_PREVIOUS)})));
        // The count is taken before resize, so one error covers target creation and both frames.
        const unsigned errors = Log::getErrorCount();
        m_view->resize(WIDTH, HEIGHT);
        renderFrame();
        renderFrame();
        // Clears the error the broken target left, so the final check sees only what display
        // raises.
        glGetError();
        EXPECT_EQ(errors + 1, Log::getErrorCount()) << format;
        // The copy received the view's own target: the broken pass drew nothing.
        const std::vector<Rgba> out = readOutput(WIDTH, HEIGHT);
        // Index 5 is in the left half and 60 in the right: the copy shows the view's target
        // unchanged.
        EXPECT_TRUE(near(out[5], LEFT)) << format;
        EXPECT_TRUE(near(out[60], RIGHT)) << format;
        m_view->display();
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError()) << format;
    }
}

TEST_F(PostEffectChainTest, DisabledPassesAreSkippedAndTextureInputsComeThroughTheResourceManager)
{
    // The texture input is loaded through the resource manager when the pass is added.
    PostEffect* texture =
        chain().addEffect(pass("texture", "copy", 1, {input(POST_EFFECT_INPUT_TEXTURE, "tex:rgba.dds")}));
    ASSERT_NE(nullptr, texture);
    EXPECT_TRUE(bool(texture->getInput(0).texture));
    ASSERT_NE(nullptr, chain().addEffect(pass("copy", "copy", 1, {input(POST_EFFECT_INPUT_PREVIOUS)})));
    m_view->resize(WIDTH, HEIGHT);
    renderFrame();
    std::vector<Rgba> out = readOutput(WIDTH, HEIGHT);
    // The copy pass shows the texture's solid colour on both halves, whatever the frame drew.
    EXPECT_TRUE(near(out[5], {200, 100, 50, 255}));
    EXPECT_TRUE(near(out[60], {200, 100, 50, 255}));

    // Off, the next pass's previous output is the view's own target.
    texture->setEnabled(false);
    renderFrame();
    out = readOutput(WIDTH, HEIGHT);
    EXPECT_TRUE(near(out[5], LEFT));
    EXPECT_TRUE(near(out[60], RIGHT));

    // With every pass off, the chain hands the view's colour texture on.
    chain().getEffect(1)->setEnabled(false);
    // With no pass enabled, and likewise for an empty chain, draw returns the target's colour
    // texture. A null target gives null.
    EXPECT_EQ(m_target->getTexture(RTA_COLOR0), chain().draw(m_target));
    PostEffectChain empty(m_device);
    EXPECT_EQ(m_target->getTexture(RTA_COLOR0), empty.draw(m_target));
    EXPECT_EQ(nullptr, empty.draw(nullptr));
    PostEffectChain withoutDevice(nullptr);
    // Without a device, the chain refuses any pass.
    EXPECT_EQ(nullptr, withoutDevice.addEffect(pass("x", "copy", 1, {})));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}
