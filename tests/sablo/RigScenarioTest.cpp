// A story's camera over 120 frames at a fixed step: a rig of the ten native layers and two Lua
// layers in a scene of boned actors (models of the engine's model writer), the gyro fed from
// scripted device attitudes through a TrackingCamera on a camera node of its own, "camera001"
// following the rig as a story's scripts make it. Every frame's pose is checked against the
// composition the test computes from each layer's formula; chosen frames check the layers' side
// work. Late in the run the scripts' globals break, the scene goes, and a second story plays in
// the same process.
#include "support/DeviceTestSupport.h"
#include "lua/LuaTestSupport.h"
#include "sablo/StoryLayerTestSupport.h"
#include "sablo/actormover.h"
#include "sablo/camerarig.h"
#include "sablo/lapi_sablo.h"
#include "sablo/riglayers.h"
#include "sablo/trackingtarget.h"
#include "scene/ModelTestSupport.h"
#include "scene/SceneTestSupport.h"

#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Time.h"
#include "engine/Engine.h"
#include "engine/InputManager.h"
#include "engine/PlatformInfo.h"
#include "engine/SensorManager.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace ZORBEL::test
{
namespace
{
using sablo::SRT;
using SQuat = sablo::Quaternion;
using SVec = sablo::Vector;

constexpr int FRAMES = 120;
constexpr f32 HALF_PI = 1.5707964f;
constexpr f32 DEG = 0.017453292f;
// The crane point and boom of the scripts' boom layer.
constexpr f32 CRANE_Y = 0.5f;
constexpr f32 BOOM = 2.0f;

// The scripts of the story. frame(n) is one frame as a story's onUpdate runs it.
const char* const STORY = R"(
function axis(x, y, z, degrees)
  local h = math.rad(degrees) / 2
  return {x = x * math.sin(h), y = y * math.sin(h), z = z * math.sin(h), w = math.cos(h)}
end
function full(rotation, position)
  return {rotation = rotation, position = position or {x = 0, y = 0, z = 0, w = 1},
          scale = {x = 1, y = 1, z = 1, w = 1}}
end
scene = Scene.create()
sablo.setScene(scene)
eye = Scene.createCamera(scene, 'eye')
Camera.setPerspective(eye, 60, 0.1, 100)
tc = TrackingCamera.create(eye)
camera = Scene.createCamera(scene, 'camera001')
boy = Scene.createActor(scene, 'boy', 'models:boy.mdl')
girl = Scene.createActor(scene, 'girl', 'models:girl.mdl')
dog = Scene.createActor(scene, 'dog', 'models:dog.mdl')
ghost = Scene.createActor(scene, 'ghost', 'models:dog.mdl')
Transform.setPosition(girl, {x = -3, y = 0, z = -6})
Transform.setPosition(dog, {x = 2, y = 0, z = -7})
Scene.createTransform(scene, 'boundRoot')
Scene.createTransform(scene, 'rightEdge')
Scene.createTransform(scene, 'topEdge')
-- Markers 100 degrees to each side: the views of the run stay between them.
markerL = Scene.createActor(scene, 'markerL', 'models:dog.mdl')
markerR = Scene.createActor(scene, 'markerR', 'models:dog.mdl')
Transform.setPosition(markerL, {x = -7.88, y = 0, z = 1.39})
Transform.setPosition(markerR, {x = 7.88, y = 0, z = 1.39})

Global = {fov = 60, nearFar = {n = 0.1, f = 100}}
Util = {toClipSpace = function(v, fov)
  return util.toClipSpace(v, {x = 0, y = 0, z = 0}, {x = 0, y = 0, z = -1}, {x = 1, y = 0, z = 0},
                          {x = 0, y = 1, z = 0}, fov, 1, 0.1, 100)
end}
calls = {}
MainCamera = {controller = {}}
function MainCamera.controller.takeCruiseControl(self, name) calls[#calls + 1] = 'take:' .. name; return true end
function MainCamera.controller.setCruiseOffset(self, name) calls[#calls + 1] = 'offset:' .. name end
function MainCamera.controller.releaseCruiseControl(self, name) calls[#calls + 1] = 'release:' .. name end
function count(prefix)
  local n = 0
  for _, c in ipairs(calls) do if c:sub(1, #prefix) == prefix then n = n + 1 end end
  return n
end
starPoses = {}
blender = {updateActor = function(self, t) starPoses[frameNo] = t end}
mover = {object = {name = 'dog'}, initDone = true, samples = {4}, lerpSpeeds = {1}}
actormover.onStart(mover)
ActorManager = {
  proxyActors = {boy = 'boy', girl = 'girl', dog = 'dog', boyTarget = 'boy', Moving_Star = 'star'},
  scene = {actors = {boy = {targetBone = {bonePath = 'targetBoy'}}, girl = {targetBone = {bonePath = 'targetGirl'}},
                     dog = {components = {ActorMover = mover}}, star = {components = {StarBlender = blender}}}}}
trackingtarget.onStartNative({name = 'boyTarget', proxyActorName = 'boy', bone = 'target', colliding = true})

shown = {}
function entry(name, bone)
  local e = {actor = {name = name}, color = {a = 1}}
  function e.getGroupActor(self) end
  function e.getGlowCenter(self) return {bonePath = bone} end
  function e.show(self) shown[name] = true end
  function e.hide(self) shown[name] = false end
  function e.update(self) end
  return e
end

-- The two Lua layers: a roll after the gyro and a lift at the end; each keeps the clock it is given.
roll = {name = 'roll', dts = {}}
function roll.onUpdate(self, dt)
  self.dts[frameNo] = dt
  self.localT = full(axis(0, 0, 1, frameNo > 50 and 3 or 0))
end
lift = {name = 'lift', ran = 0}
function lift.onUpdate(self, dt)
  self.ran = self.ran + 1
  self.localT = full(axis(0, 1, 0, 0), {x = 0, y = frameNo > 60 and 0.05 or 0, z = 0, w = 1})
end
gyro = {name = 'gyro'}
look = {name = 'LookAtLayer', localT = {rotation = axis(0, 1, 0, 0)}}
boom = {name = 'boomLayer', cameraCrane = {x = 0, y = 0.5, z = 0}, boomLength = 2, cameraOrbitSquashY = 1}
clamp = {name = 'actorClamp'}
proxy = {name = 'proxylayer', boyTracker = {name = 'boyTarget'}, girlTracker = {}}
tracking = {name = 'trackingLayer', driverName = 'boy', strengthWeight = 0}
actorsLayer = {name = 'actorsLayer', actors = {entry('boy', 'targetBoy'), entry('girl', 'targetGirl')}}
bounds = {name = 'boundsLayer', enabled = true, boundRoot = {},
          boundingActors = {left = {name = 'markerL'}, right = {name = 'markerR'}}}
function layers(withClamp)
  local list = {gyro, roll, look, boom}
  if withClamp then list[#list + 1] = clamp end
  for _, l in ipairs({proxy, {name = 'StarBlenderLayer'}, {name = 'ActorMoverLayer'}, tracking, actorsLayer,
                      bounds, lift}) do
    list[#list + 1] = l
  end
  return list
end
rig = {initialized = true, layers = layers(false)}

function frame(n)
  frameNo = n
  Scene.update(scene)
  local s = TrackingCamera.getSensorRotation(tc)
  if s then inputlayer.setSensorRotation(s) end
  rig.worldT = nil
  camerarig.updateLayersNative(rig)
  -- camera001 follows the rig.
  Transform.setRotation(camera, rig.worldT.rotation)
  Transform.setPosition(camera, rig.worldT.position)
end
)";

ZORBEL::Quaternion about(const Vector3& axis, f32 radians)
{
    ZORBEL::Quaternion q;
    q.setAxisAngle(axis, Radian(radians));
    return q;
}

// The scripted view of frame n: yaw then pitch, in degrees.
struct Attitude
{
    f32 yaw = 0.0f;
    f32 pitch = 0.0f;
};

Attitude attitudeOf(int n)
{
    if (n <= 10)
        return {};
    if (n >= 25 && n <= 27)
        return {0.0f, -90.0f}; // straight down
    if (n < 43)
        return {0.5f * static_cast<f32>(n - 10), 0.0f};
    return {15.0f - 0.4f * static_cast<f32>(n - 43), 20.0f};
}

SQuat yawPitch(const Attitude& a)
{
    return SQuat::axisAngle(SVec::up, a.yaw) * SQuat::axisAngle(SVec::right, a.pitch);
}

SQuat yawOnly(f32 degrees)
{
    return SQuat::axisAngle(SVec::up, degrees);
}

std::array<f64, 4> four(const SQuat& q)
{
    return {q.x, q.y, q.z, q.w};
}

std::array<f64, 4> four(const SVec& v)
{
    return {v.x, v.y, v.z, v.w};
}

// The same rotation (q and -q turn alike), for the sensor read back through the controller.
std::array<f64, 4> signedLike(const SQuat& q, const SQuat& like)
{
    const f64 s = q.dot(like) < 0.0f ? -1.0 : 1.0;
    return {s * q.x, s * q.y, s * q.z, s * q.w};
}

class RigScenario : public LuaFixture<SceneResourceFixture>
{
protected:
    void SetUp() override
    {
        SceneResourceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        writeActorModel("boy.mdl", "targetBoy");
        writeActorModel("girl.mdl", "targetGirl");
        writeActorModel("dog.mdl", "dogBone");
        m_engine = std::make_unique<Engine>();
        PlatformInfo info;
        info.sensor = &m_sensor;
        info.input = &m_input;
        m_engine->setPlatformInfo(&info);
        Engine::setInstance(m_engine.get());
        ASSERT_NE(Locator::getGeneric<SceneManager>(), nullptr);
        ASSERT_NE(Locator::getGeneric<SensorManager>(), nullptr);
        ASSERT_NE(Locator::getGeneric<InputManager>(), nullptr);
        Locator::m_cachedGlobalTime->getTime(0)->setFixedStep(STORY_STEP_US);
        openStory();
        ASSERT_EQ(run(STORY), "");
        // The device's rotation is process-wide: this story starts level.
        ASSERT_EQ(run("inputlayer.setSensorRotation({x = 0, y = 0, z = 0, w = 1})"), "");
    }
    void TearDown() override
    {
        // The device's rotation outlives the story: the next test's starts level.
        if (L)
            run("inputlayer.setSensorRotation({x = 0, y = 0, z = 0, w = 1})");
        closeEnvironment();
        if (SceneManager* scenes = Locator::find<SceneManager>())
        {
            while (scenes->getSceneCount() > 0)
                scenes->destroyScene(scenes->getScene(0));
        }
        // The engine closes its log through the fixture's file system, so it goes first.
        Engine::setInstance(nullptr);
        m_engine.reset();
        SceneResourceFixture::TearDown();
    }

    void openStory()
    {
        openEnvironment();
        ASSERT_NE(L, nullptr);
        sablo::registerLuaApi(m_env.get());
        ASSERT_EQ(run(STORY_CLASSES), "");
    }

    f64 number(const std::string& expression)
    {
        evalLua(L, expression);
        const f64 value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
    std::array<f64, 4> luaFour(const std::string& table)
    {
        return {number(table + ".x"), number(table + ".y"), number(table + ".z"), number(table + ".w")};
    }

    // One frame: the device turned to the frame's view, the services, then the story's update.
    void frame(int n)
    {
        const Attitude a = attitudeOf(n);
        // The controller's sensor mount turns the device a quarter about its right axis.
        m_sensor.m_orientation = about(Vector3(1.0f, 0.0f, 0.0f), HALF_PI) *
                                 about(Vector3(0.0f, 1.0f, 0.0f), a.yaw * DEG) *
                                 about(Vector3(1.0f, 0.0f, 0.0f), a.pitch * DEG);
        Locator::updateAll();
        ASSERT_EQ(run("frame(" + std::to_string(n) + ")"), "") << "frame " << n;
    }

    SGModelInstance* node(const char* name)
    {
        SceneGraph* scene = sablo::LApiSablo::getSceneGraph();
        return scene ? scene->findByName<SGModelInstance>(name) : nullptr;
    }

    // A model with the root and one named bone a unit above it.
    void writeActorModel(const char* file, const char* bone)
    {
        ModelResource model;
        makeTwoBoneModel(model, nullptr);
        model.getTransformNames() = arrayOf<String>({String("root"), String(bone)});
        bool written = false;
        writeBytes(std::string("models/") + file, bytesOf(model, &written));
        ASSERT_TRUE(written);
    }

    TestSensor m_sensor;
    TestInput m_input;
    TestApplication m_application;
    std::unique_ptr<Engine> m_engine;
    TObjectManager<void> m_handles;
};

// What the rig composes, layer by layer, from each layer's formula.
struct Composer
{
    SRT world;

    SVec forward() const
    {
        SVec f = SVec(0.0f, 0.0f, -1.0f, 0.0f).rotateBy(world.rotation);
        f.w = 0.0f;
        return f;
    }
    void right(const SRT& local) { world = world * local; }
    void left(const SRT& local) { world = local * world; }
    void rotation(const SQuat& q)
    {
        SRT local;
        local.rotation = q;
        right(local);
    }
    void identity() { right(SRT()); }
    // The boom: along the horizontal view from the crane point, up or down by the squash.
    void boom(f32 length, f32 squash)
    {
        const SVec f = forward();
        // Near a level view the difference of squares holds only rounding (of a forward whose
        // length is one within rounding), which the square root magnifies: there |f.y| is the
        // same value without it.
        f32 e = squash * (f.y * f.y > 1e-3f ? std::sqrt(std::max(1.0f - f.x * f.x - f.z * f.z, 0.0f))
                                            : std::fabs(f.y));
        if (f.y < 0.0f)
            e = -e;
        SRT local;
        local.position = SVec(f.x * length, CRANE_Y + e * length, f.z * length, 1.0f + length);
        right(local);
    }
    // The clamp towards a target: its heading from the pose so far, plus four degrees.
    SQuat clampTowards(const SVec& target) const
    {
        float yawDegrees = 0.0f;
        const SQuat yaw = world.rotation.getYaw(yawDegrees);
        const SVec fwd = SVec(0.0f, 0.0f, -1.0f, 0.0f).rotateBy(yaw);
        const SVec r = SVec(1.0f, 0.0f, 0.0f, 0.0f).rotateBy(yaw);
        const SVec d(target.x - world.position.x, 0.0f, target.z - world.position.z, 0.0f);
        const f32 a = SVec::angle(fwd, d) * SVec::RAD_TO_DEG;
        return yawOnly(r.dot(d) >= 0.0f ? -a + 4.0f : a + 4.0f);
    }
    void clamp(const SQuat& c) { rotation(world.rotation.conjugate() * (c * world.rotation)); }
    // The bounds layer with no offset: conjugate(W) x (identity x W).
    void bounds() { rotation(world.rotation.conjugate() * (SQuat() * world.rotation)); }
};

// Three components within the tolerance (engine transforms carry no w).
::testing::AssertionResult near3(const char* what, const std::array<f64, 4>& actual,
                                 const std::array<f64, 4>& expected)
{
    for (size_t i = 0; i < 3; ++i)
    {
        if (!(std::fabs(actual[i] - expected[i]) <= STORY_TOLERANCE))
            return ::testing::AssertionFailure()
                   << what << "[" << i << "] is " << actual[i] << ", expected " << expected[i];
    }
    return ::testing::AssertionSuccess();
}

TEST_F(RigScenario, TheNativeAndLuaLayersComposeTheStoryCameraFrameByFrame)
{
    SQuat clampRotation;
    bool clampOn = false;
    f64 releases = 0.0;
    for (int n = 1; n <= 105; ++n)
    {
        SCOPED_TRACE("frame " + std::to_string(n));
        // The scripts' changes at chosen frames.
        if (n == 21)
        {
            ASSERT_EQ(run("look.localT.rotation = axis(0, 1, 0, -6)"), "");
        }
        if (n == 30)
        {
            ASSERT_EQ(run("clamp.clampToActor = boy\nrig.layers = layers(true)"), "");
        }
        if (n == 51)
        {
            ASSERT_EQ(run("gyro.quatY = axis(0, 1, 0, 10)"), "");
        }
        if (n == 60)
        {
            // A frame of 0.6 s: the clamp's duration of 0.5 runs out in it.
            Locator::m_cachedGlobalTime->getTime(0)->setFixedStep(600000);
            ASSERT_EQ(run("clamp.duration = 0.5"), "");
        }
        if (n == 61)
            Locator::m_cachedGlobalTime->getTime(0)->setFixedStep(STORY_STEP_US);
        if (n == 70)
        {
            ASSERT_EQ(run("clamp.clampToActor = nil"), "");
        }
        if (n == 75)
        {
            ASSERT_EQ(run("clamp.clampToActor = boy\nclamp.pitchThreshold = 0.5"), "");
        }
        if (n == 79)
        {
            ASSERT_EQ(run("clamp.pitchThreshold = nil\nActor.destroy(ghost)"), "");
        }
        if (n == 80)
        {
            ASSERT_EQ(run("clamp.clampToActor = ghost"), "");
        }
        // Globals that are nil or not tables, one a frame, leave the frame going.
        const char* const broken[] = {"ActorManager = nil", "ActorManager = 5", "Util = nil",
                                      "Util = 3",           "Global = 7",       "Global = nil"};
        if (n >= 90 && n <= 96)
        {
            ASSERT_EQ(run("saved = saved or {ActorManager, Util, Global}\n"
                          "ActorManager, Util, Global = saved[1], saved[2], saved[3]\n" +
                          std::string(n < 96 ? broken[n - 90] : "")),
                      "");
        }

        // The expected pose from each layer's formula; lookOnLeft false composes the look-at
        // layer on the right instead, to show that the side matters.
        const SQuat s = yawPitch(attitudeOf(n));
        SQuat clampNow = clampRotation;
        SRT beforeClamp;
        SRT proxyPose;
        const auto compose = [&](bool lookOnLeft)
        {
            Composer c;
            c.rotation((n > 50 ? yawOnly(10.0f) : SQuat()) * s);
            c.rotation(SQuat::axisAngle(SVec(0.0f, 0.0f, 1.0f, 0.0f), n > 50 ? 3.0f : 0.0f));
            SRT look;
            look.rotation = n > 20 ? yawOnly(-6.0f) : SQuat();
            if (lookOnLeft)
                c.left(look);
            else
                c.right(look);
            c.boom(BOOM, 1.0f);
            if (n == 30 && lookOnLeft)
            {
                // The boy straight ahead of the pose so far: the clamp turns by +4 degrees.
                float yawDegrees = 0.0f;
                const SVec ahead =
                    SVec(0.0f, 0.0f, -6.0f, 0.0f).rotateBy(c.world.rotation.getYaw(yawDegrees));
                node("boy")->setLocalPosition(
                    Vector3(c.world.position.x + ahead.x, 0.0f, c.world.position.z + ahead.z));
            }
            if ((n >= 30 && n <= 60) || n == 75)
            {
                // Scene.update at the frame's start carries the boy's position into its world.
                const Vector3 p = node("boy")->getLocalTransform().position;
                clampNow = c.clampTowards(SVec(p.x, p.y, p.z, 1.0f));
            }
            beforeClamp = c.world;
            if (clampOn || n >= 30)
                c.clamp(clampNow);
            proxyPose = c.world;
            c.identity(); // proxy
            c.identity(); // star blend
            c.identity(); // actor mover
            c.identity(); // tracking, at strength 0
            c.identity(); // actors
            c.bounds();
            SRT lift;
            lift.position = SVec(0.0f, n > 60 ? 0.05f : 0.0f, 0.0f, 1.0f);
            c.right(lift);
            return c.world;
        };
        if (n == 45)
        {
            const SRT onRight = compose(false);
            EXPECT_GT(std::fabs(onRight.rotation.x - compose(true).rotation.x) +
                          std::fabs(onRight.rotation.z - compose(true).rotation.z),
                      1e-3);
        }
        const SRT expected = compose(true);
        clampRotation = clampNow;
        clampOn = clampOn || n >= 30;
        if (n == 30)
        {
            EXPECT_TRUE(near4("clamp", four(clampRotation), four(yawOnly(4.0f))));
        }

        frame(n);
        if (HasFatalFailure())
            return;
        // The gyro's device rotation came from the controller's sensor rotation.
        EXPECT_TRUE(near4("sensor", signedLike(sablo::LApiInputLayer::getSensorRotation(), s), four(s)));
        EXPECT_TRUE(near4("worldT.rotation", luaFour("rig.worldT.rotation"), four(expected.rotation)));
        EXPECT_TRUE(near4("worldT.position", luaFour("rig.worldT.position"), four(expected.position)));
        EXPECT_EQ(number("lift.ran"), static_cast<f64>(n));
        EXPECT_NEAR(number("roll.dts[" + std::to_string(n) + "]"),
                    n == 1 ? 0.0 : (n == 60 ? 0.6 : STORY_STEP), 1e-5);

        if (n == 10)
        {
            // The boom with a level view ahead: the crane point moved by (0, 0, -2), w by 2.
            EXPECT_TRUE(near4("boom", four(beforeClamp.position), {0.0, CRANE_Y, -BOOM, 1.0 + 1.0 + BOOM}));
            EXPECT_NEAR(number("rig.worldT.position.z"), -BOOM, STORY_TOLERANCE);
            EXPECT_NEAR(number("rig.worldT.position.y"), CRANE_Y, STORY_TOLERANCE);
        }
        if (n == 26)
        {
            // Straight down with a squash of 1: the view sinks by the boom's length.
            EXPECT_NEAR(number("rig.worldT.position.x"), 0.0, STORY_TOLERANCE);
            EXPECT_NEAR(number("rig.worldT.position.y"), CRANE_Y - BOOM, STORY_TOLERANCE);
            EXPECT_NEAR(number("rig.worldT.position.z"), 0.0, STORY_TOLERANCE);
        }
        if (n == 1 || n == 2)
        {
            // The actor mover layer: the clock's first update passes dt 0, the counter goes 1, 2.
            const sablo::ActorMoverData* d = sablo::LApiActorMover::getData(L, String("dog"));
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->lastFrameId, static_cast<u32>(n));
            EXPECT_NEAR(d->blendTimer, n == 1 ? 0.0 : STORY_STEP, 1e-6);
        }
        if (n == 1)
        {
            // The proxy layer: the girl tracker without a name drives the boy's target, so the
            // boy's record takes cruise control twice a frame, with the pose so far.
            sablo::TrackingTargetData* target = sablo::LApiTrackingTarget::getData(L, String("boyTarget"));
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(sablo::LApiProxyLayer::data(L)->boyTarget, target);
            EXPECT_EQ(sablo::LApiProxyLayer::data(L)->girlTarget, target);
            EXPECT_TRUE(check("#calls == 2 and calls[1] == 'take:boy' and calls[2] == 'take:boy'"));
            EXPECT_TRUE(near4("target camera", four(target->camera.rotation), four(proxyPose.rotation)));
            // The tracking layer at strength 0 writes the identity as its offset.
            EXPECT_TRUE(check("tracking.offset.w == 1 and tracking.strength == 0"));
        }
        // Star blend got the pose so far, unless ActorManager was missing.
        const std::string pose = "starPoses[" + std::to_string(n) + "]";
        if (n == 90 || n == 91)
        {
            EXPECT_TRUE(check(pose + " == nil"));
        }
        else
        {
            EXPECT_TRUE(near4("star rotation", luaFour(pose + ".rotation"), four(proxyPose.rotation)));
            EXPECT_TRUE(near3("star position", luaFour(pose + ".position"), four(proxyPose.position)));
        }
        if (n == 60)
        {
            EXPECT_NEAR(number("clamp.duration"), -0.1, 1e-5);
            EXPECT_TRUE(check("clamp.clampToActor == 0"));
        }
        // Unresolved (0) or missing clampToActor: the last clamp stays (the pose checks it).
        if (n == 69)
        {
            EXPECT_TRUE(check("clamp.clampToActor == 0"));
        }
        if (n == 74)
        {
            EXPECT_TRUE(check("clamp.clampToActor == nil"));
        }
        // The level camera within the pitch threshold ends the clamp, and so does a stale actor.
        if (n == 75 || n == 80)
        {
            EXPECT_TRUE(check("clamp.clampToActor == 0"));
        }
        // The bounds layer never had to correct a view between its markers.
        EXPECT_TRUE(check("bounds.boundingOffset == nil"));
    }
    releases = number("count('release:boy')");

    // The scene goes mid-run: the layers find nothing, the pose is still written and the boy's
    // target lets the camera go once.
    ASSERT_EQ(run("Scene.destroy(scene)"), "");
    for (int n = 106; n <= 110; ++n)
    {
        frame(n);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(check("rig.worldT ~= nil"));
        EXPECT_EQ(number("lift.ran"), static_cast<f64>(n));
    }
    EXPECT_EQ(number("count('release:boy')"), releases + 1.0);

    // A second story in the same process: a new environment, scene and rig.
    closeEnvironment();
    if (SceneManager* scenes = Locator::find<SceneManager>())
    {
        while (scenes->getSceneCount() > 0)
            scenes->destroyScene(scenes->getScene(0));
    }
    openStory();
    ASSERT_EQ(run(STORY), "");
    for (int n = 111; n <= FRAMES; ++n)
    {
        frame(n);
        if (HasFatalFailure())
            return;
        const SQuat s = yawPitch(attitudeOf(n));
        EXPECT_TRUE(near4("sensor", signedLike(sablo::LApiInputLayer::getSensorRotation(), s), four(s)));
        EXPECT_TRUE(check("rig.worldT ~= nil and lift.ran == " + std::to_string(n - 110)));
        EXPECT_TRUE(check("starPoses[" + std::to_string(n) + "] ~= nil"));
    }
}
} // namespace
} // namespace ZORBEL::test
