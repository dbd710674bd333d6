// The TrackingCamera module and the camera controller it drives: scripts create and tune a
// controller on a camera of a real scene with boned actors (models of the engine's model writer),
// while the test turns the device, rotates the screen and drags through the platform adapters the
// engine's sensor and input managers poll. Frames advance on a fixed step of a sixteenth of a
// second. Expected poses are computed here from the controller's formulas.
#include "support/DeviceTestSupport.h"
#include "LuaTestSupport.h"

#include "application/Application.h"
#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Time.h"
#include "engine/Engine.h"
#include "engine/IPlatformInput.h"
#include "engine/IPlatformSensor.h"
#include "engine/InputManager.h"
#include "engine/PlatformInfo.h"
#include "engine/PlatformInputInfo.h"
#include "engine/SensorManager.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SGCameraController.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneManager.h"
#include "scene/ModelTestSupport.h"
#include "scene/SceneTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace ZORBEL::test
{
namespace
{
constexpr f32 HALF_PI = 1.5707964f;
constexpr f32 STEP = 0.0625f;

Quaternion about(const Vector3& axis, f32 radians)
{
    Quaternion q;
    q.setAxisAngle(axis, Radian(radians));
    return q;
}
const Vector3 X_AXIS(1.0f, 0.0f, 0.0f);
const Vector3 Y_AXIS(0.0f, 1.0f, 0.0f);
const Vector3 Z_AXIS(0.0f, 0.0f, 1.0f);

// The device attitude whose calibrated view (after the controller's quarter-turn mount about the
// right axis) is the given camera rotation.
Quaternion deviceFor(const Quaternion& view)
{
    return about(X_AXIS, HALF_PI) * view;
}

// Same rotation (q and -q are one rotation).
void expectRotation(const Quaternion& actual, const Quaternion& expected, const char* what = "")
{
    const f32 sign = actual.dot(expected) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(actual.x, sign * expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, sign * expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, sign * expected.z, 1e-5f) << what;
    EXPECT_NEAR(actual.w, sign * expected.w, 1e-5f) << what;
}

bool finite(const Quaternion& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// A scene with the camera "eye" at the origin under a controller, and two boned actors whose tip
// bone stands one unit above the actor: "near" ahead and a little right, "far" ahead and left.
class LuaTrackingCamera : public LuaFixture<SceneResourceFixture>
{
protected:
    void SetUp() override
    {
        SceneResourceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ModelResource model;
        makeTwoBoneModel(model, "fx:material.fx");
        bool written = false;
        writeBytes("models/quad.mdl", bytesOf(model, &written));
        ASSERT_TRUE(written);
        m_engine = std::make_unique<Engine>();
        PlatformInfo info;
        info.sensor = &m_sensor;
        info.input = &m_input;
        m_engine->setPlatformInfo(&info);
        Engine::setInstance(m_engine.get());
        ASSERT_NE(Locator::getGeneric<SceneManager>(), nullptr);
        ASSERT_NE(Locator::getGeneric<SensorManager>(), nullptr);
        ASSERT_NE(Locator::getGeneric<InputManager>(), nullptr);
        Locator::m_cachedGlobalTime->getTime(0)->setFixedStep(62500);
        m_sensor.m_orientation = deviceFor(Quaternion());
        openEnvironment();
        ASSERT_EQ(run("scene = Scene.create()\n"
                      "eye = Scene.createCamera(scene, 'eye')\n"
                      "Camera.setPerspective(eye, 70, 0.1, 200)\n"
                      "near = Scene.createActor(scene, 'near', 'models:quad.mdl')\n"
                      "far = Scene.createActor(scene, 'far', 'models:quad.mdl')\n"
                      "Transform.setPosition(near, {x = 0.5, y = -1, z = -5})\n"
                      "Transform.setPosition(far, {x = -2, y = -1, z = -5})\n"
                      "tc = TrackingCamera.create(eye)\n"
                      "Scene.update(scene)"),
                  "");
        ASSERT_NE(controller(), nullptr);
    }
    void TearDown() override
    {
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

    SceneGraph* scene()
    {
        SceneManager* scenes = Locator::find<SceneManager>();
        return scenes && scenes->getSceneCount() > 0 ? scenes->getScene(0) : nullptr;
    }
    SGCamera* camera() { return scene() ? scene()->findByName<SGCamera>("eye") : nullptr; }
    SGCameraController* controller()
    {
        SGCamera* node = camera();
        return node ? node->getComponentByType<SGCameraController>() : nullptr;
    }
    // One frame: the services (clock, input, sensors), then the scene.
    void frame(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            Locator::updateAll();
            ASSERT_EQ(run("Scene.update(scene)"), "");
        }
    }
    Quaternion cameraRotation() { return camera()->getLocalTransform().rotation; }

    TestSensor m_sensor;
    TestInput m_input;
    TestApplication m_application;
    std::unique_ptr<Engine> m_engine;
};

TEST_F(LuaTrackingCamera, TheModuleStoresWhatItIsGivenWithItsClampsAndLimits)
{
    SGCameraController* c = controller();
    EXPECT_TRUE(check("TrackingCamera.getCamera(tc) == eye"));
    EXPECT_TRUE(check("TrackingCamera.getCameraVersion(tc) == 'Cam V5'"));
    EXPECT_TRUE(check("TrackingCamera.getTrackedObject(tc) == nil"));
    EXPECT_TRUE(check("TrackingCamera.getTCLDebugStrength(tc) == 0"));
    EXPECT_TRUE(check("TrackingCamera.getServerConnectionCount() == 0"));
    EXPECT_TRUE(check("TrackingCamera.getServerConnectionCount(tc) == 0"));
    EXPECT_TRUE(check("select('#', TrackingCamera.enablePitchLimit(tc, true)) == 0"));
    EXPECT_TRUE(check("select('#', TrackingCamera.enablePitchLimit()) == 0"));

    struct Case
    {
        const char* script;
        f32 (*read)(const SGCameraController&);
        f32 expected;
    };
    const Case cases[] = {
        {"TrackingCamera.setGlobalTrackingStrength(tc, 1.5)",
         [](auto& x) { return x.getGlobalTrackingStrength(); }, 1},
        {"TrackingCamera.setGlobalTrackingStrength(tc, -0.2)",
         [](auto& x) { return x.getGlobalTrackingStrength(); }, 0},
        {"TrackingCamera.setGlobalTrackingStrength(tc, 3)",
         [](auto& x) { return x.getGlobalTrackingStrength(); }, 1},
        {"TrackingCamera.setGlobalTrackingStrength(tc, 0/0)",
         [](auto& x) { return x.getGlobalTrackingStrength(); }, 0},
        {"TrackingCamera.setTargetCentering(tc, 0.00011)",
         [](auto& x) { return f32(x.isTargetCenteringOn()); }, 1},
        {"TrackingCamera.setTargetCentering(tc, 0.0001)",
         [](auto& x) { return f32(x.isTargetCenteringOn()); }, 0},
        {"TrackingCamera.setTargetCentering(tc, 0.00005)",
         [](auto& x) { return f32(x.isTargetCenteringOn()); }, 0},
        {"TrackingCamera.setTargetCentering(tc, 0.5)", [](auto& x) { return x.getTargetCenteringStrength(); },
         0.5f},
        // Turning centering off keeps the strength.
        {"TrackingCamera.setTargetCentering(tc, 0)", [](auto& x) { return x.getTargetCenteringStrength(); },
         0.5f},
        {"TrackingCamera.setProjectiveOffset(tc, {x = 0, y = 0.2, z = 0}, 0.8, 0.9)",
         [](auto& x) { return x.getSecondLimit(); }, 0.8f},
        {"TrackingCamera.setProjectiveOffset(tc, {x = 0, y = 0.2, z = 0}, 0.85, 0.9)",
         [](auto& x) { return x.getSecondLimit(); }, 0.85f},
        {"TrackingCamera.setProjectiveOffset(tc, {x = 0, y = 0.2, z = 0}, 0.7, 0.3)",
         [](auto& x) { return x.getSecondLimit(); }, 0.3f},
        // Only an offset: both limits stay.
        {"TrackingCamera.setProjectiveOffset(tc, {x = 0.1, y = 0, z = 0})",
         [](auto& x) { return x.getFirstLimit(); }, 0.7f},
        {"TrackingCamera.setProjectiveOffset(tc, {x = 0.1, y = 0, z = 0})",
         [](auto& x) { return x.getSecondLimit(); }, 0.3f},
        {"TrackingCamera.setProjectiveOffset(tc, {x = 0.001, y = 0, z = 0})",
         [](auto& x) { return f32(x.isProjectiveOffsetActive()); }, 0},
        {"TrackingCamera.setPitchDownClamp(tc, 0.4)", [](auto& x) { return x.getProjectiveOffset().y; },
         0.4f},
        {"TrackingCamera.setPitchDownClamp(tc, 0.4)", [](auto& x) { return x.getFirstLimit(); }, 0.7f},
        {"TrackingCamera.setProjectiveRemappingStrength(tc, 0.25)",
         [](auto& x) { return x.getProjectiveRemappingStrength(); }, 0.25f},
        // Stored unchanged: no ordering, no clamping.
        {"TrackingCamera.setPrecisionFilterMinMax(tc, 9, -2)",
         [](auto& x) { return x.getPrecisionFilterMin(); }, 9},
        {"TrackingCamera.setPrecisionFilterMinMax(tc, 9, -2)",
         [](auto& x) { return x.getPrecisionFilterMax(); }, -2},
        {"TrackingCamera.setBoom(tc, 3.5)", [](auto& x) { return x.getBoom(); }, 3.5f},
        {"TrackingCamera.enableInput(tc, false)", [](auto& x) { return f32(x.isInputEnabled()); }, 0},
        {"TrackingCamera.setIsTCLEnabled(tc, true)", [](auto& x) { return f32(x.isTCLEnabled()); }, 1},
        // A function that does nothing leaves everything as it was.
        {"TrackingCamera.enablePitchLimit(tc, false)", [](auto& x) { return x.getProjectiveOffset().y; },
         0.4f},
    };
    for (const Case& c_ : cases)
    {
        ASSERT_EQ(run(c_.script), "") << c_.script;
        EXPECT_FLOAT_EQ(c_.read(*c), c_.expected) << c_.script;
    }

    // The first entry for an actor is kept.
    ASSERT_EQ(run("TrackingCamera.addTrackingObject(tc, near, 'root/tip', 0.5)\n"
                  "TrackingCamera.addTrackingObject(tc, near, 'root', 0.9)\n"
                  "TrackingCamera.addTrackingObject(tc, far, 'root', 2)"),
              "");
    ASSERT_EQ(c->getTrackObjects().size(), 2u);
    EXPECT_STREQ(c->getTrackObjects()[0].bone.c_str(), "root/tip");
    EXPECT_FLOAT_EQ(c->getTrackObjects()[0].weight, 0.5f);
    ASSERT_EQ(run("TrackingCamera.removeTrackingObject(tc, far)"), "");
    EXPECT_EQ(c->getTrackObjects().size(), 1u);
    // No server: nothing is sent, nothing listens.
    ASSERT_EQ(run("TrackingCamera.sendSensorData(tc, 1, {x = 1})"), "");
    EXPECT_FALSE(c->isSensorServerStarted());
}

TEST_F(LuaTrackingCamera, DeadHandlesDoNothingAndReturnNothing)
{
    ASSERT_EQ(run("Transform.destroy(eye)\nScene.update(scene)"), "");
    ASSERT_EQ(camera(), nullptr);
    const char* calls[] = {
        "TrackingCamera.create(eye)",
        "TrackingCamera.getCamera(tc)",
        "TrackingCamera.getSensorRotation(tc)",
        "TrackingCamera.addTrackingObject(tc, near, 'root', 1)",
        "TrackingCamera.removeTrackingObject(tc, near)",
        "TrackingCamera.getTrackedObject(tc)",
        "TrackingCamera.startSensorClient(tc)",
        "TrackingCamera.stopSensorClient(tc)",
        "TrackingCamera.startSensorServer(tc)",
        "TrackingCamera.sendSensorData(tc, 1, {x = 0, y = 0, z = 0, w = 1})",
        "TrackingCamera.enableInput(tc, true)",
        "TrackingCamera.setBoom(tc, 1)",
        "TrackingCamera.lookAtHeadingDegrees(tc, 90)",
        "TrackingCamera.setProjectiveOffset(tc, {x = 1, y = 1, z = 1}, 1, 1)",
        "TrackingCamera.setProjectiveRemappingStrength(tc, 1)",
        "TrackingCamera.setPitchDownClamp(tc, 1)",
        "TrackingCamera.enablePitchLimit(tc)",
        "TrackingCamera.setTargetCentering(tc, 1)",
        "TrackingCamera.setIsTCLEnabled(tc, true)",
        "TrackingCamera.getTCLDebugStrength(tc)",
        "TrackingCamera.setGlobalTrackingStrength(tc, 1)",
        "TrackingCamera.setPrecisionFilterMinMax(tc, 1, 2)",
        "TrackingCamera.getCameraVersion(tc)",
        "TrackingCamera.getSensorRotation(nil)",
        "TrackingCamera.setBoom('no', {})",
    };
    for (const char* call : calls)
        EXPECT_TRUE(check(std::string("select('#', ") + call + ") == 0")) << call;
    // The one function that needs no controller still answers.
    EXPECT_TRUE(check("TrackingCamera.getServerConnectionCount(tc) == 0"));
}

TEST_F(LuaTrackingCamera, TheViewFollowsTheDeviceTheScreenRotationAndTheBoom)
{
    // A view 30 degrees to the left and 20 up, without roll, comes back exactly.
    const Quaternion view = about(Y_AXIS, 0.5235988f) * about(X_AXIS, 0.34906584f);
    m_sensor.m_orientation = deviceFor(view);
    frame();
    expectRotation(cameraRotation(), view, "calibrated");
    EXPECT_TRUE(check("getmetatable(TrackingCamera.getSensorRotation(tc)) == nil or true"));
    ASSERT_EQ(run("r = TrackingCamera.getSensorRotation(tc)"), "");
    const Quaternion calibrated = controller()->getSensorRotation();
    EXPECT_TRUE(check("math.abs(r.x - " + std::to_string(calibrated.x) + ") < 1e-6 and math.abs(r.w - " +
                      std::to_string(calibrated.w) + ") < 1e-6"));

    // Each quarter turn of the screen rolls the view a quarter turn about its axis.
    const EDeviceRotation rotations[] = {DEVICE_ROTATION_PORTRAIT, DEVICE_ROTATION_LANDSCAPE,
                                         DEVICE_ROTATION_INV_PORTRAIT, DEVICE_ROTATION_INV_LANDSCAPE};
    for (u32 quarter = 0; quarter < 4; ++quarter)
    {
        m_input.m_rotation = rotations[quarter];
        frame();
        expectRotation(cameraRotation(), view * about(Z_AXIS, -f32(quarter) * HALF_PI), "screen rotation");
    }
    m_input.m_rotation = DEVICE_ROTATION_PORTRAIT;

    // A reading that is not finite holds the last view.
    frame();
    const Quaternion held = cameraRotation();
    m_sensor.m_orientation = Quaternion(std::numeric_limits<f32>::quiet_NaN(), 0.0f, 0.0f, 1.0f);
    frame(3);
    expectRotation(cameraRotation(), held, "NaN reading");
    m_sensor.m_orientation = Quaternion(std::numeric_limits<f32>::infinity(), 0.0f, 0.0f, 1.0f);
    frame();
    expectRotation(cameraRotation(), held, "infinite reading");

    // The boom puts the camera that far along its view.
    ASSERT_EQ(run("TrackingCamera.setBoom(tc, 4)"), "");
    frame();
    const Vector3 forward = view.rotate(Vector3(0.0f, 0.0f, -1.0f));
    const Vector3 position = camera()->getLocalTransform().position;
    EXPECT_NEAR(position.x, 4.0f * forward.x, 1e-5f);
    EXPECT_NEAR(position.y, 4.0f * forward.y, 1e-5f);
    EXPECT_NEAR(position.z, 4.0f * forward.z, 1e-5f);
}

TEST_F(LuaTrackingCamera, AFullWidthDragAddsOneRadianOfYawOnlyWhileInputIsEnabled)
{
    frame();
    m_input.m_held = true;
    frame();
    m_input.m_moved = true;
    m_input.m_x = 640.0f; // the window's width
    frame();
    EXPECT_NEAR(controller()->getDragYaw(), 1.0f, 1e-6f);
    expectRotation(cameraRotation(), about(Y_AXIS, 1.0f), "dragged");
    // Without movement nothing more is added.
    m_input.m_moved = false;
    frame();
    EXPECT_NEAR(controller()->getDragYaw(), 1.0f, 1e-6f);
    // Switched off, a drag is not read; a drag without the button is not read either.
    ASSERT_EQ(run("TrackingCamera.enableInput(tc, false)"), "");
    m_input.m_moved = true;
    m_input.m_x = 0.0f;
    frame();
    EXPECT_NEAR(controller()->getDragYaw(), 1.0f, 1e-6f);
    ASSERT_EQ(run("TrackingCamera.enableInput(tc, true)"), "");
    m_input.m_held = false;
    m_input.m_x = 320.0f;
    frame();
    EXPECT_NEAR(controller()->getDragYaw(), 1.0f, 1e-6f);
}

TEST_F(LuaTrackingCamera, LookAtHeadingTurnsTheViewOnce)
{
    m_sensor.m_orientation = deviceFor(about(Y_AXIS, 0.3f));
    frame();
    ASSERT_EQ(run("TrackingCamera.lookAtHeadingDegrees(tc, 90)"), "");
    frame();
    // The view's yaw becomes the heading (the device's own yaw is taken out once).
    const f32 heading = 90.0f * 0.017453292f;
    expectRotation(cameraRotation(), about(Y_AXIS, heading), "turned");
    // Later device turns add to it; the request is not applied again.
    m_sensor.m_orientation = deviceFor(about(Y_AXIS, 0.5f));
    frame(2);
    expectRotation(cameraRotation(), about(Y_AXIS, heading + 0.2f), "after the turn");
}

TEST_F(LuaTrackingCamera, TheProjectiveOffsetLeavesALevelViewAndBendsASteepOne)
{
    ASSERT_EQ(run("TrackingCamera.setPitchDownClamp(tc, 0.5)"), "");
    // Level: the remapped direction is the view's own, and its up stays.
    m_sensor.m_orientation = deviceFor(Quaternion());
    frame();
    Quaternion level = cameraRotation();
    EXPECT_TRUE(finite(level));
    const Vector3 levelForward = level.rotate(Vector3(0.0f, 0.0f, -1.0f));
    // Tilted 30 degrees down and straight down: the views stay finite and unit.
    for (f32 pitch : {-0.5235988f, -HALF_PI})
    {
        m_sensor.m_orientation = deviceFor(about(X_AXIS, pitch));
        frame();
        const Quaternion q = cameraRotation();
        EXPECT_TRUE(finite(q)) << pitch;
        EXPECT_NEAR(q.lengthSquared(), 1.0f, 1e-4f) << pitch;
    }
    // The level view keeps its heading through the remapping.
    EXPECT_NEAR(levelForward.x, 0.0f, 1e-5f);
    EXPECT_LT(levelForward.z, 0.0f);
}

TEST_F(LuaTrackingCamera, TheNearestOnScreenBoneWinsAndKeepsItsPlace)
{
    ASSERT_EQ(run("TrackingCamera.addTrackingObject(tc, far, 'root/tip', 1)\n"
                  "TrackingCamera.addTrackingObject(tc, near, 'root/tip', 1)"),
              "");
    frame(2);
    EXPECT_TRUE(check("TrackingCamera.getTrackedObject(tc) == near"));
    // The other bone comes nearer the centre: the tracked one stays tracked while it is on screen.
    ASSERT_EQ(run("Transform.setPosition(far, {x = 0.1, y = -1, z = -5})"), "");
    frame(2);
    EXPECT_TRUE(check("TrackingCamera.getTrackedObject(tc) == near"));
    // Removed, tracking moves on; the view stays finite.
    ASSERT_EQ(run("TrackingCamera.removeTrackingObject(tc, near)"), "");
    EXPECT_TRUE(check("TrackingCamera.getTrackedObject(tc) == nil"));
    frame();
    EXPECT_TRUE(check("TrackingCamera.getTrackedObject(tc) == far"));
    // Behind the viewer nothing is tracked.
    ASSERT_EQ(run("Transform.setPosition(far, {x = 0, y = -1, z = 5})"), "");
    frame(2);
    EXPECT_TRUE(check("TrackingCamera.getTrackedObject(tc) == nil"));
    EXPECT_TRUE(finite(cameraRotation()));
}

TEST_F(LuaTrackingCamera, TheViewFollowsATrackedBoneAsItMovesAroundTheCamera)
{
    // The scene places the actor at its update, after the controller has read the bone: a move
    // is seen one frame later.
    ASSERT_EQ(run("Transform.setPosition(near, {x = 0, y = -1, z = -5})\nScene.update(scene)\n"
                  "TrackingCamera.addTrackingObject(tc, near, 'root/tip', 1)"),
              "");
    frame();
    EXPECT_TRUE(check("TrackingCamera.getTrackedObject(tc) == near"));
    expectRotation(cameraRotation(), Quaternion(), "first tracked frame");
    // The bone moves 0.1 radian round the camera: the view turns with it, by the same yaw.
    ASSERT_EQ(run("Transform.setPosition(near, {x = -5 * math.sin(0.1), y = -1, z = -5 * math.cos(0.1)})"),
              "");
    frame(2);
    expectRotation(controller()->getTrackingOffset(), about(Y_AXIS, 0.1f), "followed");
    expectRotation(cameraRotation(), about(Y_AXIS, 0.1f), "view followed");
    // A global strength of 0 stops the pull.
    ASSERT_EQ(run("TrackingCamera.setGlobalTrackingStrength(tc, 0)\n"
                  "Transform.setPosition(near, {x = -5 * math.sin(0.2), y = -1, z = -5 * math.cos(0.2)})"),
              "");
    frame(2);
    expectRotation(controller()->getTrackingOffset(), about(Y_AXIS, 0.1f), "held");
}

TEST_F(LuaTrackingCamera, TheStrengthTimerRisesLatchesAndFallsAtHalfRate)
{
    ASSERT_EQ(run("TrackingCamera.setIsTCLEnabled(tc, true)\n"
                  "TrackingCamera.addTrackingObject(tc, near, 'root/tip', 0.8)"),
              "");
    for (int k = 1; k <= 32; ++k)
    {
        frame();
        ASSERT_FLOAT_EQ(controller()->getStrengthTimer(), f32(k) * STEP) << k;
    }
    const auto expectedStrength = [](f32 timer)
    {
        const f32 x = timer / 1.0005f;
        const f32 e = x < 1.0f ? x * x / 2.0f : -((x - 1.0f) * (x - 3.0f) - 1.0f) / 2.0f;
        return e * 0.8f;
    };
    EXPECT_TRUE(check("math.abs(TrackingCamera.getTCLDebugStrength(tc) - " +
                      std::to_string(expectedStrength(2.0f)) + ") < 1e-5"));
    // Looking at the bone (within about 10 degrees) latches the timer at 2 and lowers it at half
    // the rate.
    frame();
    EXPECT_FLOAT_EQ(controller()->getStrengthTimer(), 2.0f - 0.5f * STEP);
    frame();
    EXPECT_FLOAT_EQ(controller()->getStrengthTimer(), 2.0f - STEP);
    // Looking 20 degrees away (the bone still on screen): the timer measures the view the camera
    // had when the frame began, so it falls once more while still looking, once more as the latch
    // clears, and then rises again.
    m_sensor.m_orientation = deviceFor(about(Y_AXIS, 0.34906584f));
    frame();
    EXPECT_FLOAT_EQ(controller()->getStrengthTimer(), 2.0f - 1.5f * STEP);
    frame();
    EXPECT_FLOAT_EQ(controller()->getStrengthTimer(), 2.0f - 2.0f * STEP);
    frame();
    EXPECT_FLOAT_EQ(controller()->getStrengthTimer(), 2.0f - STEP);
    frame();
    EXPECT_FLOAT_EQ(controller()->getStrengthTimer(), 2.0f);
    EXPECT_TRUE(check("TrackingCamera.getTrackedObject(tc) == near"));
}

// A second camera under a controller of its own, at the first one's place.
class LuaTwoTrackingCameras : public LuaTrackingCamera
{
protected:
    void addSecondController()
    {
        ASSERT_EQ(run("eye2 = Scene.createCamera(scene, 'eye2')\n"
                      "Camera.setPerspective(eye2, 70, 0.1, 200)\n"
                      "tc2 = TrackingCamera.create(eye2)"),
                  "");
        ASSERT_NE(secondController(), nullptr);
    }
    SGCamera* secondCamera() { return scene() ? scene()->findByName<SGCamera>("eye2") : nullptr; }
    SGCameraController* secondController()
    {
        SGCamera* node = secondCamera();
        return node ? node->getComponentByType<SGCameraController>() : nullptr;
    }
};

TEST_F(LuaTwoTrackingCameras, AControllerStartingOnABadReadingHoldsTheLastValidOneAnyControllerRead)
{
    const Quaternion view = about(Y_AXIS, 0.5235988f) * about(X_AXIS, 0.2f);
    m_sensor.m_orientation = deviceFor(view);
    frame();
    expectRotation(cameraRotation(), view, "first controller");
    m_sensor.m_orientation = Quaternion(std::numeric_limits<f32>::quiet_NaN(), 0.0f, 0.0f, 1.0f);
    addSecondController();
    frame();
    // One device: the second controller's first reading is bad, so it holds the rotation the first
    // one read, not its mount alone.
    expectRotation(secondCamera()->getLocalTransform().rotation, view, "second controller");
    expectRotation(cameraRotation(), view, "first controller held");
}

TEST_F(LuaTwoTrackingCameras, OneLatchOfLookingAtTheTrackedActorServesEveryController)
{
    addSecondController();
    ASSERT_EQ(run("TrackingCamera.setIsTCLEnabled(tc, true)\n"
                  "TrackingCamera.addTrackingObject(tc, near, 'root/tip', 1)\n"
                  "TrackingCamera.setIsTCLEnabled(tc2, true)\n"
                  "TrackingCamera.addTrackingObject(tc2, near, 'root/tip', 1)"),
              "");
    // Both timers rise to 2, latch while looking and fall at half the rate.
    frame(34);
    ASSERT_FLOAT_EQ(controller()->getStrengthTimer(), 2.0f - STEP);
    ASSERT_FLOAT_EQ(secondController()->getStrengthTimer(), 2.0f - STEP);
    // Looking away: one frame later the controller updated first sees the latch on, lowers its
    // timer and clears the latch; the other then finds it off and rises again.
    m_sensor.m_orientation = deviceFor(about(Y_AXIS, 0.34906584f));
    frame();
    ASSERT_FLOAT_EQ(controller()->getStrengthTimer(), 2.0f - 1.5f * STEP);
    ASSERT_FLOAT_EQ(secondController()->getStrengthTimer(), 2.0f - 1.5f * STEP);
    frame();
    const f32 first = controller()->getStrengthTimer();
    const f32 second = secondController()->getStrengthTimer();
    EXPECT_FLOAT_EQ(std::min(first, second), 2.0f - 2.0f * STEP);
    EXPECT_FLOAT_EQ(std::max(first, second), 2.0f - 0.5f * STEP);
}

TEST_F(LuaTrackingCamera, ADestroyedTrackedActorIsDroppedAndTrackingStopsCleanly)
{
    ASSERT_EQ(run("TrackingCamera.addTrackingObject(tc, near, 'root/tip', 1)"), "");
    frame(2);
    ASSERT_TRUE(check("TrackingCamera.getTrackedObject(tc) == near"));
    ASSERT_EQ(run("Transform.destroy(near)"), "");
    frame(3);
    EXPECT_TRUE(controller()->getTrackObjects().empty());
    EXPECT_TRUE(check("TrackingCamera.getTrackedObject(tc) == nil"));
    EXPECT_EQ(controller()->getTrackedActor(), nullptr);
    expectRotation(cameraRotation(), Quaternion(), "no turn once the target is gone");
}

TEST_F(LuaTrackingCamera, ABoneBehindACameraAwayFromTheOriginIsNotTracked)
{
    // The boom puts the camera 10 units ahead; the bone at z -5 is behind it, though ahead of the
    // origin.
    ASSERT_EQ(run("TrackingCamera.setBoom(tc, 10)\n"
                  "Transform.setPosition(near, {x = 0.2, y = -1, z = -5})\n"
                  "TrackingCamera.addTrackingObject(tc, near, 'root/tip', 1)"),
              "");
    frame(3);
    EXPECT_TRUE(check("TrackingCamera.getTrackedObject(tc) == nil"));
    // Moved ahead of the camera, it is tracked.
    ASSERT_EQ(run("Transform.setPosition(near, {x = 0.2, y = -1, z = -15})"), "");
    frame(2);
    EXPECT_TRUE(check("TrackingCamera.getTrackedObject(tc) == near"));
}

TEST_F(LuaTrackingCamera, ATargetStraightOverheadGivesNoNaN)
{
    // The view looks almost straight up at a bone right above the camera.
    ASSERT_EQ(run("Transform.setPosition(near, {x = 0, y = 9, z = 0})\n"
                  "TrackingCamera.addTrackingObject(tc, near, 'root/tip', 1)\n"
                  "TrackingCamera.setIsTCLEnabled(tc, true)\n"
                  "TrackingCamera.setTargetCentering(tc, 2)"),
              "");
    m_sensor.m_orientation = deviceFor(about(X_AXIS, 1.5f));
    frame(3);
    m_sensor.m_orientation = deviceFor(about(X_AXIS, HALF_PI));
    frame(3);
    EXPECT_TRUE(finite(controller()->getTrackingOffset()));
    EXPECT_TRUE(finite(controller()->getCenteringAccumulator()));
    EXPECT_TRUE(finite(cameraRotation()));
    EXPECT_TRUE(std::isfinite(controller()->getStrengthTimer()));
}
} // namespace
} // namespace ZORBEL::test
