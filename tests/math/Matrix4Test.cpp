/*
 * Tests Matrix4 products, Euler rotation, the perspective, orthographic, frustum and look-at
 * builders, and inversion. Results are checked against matrices built from Quaternion and
 * Transform, or against points mapped through the matrix. GENERAL is a dense matrix that the
 * inversion cases expect to be invertible, and the product cases use it because it is not affine.
 */
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Transform.h"

#include "MathTestUtil.h"

#include <cmath>

using namespace ZORBEL;
using ZORBEL::test::axisAngle;
using ZORBEL::test::near;
using ZORBEL::test::PI_F;

namespace
{
Matrix4 translation(f32 x, f32 y, f32 z)
{
    return Matrix4().setTranslation(Vector3(x, y, z));
}

// Clip-space point divided by w.
Vector3 project(const Matrix4& m, const Vector3& p)
{
    // Divides by w, so the results are in normalised device coordinates.
    const Vector4 q = m.apply(Vector4(p, 1.0f));
    return {q.x / q.w, q.y / q.w, q.z / q.w};
}

const Matrix4 GENERAL(2, 1, 0, 3,  //
                      1, 3, 1, -1, //
                      0, 1, 4, 2,  //
                      1, 0, 2, 5);
} // namespace

TEST(Matrix4, ProductAppliesLeftOperandFirst)
{
    const Matrix4 t = translation(1, 0, 0);
    const Matrix4 r = axisAngle(0, 0, 1, PI_F / 2).getMatrix();
    // Move, then turn: (1, 0, 0) -> (0, 1, 0).
    EXPECT_TRUE(near((t * r).applyTransform(Vector3()), Vector3(0, 1, 0)));
    // Turn, then move.
    EXPECT_TRUE(near((r * t).applyTransform(Vector3()), Vector3(1, 0, 0)));

    const Matrix4 a = Transform(Vector3(1, 2, 3), axisAngle(1, 1, 0, 0.5f), Vector3(4, -5, 6)).getMatrix();
    const Vector3 p(0.5f, -2.0f, 1.5f);
    // a * GENERAL applies a first and GENERAL second. The tolerance is 1e-4 because the larger
    // entries of GENERAL magnify rounding.
    EXPECT_TRUE(near((a * GENERAL).applyTransform(p), GENERAL.applyTransform(a.applyTransform(p)), 1e-4f));
    const Vector4 q(1, 2, 3, 4);
    const Vector4 viaProduct = (GENERAL * a).apply(q);
    const Vector4 viaSteps = a.apply(GENERAL.apply(q));
    // near has no Vector4 overload, so xyz and w are compared separately.
    EXPECT_TRUE(near(viaProduct.xyz(), viaSteps.xyz(), 1e-3f));
    EXPECT_NEAR(viaProduct.w, viaSteps.w, 1e-3f);

    // The output may alias an operand.
    Matrix4 c = a;
    c *= GENERAL;
    EXPECT_EQ(c, a * GENERAL);
    Matrix4 d = GENERAL;
    // The output aliases the second operand d. The result must still equal a * GENERAL.
    Matrix4::multiply(d.m, a.m, d.m);
    EXPECT_EQ(d, a * GENERAL);

    EXPECT_EQ(Matrix4::getIdentity() * GENERAL, GENERAL);
    EXPECT_EQ(GENERAL * Matrix4::getIdentity(), GENERAL);
}

TEST(Matrix4, SetEulerRotatesAboutXThenZThenY)
{
    const Vector3 angles(0.3f, -1.1f, 0.7f);
    Matrix4 m = translation(5, 5, 5);
    // The translation (5, 5, 5) set before is cleared. The check below confirms this with a second
    // setEuler.
    m.setEuler(angles);
    const Quaternion expected =
        axisAngle(0, 1, 0, angles.y) * axisAngle(0, 0, 1, angles.z) * axisAngle(1, 0, 0, angles.x);
    EXPECT_TRUE(near(m, expected.getMatrix(), 1e-5f));

    m.setEuler(Vector3(0, 0, PI_F / 2));
    EXPECT_TRUE(near(m.applyRotation(Vector3(1, 0, 0)), Vector3(0, 1, 0)));
    EXPECT_EQ(m.getTranslation(), Vector3());
}

