// The render modules, driven by scripts against real views of the render manager on a headless
// context.
#include "LuaTestSupport.h"

#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "engine/EngineLocator.h"
#include "engine/render/RenderDebug.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"
#include "engine/scene/SceneManager.h"
#include "engine/lua/LEnvZorbel.h"
#include "graphics/RenderTarget.h"
#include "scene/SceneTestSupport.h"

#include <memory>
#include <string>

namespace ZORBEL::test
{
namespace
{
// Each test starts with a started render manager, a debug recorder set up on the test device, and
// a script global `view` from Renderer.createView resized to 64 by 48. If any assertion fails,
// set-up stops there.
class LuaRenderModules : public LuaFixture<SceneResourceFixture>
{
protected:
    void SetUp() override
    {
        SceneResourceFixture::SetUp();
        // If the base set-up skipped the test or failed fatally, none of the render services are
        // touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        // This call is made only for its effect: the handle manager is obtained through the
        // Locator before the render manager and the scripts ask for handles. The returned pointer
        // is dropped.
        Locator::getGeneric<TObjectManager<void>>();
        m_renderManager = Locator::getGeneric<RenderManager>();
        ASSERT_NE(m_renderManager, nullptr);
        // The manager must start before any view can be created, so a failed start ends the set-up
        // here.
        ASSERT_TRUE(m_renderManager->onStartup());
        m_debug = Locator::getGeneric<RenderDebug>();
        ASSERT_NE(m_debug, nullptr);
        // The debug test later reads vertex counts and colours from this same instance, so it must
        // be initialised before the scripts draw.
        ASSERT_TRUE(m_debug->init(RenderDebug::DEFAULT_CAPACITY, GLTest::device()));
        // The environment opens only after both services exist, so the Renderer, RenderView and
        // RenderDebug calls in scripts reach them.
        openEnvironment();
        ASSERT_EQ(run("view = Renderer.createView('main')\nRenderView.resize(view, 64, 48)"), "");
    }
    void TearDown() override
    {
        // Tear-down runs in the reverse order of SetUp: the scripts' environment goes first, then
        // the base fixture.
        closeEnvironment();
        SceneResourceFixture::TearDown();
    }

