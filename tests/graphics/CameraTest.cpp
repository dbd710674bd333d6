/*
 * Tests how Camera builds its projection, its frustum and its visibility answers. setPerspective,
 * setOrthographic and setProjMatrix choose which projection update builds, reshape takes the
 * aspect from the viewport, and isVisible checks axis-aligned boxes against the frustum built from
 * the projection and view. The helpers compare matrices element by element, build cubes around a
 * centre and make a standard 90-degree camera that most tests start from. The FrustumTest cases
 * call buildFromMatrix4 directly to check plane normalisation and a degenerate matrix.
 */
#include "graphics/Camera.h"
#include "graphics/Frustum.h"
#include "math/AABBox.h"
#include "math/Matrix4.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ZORBEL;

namespace
{
// With a 90-degree field of view and a square viewport, the view's half-width at depth d equals d,
// since tan(45°) = 1. At z = -10 the view spans x and y from -10 to 10, and the culling cases are
// placed by that rule.
constexpr f32 QUARTER_TURN = Radian::PI / 2.0f;

// The tolerance is 1e-5 because the camera's matrix and the one built here may differ by rounding;
// the element index is printed on failure.
void expectMatrixNear(const Matrix4& expected, const Matrix4& actual)
{
    for (u32 i = 0; i < 16; ++i)
        EXPECT_NEAR(expected.m[i], actual.m[i], 1e-5f) << "element " << i;
}

// Returns false on any NaN or infinity. It checks that a reshape to a zero size leaves no such
// value in the matrix.
bool allFinite(const Matrix4& m)
{
    for (f32 v : m.m)
    {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Builds a cube of side 2 * half; for example boxAround((0, 0, -10), 1) spans z from -11 to -9.
AABBox boxAround(const Vector3& centre, f32 half)
{
    return AABBox(centre - Vector3(half, half, half), centre + Vector3(half, half, half));
}

// A perspective camera at the origin looking down -z: 90 degrees, near 1, far 100, square.
Camera makePerspective(f32 width = 100.0f, f32 height = 100.0f)
{
    Camera camera;
    camera.setPerspective(QUARTER_TURN, 1.0f, 100.0f);
    // Reshaping after setPerspective leaves the camera clean, with its projection and frustum
    // built, as ReshapeOfACleanCameraChangesOnlyTheAspect relies on; reshaping first and setting
    // the projection after leaves it dirty, as SettersTouchOnlyTheirOwnValues shows.
    camera.reshape(Viewport{0, 0, u32(width), u32(height)});
    return camera;
}
} // namespace

TEST(CameraTest, NewCameraKeepsItsIdentityProjectionUntilGivenOne)
{
    Camera camera;
    EXPECT_EQ(PROJECTION_PERSPECTIVE, camera.getProjectionType());
    // A default camera reports a custom projection, so its first update keeps the identity instead
    // of building a perspective from its settings.
    EXPECT_TRUE(camera.hasCustomProjection());
    EXPECT_TRUE(camera.isDirty());
    EXPECT_FLOAT_EQ(1.0f, camera.getAspect());
    for (const Plane& plane : camera.getFrustum().planes)
        EXPECT_EQ(Plane(), plane);

    // The custom flag is set, so update keeps the identity and only builds the frustum.
    camera.update();
    EXPECT_FALSE(camera.isDirty());
    EXPECT_EQ(Matrix4::getIdentity(), camera.getProjMatrix());
    // Even the identity gives real planes: its frustum is the clip-space box, so the left plane is
    // no longer the default Plane.
    EXPECT_NE(Plane(), camera.getFrustum().planes[Frustum::PLANE_LEFT]);
}

TEST(CameraTest, PerspectiveSpansTheWidthOnlyBelowAnAspectOfOne)
{
    struct Case
    {
        u32 width;
        u32 height;
        bool fovSpansWidth;
    };
    // The aspect is width over height, so 200x100 gives 2, 100x100 gives 1 and 100x200 gives 0.5.
    // Only the last is below one, so only there do the 90 degrees span the width (FovX); the
    // others span the height (FovY).
    const Case cases[] = {{200, 100, false}, {100, 100, false}, {100, 200, true}};
    for (const Case& c : cases)
    {
        Camera camera;
        camera.setPerspective(QUARTER_TURN, 0.5f, 50.0f);
        camera.reshape(Viewport{0, 0, c.width, c.height});
        const f32 aspect = f32(c.width) / f32(c.height);
        Matrix4 expected;
        if (c.fovSpansWidth)
            expected.buildPerspectiveFovX(QUARTER_TURN, aspect, 0.5f, 50.0f);
        else
            expected.buildPerspectiveFovY(QUARTER_TURN, aspect, 0.5f, 50.0f);
        // Labels any failure in the loop with the viewport size, since all three cases share these
        // lines.
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_FLOAT_EQ(aspect, camera.getAspect());
        expectMatrixNear(expected, camera.getProjMatrix());
    }
}

TEST(CameraTest, SettersTouchOnlyTheirOwnValues)
{
    Camera camera;
    camera.reshape(Viewport{0, 0, 300, 100});
    camera.setPerspective(QUARTER_TURN, 1.0f, 10.0f);
    // The aspect is the viewport's, not reset by setPerspective.
    EXPECT_FLOAT_EQ(3.0f, camera.getAspect());
    // setPerspective clears the custom flag that a new camera starts with, so update will build
    // from the perspective settings.
    EXPECT_FALSE(camera.hasCustomProjection());
    EXPECT_TRUE(camera.isDirty());

    camera.setOrthographic(0.0f, 640.0f, 480.0f, 0.0f, -1.0f, 1.0f);
    EXPECT_EQ(PROJECTION_ORTHOGRAPHIC, camera.getProjectionType());
    // The orthographic box sets the aspect itself: 640 across over 480 gives 4/3, replacing the 3
    // from the viewport.
    EXPECT_FLOAT_EQ(640.0f / 480.0f, camera.getAspect());
    camera.update();
    Matrix4 ortho;
    ortho.buildOrthographic(0.0f, 640.0f, 480.0f, 0.0f, -1.0f, 1.0f);
    expectMatrixNear(ortho, camera.getProjMatrix());
}

TEST(CameraTest, ReshapeOfACleanCameraChangesOnlyTheAspect)
{
    Camera camera = makePerspective();
    const Matrix4 before = camera.getProjMatrix();
    const Plane leftBefore = camera.getFrustum().planes[Frustum::PLANE_LEFT];

    camera.reshape(Viewport{0, 0, 400, 100});
    // The aspect changes at once, but the clean camera does not rebuild: the matrix and planes
    // stay those of the 100x100 viewport.
    EXPECT_FLOAT_EQ(4.0f, camera.getAspect());
    EXPECT_EQ(before, camera.getProjMatrix());
    EXPECT_EQ(leftBefore, camera.getFrustum().planes[Frustum::PLANE_LEFT]);

    // The next change of view brings the aspect in.
    camera.setViewMatrix(Matrix4());
    camera.update();
    Matrix4 wide;
    // The stored aspect of 4 is above one, so the rebuilt projection spans the height (FovY).
    wide.buildPerspectiveFovY(QUARTER_TURN, 4.0f, 1.0f, 100.0f);
    expectMatrixNear(wide, camera.getProjMatrix());
}

TEST(CameraTest, AnEmptyOrFlatViewportKeepsTheLastGoodProjection)
{
    // Zero width, zero height and both; each would give an aspect of zero or a division by zero if
    // taken as it is.
    const Viewport viewports[] = {{0, 0, 0, 100}, {0, 0, 100, 0}, {0, 0, 0, 0}};
    for (const Viewport& viewport : viewports)
    {
        Camera camera = makePerspective();
        const Matrix4 good = camera.getProjMatrix();
        // A view change before the reshape leaves an update pending; the test expects the empty
        // reshape to leave the camera clean with the 100x100 projection kept.
        camera.setViewMatrix(Matrix4());
        camera.reshape(viewport);
        SCOPED_TRACE(testing::Message() << viewport.width << "x" << viewport.height);
        EXPECT_FALSE(camera.isDirty());
        EXPECT_EQ(good, camera.getProjMatrix());
        // A box 10 units straight ahead stays visible, so the frustum was built from a usable
        // matrix and not from NaNs.
        EXPECT_TRUE(camera.isVisible(boxAround(Vector3(0.0f, 0.0f, -10.0f), 1.0f)));
        for (const Plane& plane : camera.getFrustum().planes)
            EXPECT_TRUE(std::isfinite(plane.d) && std::isfinite(plane.normal.x));
    }

    // A camera never given a size has nothing to keep: it stays on its identity, never NaN.
    Camera unsized;
    unsized.setPerspective(QUARTER_TURN, 1.0f, 100.0f);
    unsized.reshape(Viewport{});
    // Without a previous size the projection stays the identity of a new camera, checked here only
    // for being finite.
    EXPECT_TRUE(allFinite(unsized.getProjMatrix()));
}

TEST(CameraTest, AnExplicitProjectionHoldsUntilAProjectionIsSetAgain)
{
    Camera camera = makePerspective();
    Matrix4 custom;
    custom.buildOrthographic(-5.0f, 5.0f, -5.0f, 5.0f, 0.0f, 10.0f);
    camera.setProjMatrix(custom);
    camera.setPerspective(QUARTER_TURN, 2.0f, 20.0f);
    // Calling setProjMatrix after setPerspective wins: the later reshape and update leave the
    // custom matrix in place.
    camera.setProjMatrix(custom);
    camera.reshape(Viewport{0, 0, 10, 20});
    camera.update();
    EXPECT_EQ(custom, camera.getProjMatrix());

    // A new setPerspective returns the camera to a built projection, with the aspect of 0.5 kept
    // from the 10x20 reshape.
    camera.setPerspective(QUARTER_TURN, 2.0f, 20.0f);
    camera.update();
    Matrix4 expected;
    // An aspect of 10/20 = 0.5 is below one, so the field of view spans the width, with the near
    // and far values of 2 and 20 given to setPerspective.
    expected.buildPerspectiveFovX(QUARTER_TURN, 0.5f, 2.0f, 20.0f);
    expectMatrixNear(expected, camera.getProjMatrix());
}

TEST(CameraTest, PerspectiveCullingFollowsTheSixPlanes)
{
    Camera camera = makePerspective();
    struct Case
    {
        const char* what;
        AABBox box;
        bool visible;
    };
    // With near 1 and far 100, the view at depth d is ±d wide. The ±30 boxes at z = -10 are
    // outside, the box at x = -10 crosses x = -10, and the flat box from x 9 to 11 over z -10 to
    // -9 crosses the right plane, which runs from x = 9 to x = 10 over that depth.
    const Case cases[] = {
        {"ahead", boxAround(Vector3(0.0f, 0.0f, -50.0f), 1.0f), true},
        {"behind", boxAround(Vector3(0.0f, 0.0f, 5.0f), 1.0f), false},
        {"just beyond the near plane", AABBox(Vector3(-0.05f, -0.05f, -1.2f), Vector3(0.05f, 0.05f, -1.1f)),
         true},
        {"just before the near plane", AABBox(Vector3(-0.05f, -0.05f, -0.9f), Vector3(0.05f, 0.05f, -0.8f)),
         false},
        {"beyond the far plane", boxAround(Vector3(0.0f, 0.0f, -110.0f), 1.0f), false},
        {"left of the view", boxAround(Vector3(-30.0f, 0.0f, -10.0f), 1.0f), false},
        {"right of the view", boxAround(Vector3(30.0f, 0.0f, -10.0f), 1.0f), false},
        {"above the view", boxAround(Vector3(0.0f, 30.0f, -10.0f), 1.0f), false},
        {"below the view", boxAround(Vector3(0.0f, -30.0f, -10.0f), 1.0f), false},
        {"straddling the left plane", boxAround(Vector3(-10.0f, 0.0f, -10.0f), 1.0f), true},
        {"around the camera", boxAround(Vector3(0.0f, 0.0f, 0.0f), 500.0f), true},
        // Each plane has one of its corners inside, yet the whole frustum lies to its left: only
        // the frustum's own corners reject it.
        {"beside the far corner", AABBox(Vector3(101.0f, -1.0f, -300.0f), Vector3(200.0f, 1.0f, -50.0f)),
         false},
        {"flat, straddling the right plane", AABBox(Vector3(9.0f, 0.0f, -10.0f), Vector3(11.0f, 0.0f, -9.0f)),
         true},
        {"flat, well outside", AABBox(Vector3(40.0f, 0.0f, -10.0f), Vector3(41.0f, 0.0f, -9.0f)), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.visible, camera.isVisible(c.box)) << c.what;
}

TEST(CameraTest, TheViewMatrixMovesTheFrustumWithTheCamera)
{
    Camera camera = makePerspective();
    // Standing at z = 20, still looking down -z.
    Matrix4 view;
    // Translating the world by -20 in z places the camera at z = +20 in world space. The box at z
    // = 10 is then 10 units ahead, and the box at z = 25 is behind the camera.
    view.setTranslation(Vector3(0.0f, 0.0f, -20.0f));
    camera.setViewMatrix(view);
    camera.update();
    EXPECT_TRUE(camera.isVisible(boxAround(Vector3(0.0f, 0.0f, 10.0f), 1.0f)));
    EXPECT_FALSE(camera.isVisible(boxAround(Vector3(0.0f, 0.0f, 25.0f), 1.0f)));

    // The near corners lie on the near plane, one unit in front of the camera.
    const Frustum& frustum = camera.getFrustum();
    // Corner 0 is a near corner: depth 1 gives z = 20 - 1 = 19 and a half-width of 1. Corner 6 is
    // a far corner: depth 100 gives z = -80 and a half-width of 100, checked with a looser
    // tolerance for the larger values.
    EXPECT_NEAR(-1.0f, frustum.corners[0].x, 1e-4f);
    EXPECT_NEAR(-1.0f, frustum.corners[0].y, 1e-4f);
    EXPECT_NEAR(19.0f, frustum.corners[0].z, 1e-4f);
    EXPECT_NEAR(100.0f, frustum.corners[6].x, 1e-2f);
    EXPECT_NEAR(-80.0f, frustum.corners[6].z, 1e-2f);
}

TEST(CameraTest, OrthographicCullingUsesItsBoxAndDepthRange)
{
    Camera camera;
    camera.setOrthographic(0.0f, 100.0f, 100.0f, 0.0f, 0.0f, 10.0f);
    camera.update();
    // Only the box at z = 5, inside x and y 0..100, is visible. The others leave the box sideways,
    // downwards, or in depth at z = -5 and z = 15, each 2 units thick and so wholly outside.
    EXPECT_TRUE(camera.isVisible(boxAround(Vector3(50.0f, 50.0f, 5.0f), 1.0f)));
    EXPECT_FALSE(camera.isVisible(boxAround(Vector3(150.0f, 50.0f, 5.0f), 1.0f)));
    EXPECT_FALSE(camera.isVisible(boxAround(Vector3(50.0f, -20.0f, 5.0f), 1.0f)));
    EXPECT_FALSE(camera.isVisible(boxAround(Vector3(50.0f, 50.0f, -5.0f), 1.0f)));
    EXPECT_FALSE(camera.isVisible(boxAround(Vector3(50.0f, 50.0f, 15.0f), 1.0f)));
}

TEST(FrustumTest, PlanesAreNormalisedOverAllFourCoefficients)
{
    Matrix4 proj;
    proj.buildPerspectiveFovY(1.0f, 1.5f, 0.1f, 40.0f);
    Frustum frustum;
    frustum.buildFromMatrix4(proj, true, CLIP_DEPTH_MINUS_ONE_TO_ONE);
    for (const Plane& plane : frustum.planes)
    {
        // Normalisation divides all four coefficients by one length, so the normal's squared
        // length plus d squared is 1, not the normal's length alone.
        const f32 n = plane.normal.lengthSquared() + plane.d * plane.d;
        EXPECT_NEAR(1.0f, n, 1e-5f);
    }
    Frustum raw;
    raw.buildFromMatrix4(proj, false, CLIP_DEPTH_MINUS_ONE_TO_ONE);
    // Unnormalised: the near plane is row 3 + row 2 as it stands.
    EXPECT_FLOAT_EQ(proj.m[8] + proj.m[12], raw.planes[Frustum::PLANE_NEAR].normal.x);
    EXPECT_FLOAT_EQ(proj.m[11] + proj.m[15], raw.planes[Frustum::PLANE_NEAR].d);
    Frustum zeroToOne;
    // Without a depth convention the near plane is row 2 alone, so its d is m[11] with no m[15]
    // added.
    zeroToOne.buildFromMatrix4(proj, false);
    EXPECT_FLOAT_EQ(proj.m[11], zeroToOne.planes[Frustum::PLANE_NEAR].d);
}

TEST(FrustumTest, ADegenerateMatrixRejectsNothingAndStaysFinite)
{
    Matrix4 zero;
    zero.setZero();
    Frustum frustum;
    // An all-zero matrix gives planes of zero length that cannot be normalised. The test expects
    // default planes, finite corners and an overlap test that accepts any box.
    frustum.buildFromMatrix4(zero, true);
    for (const Plane& plane : frustum.planes)
        EXPECT_EQ(Plane(), plane);
    for (const Vector3& corner : frustum.corners)
        EXPECT_TRUE(std::isfinite(corner.x) && std::isfinite(corner.y) && std::isfinite(corner.z));
    EXPECT_TRUE(frustum.overlaps(boxAround(Vector3(0.0f, 0.0f, 0.0f), 0.5f)));
}
