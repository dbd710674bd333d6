// The tracking manager's angular distances and correcting turn on model instances with known
// bones, and the segment manager's yaw differences.
#include "resources/ResourceTestSupport.h"
#include "sablo/StoryLayerTestSupport.h"
#include "sablo/engine_math.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lua_helper.h"
#include "scene/ModelTestSupport.h"

#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ZORBEL::test
{
namespace
{
constexpr f64 DEG = 3.14159265358979323846 / 180.0;

class TrackingManager : public StoryLayerFixture<ResourceFixture>
{
protected:
    void SetUp() override
    {
        StoryLayerFixture<ResourceFixture>::SetUp();
        start();
        // The tip bone "root/tip" sits one unit above the instance's origin.
        ModelResource model;
        makeTwoBoneModel(model, nullptr);
        bool written = false;
        writeBytes("models/two.mdl", bytesOf(model, &written));
        ASSERT_TRUE(written);
        ASSERT_EQ(run("scene = Scene.create()\nsablo.setScene(scene)"), "");
        m_scene = sablo::LApiSablo::getSceneGraph();
        ASSERT_NE(m_scene, nullptr);
        for (const char* name : {"boy", "girl", "dog", "other"})
            actor(name, nullptr);
        ASSERT_EQ(
            run("for _, n in ipairs({'boy', 'girl', 'dog', 'other'}) do _G[n] = Scene.find(scene, n) end\n"
                "trackingmanager.setCamData({x = 0, y = 0, z = 0}, {x = 0, y = 0, z = -1})"),
            "");
    }
    void TearDown() override
    {
        run("Scene.destroy(scene)");
        StoryLayerFixture<ResourceFixture>::TearDown();
    }
    SGModelInstance* actor(const char* name, SGGroup* parent)
    {
        SGModelInstance* node = m_scene->createNode<SGModelInstance>(String(name), parent);
        EXPECT_TRUE(node->setModel(Uri("models:two.mdl")));
        return node;
    }
    SGModelInstance* node(const char* name) { return m_scene->findByName<SGModelInstance>(name); }
    // Puts the actor's tip at a heading (degrees towards -x from -Z), at the camera's height.
    void place(const char* name, f64 heading, f64 distance = 5.0)
    {
        node(name)->setLocalPosition(Vector3(static_cast<f32>(-std::sin(heading * DEG) * distance), -1.0f,
                                             static_cast<f32>(-std::cos(heading * DEG) * distance)));
        m_scene->update(0);
    }
    sablo::Quaternion worldRotation(const char* name)
    {
        m_scene->update(0);
        return sablo::lua_getActorWorld(node(name)).rotation;
    }

    SceneGraph* m_scene = nullptr;
};

TEST_F(TrackingManager, AngularDistancesFromTheLookOfSetCamData)
{
    const struct
    {
        f64 heading, expected;
    } cases[] = {{30, 30}, {-45, 45}, {0, 0}, {170, 170}};
    for (const auto& c : cases)
    {
        place("boy", c.heading);
        EXPECT_NEAR(number("trackingmanager.computeAngularDist(boy, 'root/tip')"), c.expected, 1e-3)
            << c.heading;
    }
    // An unknown bone, an object that is no actor and a missing one give 0.
    place("boy", 30);
    for (const char* call : {"computeAngularDist(boy, 'nope')", "computeAngularDist({}, 'root/tip')",
                             "computeAngularDist(nil, 'root/tip')", "computeAngularDist()"})
        EXPECT_EQ(number(std::string("trackingmanager.") + call), 0.0) << call;
}

TEST_F(TrackingManager, CorrectRotationTurnsBackWithinTheLimitEachNameItsWay)
{
    place("girl", 0);
    ASSERT_EQ(run("trackingmanager.setNearestActorData(girl, 'root/tip', 20)"), "");
    const struct
    {
        const char* name;
        f64 turn; // degrees about up
    } cases[] = {{"boy", -10}, {"dog", -10}, {"other", 10}};
    for (const auto& c : cases)
    {
        place(c.name, 30);
        ASSERT_EQ(
            run(std::string("trackingmanager.correctRotation(") + c.name + ", 'root/tip', '" + c.name + "')"),
            "");
        const sablo::Quaternion q = worldRotation(c.name);
        const sablo::Quaternion expected =
            sablo::Quaternion::axisAngle(sablo::Vector::up, static_cast<f32>(c.turn));
        EXPECT_TRUE(near4(c.name, {q.x, q.y, q.z, q.w}, {expected.x, expected.y, expected.z, expected.w}));
    }
    // Within the limit, or unresolved, nothing changes: neither the actor nor the nearest data.
    place("girl", 0);
    node("boy")->setLocalRotation(Quaternion());
    place("boy", 15);
    ASSERT_EQ(run("trackingmanager.correctRotation(boy, 'root/tip', 'boy')\n"
                  "trackingmanager.correctRotation(boy, 'nope', 'boy')\n"
                  "trackingmanager.setNearestActorData({}, 'root/tip', 20)\n"
                  "trackingmanager.correctRotation({}, 'root/tip', 'boy')"),
              "");
    EXPECT_EQ(worldRotation("boy").w, 1.0f);
    // The limit must be passed strictly: the nearest actor's own bone is 0 degrees from it.
    ASSERT_EQ(run("trackingmanager.setNearestActorData(girl, 'root/tip', 0)\n"
                  "trackingmanager.correctRotation(girl, 'root/tip', 'girl')"),
              "");
    EXPECT_EQ(worldRotation("girl").w, 1.0f);
}

// Under a turned and moved ancestor, the turn is applied once: the new world rotation is the old
// one times the correcting turn.
TEST_F(TrackingManager, CorrectRotationUnderATransformedAncestorTurnsOnce)
{
    SGTransform* holder = m_scene->createNode<SGTransform>(String("holder"), nullptr);
    sablo::SRT turned;
    turned.rotation = sablo::Quaternion::axisAngle(sablo::Vector::up, 90.0f);
    holder->setLocalRotation(sablo::toTransform(turned).rotation);
    holder->setLocalPosition(Vector3(0.0f, 0.0f, -2.0f));
    actor("child", holder);
    // Its tip 30 degrees off the girl's, seen from the origin: at (-2.5, 0, -4.33) in the world.
    const f64 x = -std::sin(30 * DEG) * 5.0, z = -std::cos(30 * DEG) * 5.0;
    // In the holder's frame (turned 90 degrees left): world = (local.z, local.y, -local.x) + (0, 0, -2).
    node("child")->setLocalPosition(Vector3(static_cast<f32>(-(z + 2.0)), -1.0f, static_cast<f32>(x)));
    place("girl", 0);
    const sablo::Quaternion before = worldRotation("child");
    ASSERT_EQ(run("child = Scene.find(scene, 'child')\n"
                  "trackingmanager.setNearestActorData(girl, 'root/tip', 20)\n"
                  "trackingmanager.correctRotation(child, 'root/tip', 'other')"),
              "");
    const sablo::Quaternion expected = before * sablo::Quaternion::axisAngle(sablo::Vector::up, 10.0f);
    const sablo::Quaternion after = worldRotation("child");
    EXPECT_TRUE(near4("child", {after.x, after.y, after.z, after.w},
                      {expected.x, expected.y, expected.z, expected.w}));
    // The position stays.
    m_scene->update(0);
    const sablo::Vector p = sablo::lua_getActorWorld(node("child")).position;
    EXPECT_NEAR(p.x, x, 1e-4);
    EXPECT_NEAR(p.z, z, 1e-4);
}

TEST_F(TrackingManager, SegmentYawDifferencesStayWithinAHalfTurn)
{
    // The yaw is process-wide: a first call at 0 starts the table from there.
    ASSERT_EQ(
        run("function yaw(d) local h = math.rad(d) / 2\n"
            "  return segmentmanager.updateDeltaYaw({x = 0, y = math.sin(h), z = 0, w = math.cos(h)}) end\n"
            "yaw(0)"),
        "");
    const struct
    {
        f64 yaw, expected;
    } cases[] = {{90, 90}, {300, -150}, {120, 180}, {130, 10}, {100, -30}, {350, -110}, {10, 20}};
    for (const auto& c : cases)
    {
        const f64 got = number("yaw(" + std::to_string(c.yaw) + ")");
        EXPECT_NEAR(got, c.expected, 1e-3) << c.yaw;
        EXPECT_GT(got, -180.0) << c.yaw;
        EXPECT_LE(got, 180.0 + 1e-3) << c.yaw;
    }
}
} // namespace
} // namespace ZORBEL::test
