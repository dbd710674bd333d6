/*
 * Checks Quaternion against hand-worked values and against its own other operations. The areas
 * covered are axis-angle setup, rotating vectors, products, reading a rotation from a matrix,
 * look-at directions, inversion, interpolation and yaw/pitch/roll angles. Many expected results
 * come from two routes to the same answer, such as rotate against getMatrix().applyRotation, or
 * setMatrix(getMatrix()) against the starting rotation. ROTATIONS supplies those round trips with
 * axes off the coordinate axes and angles near a half turn. Results read back from a matrix or an
 * inverse are compared with sameRotation rather than component by component.
 */
#include "math/Matrix4.h"
#include "math/Quaternion.h"

#include "MathTestUtil.h"

#include <cmath>

using namespace ZORBEL;
using ZORBEL::test::axisAngle;
using ZORBEL::test::near;
using ZORBEL::test::PI_F;
using ZORBEL::test::sameRotation;

namespace
{
// A spread of rotations, some beyond 90 degrees so that every branch of setMatrix is used.
const Quaternion ROTATIONS[] = {
    Quaternion(),
    axisAngle(0, 1, 0, 0.7f),
    axisAngle(1, 0, 0, 3.0f),
    axisAngle(0, 1, 0, 3.0f),
    axisAngle(0, 0, 1, 3.0f),
    axisAngle(1, 2, 3, 2.5f),
    axisAngle(-1, 0.5f, 2, -1.2f),
    axisAngle(0.3f, -0.9f, 0.1f, 3.1f),
};
} // namespace

