// The story layer's reads and writes of actor and bone transforms on a real scene graph, its
// Quaternion and SRT tables in Lua, and the active segment's way from a script to the layer.
#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "engine/lua/LApiScene.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/lua/LuaHooks.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "entry/EngineServices.h"
#include "lua/LuaTestSupport.h"
#include "resources/ResourceTestSupport.h"
#include "sablo/lua_helper.h"
#include "sablo/sablo_global.h"
#include "scene/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ZORBEL::test
{
namespace
{
constexpr f32 TOLERANCE = 1e-5f;

using Components = std::array<f32, 4>;

Components components(const sablo::Vector& v)
{
    return {v.x, v.y, v.z, v.w};
}

Components components(const sablo::Quaternion& q)
{
    return {q.x, q.y, q.z, q.w};
}

::testing::AssertionResult near(const char* part, const Components& actual, const Components& expected)
{
    for (size_t i = 0; i < actual.size(); ++i)
    {
        if (!(std::fabs(actual[i] - expected[i]) <= TOLERANCE))
            return ::testing::AssertionFailure()
                   << part << "[" << i << "] is " << actual[i] << ", expected " << expected[i];
    }
    return ::testing::AssertionSuccess();
}

// All four components of each part.
::testing::AssertionResult sameSrt(const sablo::SRT& actual, const sablo::SRT& expected)
{
    ::testing::AssertionResult scale = near("scale", components(actual.scale), components(expected.scale));
    if (!scale)
        return scale;
    ::testing::AssertionResult rotation =
        near("rotation", components(actual.rotation), components(expected.rotation));
    if (!rotation)
        return rotation;
    return near("position", components(actual.position), components(expected.position));
}

sablo::SRT srt(sablo::Vector scale, sablo::Quaternion rotation, sablo::Vector position)
{
    sablo::SRT out;
    out.scale = scale;
    out.rotation = rotation;
    out.position = position;
    return out;
}

const sablo::Quaternion QUARTER_TURN_ABOUT_UP = sablo::Quaternion::axisAngle(sablo::Vector::up, 90.0f);

// A scene on the resource services with a two-bone model whose root sits 5 along +Z and whose
// tip sits at (1, 1, 0) from the root, so a bone's local, model and world poses all differ.
class StoryTransforms : public ResourceFixture
{
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        start();
        ModelResource model;
        makeTwoBoneModel(model, nullptr);
        model.getTransforms() =
            arrayOf<Matrix4>({translation(0.0f, 0.0f, 5.0f), translation(1.0f, 1.0f, 0.0f)});
        bool written = false;
        writeBytes("models/two.mdl", bytesOf(model, &written));
        ASSERT_TRUE(written);
    }
    // The instances hold their models: they go before the resource manager does.
    void TearDown() override
    {
        m_sceneOwner.reset();
        ResourceFixture::TearDown();
    }

    SGModelInstance* actor(const char* name, SGGroup* parent = nullptr)
    {
        SGModelInstance* node = m_scene.createNode<SGModelInstance>(String(name), parent);
        EXPECT_TRUE(node->setModel(Uri("models:two.mdl")));
        return node;
    }

    std::unique_ptr<SceneGraph> m_sceneOwner = std::make_unique<SceneGraph>(nullptr);
    SceneGraph& m_scene = *m_sceneOwner;
};

TEST_F(StoryTransforms, MissingNodesAndUnknownBonesGiveTheIdentity)
{
    SGModelInstance* hero = actor("hero");
    hero->setLocalTransform(
        Transform(Vector3(2, 2, 2), Quaternion(Vector3(0, 1, 0), Radian::fromDegrees(90)), Vector3(3, 0, 0)));
    // No model at all: every bone name is unknown.
    SGModelInstance* empty = m_scene.createNode<SGModelInstance>(String("empty"), nullptr);
    m_scene.update(0);
    const struct
    {
        const char* what;
        sablo::SRT value;
    } cases[] = {
        {"bone world of null", sablo::lua_getBoneWorld(nullptr, String("root/tip"))},
        {"bone local of null", sablo::lua_getBoneLocal(nullptr, String("root/tip"))},
        {"bone world of unknown", sablo::lua_getBoneWorld(hero, String("root/nope"))},
        {"bone local of unknown", sablo::lua_getBoneLocal(hero, String("root/nope"))},
        {"bone world of empty name", sablo::lua_getBoneWorld(hero, String(""))},
        {"bone world without a model", sablo::lua_getBoneWorld(empty, String("root"))},
        {"bone local without a model", sablo::lua_getBoneLocal(empty, String("root"))},
        {"actor world of null instance", sablo::lua_getActorWorld(static_cast<SGModelInstance*>(nullptr))},
        {"actor world of null transform", sablo::lua_getActorWorld(static_cast<SGTransform*>(nullptr))},
        {"actor local of null", sablo::lua_getActorLocal(nullptr)},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(sameSrt(c.value, sablo::SRT())) << c.what;
    // Setting a null node's local transform is a no-op, not a fault.
    sablo::lua_setActorLocal(nullptr, srt({2, 2, 2, 1}, QUARTER_TURN_ABOUT_UP, {1, 1, 1, 1}));
}

TEST_F(StoryTransforms, ActorPosesAreTheNodesLocalAndWorldTransforms)
{
    SGTransform* rig = m_scene.createNode<SGTransform>(String("rig"), nullptr);
    rig->setLocalTransform(Transform(Vector3(2, 2, 2), Quaternion(Vector3(0, 1, 0), Radian::fromDegrees(90)),
                                     Vector3(10, 0, 0)));
    SGModelInstance* hero = actor("hero", rig);
    hero->setLocalPosition(Vector3(1, 0, 0));
    m_scene.update(0);

    EXPECT_TRUE(sameSrt(sablo::lua_getActorLocal(hero), srt({1, 1, 1, 1}, {0, 0, 0, 1}, {1, 0, 0, 1})));
    const sablo::SRT rigWorld = srt({2, 2, 2, 1}, QUARTER_TURN_ABOUT_UP, {10, 0, 0, 1});
    EXPECT_TRUE(sameSrt(sablo::lua_getActorWorld(rig), rigWorld));
    // (1, 0, 0) scaled by 2 and turned a quarter about up lands 2 along forward (-Z).
    const sablo::SRT heroWorld = srt({2, 2, 2, 1}, QUARTER_TURN_ABOUT_UP, {10, 0, -2, 1});
    EXPECT_TRUE(sameSrt(sablo::lua_getActorWorld(hero), heroWorld));
    EXPECT_TRUE(sameSrt(sablo::lua_getActorWorld(static_cast<SGTransform*>(hero)), heroWorld));
}

TEST_F(StoryTransforms, ASetLocalPoseReachesTheWorldAtTheNextUpdate)
{
    SGTransform* rig = m_scene.createNode<SGTransform>(String("rig"), nullptr);
    rig->setLocalPosition(Vector3(0, 5, 0));
    SGModelInstance* hero = actor("hero", rig);
    m_scene.update(0);
    ASSERT_TRUE(sameSrt(sablo::lua_getActorWorld(hero), srt({1, 1, 1, 1}, {0, 0, 0, 1}, {0, 5, 0, 1})));

    // The w components have no place in the scene graph: they must not leak into it.
    sablo::lua_setActorLocal(hero, srt({3, 3, 3, 7}, QUARTER_TURN_ABOUT_UP, {1, 2, 3, 9}));
    const sablo::SRT local = srt({3, 3, 3, 1}, QUARTER_TURN_ABOUT_UP, {1, 2, 3, 1});
    EXPECT_TRUE(sameSrt(sablo::lua_getActorLocal(hero), local));
    EXPECT_TRUE(hero->isDirty());
    m_scene.update(0);
    EXPECT_TRUE(
        sameSrt(sablo::lua_getActorWorld(hero), srt({3, 3, 3, 1}, QUARTER_TURN_ABOUT_UP, {1, 7, 3, 1})));
    EXPECT_TRUE(sameSrt(sablo::lua_getActorLocal(hero), local));
}

TEST_F(StoryTransforms, BonePosesComeFromTheInstancesMatrices)
{
    SGModelInstance* hero = actor("hero");
    hero->setLocalTransform(Transform(Vector3(2, 2, 2), Quaternion(Vector3(0, 1, 0), Radian::fromDegrees(90)),
                                      Vector3(10, 0, 0)));
    m_scene.update(0);
    const String tip("root/tip");

    // Local: the tip's own matrix, without the root's offset.
    EXPECT_TRUE(sameSrt(sablo::lua_getBoneLocal(hero, tip), srt({1, 1, 1, 1}, {0, 0, 0, 1}, {1, 1, 0, 1})));
    EXPECT_TRUE(sameSrt(sablo::lua_getBoneLocal(hero, String("root")),
                        srt({1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 5, 1})));
    // World: the model-space tip (1, 1, 5) scaled by 2, turned a quarter about up, moved by 10
    // along X; the bone takes the instance's rotation and scale.
    EXPECT_TRUE(sameSrt(sablo::lua_getBoneWorld(hero, tip),
                        srt({2, 2, 2, 1}, QUARTER_TURN_ABOUT_UP, {20, 2, -2, 1})));

    // A posed bone: the world follows the new local matrix once the instance updates.
    hero->setLocalMatrix(1, translation(0, 3, 0));
    m_scene.update(0);
    EXPECT_TRUE(sameSrt(sablo::lua_getBoneLocal(hero, tip), srt({1, 1, 1, 1}, {0, 0, 0, 1}, {0, 3, 0, 1})));
    EXPECT_TRUE(
        sameSrt(sablo::lua_getBoneWorld(hero, tip), srt({2, 2, 2, 1}, QUARTER_TURN_ABOUT_UP, {20, 6, 0, 1})));
}

// The scripts' classes, as they define them, each with a method that names it, so a test can see
// which metatable a table got.
class StoryTables : public LuaFixture<>
{
protected:
    void SetUp() override
    {
        L = m_lua;
        ASSERT_EQ(runLua(L, "for _, name in ipairs({'Vector', 'Quaternion', 'SRT'}) do\n"
                            "  local class = {kind = function() return name end}\n"
                            "  class.__index = class\n"
                            "  _G[name] = class\n"
                            "end"),
                  "");
    }

    LuaState m_lua;
};

TEST_F(StoryTables, AnSrtGoesToLuaWithItsMetatablesAndComesBackWithoutItsWs)
{
    const sablo::SRT pose = srt({2, 3, 4, 5}, {0.1f, 0.2f, 0.3f, 0.9f}, {-1, -2, -3, 6});
    sablo::pushSRT(L, pose);
    lua_setglobal(L, "pose");
    EXPECT_TRUE(check("pose:kind() == 'SRT' and pose.position:kind() == 'Vector' and "
                      "pose.scale:kind() == 'Vector' and pose.rotation:kind() == 'Quaternion'"));
    // Written with all four components of each part.
    EXPECT_TRUE(check("pose.scale.x == 2 and pose.scale.y == 3 and pose.scale.z == 4 and pose.scale.w == 5"));
    EXPECT_TRUE(check("math.abs(pose.rotation.x - 0.1) < 1e-6 and math.abs(pose.rotation.y - 0.2) < 1e-6 and "
                      "math.abs(pose.rotation.z - 0.3) < 1e-6 and math.abs(pose.rotation.w - 0.9) < 1e-6"));
    EXPECT_TRUE(check("pose.position.x == -1 and pose.position.y == -2 and pose.position.z == -3 and "
                      "pose.position.w == 6"));

    // Read back: position and scale give x, y, z only, so their w is the identity's 1.
    lua_getglobal(L, "pose");
    const sablo::SRT back = sablo::popSRT(L);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(sameSrt(back, srt({2, 3, 4, 1}, pose.rotation, {-1, -2, -3, 1})));
}

TEST_F(StoryTables, AQuaternionRoundTripsWithItsMetatable)
{
    const sablo::Quaternion q(0.5f, -0.5f, 0.25f, -0.75f);
    sablo::pushQuaternion(L, q);
    lua_setglobal(L, "q");
    EXPECT_TRUE(
        check("q:kind() == 'Quaternion' and q.x == 0.5 and q.y == -0.5 and q.z == 0.25 and q.w == -0.75"));
    lua_getglobal(L, "q");
    const sablo::Quaternion back = sablo::popQuaternion(L);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(near("rotation", components(back), components(q)));
}

TEST_F(StoryTables, PartialOrWrongTablesKeepTheIdentitysValues)
{
    const struct
    {
        const char* lua;
        sablo::SRT expected;
    } srtCases[] = {
        {"{}", sablo::SRT()},
        {"'pose'", sablo::SRT()},
        {"42", sablo::SRT()},
        {"{position = {x = 4, w = 9}}", srt({1, 1, 1, 1}, {0, 0, 0, 1}, {4, 0, 0, 1})},
        {"{scale = {y = 2, w = 9}, rotation = {z = 1, w = 0}}",
         srt({1, 2, 1, 1}, {0, 0, 1, 0}, {0, 0, 0, 1})},
        // A part that is not a table, or a component that is not a number, is skipped.
        {"{position = 5, scale = {x = 'wide', z = 3}}", srt({1, 1, 3, 1}, {0, 0, 0, 1}, {0, 0, 0, 1})},
    };
    for (const auto& c : srtCases)
    {
        evalLua(L, c.lua);
        EXPECT_TRUE(sameSrt(sablo::popSRT(L), c.expected)) << c.lua;
        EXPECT_EQ(lua_gettop(L), 0) << c.lua;
    }

    const struct
    {
        const char* lua;
        sablo::Quaternion expected;
    } quaternionCases[] = {
        {"{}", {0, 0, 0, 1}},
        {"true", {0, 0, 0, 1}},
        {"{y = 0.5}", {0, 0.5f, 0, 1}},
        {"{x = 1, w = 0}", {1, 0, 0, 0}},
    };
    for (const auto& c : quaternionCases)
    {
        evalLua(L, c.lua);
        const sablo::Quaternion q = sablo::popQuaternion(L);
        EXPECT_TRUE(near("rotation", components(q), components(c.expected))) << c.lua;
        EXPECT_EQ(lua_gettop(L), 0) << c.lua;
    }
}

TEST_F(StoryTables, ReadersOnAnEmptyStackGiveDefaultsAndPopNothing)
{
    // A binding called with fewer arguments than it reads finds nothing left to pop.
    lua_pushnumber(L, 1.0); // below the binding's frame: must survive
    lua_pushcfunction(L,
                      [](lua_State* S) -> int
                      {
                          lua_settop(S, 0);
                          const sablo::Vector v = sablo::popVector(S);
                          const sablo::Quaternion q = sablo::popQuaternion(S);
                          const sablo::SRT t = sablo::popSRT(S);
                          const bool b = sablo::popBoolean(S);
                          const bool defaults =
                              v.w == 1.0f && v.x == 0.0f && q.w == 1.0f && t.scale.x == 1.0f && !b;
                          lua_pushboolean(S, defaults && lua_gettop(S) == 0 ? 1 : 0);
                          return 1;
                      });
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tonumber(L, 1), 1.0);
}

std::vector<std::string>& segmentNames()
{
    static std::vector<std::string> s_names;
    return s_names;
}

void recordSegment(const String& name)
{
    segmentNames().push_back(name.c_str());
}

// A script environment with the engine's modules on the core services; the segment setter the
// test installs is put back afterwards.
class StorySegment : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Locator::initialize());
        segmentNames().clear();
        m_env = std::make_unique<LEnvZorbel>("Application", new LAllocator());
        L = m_env->getState();
    }
    void TearDown() override
    {
        LuaHooks::registered().segmentName = m_saved;
        m_env.reset();
        Locator::terminate();
    }

    void (*m_saved)(const String&) = LuaHooks::registered().segmentName;
    TObjectManager<void> m_handles;
    std::unique_ptr<LEnvZorbel> m_env;
    lua_State* L = nullptr;
};

