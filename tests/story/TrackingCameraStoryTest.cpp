// A story that steers its camera with a TrackingCamera controller, played through the client
// library as a desktop host plays it: the host's desktop motion turns the virtual device, touches
// drag, and the camera's pose after each drawn frame is the one the controller's formulas give.
#include "StoryTestSupport.h"

#include "core/Locator.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneManager.h"
#include "libzorbelclient/ZorbelClientDesktop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// Builds a rotation of the given radians about an axis, so the expected poses below read as a yaw
// factor times a pitch factor.
Quaternion about(const Vector3& axis, f32 radians)
{
    Quaternion q;
    q.setAxisAngle(axis, Radian(radians));
    return q;
}

// Compares component by component within 1e-5. The expected quaternion's sign is flipped when the
// dot product is negative, because q and -q give the same rotation; for example, an actual
// (0,0,0,-1) still matches an expected identity (0,0,0,1).
void expectRotation(const Quaternion& actual, const Quaternion& expected, const char* what)
{
    const f32 sign = actual.dot(expected) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(actual.x, sign * expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, sign * expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, sign * expected.z, 1e-5f) << what;
    EXPECT_NEAR(actual.w, sign * expected.w, 1e-5f) << what;
}

// At start the script makes a scene, a camera named "eye" and a tracking controller on it with a
// boom of 2. Each update advances the scene, so each drawn frame leaves the camera where the
// controller puts it.
const char* const STORY = "Application = {}\n"
                          "function Application.onInitialize()\n"
                          "    scene = Scene.create()\n"
                          "    eye = Scene.createCamera(scene, 'eye')\n"
                          "    tc = TrackingCamera.create(eye)\n"
                          "    TrackingCamera.setBoom(tc, 2)\n"
                          "    return true\n"
                          "end\n"
                          "function Application.onUpdate() Scene.update(scene) end\n"
                          "function Application.onTerminate() Scene.destroy(scene) end\n";

class TrackingCameraStory : public ::testing::Test
{
protected:
    // The motion object is released before the library is unloaded. A test that fails before
    // creating it leaves m_motion null, and the destroy is skipped.
    void TearDown() override
    {
        if (m_motion)
            zorbelMotionDestroy(m_motion);
        zorbelUnload();
    }

    // Looks the camera up by name in the first scene of the located scene manager. A missing
    // manager, scene or camera records a failure and returns the all-zero quaternion, which no
    // expected rotation matches.
    Quaternion cameraRotation()
    {
        SceneManager* scenes = Locator::find<SceneManager>();
        SGCamera* camera = scenes && scenes->getSceneCount() > 0
                               ? scenes->getScene(0)->findByName<SGCamera>("eye")
                               : nullptr;
        EXPECT_NE(camera, nullptr);
        return camera ? camera->getLocalTransform().rotation : Quaternion(0, 0, 0, 0);
    }
    // Unlike cameraRotation, this assumes the manager, the scene and the camera all exist. The
    // test calls it only after cameraRotation has checked them.
    Vector3 cameraPosition()
    {
        SceneManager* scenes = Locator::find<SceneManager>();
        SGCamera* camera = scenes->getScene(0)->findByName<SGCamera>("eye");
        return camera->getLocalTransform().position;
    }

    TempDir m_dir;
    // Declared after m_dir because members are built in declaration order, so the temporary
    // directory exists before it is made current.
    WorkingDirectory m_cwd{m_dir.path()};
    zorbelDesktopMotion_t* m_motion = nullptr;
};

TEST_F(TrackingCameraStory, TheHostsMotionAndDragsTurnTheCameraAsTheControllerComputes)
{
    zorbelConfig_t config{};
    config.arguments = "";
    ASSERT_EQ(zorbelLoad(0, nullptr, &config), 1);
    std::filesystem::create_directories(m_dir.file("cam/scripts"));
    TempDir::write(m_dir.file("cam/scripts/app.lua"), STORY);
    // The package name cam matches the directory written under the root passed with -root.
    const std::string commandLine =
        "dummy_arg -package cam -reason browser_play -fixedtimestep 16 -root " + m_dir.path();
    ASSERT_EQ(zorbelStoryPlay(0, 0, commandLine.c_str(), nullptr, nullptr), 1);
    ASSERT_EQ(zorbelWindowReshape(0, 0, 640, 480), 1);
    m_motion = zorbelMotionCreate();
    ASSERT_NE(m_motion, nullptr);

    // The device turned 0.4 rad left and 0.2 up: the view is that turn, on a boom of 2.
    zorbelMotionTurnTo(m_motion, 0.4, 0.2, 0.016);
    zorbelMotionDeliver();
    ASSERT_EQ(zorbelWindowDraw(), 1);
    // Yaw 0.4 about Y is applied on the left of pitch 0.2 about X. The camera sits 2 units along
    // the view's rotated -Z axis.
    const Quaternion view = about(Vector3(0, 1, 0), 0.4f) * about(Vector3(1, 0, 0), 0.2f);
    expectRotation(cameraRotation(), view, "device");
    const Vector3 forward = view.rotate(Vector3(0.0f, 0.0f, -1.0f));
    EXPECT_NEAR(cameraPosition().x, 2.0f * forward.x, 1e-5f);
    EXPECT_NEAR(cameraPosition().y, 2.0f * forward.y, 1e-5f);
    EXPECT_NEAR(cameraPosition().z, 2.0f * forward.z, 1e-5f);

    // A touch dragged across the window's full width adds one radian of yaw.
    ASSERT_EQ(zorbelTouchBegin(0, 1000, 0.0f, 100.0f), 1);
    zorbelMotionDeliver();
    ASSERT_EQ(zorbelWindowDraw(), 1);
    // Beginning a touch alone leaves the pose as it was; only movement turns it.
    expectRotation(cameraRotation(), view, "touch down");
    ASSERT_EQ(zorbelTouchMove(0, 2000, 640.0f, 100.0f), 1);
    zorbelMotionDeliver();
    ASSERT_EQ(zorbelWindowDraw(), 1);
    // The drag moved x from 0 to 640, the full width set by the reshape, so yaw grows by 640/640 =
    // 1 rad, from 0.4 to 1.4. The 0.2 pitch is unchanged.
    expectRotation(cameraRotation(), about(Vector3(0, 1, 0), 1.4f) * about(Vector3(1, 0, 0), 0.2f),
                   "dragged");
    ASSERT_EQ(zorbelTouchEnd(0, 3000, 640.0f, 100.0f), 1);
    // Only the stop is checked here; the library is unloaded in TearDown.
    EXPECT_EQ(zorbelStoryStop(), 1);
}
} // namespace