TEST(Quaternion, SetAxisAngleNormalisesTheWholeQuaternionNotTheAxis)
{
    struct Case
    {
        Vector3 axis;
        f32 angle;
        Quaternion expected;
    };
    // Each expected value is (axis * sin(angle/2), cos(angle/2)) divided by its own length. For
    // axis (0,2,0) at a quarter turn that is (0, 1.4142, 0, 0.7071), whose length is 1.5811,
    // giving 0.8944 and 0.4472.
    const Case cases[] = {
        {{0, 1, 0}, PI_F / 2, {0.0f, 0.7071068f, 0.0f, 0.7071068f}},
        // A longer axis weighs the vector part more: the angle changes.
        {{0, 2, 0}, PI_F / 2, {0.0f, 0.8944272f, 0.0f, 0.4472136f}},
        {{1, 0, 0}, PI_F, {1.0f, 0.0f, 0.0f, 0.0f}},
        {{0, 0, 1}, 0.0f, {0.0f, 0.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        Quaternion q;
        q.setAxisAngle(c.axis, c.angle);
        EXPECT_TRUE(near(q, c.expected, 1e-6f)) << "axis " << c.axis.y << " angle " << c.angle;
    }
}

TEST(Quaternion, RotationMatchesMatrixAndProductsApplyRightOperandFirst)
{
    // 90 degrees about +Y turns +X onto -Z (right-handed).
    EXPECT_TRUE(near(axisAngle(0, 1, 0, PI_F / 2).rotate(Vector3(1, 0, 0)), Vector3(0, 0, -1)));
    // Quaternion * Vector3 is checked as a rotation as well: a quarter turn about +Z takes +X to
    // +Y.
    EXPECT_TRUE(near(axisAngle(0, 0, 1, PI_F / 2) * Vector3(1, 0, 0), Vector3(0, 1, 0)));

    const Vector3 v(0.3f, -1.7f, 2.2f);
    for (const Quaternion& a : ROTATIONS)
    {
        // rotate and the rotation part of getMatrix must agree for every entry of ROTATIONS.
        EXPECT_TRUE(near(a.rotate(v), a.getMatrix().applyRotation(v), 1e-5f));
        for (const Quaternion& b : ROTATIONS)
        {
            // a * b must act as b first, then a, for all 64 ordered pairs. The looser 1e-4 allows
            // for the rounding of three chained rotations.
            EXPECT_TRUE(near((a * b).rotate(v), a.rotate(b.rotate(v)), 1e-4f));
        }
    }
}

TEST(Quaternion, SetMatrixTakesEachBranch)
{
    struct Case
    {
        const char* name;
        Matrix4 m;
        Quaternion expected;
    };
    // Each matrix selects one branch of setMatrix. The identity has a positive trace. Each half
    // turn has a diagonal summing to -1, with its own axis entry (+1) the largest. Arguments go
    // row by row, so 7, 8, 9 fill the last column and 1, 2, 3, 4 the bottom row.
    const Case cases[] = {
        {"trace > 0", Matrix4(), {0, 0, 0, 1}},
        {"180 about X (m0 largest)", Matrix4(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1), {1, 0, 0, 0}},
        {"180 about Y (m5 largest)", Matrix4(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1), {0, 1, 0, 0}},
        {"180 about Z (m10 largest)",
         Matrix4(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
         {0, 0, 1, 0}},
        // Translation and bottom row are ignored.
        {"90 about Z, translated",
         Matrix4(0, -1, 0, 7, 1, 0, 0, 8, 0, 0, 1, 9, 1, 2, 3, 4),
         {0, 0, 0.7071068f, 0.7071068f}},
    };
    for (const Case& c : cases)
    {
        Quaternion q;
        q.setMatrix(c.m);
        EXPECT_TRUE(near(q, c.expected, 1e-6f)) << c.name;
    }

    // Reading back the matrix of each entry of ROTATIONS must give the same rotation at unit
    // length. This exercises the branches on rotations that are not exact half turns.
    for (const Quaternion& r : ROTATIONS)
    {
        Quaternion q;
        q.setMatrix(r.getMatrix());
        EXPECT_TRUE(sameRotation(q, r, 1e-5f));
        EXPECT_NEAR(q.lengthSquared(), 1.0f, 1e-6f);
    }
}

TEST(Quaternion, SetDirectionTurnsZOntoDirectionAndYTowardsUp)
{
    struct Case
    {
        Vector3 direction;
        Vector3 up;
    };
    // Directions need not be unit length, and up need be neither unit nor perpendicular; every
    // check below must still hold.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}},     {{0, 0, -3}, {0, 1, 0}},
        {{1, 1, 0}, {0, 1, 0}}, // up not perpendicular to the direction
        {{0, 0, 1}, {0, 2, 2}}, // up neither perpendicular nor unit
        {{2, -1, 0.5f}, {0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        Quaternion q;
        q.setDirection(c.direction, c.up);
        // Rotating the local axes shows where the quaternion sends +Z and +Y.
        const Vector3 z = q.rotate(Vector3::getAxisZ());
        const Vector3 y = q.rotate(Vector3::getAxisY());
        EXPECT_TRUE(near(z, c.direction.normalized(), 1e-5f));
        EXPECT_NEAR(y.dot(z), 0.0f, 1e-5f);
        // Y must lean towards up, not away from it. This rules out the solution turned a half turn
        // about the direction, which is also perpendicular to it.
        EXPECT_GT(y.dot(c.up), 0.0f);
        // +Y stays in the plane of direction and up.
        EXPECT_NEAR(y.dot(c.direction.cross(c.up).normalized()), 0.0f, 1e-5f);
    }
}

TEST(Quaternion, SetInverseUndoesTheRotationAndNormalises)
{
    for (const Quaternion& r : ROTATIONS)
    {
        Quaternion inv;
        // r scaled by 3 has length squared 9. The inverse must still come out at unit length, so
        // setInverse has to divide by the length and not only flip the vector part.
        inv.setInverse(r * 3.0f);
        EXPECT_NEAR(inv.lengthSquared(), 1.0f, 1e-5f);
        // r times its inverse must be the identity rotation.
        EXPECT_TRUE(sameRotation(r * inv, Quaternion(), 1e-5f));
        // getInverse of the unit r must agree with setInverse of the scaled r.
        EXPECT_TRUE(sameRotation(r.getInverse(), inv, 1e-6f));
    }
}

TEST(Quaternion, LerpAndSlerpEndpointsAndSpecialCases)
{
    const Quaternion a = axisAngle(1, 2, 3, 0.4f);
    const Quaternion id;
    const Quaternion y90 = axisAngle(0, 1, 0, PI_F / 2);
    const Quaternion y45 = axisAngle(0, 1, 0, PI_F / 4);

    struct Case
    {
        const char* name;
        f32 t;
        Quaternion from;
        Quaternion to;
        Quaternion expected;
    };
    // In the short-arc row, dot(id, -y90) = -0.7071 < 0. Blending towards y90 instead gives y45
    // halfway, with y > 0.
    const Case cases[] = {
        {"equal inputs (cos >= 0.99) lerp to a", 0.5f, a, a, a},
        {"opposite inputs (sin < 0.01) give a", 0.5f, a, -a, a},
        {"halfway", 0.5f, id, y90, y45},
        {"start", 0.0f, id, y90, id},
        {"end", 1.0f, id, y90, y90},
        {"negative dot takes the short arc", 0.5f, id, -y90, y45},
        {"quarter", 0.25f, id, y90, axisAngle(0, 1, 0, PI_F / 8)},
    };
    for (const Case& c : cases)
    {
        Quaternion q;
        q.setSlerp(c.t, c.from, c.to);
        EXPECT_TRUE(near(q, c.expected, 1e-5f)) << c.name;
    }

    // Lerp normalises the component-wise blend and does no sign correction.
    Quaternion l;
    l.setLerp(0.5f, id, y90);
    EXPECT_TRUE(near(l, y45, 1e-6f));
    l.setLerp(0.25f, id, -y90);
    // The reference is the plain blend divided by its length. With t = 0.25 and -y90 = (0,
    // -0.7071, 0, -0.7071), raw is (0, -0.1768, 0, 0.5732).
    const Quaternion raw = id + (-y90 - id) * 0.25f;
    EXPECT_TRUE(near(l, raw * (1.0f / std::sqrt(raw.lengthSquared())), 1e-6f));
    // w > 0 and y < 0 match the unflipped blend. Blending towards +y90 would have given y > 0.
    EXPECT_GT(l.w, 0.0f);
    EXPECT_LT(l.y, 0.0f);
}

TEST(Quaternion, YawPitchRollAngles)
{
    struct Case
    {
        const char* name;
        Quaternion q;
        f32 yaw;
        f32 pitch;
        f32 roll;
    };
    // Yaw is measured from -X, so the identity (looking along +Z) has a yaw of a quarter turn.
    const Case cases[] = {
        {"identity", Quaternion(), PI_F / 2, 0.0f, 0.0f},
        {"yaw 0.5", axisAngle(0, 1, 0, 0.5f), PI_F / 2 + 0.5f, 0.0f, 0.0f},
        {"yaw -1", axisAngle(0, 1, 0, -1.0f), PI_F / 2 - 1.0f, 0.0f, 0.0f},
        {"pitch 0.4", axisAngle(1, 0, 0, 0.4f), PI_F / 2, 0.4f, 0.0f},
        {"pitch -0.7", axisAngle(1, 0, 0, -0.7f), PI_F / 2, -0.7f, 0.0f},
        {"roll 0.3", axisAngle(0, 0, 1, 0.3f), PI_F / 2, 0.0f, 0.3f},
        {"roll -2", axisAngle(0, 0, 1, -2.0f), PI_F / 2, 0.0f, -2.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(c.q.getYawAngle(), c.yaw, 1e-5f) << c.name;
        EXPECT_NEAR(c.q.getPitchAngle(), c.pitch, 1e-3f) << c.name;
        EXPECT_NEAR(c.q.getRollAngle(), c.roll, 1e-3f) << c.name;
    }

    // Looking straight up (X -> Z, Y -> X, Z -> Y, exact in floats): rotated X and Y are both level,
    // so there is no roll to measure and the answer is 0 rather than NaN.
    const Quaternion up(-0.5f, -0.5f, -0.5f, 0.5f);
    EXPECT_EQ(up.rotate(Vector3::getAxisZ()), Vector3(0, 1, 0));
    // EXPECT_EQ against 0 also fails on NaN, since NaN equals nothing.
    EXPECT_EQ(up.getRollAngle(), 0.0f);
    // Looking straight up reads as a negative quarter-turn pitch.
    EXPECT_NEAR(up.getPitchAngle(), -PI_F / 2, 1e-6f);
}
