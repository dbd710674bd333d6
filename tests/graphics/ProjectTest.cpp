/*
 * Checks RenderDevice::project and unproject on the recording device with one fixed perspective
 * camera. The cases are points landing in normalised device coordinates, the centre pixel's ray, a
 * round trip from point to pixel to ray through that point, and finite results for an empty
 * viewport and zero matrices.
 */
#include "graphics/Camera.h"
#include "graphics/RecordingRenderDevice.h"
#include "math/AABBox.h"
#include "math/Vector2.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// A camera at (1, 2, 10) looking down -z, 90 degrees, near 0.5, far 50, on a 200 x 100 viewport.
class ProjectTest : public ::testing::Test
{
protected:
    ProjectTest()
    {
        m_camera.setPerspective(Radian::PI / 2.0f, 0.5f, 50.0f);
        Matrix4 view;
        // The view moves the world by minus the camera's position, which puts the camera at (1, 2,
        // 10).
        view.setTranslation(Vector3(-1.0f, -2.0f, -10.0f));
        m_camera.setViewMatrix(view);
        m_camera.reshape(m_viewport);
    }

    RecordingRenderDevice m_device;
    Camera m_camera;
    Viewport m_viewport{0, 0, 200, 100};
};
} // namespace

TEST_F(ProjectTest, PointsAheadLandInNormalisedDeviceCoordinates)
{
    // (1, 2, 0) lies on the viewing axis, 10 in front of the camera, so x and y are 0.
    const Vector3 ahead = m_device.project(m_camera, Vector3(1.0f, 2.0f, 0.0f));
    EXPECT_NEAR(0.0f, ahead.x, 1e-6f);
    EXPECT_NEAR(0.0f, ahead.y, 1e-6f);
    EXPECT_GT(ahead.z, -1.0f);
    EXPECT_LT(ahead.z, 1.0f);
    // On the near plane depth is -1, on the far plane 1.
    EXPECT_NEAR(-1.0f, m_device.project(m_camera, Vector3(1.0f, 2.0f, 9.5f)).z, 1e-5f);
    EXPECT_NEAR(1.0f, m_device.project(m_camera, Vector3(1.0f, 2.0f, -40.0f)).z, 1e-4f);
    // Right of the axis is positive x; the 90-degree angle spans the height (aspect 2).
    EXPECT_NEAR(0.5f, m_device.project(m_camera, Vector3(11.0f, 2.0f, 0.0f)).x, 1e-5f);
    EXPECT_NEAR(1.0f, m_device.project(m_camera, Vector3(1.0f, 12.0f, 0.0f)).y, 1e-5f);
}

TEST_F(ProjectTest, TheCentreUnprojectsAlongTheViewingAxisFromTheNearPlane)
{
    // (100, 50) is the centre of the 200 x 100 viewport.
    const Ray ray = m_device.unproject(m_camera, m_viewport, Vector2(100.0f, 50.0f));
    EXPECT_NEAR(0.0f, ray.direction.x, 1e-6f);
    EXPECT_NEAR(0.0f, ray.direction.y, 1e-6f);
    EXPECT_NEAR(-1.0f, ray.direction.z, 1e-6f);
    EXPECT_NEAR(1.0f, ray.origin.x, 1e-5f);
    EXPECT_NEAR(2.0f, ray.origin.y, 1e-5f);
    // The origin is on the near plane, 0.5 in front of the camera at z = 10.
    EXPECT_NEAR(9.5f, ray.origin.z, 1e-5f);
}

TEST_F(ProjectTest, UnprojectingAProjectedPointGivesARayThroughIt)
{
    const Vector3 points[] = {{4.0f, 3.0f, -5.0f}, {-6.0f, 0.0f, 2.0f}, {1.5f, -4.0f, -20.0f}};
    for (const Vector3& p : points)
    {
        const Vector3 ndc = m_device.project(m_camera, p);
        // Pixels have y growing downwards.
        const Vector2 s((ndc.x + 1.0f) * 100.0f, (1.0f - ndc.y) * 50.0f);
        const Ray ray = m_device.unproject(m_camera, m_viewport, s);
        EXPECT_NEAR(1.0f, ray.direction.length(), 1e-5f);
        const Vector3 toPoint = (p - ray.origin).normalized();
        // The dot product of two unit vectors is 1 only when they point the same way, so the ray
        // passes through p.
        EXPECT_NEAR(1.0f, toPoint.dot(ray.direction), 1e-5f) << p.x << "," << p.y << "," << p.z;
    }
}

TEST_F(ProjectTest, DegenerateInputGivesNoNaN)
{
    // A zero-sized viewport is expected to give a ray along -z.
    const Ray empty = m_device.unproject(m_camera, Viewport{}, Vector2(5.0f, 5.0f));
    EXPECT_NEAR(-1.0f, empty.direction.z, 1e-6f);

    Camera flat;
    Matrix4 zero;
    zero.setZero();
    // Zero view and projection matrices cannot be inverted. Every output must still be finite.
    flat.setViewMatrix(zero);
    flat.setProjMatrix(zero);
    flat.update();
    const Ray ray = m_device.unproject(flat, m_viewport, Vector2(10.0f, 10.0f));
    const Vector3 projected = m_device.project(flat, Vector3(1.0f, 1.0f, 1.0f));
    for (f32 v : {ray.origin.x, ray.origin.y, ray.origin.z, ray.direction.x, ray.direction.y, ray.direction.z,
                  projected.x, projected.y, projected.z})
        EXPECT_TRUE(std::isfinite(v));
}
