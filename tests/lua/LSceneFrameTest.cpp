// A whole frame built by a script on the headless context: a scene with an actor (a model written
// by the engine's model writer), a camera and a light, rendered into a view with one post effect,
// presented, and read back as pixels; then picking under a touch and the handles after the scene
// is destroyed.
#include "LuaTestSupport.h"

#include "engine/lua/CrashDump.h"

#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "engine/Engine.h"
#include "engine/IPlatformInput.h"
#include "engine/InputManager.h"
#include "engine/PlatformInfo.h"
#include "engine/PlatformInputInfo.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"
#include "engine/scene/SceneManager.h"
#include "engine/lua/LEnvZorbel.h"
#include "scene/ModelTestSupport.h"
#include "scene/SceneTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace ZORBEL::test
{
namespace
{
constexpr u32 SIZE = 64; // the test program's frame buffer

// The skinned quad's texture times the first light's diffuse colour.
std::string litSkinEffect()
{
    std::string text =
        "semantic a_position : POSITION;semantic a_texcoord0 : TEXCOORD0;semantic a_blendIndices : "
        "BLEND_INDICES;semantic u_worldViewProjMatrix : WORLD_VIEW_PROJECTION_MATRIX;"
        "semantic u_blendPalette : BLEND_PALETTE;";
    const std::string body =
        " { shaderCombinations { SCF_SKINNING | SCF_LIGHTING }"
        "vertexShader{uniform mat4 u_worldViewProjMatrix;uniform mat4 u_blendPalette[MAX_BONES_PER_GROUP];"
        "attribute vec3 a_position;attribute vec2 a_texcoord0;attribute vec4 a_blendIndices;varying vec2 "
        "v_uv;"
        "void main(){v_uv = a_texcoord0;gl_Position = (vec4(a_position, 1.0) * u_blendPalette[int("
        "a_blendIndices.x)]) * u_worldViewProjMatrix;}}"
        "fragmentShader{precision mediump float;varying vec2 v_uv;uniform sampler2D u_texture0;"
        "uniform vec3 u_lightDiffuse[MAX_LIGHTS];void main(){gl_FragColor = "
        "vec4(texture2D(u_texture0, v_uv).rgb * u_lightDiffuse[0], 1.0);}}"
        "renderState{depthEnable = false;cullingEnable = false;blendEnable = false;}}";
    for (const char* name : {"default", "default_alphaTest", "default_alphaBlend"})
        text += std::string("technique ") + name + body;
    return text;
}

// A full-screen pass that inverts its input's colour.
std::string invertEffect()
{
    return "technique invert {vertexShader{attribute vec4 a_position;varying vec2 v_uv;void main(){v_uv = "
           "a_position.xy * 0.5 + 0.5;gl_Position = a_position;}}fragmentShader{precision mediump float;"
           "varying vec2 v_uv;uniform sampler2D u_texture0;void main(){gl_FragColor = "
           "vec4(1.0 - texture2D(u_texture0, v_uv).rgb, 1.0);}}"
           "renderState{depthEnable = false;cullingEnable = false;blendEnable = false;}}";
}

// An input adapter that reports one touch at the position the test sets.
class TouchInput : public IPlatformInput
{
public:
    void update(PlatformInputInfo* info) override
    {
        info->touchCount = 1;
        info->touchOrder[0] = 0;
        info->touches[0].x = m_x;
        info->touches[0].y = m_y;
        info->touches[0].phase = TOUCH_PHASE_BEGAN;
    }
    void clear() override {}
    void setDeviceRotation(EDeviceRotation) override {}

    f32 m_x = 0.0f;
    f32 m_y = 0.0f;
};

// The frame the script builds: the camera 2 units in front of the quad's middle with a field of
// 90 degrees, so the frame spans x -2..2 and y -1.5..2.5 in the quad's plane and the quad
// (x -0.5..0.5, y 0..1) covers pixels 24 to 40 both ways. A second actor stands at x 1.5.
const char* const BUILD_SCENE = R"(
scene = Scene.create()
hero = Scene.createActor(scene, 'hero', 'models:quad.mdl')
Actor.setMaterial(hero, 'skin', {shaderFlags = 4})
villain = Scene.createActor(scene, 'villain', 'models:quad.mdl')
Actor.setMaterial(villain, 'skin', {shaderFlags = 4})
Transform.setPosition(villain, {x = 1.5, y = 0, z = 0})
camera = Scene.createCamera(scene, 'eye')
Camera.setPerspective(camera, 90, 0.1, 100)
Transform.setPosition(camera, {x = 0, y = 0.5, z = 2})
light = Scene.createLight(scene, 'sun')
Light.setDiffuse(light, {x = 1, y = 0.5, z = 0.25})
view = Renderer.createView('main')
RenderView.setRenderTarget(view, {width = 64, height = 64, surfaces = {{attachment = 0, type = 1}}})
RenderView.setCamera(view, camera)
RenderView.setClearColor(view, {r = 0, g = 0, b = 1, a = 1})
invert = RenderView.addPostEffect(view, {name = 'invert', shaderUri = 'fx:post.fx', shaderTechnique = 'invert',
                                        inputBindings = {{type = 0, arg0 = 0}}})
function frame()
    Scene.update(scene)
    Scene.render(scene, view)
    Renderer.display(view)
end
)";

class LuaSceneFrame : public LuaFixture<SceneResourceFixture>
{
protected:
    void SetUp() override
    {
        SceneResourceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The input manager polls the engine's adapter for the touch the scene picks under.
        m_engine = std::make_unique<Engine>();
        PlatformInfo info;
        info.input = &m_touch;
        m_engine->setPlatformInfo(&info);
        Engine::setInstance(m_engine.get());
        m_input = Locator::getGeneric<InputManager>();
        ASSERT_NE(m_input, nullptr);
        Locator::getGeneric<TObjectManager<void>>();
        ASSERT_NE(Locator::getGeneric<SceneManager>(), nullptr);
        m_renderManager = Locator::getGeneric<RenderManager>();
        ASSERT_NE(m_renderManager, nullptr);
        ASSERT_TRUE(m_renderManager->onStartup());

        writeFile("fx/skin.fx", litSkinEffect());
        writeFile("fx/post.fx", invertEffect());
        ModelResource model;
        makeTwoBoneModel(model, "fx:skin.fx");
        bool written = false;
        writeBytes("models/quad.mdl", bytesOf(model, &written));
        ASSERT_TRUE(written);

        openEnvironment();
        ASSERT_EQ(runLua(L, BUILD_SCENE), "");
        ASSERT_TRUE(check("invert ~= nil"));
    }
    void TearDown() override
    {
        closeEnvironment();
        if (SceneManager* scenes = Locator::find<SceneManager>())
        {
            while (scenes->getSceneCount() > 0)
                scenes->destroyScene(scenes->getScene(0));
        }
        if (m_renderManager)
            m_renderManager->onShutdown();
        // The engine's log writes through the fixture's file system: it closes while that lives.
        Engine::setInstance(nullptr);
        m_engine.reset();
        SceneResourceFixture::TearDown();
    }

    // Runs the script's frame and reads the presented pixels, rows bottom first.
    std::vector<Rgba> frame()
    {
        const std::string error = runLua(L, "frame()");
        EXPECT_EQ(error, "");
        return TextureReader::readPixels(SIZE, SIZE);
    }
    static const Rgba& at(const std::vector<Rgba>& pixels, u32 x, u32 y)
    {
        return pixels[size_t(y) * SIZE + x];
    }

    // Touches (x, y), counted from the top left, and returns the script's pick there.
    std::string pickAt(f32 x, f32 y)
    {
        m_touch.m_x = x;
        m_touch.m_y = y;
        m_input->onUpdate();
        evalLua(L, "Scene.pick(scene, view)");
        const char* name = lua_isstring(L, -1) ? lua_tostring(L, -1) : nullptr;
        std::string out = name ? name : (lua_isnil(L, -1) ? "<nil>" : "<not a name>");
        lua_pop(L, 1);
        return out;
    }

    TouchInput m_touch;
    std::unique_ptr<Engine> m_engine;
    InputManager* m_input = nullptr;
    RenderManager* m_renderManager = nullptr;
};

// The texture (200, 100, 50) times the light (1, 0.5, 0.25), and the blue clear colour; the post
// effect inverts both.
const Rgba LIT{200, 50, 12, 255};
const Rgba CLEAR{0, 0, 255, 255};
const Rgba LIT_INVERTED{55, 205, 243, 255};
const Rgba CLEAR_INVERTED{255, 255, 0, 255};

TEST_F(LuaSceneFrame, TheLitActorAndTheClearColourPassThroughThePostEffect)
{
    std::vector<Rgba> pixels = frame();
    ASSERT_EQ(pixels.size(), size_t(SIZE) * SIZE);
    EXPECT_TRUE(near(at(pixels, 32, 32), LIT_INVERTED));
    EXPECT_TRUE(near(at(pixels, 2, 2), CLEAR_INVERTED));
    EXPECT_TRUE(near(at(pixels, 61, 61), CLEAR_INVERTED));

    // Without the effect the view's own target is presented.
    ASSERT_EQ(runLua(L, "PostEffect.setEnabled(invert, false)"), "");
    pixels = frame();
    EXPECT_TRUE(near(at(pixels, 32, 32), LIT));
    EXPECT_TRUE(near(at(pixels, 2, 2), CLEAR));
    // Just outside the quad's sides and top.
    EXPECT_TRUE(near(at(pixels, 21, 32), CLEAR));
    EXPECT_TRUE(near(at(pixels, 32, 43), CLEAR));
    // The second actor, at x 1.5.
    EXPECT_TRUE(near(at(pixels, 56, 32), LIT));
}

TEST_F(LuaSceneFrame, TheScriptsMovesAndLightReachThePixels)
{
    ASSERT_EQ(runLua(L, "PostEffect.setEnabled(invert, false)\n"
                        "Transform.setPosition(hero, {x = -1.5, y = 0, z = 0})\n"
                        "Light.setDiffuse(light, {x = 0, y = 1, z = 0})"),
              "");
    const std::vector<Rgba> pixels = frame();
    EXPECT_TRUE(near(at(pixels, 32, 32), CLEAR));
    EXPECT_TRUE(near(at(pixels, 8, 32), (Rgba{0, 100, 0, 255})));
    EXPECT_TRUE(near(at(pixels, 56, 32), (Rgba{0, 100, 0, 255})));
}

TEST_F(LuaSceneFrame, PickingUnderTheTouchNamesTheActorThere)
{
    ASSERT_EQ(runLua(L, "Scene.update(scene)"), "");
    // The view's viewport is set when it renders.
    frame();
    EXPECT_EQ(pickAt(32.0f, 32.0f), "hero");
    EXPECT_EQ(pickAt(56.0f, 32.0f), "villain");
    EXPECT_EQ(pickAt(35.0f, 26.0f), "hero");
    // Moved, the actors swap places under the touch.
    ASSERT_EQ(runLua(L, "Transform.setPosition(hero, {x = 1.5, y = 0, z = 0})\n"
                        "Transform.setPosition(villain, {x = 0, y = 0, z = 0})\nScene.update(scene)"),
              "");
    EXPECT_EQ(pickAt(32.0f, 32.0f), "villain");
    EXPECT_EQ(pickAt(56.0f, 32.0f), "hero");
}

TEST_F(LuaSceneFrame, AfterTheSceneIsDestroyedItsHandlesAreDeadAndTheViewStillPresents)
{
    frame();
    ASSERT_EQ(runLua(L, "Scene.destroy(scene)"), "");
    EXPECT_EQ(Locator::find<SceneManager>()->getSceneCount(), 0u);
    ASSERT_EQ(m_renderManager->getRenderViewCount(), 1u);
    EXPECT_EQ(m_renderManager->getRenderView(0)->getCamera(), nullptr);
    EXPECT_TRUE(check("Transform.getName(hero) == nil and Transform.getName(camera) == nil"));
    EXPECT_TRUE(check("Light.inspect(light) == nil and Actor.listMaterials(hero) == nil"));
    EXPECT_TRUE(check("Scene.find(scene, 'hero') == nil and Scene.getRoot(scene) == nil"));
    EXPECT_TRUE(check("Scene.pick(scene, view) == nil and not RenderView.isActiveCamera(view, camera)"));
    // Calls on the dead handles change nothing; another scene renders into the view, which no
    // longer has the destroyed camera, and only the clear colour comes through the effect.
    ASSERT_EQ(
        runLua(
            L,
            "Transform.setPosition(hero, {x = 0, y = 0, z = 0})\nCamera.setPerspective(camera, 60, 1, 10)\n"
            "Light.setDiffuse(light, {x = 1, y = 1, z = 1})\nRenderView.setCamera(view, camera)\n"
            "fresh = Scene.create()\nScene.render(fresh, view)\nRenderer.display(view)"),
        "");
    const std::vector<Rgba> pixels = TextureReader::readPixels(SIZE, SIZE);
    EXPECT_TRUE(near(at(pixels, 32, 32), CLEAR_INVERTED));
}
TEST_F(LuaSceneFrame, DisplayingAViewWritesItsCameraPoseIntoTheCrashRecord)
{
    CrashDump::get().cameraPosition = Vector3(9.0f, 9.0f, 9.0f);
    CrashDump::get().cameraOrientation = Quaternion::getIdentity();
    // Turned a quarter about y (a unit quaternion with w = cos 45 degrees).
    ASSERT_EQ(runLua(L, "Transform.setRotation(camera, {x = 0, y = 0.70710678, z = 0, w = 0.70710678})"), "");
    frame();
    const CrashDump& dump = CrashDump::get();
    EXPECT_NEAR(dump.cameraPosition.x, 0.0f, 1e-4f);
    EXPECT_NEAR(dump.cameraPosition.y, 0.5f, 1e-4f);
    EXPECT_NEAR(dump.cameraPosition.z, 2.0f, 1e-4f);
    // q and -q are the same turn.
    const Quaternion& q = dump.cameraOrientation;
    const f32 sign = q.w < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(sign * q.x, 0.0f, 1e-4f);
    EXPECT_NEAR(sign * q.y, 0.70710678f, 1e-4f);
    EXPECT_NEAR(sign * q.z, 0.0f, 1e-4f);
    EXPECT_NEAR(sign * q.w, 0.70710678f, 1e-4f);
}
} // namespace
} // namespace ZORBEL::test