TEST(Matrix4, PerspectiveProjections)
{
    Matrix4 m;
    // For a 90 degree fovY, cot(45°) = 1 at aspect 1, so m00 = m11 = 1. With near 1 and far 100,
    // (f + n)/(n - f) = -101/99 and 2fn/(n - f) = -200/99.
    m.buildPerspectiveFovY(PI_F / 2, 1.0f, 1.0f, 100.0f);
    const Matrix4 expected(1, 0, 0, 0,                             //
                           0, 1, 0, 0,                             //
                           0, 0, -101.0f / 99.0f, -200.0f / 99.0f, //
                           0, 0, -1, 0);
    EXPECT_TRUE(near(m, expected, 1e-6f));

    // The horizontal angle spans the width: half-width 1 at the near plane, half-height 1/aspect.
    m.buildPerspectiveFovX(PI_F / 2, 2.0f, 1.0f, 100.0f);
    EXPECT_NEAR(m.m[0], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[5], 2.0f, 1e-6f);

    // Depth maps to -1 at the near plane and +1 at the far plane.
    m.buildPerspectiveFovY(1.0f, 1.5f, 0.5f, 40.0f);
    EXPECT_NEAR(project(m, Vector3(0, 0, -0.5f)).z, -1.0f, 1e-5f);
    EXPECT_NEAR(project(m, Vector3(0, 0, -40.0f)).z, 1.0f, 1e-5f);

    // An off-centre frustum maps its own corners to the clip corners.
    m.makeFrustum(-1, 3, -2, 1, 1, 10);
    EXPECT_TRUE(near(project(m, Vector3(-1, -2, -1)), Vector3(-1, -1, -1), 1e-5f));
    EXPECT_TRUE(near(project(m, Vector3(3, 1, -1)), Vector3(1, 1, -1), 1e-5f));
}

TEST(Matrix4, OrthographicMapsDepthToZeroOne)
{
    Matrix4 m;
    // The top is 0 and the bottom is 600, so y is flipped. Depth 1 maps to 0, depth 11 maps to 1,
    // and 6 lands halfway at 0.5.
    m.buildOrthographic(0, 800, 600, 0, 1, 11);
    EXPECT_TRUE(near(m.applyTransform(Vector3(0, 0, 1)), Vector3(-1, 1, 0)));
    EXPECT_TRUE(near(m.applyTransform(Vector3(800, 600, 11)), Vector3(1, -1, 1)));
    EXPECT_TRUE(near(m.applyTransform(Vector3(400, 300, 6)), Vector3(0, 0, 0.5f)));
    EXPECT_EQ(m.m[15], 1.0f);
    EXPECT_EQ(m.m[14], 0.0f);
}

TEST(Matrix4, LookAtPutsTheEyeAtTheOriginLookingDownMinusZ)
{
    struct Case
    {
        Vector3 eye;
        Vector3 target;
        Vector3 up;
    };
    // The third case's up (0, 3, 0.2) is neither unit length nor perpendicular to the view
    // direction, so the builder has to orthogonalise it.
    const Case cases[] = {
        {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}},
        {{5, 0, 0}, {0, 0, 0}, {0, 1, 0}},
        {{1, 2, 3}, {-4, 0.5f, 2}, {0, 3, 0.2f}},
    };
    for (const Case& c : cases)
    {
        Matrix4 m;
        m.buildLookAt(c.eye, c.target, c.up);
        const f32 distance = (c.target - c.eye).length();
        EXPECT_TRUE(near(m.applyTransform(c.eye), Vector3(), 1e-5f));
        EXPECT_TRUE(near(m.applyTransform(c.target), Vector3(0, 0, -distance), 1e-5f));
        // Up stays up (positive y in view space) and the rotation is orthonormal.
        EXPECT_GT(m.applyRotation(c.up).y, 0.0f);
        EXPECT_NEAR(m.applyRotation(c.up).x, 0.0f, 1e-5f);
        const Matrix4 rot = Matrix4(m).setTranslation(Vector3());
        // The rotation part times its transpose gives the identity only when the axes are
        // orthonormal.
        EXPECT_TRUE(near(rot * rot.getTranspose(), Matrix4(), 1e-5f));
        EXPECT_EQ(m.m[12], 0.0f);
        EXPECT_EQ(m.m[15], 1.0f);
    }
    Matrix4 m;
    m.buildLookAt(Vector3(0, 0, 5), Vector3(), Vector3(0, 1, 0));
    // An eye on +z looking at the origin with y up needs no rotation, so the result is a
    // translation by -5 in z.
    EXPECT_TRUE(near(m, translation(0, 0, -5), 1e-6f));
}

