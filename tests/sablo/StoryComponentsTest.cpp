// The story layer's scene components on a real scene of the resource services: the scene driver
// with its components and attachments, particles controllers on real emitters, the glow modules,
// the intro dome and the actor vignette, all reading and writing a test effect's parameters.
#include "engine/lua/LUtil.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"
#include "engine/particles/ParticleSystemResource.h"
#include "engine/resources/Material.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SGParticleEmitter.h"
#include "engine/scene/SceneGraph.h"
#include "graphics/Camera.h"
#include "graphics/ShaderFx.h"
#include "graphics/ShaderParam.h"
#include "sablo/StoryLayerTestSupport.h"
#include "sablo/actorvignette.h"
#include "sablo/glow.h"
#include "sablo/lapi_sablo.h"
#include "scene/ModelTestSupport.h"
#include "scene/ParticleTestSupport.h"
#include "scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ZORBEL::test
{
namespace
{
constexpr f64 PI = 3.14159265358979323846;

// An effect whose one technique declares every parameter the story components write; the
// fragment shows u_opacity in red and keeps the rest alive with a vanishing weight. The vertex
// stage stretches the fixture quad (x -0.5..0.5, y 0..1) over the whole frame, skinned or not.
std::string componentEffect()
{
    const char* const vec4s[] = {
        "u_contributions0", "u_contributions1",   "u_contributions2",   "u_flicker",          "u_offset",
        "u_dist",           "u_worldGlowOffset0", "u_worldGlowOffset1", "u_worldGlowOffset2", "u_TexOffset"};
    std::string uniforms = "uniform float u_opacity;uniform mat2 u_zRotMatrix;uniform float u_minDist;"
                           "uniform vec2 u_scale;uniform vec2 u_focalData;uniform float u_Alpha;";
    std::string sum =
        "u_zRotMatrix[0].x + u_zRotMatrix[1].y + u_minDist + u_scale.x + u_focalData.y + u_Alpha";
    for (const char* name : vec4s)
    {
        uniforms += std::string("uniform vec4 ") + name + ";";
        sum += std::string(" + ") + name + ".x + " + name + ".w";
    }
    const std::string vertex = "vertexShader{uniform mat4 u_worldViewProjMatrix;attribute vec3 a_position;"
                               "void main(){gl_Position = vec4(a_position.x * 4.0, a_position.y * 4.0 - 2.0, "
                               "0.0, 1.0) + 0.0 * (u_worldViewProjMatrix * vec4(a_position, 1.0));}}";
    const std::string fragment = "fragmentShader{precision highp float;" + uniforms +
                                 "void main(){gl_FragColor = vec4(u_opacity + 0.0000001 * (" + sum +
                                 "), 0.0, 0.0, 1.0);}}";
    // A material read from a file chooses among the three techniques by its textures.
    std::string text =
        "semantic a_position : POSITION;semantic u_worldViewProjMatrix : WORLD_VIEW_PROJECTION_MATRIX;";
    for (const char* name : {"default", "default_alphaTest", "default_alphaBlend"})
        text += std::string("technique ") + name + " { shaderCombinations { SCF_SKINNING }" + vertex +
                fragment + "renderState{depthEnable = false;cullingEnable = false;blendEnable = false;}}";
    return text;
}

// An actor model: bones under a root, each a translation from it (model space = local here). The
// bones' names are their leaf names, as the story's exporter writes them.
struct Bone
{
    const char* name;
    f32 x, y, z;
};

void makeBonedModel(ModelResource& model, const char* material, const std::vector<Bone>& bones)
{
    makeTwoBoneModel(model, "fx:component.fx");
    model.getMaterials()[0].setName(material);
    TArray<Matrix4> transforms;
    TArray<String> names;
    TArray<String> second;
    TArray<i16> parents;
    transforms.pushBack(Matrix4());
    names.pushBack(String("root"));
    second.pushBack(String("r"));
    parents.pushBack(-1);
    for (const Bone& bone : bones)
    {
        transforms.pushBack(translation(bone.x, bone.y, bone.z));
        names.pushBack(String(bone.name));
        second.pushBack(String(bone.name));
        parents.pushBack(0);
    }
    model.getTransforms() = transforms;
    model.getTransformNames() = names;
    model.getSecondNames() = second;
    model.getParents() = parents;
}

const std::vector<Bone> ACTOR_BONES = {
    {"Boycentre", 0.0f, 1.0f, 0.0f},  {"Boyheight", 0.0f, 0.5f, 0.0f},   {"Boyup", 1.0f, 2.0f, 0.0f},
    {"BoyglowTL", -0.5f, 2.0f, 0.0f}, {"BoyglowBR", 0.25f, -0.5f, 0.0f}, {"depth", 0.0f, 0.25f, 0.0f},
    {"focus", 0.0f, 0.0f, 3.0f},      {"pin", 2.0f, 3.0f, 4.0f},
};

class StoryComponents : public StoryLayerFixture<SceneResourceFixture>
{
protected:
    void SetUp() override
    {
        StoryLayerFixture<SceneResourceFixture>::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        writeFile("fx/component.fx", componentEffect());
        writeModel("models/actor.mdl", "skin", ACTOR_BONES);
        writeModel("models/glow.mdl", "Mat_Quad", {{"tip", 0.0f, 1.0f, 0.0f}});
        writeModel("models/dome.mdl", "Mat_Dome", {{"tip", 0.0f, 1.0f, 0.0f}});
        ASSERT_EQ(run("scene = Scene.create()\nsablo.setScene(scene)"), "");
        m_scene = sablo::LApiSablo::getSceneGraph();
        ASSERT_NE(m_scene, nullptr);
    }
    void TearDown() override
    {
        if (L)
            run("if scene then Scene.destroy(scene) end");
        StoryLayerFixture<SceneResourceFixture>::TearDown();
    }
    void writeModel(const char* path, const char* material, const std::vector<Bone>& bones)
    {
        ModelResource model;
        makeBonedModel(model, material, bones);
        bool written = false;
        writeBytes(path, bytesOf(model, &written));
        ASSERT_TRUE(written);
    }
    // Creates an actor as a script does, under the global of the same name.
    SGModelInstance* actor(const std::string& name, const std::string& uri = "models:actor.mdl")
    {
        EXPECT_EQ(
            run(name + " = Scene.createActor(scene, '" + name + "', '" + uri + "')\nScene.update(scene)"),
            "");
        return m_scene->findByName<SGModelInstance>(name.c_str());
    }
    SGParticleEmitter* emitter(const char* name)
    {
        SGParticleEmitter* node = m_scene->createNode<SGParticleEmitter>(String(name), nullptr);
        ParticleSystemResource* system = nullptr;
        node->setParticleSystem(makeLoadedSystem(system));
        system->material.setShader(Uri("fx:component.fx"), "default");
        return node;
    }
    // The instance's value of a parameter, as written (count floats).
    static std::vector<f32> written(Material* material, const char* name, u32 count)
    {
        std::vector<f32> out(count, -999.0f);
        ShaderBlockInstance& block = material->getParameters();
        const int index = block.getIndexByName(name);
        const ShaderParam* param = block.getBlock() ? block.getBlock()->getParam(u32(index)) : nullptr;
        if (index >= 0 && param)
            std::memcpy(out.data(), block.getValues() + param->offset, count * sizeof(f32));
        return out;
    }
    // The effect's published value (what apply copied).
    static std::vector<f32> published(Material* material, const char* name, u32 count)
    {
        std::vector<f32> out(count, -999.0f);
        ShaderFx* fx = material->getShaderFx();
        const ShaderParam* param = fx ? fx->getParameters().findParam(hashstr(name)) : nullptr;
        if (param && param->slot())
            std::memcpy(out.data(), param->slot(), count * sizeof(f32));
        return out;
    }
    void update() { ASSERT_EQ(run("Scene.update(scene)"), ""); }

    SceneGraph* m_scene = nullptr;
};

::testing::AssertionResult nearAll(const std::vector<f32>& actual, const std::vector<f32>& expected,
                                   f32 tolerance = 1e-4f)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << actual.size();
    for (size_t i = 0; i < actual.size(); ++i)
    {
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
            return ::testing::AssertionFailure()
                   << "[" << i << "] is " << actual[i] << ", expected " << expected[i];
    }
    return ::testing::AssertionSuccess();
}

// ---- Registration -----------------------------------------------------------------------------

TEST_F(StoryComponents, RegistrationBindsTheComponentModulesWithTheirFunctions)
{
    const struct
    {
        const char* table;
        std::vector<const char*> functions;
    } rows[] = {
        {"actorglow", {"setGlowSettings", "show", "hide", "update", "dummy"}},
        {"masterblender", {"Start", "Update", "SegmentPlaying", "Destroy"}},
        {"glowfader", {"Start", "Update", "Destroy"}},
        {"glowalpha", {"Start", "Update", "Destroy"}},
        {"introenvcontrol", {"setMaterial", "updateMaterial"}},
        {"flipbookdriver", {"onUpdateNative"}},
        {"sabloScene", {"__onUpdateNative"}},
        {"particlescontroller", {"updateFocusDriver"}},
    };
    ASSERT_EQ(run("function functions(t) local n = 0 for k, v in pairs(t) do if type(v) == 'function' then "
                  "n = n + 1 end end return n end"),
              "");
    for (const auto& row : rows)
    {
        const std::string table = row.table;
        EXPECT_EQ(number("functions(" + table + ")"), f64(row.functions.size())) << table;
        for (const char* fn : row.functions)
            EXPECT_TRUE(check("type(" + table + "." + fn + ") == 'function'")) << table << "." << fn;
    }
    // Every row is bound in the table order.
    const sablo::ModuleRow* modules = sablo::getModuleRows();
    EXPECT_STREQ(modules[25].luaName, "sabloScene");
    EXPECT_NE(modules[25].functions, nullptr);
}

// ---- The scene driver -------------------------------------------------------------------------

TEST_F(StoryComponents, SceneDriverStartsActiveComponentsOnceAndDropsErrors)
{
    ASSERT_EQ(run(R"(
log = {}
local function rec(tag) return function(self) log[#log + 1] = tag .. ':' .. self.id end end
self = {name = 'none', components = {
  {id = 'a', active = true, onStart = rec('start'), onUpdate = rec('update')},
  {id = 'b', active = false, onStart = rec('start'), onUpdate = rec('update')},
  {id = 'c', active = true, onStart = function() error('boom') end, onUpdate = function() error('bang') end},
  {id = 'd', active = true, base_name = 'ParticlesController', object = {},
   onStart = rec('start'), onUpdate = rec('update')},
}}
sabloScene.__onUpdateNative(self)
first = table.concat(log, ',')
log = {}
self.components[2].active = true
sabloScene.__onUpdateNative(self)
second = table.concat(log, ',')
)"),
              "");
    // Traversal of a list is in order; an error in c is dropped and d still runs, natively.
    EXPECT_TRUE(check("first == 'start:a,update:a,start:d'")) << (evalLua(L, "first"), lua_tostring(L, -1));
    // b, inactive at first, is updated once active but never started.
    EXPECT_TRUE(check("second == 'update:a,update:b'"));
    EXPECT_TRUE(check(
        "self.components[1].__started and self.components[2].__started and self.components[3].__started"));
    // Anything but a table is ignored.
    EXPECT_EQ(run("sabloScene.__onUpdateNative(5)\nsabloScene.__onUpdateNative()"), "");
}

TEST_F(StoryComponents, AttachmentsFollowTheirBonesAfterTheComponentsRan)
{
    SGModelInstance* hero = actor("hero");
    ASSERT_NE(hero, nullptr);
    hero->setLocalPosition(Vector3(10.0f, 0.0f, 0.0f));
    SGTransform* parent = m_scene->createNode<SGTransform>(String("holder"), nullptr);
    parent->setLocalPosition(Vector3(0.0f, 100.0f, 0.0f));
    SGTransform* child = m_scene->createNode<SGTransform>(String("prop"), parent);
    SGTransform* other = m_scene->createNode<SGTransform>(String("other"), nullptr);
    update();
    ASSERT_EQ(run(R"(
prop = Scene.find(scene, 'prop')
self = {name = 'hero', components = {
  {active = true, onUpdate = function() Transform.setPosition(prop, {x = -7, y = -7, z = -7}) end}},
  scene = {attachments = {
    hero = {{path = 'pin', child = {name = 'prop'}}, {path = 'none', child = {name = 'other'}},
            {path = 'pin', child = {name = 'absent'}}},
    villain = {{path = 'pin', child = {name = 'other'}}}}}}
sabloScene.__onUpdateNative(self)
)"),
              "");
    // The bone sits at (2, 3, 4) in the model, which is moved 10 along x: the component's move is
    // overwritten by the pin that follows it.
    EXPECT_NEAR(child->getWorldTransform().position.x, 12.0f, 1e-5f);
    EXPECT_NEAR(child->getWorldTransform().position.y, 3.0f, 1e-5f);
    EXPECT_NEAR(child->getWorldTransform().position.z, 4.0f, 1e-5f);
    // Under a moved parent the node keeps W through the scene's next update.
    update();
    EXPECT_NEAR(child->getWorldTransform().position.x, 12.0f, 1e-4f);
    EXPECT_NEAR(child->getWorldTransform().position.y, 3.0f, 1e-4f);
    // An unknown bone, and an entry under another scene's name, leave the node where it was.
    EXPECT_EQ(other->getWorldTransform().position, Vector3(0.0f, 0.0f, 0.0f));
}

// A scene table named after no model in the scene graph has no bones to pin to: its attachments'
// children stay where they are (it reached for the missing model's transforms before).
TEST_F(StoryComponents, AttachmentsOfASceneWithoutItsModelStayWhereTheyAre)
{
    SGTransform* prop = m_scene->createNode<SGTransform>(String("prop"), nullptr);
    prop->setLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    update();
    ASSERT_EQ(run("sabloScene.__onUpdateNative({name = 'nobody', components = {},\n"
                  "  scene = {attachments = {nobody = {{path = 'pin', child = {name = 'prop'}}}}}})"),
              "");
    EXPECT_EQ(prop->getWorldTransform().position, Vector3(1.0f, 2.0f, 3.0f));
}

// ---- The particles controller -----------------------------------------------------------------

const char* const EMITTER_STORY = R"(
ActorManager = {actorGroup = {boy = 'boy', pet = 'dog'}, scene = {actors = {boy = {depthYPath = 'depth'}}}}
Global = {dof = 0.5, focalDistance = 7}
function comp(name, extra)
  local c = {active = true, base_name = 'ParticlesController', object = {emitter = true, name = name}}
  for k, v in pairs(extra or {}) do c[k] = v end
  return c
end
function frame(components) sabloScene.__onUpdateNative({name = 'none', components = components}) end
)";

TEST_F(StoryComponents, ParticlesControllerSpinsTintsAndFocusesARealEmitter)
{
    actor("boy");
    SGParticleEmitter* sparks = emitter("sparks");
    SGParticleEmitter* plain = emitter("plain");
    update();
    ASSERT_EQ(run(EMITTER_STORY), "");
    ASSERT_EQ(
        run("sparks = comp('sparks', {rotSpeed = 90, rotAxis = {x = 0, y = 0, z = 1}, applyDepthY = true, "
            "applyFocus = true})\n"
            "plain = comp('plain', {applyFocus = true, focalDistance = 3})"),
        "");
    for (int i = 1; i <= 3; ++i)
    {
        tick();
        ASSERT_EQ(run("frame({sparks, plain})\nScene.update(scene)"), "");
        // The spin accumulates about z by rotSpeed times the step each frame.
        const f64 angle = 90.0 * STORY_STEP * i * PI / 180.0;
        const Quaternion& q = sparks->getLocalTransform().rotation;
        EXPECT_NEAR(std::fabs(q.z), std::sin(angle / 2), 1e-4) << i;
        EXPECT_NEAR(std::fabs(q.w), std::cos(angle / 2), 1e-4) << i;
    }
    // Without a speed or axis the emitter keeps the identity: scale 1, no rotation.
    EXPECT_EQ(plain->getLocalTransform().scale, Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_NEAR(plain->getLocalTransform().rotation.w, 1.0f, 1e-6f);
    // The colour is the depth bone's height plus one; only the boy's entry counts.
    EXPECT_NEAR(sparks->getColor().x, 1.25f, 1e-5f);
    EXPECT_NEAR(sparks->getColor().w, 1.25f, 1e-5f);
    EXPECT_EQ(plain->getColor().x, 1.0f);
    // Focal data from Global (re-read each frame) and from the component.
    EXPECT_TRUE(nearAll(written(sparks->getMaterial(), "u_focalData", 2), {7.0f, 0.5f}));
    ASSERT_EQ(run("Global.focalDistance = 9\nframe({sparks})"), "");
    EXPECT_TRUE(nearAll(published(sparks->getMaterial(), "u_focalData", 2), {9.0f, 0.5f}));
    ASSERT_EQ(run("frame({plain})"), "");
    EXPECT_TRUE(nearAll(published(plain->getMaterial(), "u_focalData", 2), {3.0f, 0.5f}));
    // A driver bone wins once updateFocusDriver re-reads the settings.
    ASSERT_EQ(run("sparks.focusDriver = true\nsparks.focusDriverActor = {name = 'boy', ParticleFocusPath = "
                  "'focus'}\nframe({sparks})"),
              "");
    EXPECT_TRUE(nearAll(written(sparks->getMaterial(), "u_focalData", 2), {9.0f, 0.5f}));
    ASSERT_EQ(run("particlescontroller.updateFocusDriver(sparks)\nframe({sparks})"), "");
    EXPECT_TRUE(nearAll(written(sparks->getMaterial(), "u_focalData", 2), {3.0f, 0.5f}));
}

TEST_F(StoryComponents, ParticlesControllerPoolIsPerStoryAndAFullPoolDoesNothing)
{
    SGParticleEmitter* last = emitter("e16");
    update();
    ASSERT_EQ(run(EMITTER_STORY), "");
    ASSERT_EQ(run("ActorManager = nil\nfor i = 0, 15 do frame({comp('n' .. i)}) end\n"
                  "frame({comp('e16', {applyFocus = true, focalDistance = 4})})"),
              "");
    // The seventeenth name gets no controller: nothing is written, nothing moves.
    EXPECT_TRUE(nearAll(written(last->getMaterial(), "u_focalData", 2), {0.0f, 0.0f}));
    // A new story's registration empties the pool: its settings are its own.
    sablo::registerLuaApi(m_env.get());
    ASSERT_EQ(
        run("sablo.setScene(scene)\nframe({comp('e16', {applyFocus = true, focalDistance = 4, dof = 1})})"),
        "");
    EXPECT_TRUE(nearAll(written(last->getMaterial(), "u_focalData", 2), {4.0f, 1.0f}));
    // Not an emitter: nothing at all.
    ASSERT_EQ(
        run("frame({comp('e16', {applyFocus = true}), {active = true, base_name = 'ParticlesController'}})"),
        "");
}

TEST_F(StoryComponents, ParticlesControllerLeavesTheColourWithoutBoyOrGirl)
{
    actor("dog");
    SGParticleEmitter* sparks = emitter("sparks");
    update();
    ASSERT_EQ(run(EMITTER_STORY), "");
    ASSERT_EQ(run("ActorManager.actorGroup = {dog = 'dog'}\nActorManager.scene.actors.dog = {depthYPath = "
                  "'depth'}\n"
                  "Global = nil\nframe({comp('sparks', {applyDepthY = true, applyFocus = true})})"),
              "");
    EXPECT_EQ(sparks->getColor().x, 1.0f);
    EXPECT_TRUE(sparks->isVisible());
    EXPECT_TRUE(nearAll(written(sparks->getMaterial(), "u_focalData", 2), {0.0f, 0.0f}));
}

// ---- Glow components and the dome --------------------------------------------------------------

TEST_F(StoryComponents, GlowFaderWaitsForItsDelayAndLimitsTheOpacity)
{
    ASSERT_EQ(run("glowalpha.Update(0.8)\nglowfader.Start(2, 1)\nfor i = 1, 4 do glowfader.Update(0.5) end"),
              "");
    EXPECT_FLOAT_EQ(sablo::LApiActorVignette::glowOpacity, 0.8f);
    ASSERT_EQ(run("glowfader.Update(0.25)"), "");
    EXPECT_NEAR(sablo::LApiActorVignette::glowOpacity, 0.55f, 1e-6f);
    ASSERT_EQ(run("glowalpha.Update(3)\nglowfader.Update(0)"), "");
    EXPECT_EQ(sablo::LApiActorVignette::glowOpacity, 1.0f);
    ASSERT_EQ(run("glowfader.Update(5)"), "");
    EXPECT_EQ(sablo::LApiActorVignette::glowOpacity, 0.0f);
    ASSERT_EQ(run("glowalpha.Destroy()\nmasterblender.Start(1, 2)\nmasterblender.Update(1)\n"
                  "masterblender.SegmentPlaying()\nmasterblender.Destroy()\nglowalpha.Start()\nglowfader."
                  "Destroy()"),
              "");
    EXPECT_FLOAT_EQ(sablo::LApiActorVignette::glowOpacity, 0.42f);
}

TEST_F(StoryComponents, IntroDomeFadesAndScrollsAsTheViewerTurns)
{
    SGModelInstance* dome = actor("dome", "models:dome.mdl");
    ASSERT_NE(dome, nullptr);
    Material* material = dome->getMaterial(0);
    ASSERT_EQ(run("introenvcontrol.setMaterial('dome', 'Mat_Dome', 0, 0)"), "");
    EXPECT_NEAR(number("introenvcontrol.updateMaterial(1.0, {x = 0.9510565, y = 0, z = -0.3090170})"), 0.5,
                1e-4);
    EXPECT_TRUE(nearAll(published(material, "u_Alpha", 1), {0.5f}));
    EXPECT_TRUE(nearAll(published(material, "u_TexOffset", 4), {1.0f, 1.0f, 0.0f, -1.2f}));
    // Straight ahead the dome comes back fully and stops scrolling; straight back it fades out
    // and scrolls towards 1.5.
    EXPECT_NEAR(number("introenvcontrol.updateMaterial(1.0, {x = 0, y = 0, z = -1})"), 0.0, 1e-6);
    EXPECT_TRUE(nearAll(written(material, "u_Alpha", 1), {1.0f}));
    EXPECT_TRUE(nearAll(written(material, "u_TexOffset", 4), {1.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_NEAR(number("introenvcontrol.updateMaterial(0.25, {x = 0, y = 0, z = 5})"), 0.75, 1e-6);
    EXPECT_NEAR(number("introenvcontrol.updateMaterial(1.0, {x = 0, y = 0, z = 5})"), 1.0, 1e-6);
    EXPECT_TRUE(nearAll(written(material, "u_Alpha", 1), {0.0f}));
    EXPECT_TRUE(nearAll(written(material, "u_TexOffset", 4), {1.0f, 1.0f, 0.0f, -1.5f}));
    // Once the scene is gone the values still advance and are returned, and nothing is written.
    ASSERT_EQ(run("Scene.destroy(scene)\nscene = nil"), "");
    EXPECT_NEAR(number("introenvcontrol.updateMaterial(1.0, {x = 0, y = 0, z = -1})"), 0.0, 1e-6);
    // A material the dome lacks gives no block either.
    ASSERT_EQ(run("scene = Scene.create()\nsablo.setScene(scene)\nd2 = Scene.createActor(scene, 'd2', "
                  "'models:dome.mdl')\nintroenvcontrol.setMaterial('d2', 'Nope', 0, 0)\n"
                  "introenvcontrol.updateMaterial(1, {x = 0, y = 0, z = 1})"),
              "");
    m_scene = sablo::LApiSablo::getSceneGraph();
    EXPECT_TRUE(
        nearAll(written(m_scene->findByName<SGModelInstance>("d2")->getMaterial(0), "u_Alpha", 1), {0.0f}));
}

// ---- The actor vignette ------------------------------------------------------------------------

class ActorVignette : public StoryComponents
{
protected:
    void SetUp() override
    {
        StoryComponents::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_plane = actor("GlowPlane", "models:glow.mdl");
        ASSERT_NE(m_plane, nullptr);
        for (const char* name : {"a0", "a1", "a2"})
            actor(name);
        ASSERT_EQ(run("function up(a, slot, amount) actorglow.update(a, slot, amount, 'Boyheight', 'Boyup', "
                      "'Boycentre', 'BoyglowTL', 'BoyglowBR') end\n"
                      "function all(amount) up(a0, 0, amount) up(a1, 1, amount) up(a2, 2, amount) end"),
                  "");
        sablo::LApiActorVignette::glowOpacity = 0.42f;
    }
    std::vector<f32> value(const char* name, u32 count)
    {
        return written(m_plane->getMaterial(0), name, count);
    }

    SGModelInstance* m_plane = nullptr;
};

TEST_F(ActorVignette, ThirdSlotUploadsTheGlowParameters)
{
    std::srand(7);
    ASSERT_EQ(run("for s = 0, 2 do actorglow.show(_G['a' .. s], s, 1, s, 0, 0) end\nall(0)"), "");
    std::srand(7);
    f32 draws[3];
    for (f32& d : draws)
        d = std::fmin(std::fmax(f32(std::rand()) * 4.656613e-10f, 0.9f), 1.0f);
    // All weights 0: scale 2, no minimum distance.
    EXPECT_TRUE(nearAll(published(m_plane->getMaterial(0), "u_scale", 2), {2.0f, 2.0f}));
    EXPECT_TRUE(nearAll(value("u_minDist", 1), {0.0f}));
    EXPECT_TRUE(nearAll(value("u_opacity", 1), {0.42f}));
    EXPECT_TRUE(nearAll(value("u_flicker", 4), {draws[0], draws[1], draws[2], 1.0f}));
    for (f32 d : draws)
        EXPECT_TRUE(d >= 0.9f && d <= 1.0f);
    // glow 1, height 0.5: 1.2 - 1.2 - 0.5 < 0 gives 0, plus 1.5 x amount 0.
    EXPECT_TRUE(nearAll(value("u_offset", 4), {0.0f, 0.0f, 0.0f, 2.0f}));
    EXPECT_TRUE(nearAll(value("u_worldGlowOffset1", 4), {1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(nearAll(value("u_worldGlowOffset2", 4), {2.0f, 0.0f, 0.0f, 1.0f}));
    // No roll: the identity.
    EXPECT_TRUE(nearAll(value("u_zRotMatrix", 4), {1.0f, 0.0f, 0.0f, 1.0f}));

    // A slot shown with glow 0 and amount 1: no flicker and the far offset.
    ASSERT_EQ(run("actorglow.hide(1, 0, 0, 0, 0)\nall(1)"), "");
    const std::vector<f32> flicker = value("u_flicker", 4);
    EXPECT_EQ(flicker[1], 0.0f);
    EXPECT_TRUE(nearAll(value("u_offset", 4), {0.45f, 5.45f, 0.45f, 2.0f}));
    // Weights 0.2 each: scale 2 / 7, minimum distance 0.4 x the first flicker.
    EXPECT_TRUE(nearAll(value("u_scale", 2), {2.0f / 7.0f, 2.0f / 7.0f}));
    EXPECT_TRUE(nearAll(value("u_minDist", 1), {0.4f * flicker[0]}));
    EXPECT_TRUE(nearAll(value("u_dist", 4), {0.2f, 0.2f, 0.2f, 0.0f}));

    // The roll of the story camera: a quarter turn about the view axis.
    ASSERT_EQ(run("local h = math.sqrt(0.5)\nsablo.setCamera(0, 0, h, h, 0, 0, 0)\nall(1)"), "");
    EXPECT_TRUE(nearAll(value("u_zRotMatrix", 4), {0.0f, -1.0f, 1.0f, 0.0f}));
}

// What a build writes, name by name, and its apply.
class WriteRecorder : public sablo::LApiActorVignette::IBuildObserver
{
public:
    WriteRecorder() { sablo::LApiActorVignette::setBuildObserver(this); }
    ~WriteRecorder() override { sablo::LApiActorVignette::setBuildObserver(nullptr); }
    WriteRecorder(const WriteRecorder&) = delete;
    WriteRecorder& operator=(const WriteRecorder&) = delete;
    void onWrite(const char* name, const void*, u32 bytes) override
    {
        m_events.push_back(std::string(name) + ":" + std::to_string(bytes));
    }
    bool onApply() override
    {
        m_events.push_back("apply");
        return true;
    }

    std::vector<std::string> m_events;
};

TEST_F(ActorVignette, TheBuildWritesEachParameterOnceInItsOrderThenApplies)
{
    WriteRecorder recorder;
    ASSERT_EQ(run("up(a0, 0, 1)\nup(a1, 1, 1)"), "");
    EXPECT_TRUE(recorder.m_events.empty());
    ASSERT_EQ(run("up(a2, 2, 1)"), "");
    const std::vector<std::string> expected = {"u_worldGlowOffset0:16",
                                               "u_worldGlowOffset1:16",
                                               "u_worldGlowOffset2:16",
                                               "u_opacity:4",
                                               "u_zRotMatrix:16",
                                               "u_contributions0:16",
                                               "u_contributions1:16",
                                               "u_contributions2:16",
                                               "u_flicker:16",
                                               "u_offset:16",
                                               "u_scale:8",
                                               "u_minDist:4",
                                               "u_dist:16",
                                               "apply"};
    EXPECT_EQ(recorder.m_events, expected);
    // Without the glow plane nothing is written at all.
    recorder.m_events.clear();
    ASSERT_EQ(run("Actor.destroy(GlowPlane)\nScene.update(scene)\nall(1)"), "");
    EXPECT_TRUE(recorder.m_events.empty());
    // A new plane, made by the script (it has a handle) or natively (it has none), is found and
    // fed; once it is destroyed nothing is written again.
    for (const bool native : {false, true})
    {
        SCOPED_TRACE(native);
        SGModelInstance* plane = nullptr;
        if (native)
        {
            plane = m_scene->createNode<SGModelInstance>(String("GlowPlane"), nullptr);
            ASSERT_TRUE(plane->setModel(Uri("models:glow.mdl")));
            ASSERT_EQ(run("Scene.update(scene)"), "");
        }
        else
        {
            plane = actor("GlowPlane", "models:glow.mdl");
        }
        ASSERT_NE(plane, nullptr);
        recorder.m_events.clear();
        ASSERT_EQ(run("all(1)"), "");
        EXPECT_EQ(recorder.m_events.size(), expected.size());
        EXPECT_TRUE(nearAll(written(plane->getMaterial(0), "u_opacity", 1), {0.42f}));
        if (native)
            m_scene->destroyNode(plane);
        else
            ASSERT_EQ(run("Actor.destroy(GlowPlane)"), "");
        ASSERT_EQ(run("Scene.update(scene)"), "");
        recorder.m_events.clear();
        ASSERT_EQ(run("all(1)"), "");
        EXPECT_TRUE(recorder.m_events.empty());
    }
}

TEST_F(ActorVignette, ContributionsFollowTheCornersAndTheUpBone)
{
    // The camera level with the centres, 10 along +Z. The smoothing is the process's: each case
    // repeats its frame until it has settled.
    ASSERT_EQ(run("sablo.setCamera(0, 0, 0, 1, 0, 1, 10)"), "");
    // Centre (0, 1, 0); the corners, placed by show, are TL (-0.5, 1, 0) and BR (0.25, -1.5, 0)
    // from it. Amount 0.5 blends the bottom values halfway to the top ones.
    const struct
    {
        const char* upBone;
        f32 tY, tX, bY, bX;
    } cases[] = {
        // Without an up bone: world up crossed with the view, so X = -x and Y = +y.
        {"nothing", 1.0f, 0.5f, 1.5f, 0.25f},
        // The up bone at (1, 2, 0) tilts Y to (1, 1, 0) / sqrt 2.
        {"Boyup", 0.353553f, 1.060660f, 0.883883f, 1.237437f},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(run(std::string("for i = 1, 60 do actorglow.update(a0, 0, 0.5, 'Boyheight', '") + c.upBone +
                      "', 'Boycentre', 'BoyglowTL', 'BoyglowBR') actorglow.show(a0, 0, 1, 0, 0, 0) "
                      "up(a1, 1, 1) up(a2, 2, 1) end"),
                  "");
        const f32 v3 = c.bY + (c.tY - c.bY) * 0.5f;
        const f32 v4 = c.bX + (c.tX - c.bX) * 0.5f;
        EXPECT_TRUE(nearAll(
            value("u_contributions0", 4),
            {700.0f / (c.tX + 1.0f), 700.0f / (v4 + 1.0f), 700.0f / (v3 + 1.0f), 700.0f / (c.tY + 1.0f)},
            1e-2f))
            << c.upBone;
        // A new model for the slot: the bones are looked up again by the new names.
        ASSERT_EQ(run("Actor.destroy(a0)\nScene.update(scene)\na0 = Scene.createActor(scene, 'a0', "
                      "'models:actor.mdl')\n"
                      "Scene.update(scene)"),
                  "");
    }
}

TEST_F(ActorVignette, HideKeepsCornersAndShowReusesUpdateBones)
{
    ASSERT_EQ(run("sablo.setCamera(0, 0, 0, 1, 0, 1, 10)"), "");
    // update found the corners by exact name; a later show of the same model reuses them rather
    // than the "glowTL" bones a partial search finds, and hide leaves them.
    const char* const frame =
        "for i = 1, 60 do actorglow.update(a0, 0, 1, 'Boyheight', 'nothing', 'Boycentre', "
        "'pin', 'focus') actorglow.show(a0, 0, 1, 0, 0, 0) actorglow.hide(0, 1, 0, 0, 0) "
        "up(a1, 1, 1) up(a2, 2, 1) end";
    ASSERT_EQ(run(frame), "");
    // TL (2, 3, 4) and BR (0, 0, 3) from the centre (0, 1, 0): |p1.Y| = 2 and |p1.X| = 2.
    EXPECT_TRUE(nearAll(value("u_contributions0", 4),
                        {700.0f / 3.0f, 700.0f / 3.0f, 700.0f / 3.0f, 700.0f / 3.0f}, 1e-2f));
    // A show of another model searches its partial names: "BoyglowTL" and "BoyglowBR".
    ASSERT_EQ(run("for i = 1, 60 do actorglow.show(a1, 0, 1, 0, 0, 0) up(a2, 2, 1) end"), "");
    EXPECT_NEAR(value("u_contributions0", 4)[3], 700.0f / 2.0f, 1e-2f);
    // Once the scene is destroyed nothing is read of it.
    ASSERT_EQ(run("Scene.destroy(scene)\nscene = nil\nall(1)\nactorglow.setGlowSettings(true, 1)"), "");
}
TEST_F(ActorVignette, GuardsSlotsAndSetsThePlaneVisibility)
{
    // Slots 0 and 1 alone upload nothing.
    ASSERT_EQ(run("up(a0, 0, 1)\nup(a1, 1, 1)"), "");
    EXPECT_TRUE(nearAll(value("u_offset", 4), {0.0f, 0.0f, 0.0f, 0.0f}));
    // Slot 3 of show or hide changes nothing; of update, it zeroes the weights.
    ASSERT_EQ(run("actorglow.show(a0, 3, 1, 9, 9, 9)\nactorglow.hide(-1, 1, 9, 9, 9)\nup(a2, 2, 1)"), "");
    EXPECT_TRUE(nearAll(value("u_worldGlowOffset0", 4), {0.0f, 0.0f, 0.0f, 0.0f}));
    ASSERT_EQ(run("up(a0, 3, 1)\nup(a2, 2, 0)"), "");
    EXPECT_TRUE(nearAll(value("u_dist", 4), {0.0f, 0.0f, 0.0f, 0.0f}));
    // setGlowSettings sets the plane's own visibility.
    ASSERT_EQ(run("actorglow.setGlowSettings(false, 1)"), "");
    EXPECT_FALSE(m_plane->isVisible());
    ASSERT_EQ(run("actorglow.setGlowSettings(true, 1)\nactorglow.dummy()"), "");
    EXPECT_TRUE(m_plane->isVisible());
}

// The glow plane drawn through the scene and a view: the test effect shows u_opacity in red, so
// the opacity each build uploads is what the read-back pixels hold.
class GlowPixels : public ActorVignette
{
protected:
    void SetUp() override
    {
        ActorVignette::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_renderManager = Locator::getGeneric<RenderManager>();
        ASSERT_NE(m_renderManager, nullptr);
        ASSERT_TRUE(m_renderManager->onStartup());
        m_view = m_renderManager->createRenderView("main");
        m_camera.setOrthographic(-2.0f, 2.0f, -2.0f, 2.0f, -10.0f, 10.0f);
        m_view->setCamera(&m_camera);
        m_view->resize(SIZE, SIZE);
        m_view->setClearColor(Color(0, 0, 255, 255));
        // The actors' materials use the same effect: only the plane is drawn.
        for (const char* name : {"a0", "a1", "a2"})
            m_scene->findByName<SGModelInstance>(name)->setVisible(false);
    }
    void TearDown() override
    {
        if (m_renderManager)
            m_renderManager->onShutdown();
        ActorVignette::TearDown();
    }
    // The red of the frame's centre pixel; -1 when the plane was not drawn there.
    int centreRed()
    {
        m_scene->update(0);
        GLTest::device()->renderBegin();
        m_view->begin();
        m_view->clear();
        m_scene->render(m_view, 0);
        m_renderManager->draw();
        const std::vector<Rgba> pixels = TextureReader::readPixels(SIZE, SIZE);
        GLTest::device()->renderEnd();
        const Rgba& centre = pixels[size_t(SIZE / 2) * SIZE + SIZE / 2];
        return centre.b == 0 ? centre.r : -1;
    }

    static constexpr u32 SIZE = 32;
    RenderManager* m_renderManager = nullptr;
    RenderView* m_view = nullptr;
    Camera m_camera;
};

TEST_F(GlowPixels, TheDrawnPlaneShowsTheOpacityOfTheLastBuild)
{
    const struct
    {
        const char* frame;
        int red;
    } cases[] = {
        // The opacity glowalpha sets, uploaded by the third slot's update.
        {"glowalpha.Update(0.25)\nall(1)", 64},
        {"glowalpha.Update(0.75)\nall(1)", 191},
        // Slots 0 and 1 alone upload nothing: the last build's value stays.
        {"glowalpha.Update(0.5)\nup(a0, 0, 1)\nup(a1, 1, 1)", 191},
        // The fader's step, limited to 1 and then falling by dt / fadeTime.
        {"glowalpha.Update(3)\nglowfader.Start(0, 2)\nglowfader.Update(0)\nall(1)", 255},
        {"glowfader.Update(1)\nall(1)", 128},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(run(c.frame), "") << c.frame;
        EXPECT_NEAR(centreRed(), c.red, 1) << c.frame;
    }
}
} // namespace
} // namespace ZORBEL::test
