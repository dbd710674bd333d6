// The camera rig's native layers (gyro, boom, look-at, proxy, star blend, actor mover, actor
// clamp) composed by the rig at a fixed step, with values the test computes from the layers'
// formulas.
#include "sablo/StoryLayerTestSupport.h"
#include "sablo/actormover.h"
#include "sablo/camerarig.h"
#include "sablo/lapi_sablo.h"
#include "sablo/riglayers.h"
#include "sablo/trackingtarget.h"

#include "engine/scene/SceneGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ZORBEL::test
{
namespace
{
using sablo::Quaternion;
using sablo::Vector;

// Lua helpers of the cases: an axis-angle rotation in degrees and a frame of the rig.
const char* const HELPERS = R"(
function axis(x, y, z, degrees)
  local h = math.rad(degrees) / 2
  return {x = x * math.sin(h), y = y * math.sin(h), z = z * math.sin(h), w = math.cos(h)}
end
scene = Scene.create()
sablo.setScene(scene)
camera = Scene.createCamera(scene, 'camera001')
rig = {initialized = true, layers = {}}
function frame() Scene.update(scene); camerarig.updateLayersNative(rig) end
)";

class RigLayers : public StoryLayerFixture<>
{
protected:
    void SetUp() override
    {
        StoryLayerFixture<>::SetUp();
        ASSERT_EQ(run(HELPERS), "");
        // The gyro's device rotation is process-wide: every case starts level.
        ASSERT_EQ(run("inputlayer.setSensorRotation({x = 0, y = 0, z = 0, w = 1})"), "");
    }
    void TearDown() override
    {
        run("Scene.destroy(scene)");
        // The device's rotation is process-wide: the next test's starts level too.
        run("inputlayer.setSensorRotation({x = 0, y = 0, z = 0, w = 1})");
        StoryLayerFixture<>::TearDown();
    }
    void frame()
    {
        tick();
        ASSERT_EQ(run("frame()"), "");
    }
    std::array<f64, 4> four(const std::string& table)
    {
        return {number(table + ".x"), number(table + ".y"), number(table + ".z"), number(table + ".w")};
    }
    static std::array<f64, 4> four(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
    static std::array<f64, 4> four(const Vector& v) { return {v.x, v.y, v.z, v.w}; }
};

TEST_F(RigLayers, TheGyroTurnsByItsQuatYAfterTheDeviceRotation)
{
    const Quaternion y = Quaternion::axisAngle(Vector::up, 30.0f);
    const Quaternion s = Quaternion::axisAngle(Vector::right, -20.0f);
    // Without quatY and with a level device, the identity.
    ASSERT_EQ(run("rig.layers = {{name = 'gyro'}}"), "");
    frame();
    EXPECT_TRUE(near4("worldT.rotation", four("rig.worldT.rotation"), {0, 0, 0, 1}));
    // A missing key of the sensor rotation keeps that component.
    ASSERT_EQ(run("inputlayer.setSensorRotation(axis(1, 0, 0, -20))\n"
                  "inputlayer.setSensorRotation({x = 'no'})\n"
                  "rig.layers = {{name = 'gyro', quatY = axis(0, 1, 0, 30)}}"),
              "");
    frame();
    EXPECT_TRUE(near4("worldT.rotation", four("rig.worldT.rotation"), four(y * s)));
    EXPECT_TRUE(near4("sensor", four(sablo::LApiInputLayer::getSensorRotation()), four(s)));
}

TEST_F(RigLayers, TheBoomMovesAlongTheViewFromTheCranePoint)
{
    const struct
    {
        const char* before; // a layer that turns the view first
        f64 length, squash;
        Vector expected; // position of the pose, w included
    } cases[] = {
        // Forward (0, 0, -1): the crane point moved by (0, 0, -2), w + 2 (and the product's 1).
        {"", 2, 0, {1.0f, 0.5f, -2.0f, 1.0f + 1.0f + 2.0f}},
        // Straight down with squash 1: sinks by L.
        {"{name = 'gyro', quatY = axis(1, 0, 0, -90)}, ",
         2,
         1,
         {1.0f, 0.5f - 2.0f, 0.0f, 1.0f + 1.0f + 2.0f}},
        // Straight down without squash: stays at the crane point.
        {"{name = 'gyro', quatY = axis(1, 0, 0, -90)}, ", 3, 0, {1.0f, 0.5f, 0.0f, 1.0f + 1.0f + 3.0f}},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(run(std::string("rig.layers = {") + c.before +
                      "{name = 'boomLayer', cameraCrane = {x = 1, y = 0.5, z = 0}, boomLength = " +
                      std::to_string(c.length) + ", cameraOrbitSquashY = " + std::to_string(c.squash) + "}}"),
                  "");
        frame();
        EXPECT_TRUE(near4("worldT.position", four("rig.worldT.position"), four(c.expected))) << c.before;
    }
    // The crane point is read once per Lua state: a new one is not taken.
    ASSERT_EQ(run("rig.layers = {{name = 'boomLayer', cameraCrane = {x = 9, y = 9, z = 9}, boomLength = 0}}"),
              "");
    frame();
    EXPECT_TRUE(near4("worldT.position", four("rig.worldT.position"), {1, 0.5, 0, 2}));
}

TEST_F(RigLayers, TheLookAtLayerComposesOnTheLeftAndKeepsMissingComponents)
{
    const Quaternion a = Quaternion::axisAngle(Vector::up, 40.0f);
    const Quaternion b = Quaternion::axisAngle(Vector::right, 25.0f);
    ASSERT_EQ(run("look = {name = 'LookAtLayer', localT = {rotation = axis(1, 0, 0, 25)}}\n"
                  "rig.layers = {{name = 'gyro', quatY = axis(0, 1, 0, 40)}, look}"),
              "");
    frame();
    EXPECT_TRUE(near4("worldT.rotation", four("rig.worldT.rotation"), four(b * a)));
    // Differs from composing on the right.
    EXPECT_GT(std::fabs(number("rig.worldT.rotation.z") - (a * b).z), 1e-3);
    // A rotation without x keeps the last frame's x; no localT keeps the whole rotation.
    ASSERT_EQ(run("look.localT = {rotation = {y = 0, z = 0, w = 1}}"), "");
    frame();
    EXPECT_TRUE(near4("worldT.rotation", four("rig.worldT.rotation"), four(Quaternion(b.x, 0, 0, 1) * a)));
}

TEST_F(RigLayers, TheProxyLayerUpdatesBothTargetsWithThePoseSoFar)
{
    ASSERT_EQ(run("boy = {name = 'boyTarget', proxyActorName = 'boy'}\n"
                  "trackingtarget.onStartNative(boy)\n"
                  "proxy = {name = 'proxylayer', boyTracker = {name = 'boyTarget'}, girlTracker = {}}\n"
                  "rig.layers = {{name = 'gyro', quatY = axis(0, 1, 0, 30)}, proxy}"),
              "");
    frame();
    sablo::TrackingTargetData* target = sablo::LApiTrackingTarget::getData(L, String("boyTarget"));
    ASSERT_NE(target, nullptr);
    // The girl tracker without a name looked up the boy's: the same record, keyed last as the girl.
    EXPECT_EQ(sablo::LApiProxyLayer::data(L)->boyTarget, target);
    EXPECT_EQ(sablo::LApiProxyLayer::data(L)->girlTarget, target);
    EXPECT_STREQ(target->trackerKey.c_str(), "girlTracker");
    EXPECT_TRUE(
        near4("camera", four(target->camera.rotation), four(Quaternion::axisAngle(Vector::up, 30.0f))));
    // The proxy layer gives the identity.
    EXPECT_TRUE(near4("worldT.rotation", four("rig.worldT.rotation"),
                      four(Quaternion::axisAngle(Vector::up, 30.0f))));

    // A destroyed target is dropped and looked up again by name while the boy is missing.
    ASSERT_EQ(run("trackingtarget.onDestroyNative(boy)"), "");
    EXPECT_EQ(sablo::LApiProxyLayer::data(L)->boyTarget, nullptr);
    EXPECT_EQ(sablo::LApiProxyLayer::data(L)->girlTarget, nullptr);
    frame();
    ASSERT_EQ(run("trackingtarget.onStartNative(boy)\nproxy.girlTracker = {name = 'girlTarget'}\n"
                  "trackingtarget.onStartNative({name = 'girlTarget'})\n"
                  "rig.layers[1].quatY = axis(0, 1, 0, -50)"),
              "");
    frame();
    sablo::TrackingTargetData* boy = sablo::LApiTrackingTarget::getData(L, String("boyTarget"));
    sablo::TrackingTargetData* girl = sablo::LApiTrackingTarget::getData(L, String("girlTarget"));
    ASSERT_NE(boy, nullptr);
    ASSERT_NE(girl, nullptr);
    EXPECT_STREQ(boy->trackerKey.c_str(), "boyTracker");
    EXPECT_STREQ(girl->trackerKey.c_str(), "girlTracker");
    EXPECT_TRUE(
        near4("boy camera", four(boy->camera.rotation), four(Quaternion::axisAngle(Vector::up, -50.0f))));
    EXPECT_TRUE(
        near4("girl camera", four(girl->camera.rotation), four(Quaternion::axisAngle(Vector::up, -50.0f))));

    // A destroyed girl target alone stays null: the boy is found, so nothing is looked up.
    ASSERT_EQ(run("trackingtarget.onDestroyNative({name = 'girlTarget'})\n"
                  "trackingtarget.onStartNative({name = 'girlTarget'})"),
              "");
    frame();
    EXPECT_EQ(sablo::LApiProxyLayer::data(L)->girlTarget, nullptr);
    EXPECT_EQ(sablo::LApiProxyLayer::data(L)->boyTarget, boy);
}

TEST_F(RigLayers, StarBlendCallsTheBlenderWithThePoseSoFar)
{
    ASSERT_EQ(run(R"(
seen = {}
blender = {updateActor = function(self, t) seen[#seen + 1] = {self = self, t = t} end}
ActorManager = {scene = {actors = {Moving_Star = {components = {StarBlender = blender}}}}}
after = {name = 'after', onUpdate = function(layer) ran = (ran or 0) + 1 end}
rig.layers = {{name = 'gyro', quatY = axis(0, 1, 0, 30)}, {name = 'StarBlenderLayer'}, after}
)"),
              "");
    frame();
    ASSERT_EQ(number("#seen"), 1.0);
    EXPECT_TRUE(check("seen[1].self == blender and getmetatable(seen[1].t) == SRT"));
    EXPECT_TRUE(near4("pose", four("seen[1].t.rotation"), four(Quaternion::axisAngle(Vector::up, 30.0f))));
    EXPECT_TRUE(near4("worldT.rotation", four("rig.worldT.rotation"),
                      four(Quaternion::axisAngle(Vector::up, 30.0f))));

    // A proxy name, the fallback component, and an error in the blender, which is dropped.
    ASSERT_EQ(
        run("ActorManager.proxyActors = {Moving_Star = 'star2'}\n"
            "ActorManager.scene.actors.star2 = {segcomp_StarBlender = {updateActor = function(self, t)\n"
            "  seen[#seen + 1] = {self = self, t = t}; error('broken') end}}"),
        "");
    frame();
    EXPECT_EQ(number("#seen"), 2.0);
    EXPECT_TRUE(check("seen[2].self == ActorManager.scene.actors.star2.segcomp_StarBlender"));
    EXPECT_EQ(number("ran"), 2.0);
}

// A script global that is nil or not a table skips the layer's step: the frame goes on, the later
// layers run and the pose is written.
TEST_F(RigLayers, AMissingOrNumericActorManagerLeavesTheFrameGoing)
{
    const char* const values[] = {"nil", "5", "{proxyActors = 3, scene = 'x'}", "{scene = {actors = 7}}"};
    ASSERT_EQ(run("after = {name = 'after', onUpdate = function(layer) ran = (ran or 0) + 1 end}\n"
                  "rig.layers = {{name = 'StarBlenderLayer'}, {name = 'ActorMoverLayer'}, after}"),
              "");
    f64 runs = 0;
    for (const char* value : values)
    {
        ASSERT_EQ(run(std::string("rig.worldT = nil\nActorManager = ") + value), "");
        frame();
        EXPECT_EQ(number("ran"), ++runs) << value;
        EXPECT_TRUE(check("rig.worldT ~= nil and rig.worldT.rotation.w == 1")) << value;
    }
}

TEST_F(RigLayers, TheActorMoverLayerPassesItsClockAndCounterToEachMover)
{
    ASSERT_EQ(run(R"(
box = Scene.createActor(scene, 'box', 'none')
Transform.setPosition(box, {x = 0, y = 0, z = -5})
mover = {object = {name = 'box'}, initDone = true, samples = {4}, lerpSpeeds = {1}}
actormover.onStart(mover)
ActorManager = {proxyActors = {girl = 'box'}, scene = {actors = {box = {components = {ActorMover = mover}}}}}
rig.layers = {{name = 'gyro', quatY = axis(0, 1, 0, 20)}, {name = 'ActorMoverLayer'}}
)"),
              "");
    sablo::ActorMoverData* d = sablo::LApiActorMover::getData(L, String("box"));
    ASSERT_NE(d, nullptr);
    frame();
    EXPECT_EQ(d->lastFrameId, 1u);
    EXPECT_EQ(d->blendTimer, 0.0f);
    EXPECT_EQ(sablo::LApiActorMoverLayer::data(L)->updateCounter, 2);
    frame();
    EXPECT_EQ(d->lastFrameId, 2u);
    EXPECT_NEAR(d->blendTimer, STORY_STEP, 1e-6);
    // Called from Lua without a table, the counter still advances.
    ASSERT_EQ(run("actormoverlayer.onUpdateNative()"), "");
    EXPECT_EQ(sablo::LApiActorMoverLayer::data(L)->updateCounter, 4);
}

class ActorClamp : public RigLayers
{
protected:
    void SetUp() override
    {
        RigLayers::SetUp();
        ASSERT_EQ(run(R"(
boy = Scene.createActor(scene, 'boy', 'none')
function place(degrees, distance)
  local a = math.rad(degrees)
  Transform.setPosition(boy, {x = math.sin(a) * distance, y = 1, z = -math.cos(a) * distance})
end
clamp = {name = 'actorClamp', clampToActor = boy}
rig.layers = {{name = 'gyro', quatY = axis(0, 1, 0, 30)}, clamp}
)"),
                  "");
    }
    Quaternion yaw(f32 degrees) { return Quaternion::axisAngle(Vector::up, degrees); }
};

TEST_F(ActorClamp, TheHeadingTurnsTowardsTheActorPlusFourDegrees)
{
    // The pose so far looks 30 degrees to the left (a positive turn about up); the actor stands at
    // headings measured the same way. The clamp turns by the angle to it, plus 4 degrees.
    const struct
    {
        f64 actorHeading; // degrees about up, from straight ahead
        f32 expectedYaw;  // the composed pose's yaw
    } cases[] = {{30, 34}, {50, 54}, {-10, -6}};
    for (const auto& c : cases)
    {
        // Positions rotate the other way round: a turn of +a about up looks towards -x.
        ASSERT_EQ(run("place(" + std::to_string(-c.actorHeading) + ", 5)"), "");
        frame();
        EXPECT_TRUE(near4("worldT.rotation", four("rig.worldT.rotation"), four(yaw(c.expectedYaw))))
            << c.actorHeading;
    }
    // Without clampToActor the last clamp stays.
    ASSERT_EQ(run("clamp.clampToActor = nil\nplace(0, 5)"), "");
    frame();
    EXPECT_TRUE(near4("kept", four("rig.worldT.rotation"), four(yaw(-6.0f))));
}

TEST_F(ActorClamp, DurationPitchAndStaleActorsEndTheClamp)
{
    ASSERT_EQ(run("place(-30, 5)"), "");
    // A step of 0.6 s: the duration 0.5 runs out at the first frame.
    Locator::m_cachedGlobalTime->getTime(0)->setFixedStep(600000);
    ASSERT_EQ(run("clamp.duration = 0.5"), "");
    frame();
    EXPECT_NEAR(number("clamp.duration"), -0.1, 1e-5);
    EXPECT_TRUE(check("clamp.clampToActor == 0"));
    EXPECT_TRUE(near4("clamped", four("rig.worldT.rotation"), four(yaw(34.0f))));
    // clampToActor 0 does not resolve: it stays 0 and the last clamp stays applied.
    ASSERT_EQ(run("place(20, 5)"), "");
    frame();
    EXPECT_TRUE(check("clamp.clampToActor == 0"));
    EXPECT_TRUE(near4("kept", four("rig.worldT.rotation"), four(yaw(34.0f))));

    // Pitch release: the level camera node is within the threshold, from the second run on.
    ASSERT_EQ(run("clamp.clampToActor = boy\nclamp.pitchThreshold = 0.5\nclamp.duration = nil"), "");
    sablo::LApiActorClampLayer::data(L)->ranBefore = false;
    frame();
    EXPECT_TRUE(check("clamp.clampToActor == boy"));
    frame();
    EXPECT_TRUE(check("clamp.clampToActor == 0"));

    // A stale actor: clampToActor becomes 0.
    ASSERT_EQ(run("clamp.pitchThreshold = nil\nclamp.clampToActor = boy\nScene.destroy(scene)\n"
                  "scene = Scene.create()\nsablo.setScene(scene)"),
              "");
    frame();
    EXPECT_TRUE(check("clamp.clampToActor == 0"));
}
} // namespace
} // namespace ZORBEL::test
