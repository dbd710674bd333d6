// The Scene and Transform modules, driven by scripts against real scene graphs of the scene
// manager.
#include "LuaTestSupport.h"

#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "engine/scene/SceneManager.h"
#include "engine/lua/LApiMaterial.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/lua/LUtil.h"
#include "engine/resources/Material.h"
#include "engine/scene/SGTransform.h"
#include "engine/scene/SceneGraph.h"

#include <string>

namespace ZORBEL::test
{
namespace
{
// The Lua environment opens before Locator::initialize, and each test starts with a script global
// `scene` made by Scene.create. TearDown reverses this order.
class LuaSceneModule : public LuaFixture<>
{
protected:
    void SetUp() override
    {
        openEnvironment();
        ASSERT_TRUE(Locator::initialize());
        m_scenes = Locator::getGeneric<SceneManager>();
        ASSERT_NE(m_scenes, nullptr);
        // This assertion runs only after the scene manager pointer is known, so a failed create
        // stops the test before any node is made.
        ASSERT_EQ(run("scene = Scene.create()"), "");
    }
    void TearDown() override
    {
        closeEnvironment();
        Locator::terminate();
    }

    TObjectManager<void> m_handles;
    SceneManager* m_scenes = nullptr;
};

TEST_F(LuaSceneModule, NodesAreCreatedUnderTheRootAndFoundByName)
{
    // The light is given an empty name, and the actor an empty model URI.
    ASSERT_EQ(run("t = Scene.createTransform(scene, 'hero')\n"
                  "c = Scene.createCamera(scene, 'cam')\n"
                  "l = Scene.createLight(scene, '')\n"
                  "a = Scene.createActor(scene, 'a', '')\n"),
              "");
    ASSERT_EQ(m_scenes->getSceneCount(), 1u);
    SceneGraph* graph = m_scenes->getScene(0);
    EXPECT_EQ(graph->getRoot()->getChildCount(), 3u); // the empty model URI made no node
    // The empty model URI gives a nil actor, while the transform keeps its name.
    EXPECT_TRUE(check("a == nil and Transform.getName(t) == 'hero'"));
    // find returns a handle equal to the one createTransform gave; an unknown name gives nil.
    EXPECT_TRUE(check("Scene.find(scene, 'hero') == t and Scene.find(scene, 'nobody') == nil"));
    // Cameras and lights are transforms of their own classes: Transform functions apply, the
    // Camera module's lookups reach the Transform functions through the class chain.
    EXPECT_TRUE(check("Camera.getName(c) == 'cam' and Light.getName(l) ~= ''"));
    EXPECT_TRUE(check("Transform.getParent(t) == Scene.getRoot(scene)"));
    // The script sees the same three children under the root as the C++ side.
    EXPECT_TRUE(check("Transform.getNumChildren(Scene.getRoot(scene)) == 3"));
    // inspect returns a table keyed by node name, starting at the root's name. The camera has no
    // children, so its entry is an empty table and next returns nil.
    const std::string root = graph->getRoot()->getName().c_str();
    EXPECT_TRUE(check("Scene.inspect(scene)['" + root + "'].hero ~= nil and next(Scene.inspect(scene)['" +
                      root + "'].cam) == nil"));
}

TEST_F(LuaSceneModule, LocalValuesRoundTripAndMarkTheNodeChanged)
{
    // Scene.update runs before the setters, so the dirty flag checked below comes from the setters
    // alone.
    ASSERT_EQ(run("t = Scene.createTransform(scene, 'hero')\nScene.update(scene)\n"
                  "Transform.setPosition(t, {x = 1, y = 2, z = 3})\n"
                  "Transform.setScale(t, {x = 2, y = 2, z = 2})\n"
                  "Transform.setRotation(t, {x = 0, y = 0, z = 0.7071068, w = 0.7071068})\n"),
              "");
    SGTransform* node = m_scenes->getScene(0)->findByName<SGTransform>("hero");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->isDirty());
    EXPECT_FLOAT_EQ(node->getLocalTransform().position.y, 2.0f);
    // Position and scale read back as vectors with w 0; getTranslation gives the same z as the
    // position.
    EXPECT_TRUE(check("Transform.getTranslation(t).z == 3 and Transform.getPosition(t).w == 0"));
    EXPECT_TRUE(check("Transform.getScale(t).w == 0 and Transform.getScale(t).x == 2"));
    ASSERT_EQ(run("Scene.update(scene)"), "");
    // The world transform follows at the update: (1, 0, 0) turned a quarter about z, doubled.
    EXPECT_TRUE(check("math.abs(Transform.getWorld(t).position.x - 1) < 1e-5"));
    // setLocal is given only a position.
    ASSERT_EQ(run("Transform.setLocal(t, {position = {x = 5, y = 0, z = 0}})"), "");
    // Parts the table lacks take the identity.
    EXPECT_TRUE(check("Transform.getLocal(t).scale.x == 1 and Transform.getLocal(t).rotation.w == 1"));
    ASSERT_EQ(run("Transform.setVisibility(t, false)\nTransform.setActive(t, false)\n"
                  "Transform.setViewFlags(t, 6)\nTransform.setRenderDebug(t, true)"),
              "");
    EXPECT_TRUE(check("not Transform.isVisible(t) and not Transform.isActive(t)"));
    EXPECT_TRUE(check("Transform.getViewFlags(t) == 6"));
    // setRenderDebug(true) sets STATE_DRAW_DEBUG, and setDrawDebug(false) below clears the same
    // bit.
    EXPECT_EQ(node->getStateBits() & SGNode::STATE_DRAW_DEBUG, SGNode::STATE_DRAW_DEBUG);
    ASSERT_EQ(run("Transform.setDrawDebug(t, false)"), "");
    EXPECT_EQ(node->getStateBits() & SGNode::STATE_DRAW_DEBUG, 0u);
}

TEST_F(LuaSceneModule, ChildrenFollowTheirParentAndDieWithIt)
{
    // c is added to p twice, then p is offered to its own child. Afterwards p has one child and
    // c's parent is p.
    ASSERT_EQ(run("p = Scene.createTransform(scene, 'p')\nc = Scene.createTransform(scene, 'c')\n"
                  "Transform.addChild(p, c)\nTransform.addChild(p, c)\n"
                  "Transform.addChild(c, p)\n" // a parent cannot go below its own child
                  "Transform.setPosition(p, {x = 10, y = 0, z = 0})\n"
                  "Transform.setPosition(c, {x = 1, y = 0, z = 0})\nScene.update(scene)\n"),
              "");
    EXPECT_TRUE(check("Transform.getNumChildren(p) == 1 and Transform.getParent(c) == p"));
    // World x is the parent's 10 plus the child's 1, which is 11.
    EXPECT_TRUE(check("Transform.getWorld(c).position.x == 11"));
    // Destroying p and updating kills both handles, and the child can no longer be found by name.
    ASSERT_EQ(run("Transform.destroy(p)\nScene.update(scene)"), "");
    EXPECT_TRUE(check("Transform.getName(p) == nil and Transform.getName(c) == nil"));
    EXPECT_TRUE(check("Scene.find(scene, 'c') == nil"));
    // Calls on dead handles, including giving the root to a dead node, raise no Lua error.
    ASSERT_EQ(run("Transform.setPosition(c, {x = 1})\nTransform.addChild(c, Scene.getRoot(scene))"), "");
}

TEST_F(LuaSceneModule, RemovedChildrenNoLongerDieWithTheirParent)
{
    // c is detached from p and put back under the root before p is destroyed, so c survives the
    // update.
    ASSERT_EQ(run("p = Scene.createTransform(scene, 'p')\nc = Scene.createTransform(scene, 'c')\n"
                  "Transform.addChild(p, c)\nTransform.removeChild(p, c)\n"
                  "Transform.addChild(Scene.getRoot(scene), c)\n"
                  "Transform.destroy(p)\nScene.update(scene)"),
              "");
    EXPECT_TRUE(check("Transform.getName(c) == 'c'"));
}

TEST_F(LuaSceneModule, DestroyingTheSceneKillsEveryHandleMadeInIt)
{
    // The root handle is taken before the scene is destroyed, to show it dies along with the
    // nodes.
    ASSERT_EQ(run("t = Scene.createTransform(scene, 'hero')\ncam = Scene.createCamera(scene, 'cam')\n"
                  "root = Scene.getRoot(scene)\nScene.destroy(scene)"),
              "");
    EXPECT_EQ(m_scenes->getSceneCount(), 0u);
    EXPECT_TRUE(check("Transform.getName(t) == nil and Transform.getName(cam) == nil"));
    // The dead root answers nil for its child count, and find on the dead scene answers nil.
    EXPECT_TRUE(check("Transform.getNumChildren(root) == nil and Scene.find(scene, 'hero') == nil"));
    // Creating in a dead scene creates nothing; the empty-URI answer comes before the lookup.
    EXPECT_TRUE(
        check("Scene.createTransform(scene, 'x') == nil and select('#', Scene.createActor(scene, 'a', '')) "
              "== 1"));
    // select('#') counts the values returned: an empty segment name gives one value, while 'one'
    // on the dead scene gives none.
    EXPECT_TRUE(check("select('#', Scene.setActiveSegment(scene, '')) == 1 and "
                      "select('#', Scene.setActiveSegment(scene, 'one')) == 0"));
    // Updating or destroying the dead scene again, and destroying a dead transform, raise no
    // error.
    ASSERT_EQ(run("Scene.update(scene)\nScene.destroy(scene)\nTransform.destroy(t)"), "");
}

TEST_F(LuaSceneModule, ObjectsOfOtherClassesAreRefused)
{
    ASSERT_EQ(run("t = Scene.createTransform(scene, 'hero')"), "");
    // A scene is no transform, and a transform no scene: the calls do nothing.
    EXPECT_TRUE(check("Transform.getName(scene) == nil and Scene.find(t, 'hero') == nil"));
    // A plain table and a number are refused the same way, with nil.
    EXPECT_TRUE(check("Transform.getName({}) == nil and Transform.getName(42) == nil"));
}

TEST_F(LuaSceneModule, ForceWorldUpdateReadsItsFlagOnlyWhenGiven)
{
    // After the first update, both positions change. forceWorldUpdate(p) is called without its
    // flag.
    ASSERT_EQ(run("p = Scene.createTransform(scene, 'p')\nc = Scene.createTransform(scene, 'c')\n"
                  "Transform.addChild(p, c)\nScene.update(scene)\n"
                  "Transform.setPosition(p, {x = 3, y = 0, z = 0})\n"
                  "Transform.setPosition(c, {x = 1, y = 0, z = 0})\nTransform.forceWorldUpdate(p)"),
              "");
    // Without the flag only p's world is rebuilt, so p is at 3 and c stays at 0.
    EXPECT_TRUE(check("Transform.getWorld(p).position.x == 3 and Transform.getWorld(c).position.x == 0"));
    ASSERT_EQ(run("Transform.forceWorldUpdate(p, true)"), "");
    // With true, the child is rebuilt too: 3 + 1 = 4.
    EXPECT_TRUE(check("Transform.getWorld(c).position.x == 4"));
}

TEST_F(LuaSceneModule, SetLocalWithAnUnusableRotationStillSetsIt)
{
    ASSERT_EQ(run("t = Scene.createTransform(scene, 'hero')\n"
                  "Transform.setLocal(t, {rotation = {x = 0, y = 0, z = 0, w = 0}, position = {x = 2}})"),
              "");
    // The all-zero rotation is stored as given, and the position from the same table is still
    // applied.
    EXPECT_TRUE(check("Transform.getLocal(t).position.x == 2 and Transform.getLocal(t).rotation.w == 0"));
}

TEST_F(LuaSceneModule, CameraProjectionAndLookAt)
{
    // reshape gives a 100 by 100 aspect, so the frustum is square.
    ASSERT_EQ(run("cam = Scene.createCamera(scene, 'cam')\n"
                  "Camera.setPerspective(cam, 90, 0.1, 100)\nCamera.reshape(cam, 100, 100)\n"
                  "p = Camera.getProjectionMatrix(cam)"),
              "");
    // A 90-degree square frustum: the projection's x and y scales are both 1.
    EXPECT_TRUE(check("math.abs(p.m00 - 1) < 1e-4 and math.abs(p.m11 - 1) < 1e-4"));
    // The table gives four diagonal entries; m01, which the table omits, reads back as 0.
    ASSERT_EQ(run("Camera.setProjectionMatrix(cam, {m00 = 2, m11 = 3, m22 = 4, m33 = 1})"), "");
    EXPECT_TRUE(
        check("Camera.getProjectionMatrix(cam).m11 == 3 and Camera.getProjectionMatrix(cam).m01 == 0"));
    // The eye is at z 10, looking at the origin with y up. Both the local and the world position
    // follow.
    ASSERT_EQ(
        run("Camera.setLookAt(cam, {x = 0, y = 0, z = 10}, {x = 0, y = 0, z = 0}, {x = 0, y = 1, z = 0})"),
        "");
    EXPECT_TRUE(check("math.abs(Transform.getLocal(cam).position.z - 10) < 1e-4"));
    EXPECT_TRUE(check("math.abs(Transform.getWorld(cam).position.z - 10) < 1e-4"));
    // Degenerate placements leave the camera where it was.
    ASSERT_EQ(
        run("Camera.setLookAt(cam, {x = 1, y = 1, z = 1}, {x = 1, y = 1, z = 1}, {x = 0, y = 1, z = 0})\n"
            "Camera.setLookAt(cam, {x = 0, y = 5, z = 0}, {x = 0, y = 0, z = 0}, {x = 0, y = 1, z = 0})"),
        "");
    // The first placement puts the eye on its target, and the second looks straight down along the
    // up vector. After both, the camera is still at z 10.
    EXPECT_TRUE(check("math.abs(Transform.getLocal(cam).position.z - 10) < 1e-4"));
}

TEST_F(LuaSceneModule, LightValuesAndTheirDefaults)
{
    ASSERT_EQ(run("l = Scene.createLight(scene, 'sun')\nfresh = Light.inspect(l)"), "");
    // A fresh light has type 1, wrap 0 and a range from 0 to about 1e10; the 0.999 factor allows
    // for float rounding.
    EXPECT_TRUE(check(
        "fresh.type == 1 and fresh.wrap == 0 and fresh.range.x == 0 and fresh.range.y >= 1e10 * 0.999"));
    EXPECT_TRUE(check("fresh.ambient.x == 0 and fresh.diffuse.y == 1 and fresh.diffuse.w == 0"));
    // spotAngle comes back as the same vector type as ambient, with z 0.
    EXPECT_TRUE(
        check("getmetatable(fresh.spotAngle) == getmetatable(fresh.ambient) and fresh.spotAngle.z == 0"));
    ASSERT_EQ(run("Light.setSpotAngle(l, 30, 45)\nLight.setType(l, 2)\nLight.setWrap(l, 0.5)\n"
                  "Light.setRange(l, 1, 20)\nLight.setAmbient(l, {x = 0.2})\n"
                  "Light.setDiffuse(l, {x = 1, y = 0.5, z = 0.25})\nv = Light.inspect(l)"),
              "");
    // The degrees come back as radians: 30·π/180 = 0.5235988 and 45·π/180 = 0.7853982.
    EXPECT_TRUE(
        check("math.abs(v.spotAngle.x - 0.5235988) < 1e-6 and math.abs(v.spotAngle.y - 0.7853982) < 1e-6"));
    // The ambient table gave only x, and y reads 0.
    EXPECT_TRUE(check(
        "v.type == 2 and v.wrap == 0.5 and v.range.y == 20 and v.ambient.y == 0 and v.diffuse.z == 0.25"));
    // The Transform functions reach lights too; a transform is no light.
    EXPECT_TRUE(
        check("Light.getName(l) == 'sun' and Light.inspect(Scene.createTransform(scene, 't')) == nil"));
}

// A material owned by the test, handed to the script as the engine hands out a model's copy.
TEST_F(LuaSceneModule, MaterialBindingsFromCallsAndDescriptions)
{
    // The material lives on the test's stack. The carrier's handle points at it with an invalid
    // owner handle, and the handle is pushed as global m.
    Material material;
    material.setName(String("skin"));
    LApiMaterial carrier;
    carrier.newHandle(&material, TObjectHandle<void>::INVALID);
    LUtil::pushType(L, carrier);
    lua_setglobal(L, "m");
    // A nil texture still adds a binding, of type 2 with an empty URI, as the next checks show.
    ASSERT_EQ(run("Material.setTexture(m, 'u_mask', nil)\nMaterial.setRenderGroup(m, 7)\n"
                  "Material.setViewFlags(m, 5)\nMaterial.setShaderFlags(m, 3)"),
              "");
    EXPECT_TRUE(check("Material.getTextureCount(m) == 1 and Material.getTextureType(m, 0) == 2"));
    EXPECT_TRUE(check("Material.getTextureName(m, 0) == 'u_mask' and Material.getTextureUri(m, 0) == ''"));
    EXPECT_TRUE(check("Material.getResourceName(m, 5) == nil")); // past the bindings: nothing
    EXPECT_EQ(material.getRenderGroup(), 7u);
    EXPECT_EQ(material.getViewFlags(), 5u);
    EXPECT_EQ(material.getShaderFlags(), 3u);
    // reset empties the bindings and restores the default view flags.
    ASSERT_EQ(run("Material.reset(m)"), "");
    EXPECT_EQ(material.getResourceCount(), 0u);
    EXPECT_EQ(material.getViewFlags(), Material::DEFAULT_VIEW_FLAGS);
    EXPECT_EQ(material.getShaderFlags(), 3u); // kept by a reset
    // A texture object of a dead handle changes nothing; a scene is no material.
    ASSERT_EQ(run("Material.setTexture(m, 'u_other', {})\ns = Scene.create()\nMaterial.reset(s)"), "");
    EXPECT_EQ(material.getResourceCount(), 0u);
    // After destroy, setRenderGroup(9) does not reach the material. The 7 set earlier no longer
    // shows, and the texture count reads nil.
    ASSERT_EQ(run("Material.destroy(m)\nMaterial.setRenderGroup(m, 9)"), "");
    EXPECT_EQ(material.getRenderGroup(), 0u);
    EXPECT_TRUE(check("Material.getTextureCount(m) == nil"));
}
} // namespace
} // namespace ZORBEL::test