TEST_F(StorySegment, TheEngineHandsScriptsSegmentsToTheStoryLayer)
{
    registerEngineLayers();
    EXPECT_EQ(LuaHooks::registered().segmentName, &sablo::setSegmentName);
    // Through the story layer's setter a script's call completes and returns nothing.
    ASSERT_EQ(runLua(L, "scene = Scene.create()\nn = select('#', Scene.setActiveSegment(scene, 'intro'))"),
              "");
    evalLua(L, "n");
    EXPECT_EQ(lua_tonumber(L, -1), 0.0);
}

TEST_F(StorySegment, OnlyNonEmptyNamesReachTheSetterWhateverTheScene)
{
    LuaHooks::registered().segmentName = &recordSegment;
    ASSERT_EQ(runLua(L, "scene = Scene.create()\n"
                        "Scene.setActiveSegment(scene, 'intro')\n"
                        "Scene.setActiveSegment(scene, '')\n"
                        "Scene.destroy(scene)\n"
                        "Scene.setActiveSegment(scene, 'chase')\n"
                        "Scene.setActiveSegment(nil, 'end')"),
              "");
    EXPECT_EQ(segmentNames(), (std::vector<std::string>{"intro", "chase", "end"}));

    // Without a setter the name goes nowhere and the call still completes.
    LuaHooks::registered().segmentName = nullptr;
    ASSERT_EQ(runLua(L, "Scene.setActiveSegment(nil, 'lost')"), "");
    EXPECT_EQ(segmentNames().size(), 3u);
}
} // namespace
} // namespace ZORBEL::test
