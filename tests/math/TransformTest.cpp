/*
 * Checks that a Transform's matrix scales, then rotates, then translates. It also checks that
 * setMatrix recovers scale, rotation and position, including from mirrored matrices, and that
 * multiplying two transforms places the child inside the parent.
 */
#include "math/Transform.h"

#include "MathTestUtil.h"

using namespace ZORBEL;
using ZORBEL::test::axisAngle;
using ZORBEL::test::near;
using ZORBEL::test::PI_F;
using ZORBEL::test::sameRotation;

TEST(Transform, GetMatrixScalesThenRotatesThenMoves)
{
    const Transform t(Vector3(2, 3, 4), axisAngle(0, 0, 1, PI_F / 2), Vector3(1, 2, 3));
    // With scale (2,3,4) and a quarter turn about Z, the x column becomes (0,2,0) and the y column
    // (-3,0,0). The z column stays (0,0,4), and position (1,2,3) fills the last column.
    const Matrix4 expected(0, -3, 0, 1, //
                           2, 0, 0, 2,  //
                           0, 0, 4, 3,  //
                           0, 0, 0, 1);
    EXPECT_TRUE(near(t.getMatrix(), expected, 1e-6f));

    const Transform u(Vector3(0.5f, -2, 1.5f), axisAngle(1, -2, 0.5f, 2.2f), Vector3(-3, 0.25f, 8));
    // The origin shows the position alone; the other points add scale and rotation.
    for (const Vector3& p : {Vector3(), Vector3(1, 0, 0), Vector3(-2, 5, 0.5f)})
    {
        EXPECT_TRUE(near(u.getMatrix().applyTransform(p), u.apply(p), 1e-5f));
    }
}

TEST(Transform, SetMatrixRecoversScaleRotationAndPosition)
{
    const Quaternion rotations[] = {Quaternion(), axisAngle(0, 1, 0, 0.8f), axisAngle(1, 0, 0, 3.0f),
                                    axisAngle(1, -2, 0.5f, 2.2f), axisAngle(0.2f, 0.1f, 1, -2.9f)};
    // The middle and last scales differ a lot between axes (0.01 against 10), so extraction cannot
    // lean on similar column lengths.
    const Vector3 scales[] = {{1, 1, 1}, {2, 0.5f, 3}, {0.01f, 10, 1}};
    for (const Quaternion& r : rotations)
    {
        for (const Vector3& s : scales)
        {
            const Transform original(s, r, Vector3(4, -5, 6));
            Transform t;
            t.setMatrix(original.getMatrix());
            EXPECT_TRUE(near(t.scale, s, 1e-5f));
            EXPECT_TRUE(sameRotation(t.rotation, r, 1e-5f));
            // Position is compared exactly, not within a tolerance.
            EXPECT_EQ(t.position, original.position);
        }
    }
}

TEST(Transform, MirroringMatrixGetsANegativeXScale)
{
    // One negative scale on any axis: the reflection always ends up in X and the matrix is rebuilt.
    const Vector3 scales[] = {{-2, 1, 1}, {1, -3, 1}, {1, 1, -0.5f}, {-1, -1, -1}};
    for (const Vector3& s : scales)
    {
        const Matrix4 m = Transform(s, axisAngle(1, 2, 3, 0.9f), Vector3(1, 2, 3)).getMatrix();
        Transform t;
        t.setMatrix(m);
        // Only the rebuilt matrix has to match m; the scale vector may differ from s in where the
        // sign sits.
        EXPECT_LT(t.scale.x, 0.0f);
        EXPECT_GT(t.scale.y, 0.0f);
        EXPECT_GT(t.scale.z, 0.0f);
        EXPECT_NEAR(t.rotation.lengthSquared(), 1.0f, 1e-5f);
        EXPECT_TRUE(near(t.getMatrix(), m, 1e-5f));
    }
}

TEST(Transform, ProductPlacesTheChildInsideTheParent)
{
    const Transform child(Vector3(1, 1, 1), Quaternion(), Vector3(1, 0, 0));
    const Transform parent(Vector3(2, 2, 2), axisAngle(0, 1, 0, PI_F / 2), Vector3(0, 0, 5));
    // The child at (1,0,0) is scaled by 2 to (2,0,0), turned a quarter about +Y to (0,0,-2), then
    // moved by (0,0,5) to (0,0,3).
    const Transform world = child * parent;
    EXPECT_EQ(world.scale, Vector3(2, 2, 2));
    EXPECT_TRUE(near(world.rotation, parent.rotation, 1e-6f));
    EXPECT_TRUE(near(world.position, Vector3(0, 0, 3), 1e-6f));

    // With uniform scales the product matches the matrix product (child first).
    const Transform a(Vector3(1.5f, 1.5f, 1.5f), axisAngle(1, 2, 3, 0.7f), Vector3(-1, 2, 0.5f));
    const Transform b(Vector3(0.5f, 0.5f, 0.5f), axisAngle(-2, 0, 1, 2.1f), Vector3(3, 3, -4));
    // Uniform scales keep the product free of shear, which a scale, rotation and position cannot
    // hold.
    EXPECT_TRUE(near((a * b).getMatrix(), a.getMatrix() * b.getMatrix(), 1e-5f));

    // The combined rotation is normalised even when the inputs drifted from unit length.
    const Transform drifted(Vector3(1, 1, 1), axisAngle(0, 0, 1, 0.3f) * 1.01f, Vector3());
    // Each input has length squared 1.0201. Without normalising, the product's would be about
    // 1.0406.
    EXPECT_NEAR((drifted * drifted).rotation.lengthSquared(), 1.0f, 1e-6f);
}