    // Both pointers come from the Locator, and the fixture never deletes them.
    RenderManager* m_renderManager = nullptr;
    RenderDebug* m_debug = nullptr;
};

// setRenderTarget accepts descriptions with extreme attachment and format values without a script
// error. The getter keeps answering with the current target, and a replaced handle can no longer
// be destroyed.
TEST_F(LuaRenderModules, ReplacedTargetsStayWithTheViewAndTheirHandlesDie)
{
    // The description mixes a plain surface with surfaces whose attachment or format values are
    // extreme. The call must still run without a Lua error.
    ASSERT_EQ(run("RenderView.setRenderTarget(view, {width = 32, height = 16, surfaces = {{attachment = 0}, "
                  "{attachment = 4294967295}, {attachment = 0, format = 99999}}})\n"
                  "first = RenderView.getRenderTarget(view)"),
              "");
    // Two reads compare equal, so the getter returns the view's current target rather than making
    // a new handle each time.
    EXPECT_TRUE(check("first ~= nil and first == RenderView.getRenderTarget(view)"));
    // A zero width, no height and a surface whose format is the largest 32-bit unsigned value
    // still produce a replacement, because second is not nil.
    ASSERT_EQ(run("RenderView.setRenderTarget(view, {width = 0, surfaces = {{attachment = 0, format = "
                  "4294967295}}})\n"
                  "second = RenderView.getRenderTarget(view)"),
              "");
    // After the replacement, RenderTarget.destroy on the first handle returns a false value.
    EXPECT_TRUE(check("second ~= nil and second ~= first and not RenderTarget.destroy(first)"));
    // Two table overrides in a row, then a plain number: none of them raises an error. The alpha
    // range read afterwards is still 0 to 1.
    ASSERT_EQ(run("RenderView.setMaterialOverride(view, {renderGroup = 2})\n"
                  "RenderView.setMaterialOverride(view, {renderGroup = "
                  "3})\nRenderView.setMaterialOverride(view, 5)"),
              "");
    EXPECT_TRUE(check("RenderView.getAlphaRange(view).min == 0 and RenderView.getAlphaRange(view).max == 1"));
    // After RenderView.destroy, the getters on the dead view return nil instead of raising an
    // error.
    ASSERT_EQ(run("RenderView.destroy(view)"), "");
    EXPECT_TRUE(check("RenderView.getRenderTarget(view) == nil and RenderView.getAlphaRange(view) == nil"));
}

// Each of the five descriptions must give nil from addPostEffect without a Lua error. Then one
// description with a zero divisor and a gap in its bindings is accepted.
TEST_F(LuaRenderModules, PostEffectDescriptionsOutOfRangeAreRefused)
{
    const char* refused[] = {
        "{name = 'a', shaderUri = 'fx:material.fx', shaderTechnique = 'default', outputPixelFormat = 9999}",
        "{name = 'b', shaderUri = 'fx:material.fx', inputBindings = {{type = 0, arg0 = 77}}}",
        "{name = 'c', shaderUri = 'fx:material.fx', inputBindings = {{type = 1, arg0 = 'missing'}}}",
        "{name = 'd', shaderUri = 'fx:../fx/material.fx'}",
        "{name = 'e', shaderUri = 'fx:material.fx', inputBindings = {{type = 3, arg0 = '/etc/passwd'}}}",
    };
    for (const char* description : refused)
    {
        // The description text is spliced into the call, and the streamed text names the failing
        // case in the report.
        ASSERT_EQ(run(std::string("e = RenderView.addPostEffect(view, ") + description + ")"), "")
            << description;
        EXPECT_TRUE(check("e == nil")) << description;
    }
    ASSERT_EQ(run("RenderView.setRenderTarget(view, {width = 64, height = 48, surfaces = {{attachment = 0, "
                  "type = 1}}})"),
              "");
    // outputSizeDivisor is {0, 4}, and inputBindings fills only entries 1 and 9. The effect is
    // still created.
    ASSERT_EQ(run("e = RenderView.addPostEffect(view, {name = 'ok', shaderUri = 'fx:material.fx', "
                  "shaderTechnique = "
                  "'default', outputSizeDivisor = {0, 4}, inputBindings = {{type = 2}, [9] = {type = 0, arg0 "
                  "= 99}}})"),
              "");
    EXPECT_TRUE(check("e ~= nil"));
    // Index 4000 and index 1 both return nil rather than raising an error.
    EXPECT_TRUE(check("PostEffect.getTexture(e, 4000) == nil and PostEffect.getTexture(e, 1) == nil"));
    // Index 0 is the script's view, the only one the fixture made.
    RenderView* view = m_renderManager->getRenderView(0);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->getPostChain().getEffectCount(), 1u);
    // The width divisor of 0 still gives a width of 1. The height is 48 / 4 = 12.
    EXPECT_EQ(view->getPostChain().getEffect(0)->getRenderTarget()->getWidth(), 1u);
    EXPECT_EQ(view->getPostChain().getEffect(0)->getRenderTarget()->getHeight(), 12u);
    // Clearing empties the chain, and afterwards the old effect handle answers getTexture with
    // nil.
    ASSERT_EQ(run("RenderView.clearPostEffects(view)"), "");
    EXPECT_EQ(view->getPostChain().getEffectCount(), 0u);
    EXPECT_TRUE(check("PostEffect.getTexture(e, 0) == nil"));
}

TEST_F(LuaRenderModules, DebugDrawingsAreRecordedOnlyWhileEnabled)
{
    // Debug drawing starts disabled, so this line records no vertices.
    ASSERT_EQ(run("RenderDebug.line({x = 0}, {x = 1})"), "");
    EXPECT_EQ(m_debug->getVertexCount(), 0u);
    ASSERT_EQ(run("Renderer.setRenderDebug(true)\nRenderDebug.aabb({min = {x = 0, y = 0, z = 0}, max = {x = "
                  "1, y = 1, "
                  "z = 1}}, {r = 1, g = 0, b = 0, a = 1})"),
              "");
    // The first recorded colour is the red passed to aabb: x 1, y 0.
    ASSERT_GT(m_debug->getVertexCount(), 0u);
    EXPECT_EQ(m_debug->getColors()[0].x, 1.0f);
    EXPECT_EQ(m_debug->getColors()[0].y, 0.0f);
    // box is the vertex count after the first box, so index box is the first vertex of the second
    // box.
    const u32 box = m_debug->getVertexCount();
    ASSERT_EQ(run("RenderDebug.aabb({min = {x = 0, y = 0, z = 0}, max = {x = 1, y = 1, z = 1}})"), "");
    EXPECT_EQ(m_debug->getColors()[box].y, 1.0f); // white without a colour
    // Without a count a curve has as many segments as with 16, more than with 8.
    u32 before = m_debug->getVertexCount();
    ASSERT_EQ(run("RenderDebug.curve({x = 0}, {x = 1}, {x = 2}, {x = 3})"), "");
    // This difference counts the vertices of a curve drawn with no segment count. The next two
    // curves pass 16 and 8 explicitly.
    const u32 byDefault = m_debug->getVertexCount() - before;
    before = m_debug->getVertexCount();
    ASSERT_EQ(run("RenderDebug.curve({x = 0}, {x = 1}, {x = 2}, {x = 3}, {r = 1, g = 1, b = 1, a = 1}, 16)"),
              "");
    EXPECT_EQ(m_debug->getVertexCount() - before, byDefault);
    before = m_debug->getVertexCount();
    ASSERT_EQ(run("RenderDebug.curve({x = 0}, {x = 1}, {x = 2}, {x = 3}, {r = 1, g = 1, b = 1, a = 1}, 8)"),
              "");
    EXPECT_LT(m_debug->getVertexCount() - before, byDefault);
    EXPECT_TRUE(check("RenderDebug.isEnabled() and Renderer.getRenderDebug()"));
    // Displaying the view empties the recorder, so a debug drawing lasts until the next display.
    ASSERT_EQ(run("Renderer.display(view)"), "");
    EXPECT_EQ(m_debug->getVertexCount(), 0u);
}
} // namespace
} // namespace ZORBEL::test