TEST(Matrix4, InverseByShape)
{
    struct Case
    {
        const char* name;
        Matrix4 m;
    };
    Matrix4 perspective;
    perspective.buildPerspectiveFovY(1.0f, 1.3f, 0.1f, 50.0f);
    Matrix4 offCentre;
    offCentre.makeFrustum(-1, 3, -2, 1, 1, 10);
    // The cases span translation, affine with and without a mirror, perspective, off-centre
    // frustum, sparse and dense matrices. Each must invert from both sides.
    const Case cases[] = {
        {"translation", translation(3, -4, 5)},
        {"affine", Transform(Vector3(2, 0.5f, 3), axisAngle(1, 2, 3, 1.0f), Vector3(1, 2, 3)).getMatrix()},
        {"mirroring affine", Transform(Vector3(-1, 2, 1), axisAngle(0, 1, 0, 0.3f), Vector3()).getMatrix()},
        {"perspective", perspective},
        {"sparse with m7", Matrix4(2, 0, 0, 0, 0, 3, 0, 4, 0, 0, 5, 6, 0, 0, 7, 8)},
        {"off-centre frustum", offCentre},
        {"general", GENERAL},
    };
    for (const Case& c : cases)
    {
        Matrix4 inv;
        ASSERT_TRUE(c.m.getInverse(inv)) << c.name;
        EXPECT_TRUE(near(c.m * inv, Matrix4(), 1e-5f)) << c.name;
        EXPECT_TRUE(near(inv * c.m, Matrix4(), 1e-5f)) << c.name;

        Matrix4 inPlace = c.m;
        EXPECT_TRUE(inPlace.invert()) << c.name;
        // invert and setInverse applied to itself must give exactly the result of getInverse,
        // compared with EXPECT_EQ rather than a tolerance.
        EXPECT_EQ(inPlace, inv) << c.name;
        Matrix4 self = c.m;
        EXPECT_TRUE(self.setInverse(self)) << c.name;
        EXPECT_EQ(self, inv) << c.name;
    }

    // A pure translation inverts exactly to the negated translation.
    Matrix4 inv;
    ASSERT_TRUE(translation(3, -4, 5).getInverse(inv));
    // No tolerance here: the negated translation must be exact.
    EXPECT_EQ(inv, translation(-3, 4, -5));
}

TEST(Matrix4, SingularMatricesHaveNoInverse)
{
    struct Case
    {
        const char* name;
        Matrix4 m;
    };
    // The dependent-rows cases have proportional rows: (0, 0, 2, 4) and (0, 0, 1, 2) in the sparse
    // one, and the second row twice the first in the general one.
    const Case cases[] = {
        {"flattened affine",
         Transform(Vector3(1, 0, 1), axisAngle(1, 1, 0, 0.4f), Vector3(1, 2, 3)).getMatrix()},
        {"zero", Matrix4().setZero()},
        {"sparse without x", Matrix4(0, 0, 0, 0, 0, 3, 0, 4, 0, 0, 5, 6, 0, 0, 7, 8)},
        {"sparse, dependent rows", Matrix4(2, 0, 0, 0, 0, 3, 0, 4, 0, 0, 2, 4, 0, 0, 1, 2)},
        {"general, dependent rows", Matrix4(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 1, 0)},
    };
    for (const Case& c : cases)
    {
        // out starts as GENERAL, so the identity check below catches a failed inversion that left
        // it untouched or half written.
        Matrix4 out = GENERAL;
        EXPECT_FALSE(c.m.getInverse(out)) << c.name;
        // No partial results: the identity comes back.
        EXPECT_EQ(out, Matrix4()) << c.name;
        Matrix4 inPlace = c.m;
        EXPECT_FALSE(inPlace.invert()) << c.name;
        EXPECT_EQ(inPlace, Matrix4()) << c.name;
    }
}
