/*
 * Tests for the story layer's math types with no script environment: vectors, quaternions, SRT
 * transforms and matrices. Each test builds values through the types' public constructors and
 * factories and checks one property of their methods. expectNear compares all four vector
 * components against a shared absolute tolerance.
 */
#include "sablo/matrix.h"
#include "sablo/quaternion.h"
#include "sablo/srt.h"
#include "sablo/vector.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sablo;

namespace
{
constexpr float TOLERANCE = 1e-4f;

void expectNear(const Vector& v, float x, float y, float z, float w)
{
    EXPECT_NEAR(v.x, x, TOLERANCE);
    EXPECT_NEAR(v.y, y, TOLERANCE);
    EXPECT_NEAR(v.z, z, TOLERANCE);
    EXPECT_NEAR(v.w, w, TOLERANCE);
}

TEST(StoryMath, AxisAngleTurnsForwardAboutUp)
{
    // Turning forward 90 degrees about up is expected to land on negative x, with w left at 1.
    expectNear(Vector::forward.rotateBy(Quaternion::axisAngle(Vector::up, 90.0f)), -1.0f, 0.0f, 0.0f, 1.0f);
}

TEST(StoryMath, RollAndYawAnglesLieInAFullTurn)
{
    const struct
    {
        const char* name;
        Quaternion q;
        float roll;
        float yaw;
    } cases[] = {
        {"identity", Quaternion::identity, 0.0f, 0.0f},
        {"roll 30", Quaternion::axisAngle(Vector::forward, 30.0f), 30.0f, 0.0f},
        {"roll -30", Quaternion::axisAngle(Vector::forward, -30.0f), 330.0f, 0.0f},
        {"yaw 90", Quaternion::axisAngle(Vector::up, 90.0f), 0.0f, 90.0f},
        {"yaw -30", Quaternion::axisAngle(Vector::up, -30.0f), 0.0f, 330.0f},
    };
    for (const auto& c : cases)
    {
        // Adding 0.001 before fmod and subtracting it afterwards makes an angle just under a full
        // turn read as zero: 359.9995 becomes 360.0005, wraps to 0.0005, and ends at -0.0005.
        EXPECT_NEAR(std::fmod(c.q.getRollAngle() + 0.001f, 360.0f) - 0.001f, c.roll, 1e-2f) << c.name;
        EXPECT_NEAR(std::fmod(c.q.getYawAngle() + 0.001f, 360.0f) - 0.001f, c.yaw, 1e-2f) << c.name;
    }
}

TEST(StoryMath, InterpolationPicksTheShortArcAndClampsT)
{
    // The two inputs differ only in sign, so they are the same rotation; the result is expected to
    // keep w at -1.
    const Quaternion flipped = Quaternion::shortestDistance(Quaternion(0, 0, 0, 1), Quaternion(0, 0, 0, -1));
    EXPECT_EQ(flipped.w, -1.0f);
    const Quaternion a = Quaternion::axisAngle(Vector::up, 10.0f);
    const Quaternion b = Quaternion::axisAngle(Vector::up, 170.0f);
    // A t of 1.5 is expected to give exactly the t = 1 result, so t is clamped.
    const Quaternion beyond = Quaternion::slerp(1.5f, a, b);
    const Quaternion end = Quaternion::slerp(1.0f, a, b);
    EXPECT_EQ(beyond.x, end.x);
    EXPECT_EQ(beyond.y, end.y);
    EXPECT_EQ(beyond.w, end.w);
    // The end value only has to match b up to sign, since the short arc may flip it.
    EXPECT_NEAR(std::fabs(end.dot(b)), 1.0f, TOLERANCE);
}

TEST(StoryMath, ProjectionNormalisesOnlyLongTargets)
{
    Vector shortTarget(0.0f, 0.5f, 0.0f);
    // A target shorter than one keeps its value, and the projection is expected to equal that
    // target.
    expectNear(Vector(0.0f, 2.0f, 0.0f).project(shortTarget), 0.0f, 0.5f, 0.0f, 0.0f);
    expectNear(shortTarget, 0.0f, 0.5f, 0.0f, 0.0f);
    Vector longTarget(0.0f, 4.0f, 0.0f);
    // A target of length 4 is expected to be rescaled to unit length in place, and the projection
    // is then 2 along it.
    expectNear(Vector(0.0f, 2.0f, 0.0f).project(longTarget), 0.0f, 2.0f, 0.0f, 0.0f);
    expectNear(longTarget, 0.0f, 1.0f, 0.0f, 0.0f);
}

TEST(StoryMath, SrtProductAppliesTheFirstOperandFirst)
{
    SRT translate;
    translate.position = Vector(1.0f, 0.0f, 0.0f, 1.0f);
    SRT rotate;
    rotate.rotation = Quaternion::axisAngle(Vector::up, 90.0f);
    // Position (1,0,0) is then turned 90 degrees about up to (0,0,-1).
    const SRT both = translate * rotate;
    EXPECT_NEAR(both.position.x, 0.0f, TOLERANCE);
    EXPECT_NEAR(both.position.z, -1.0f, TOLERANCE);
    EXPECT_NEAR(both.position.w, 2.0f, TOLERANCE);
    SRT inPlace = translate;
    // mul_inline is given the object itself as the first operand and must still give the same z.
    inPlace.mul_inline(inPlace, rotate);
    EXPECT_NEAR(inPlace.position.z, -1.0f, TOLERANCE);
}

TEST(StoryMath, MatricesRoundTripThroughTheirInverses)
{
    const Matrix matrices[] = {
        Matrix::perspectiveFovX(10.0f, 3.0f, 0.1f, 10.0f),
        Matrix::perspectiveFovY(20.0f, 4.0f, 0.2f, 100.0f),
        Matrix::lookAt(Vector(1, 2, 3, 1), Vector(0, 0, 0, 1), Vector::up),
        Quaternion::axisAngle(Vector(1, 1, 0), 40.0f).toMatrix(),
    };
    const Vector point(0.3f, -0.2f, -5.0f, 1.0f);
    for (const Matrix& matrix : matrices)
    {
        Matrix inverse = matrix;
        inverse.invert();
        const Vector back = inverse.transform(matrix.transform(point));
        expectNear(back, point.x, point.y, point.z, point.w);
    }
    // An all-ones matrix has no inverse; invert is expected to leave element 5 at 1.
    Matrix singular;
    for (float& e : singular.m)
        e = 1.0f;
    singular.invert();
    EXPECT_EQ(singular.m[5], 1.0f);
}

TEST(StoryMath, QuaternionsSurviveTheMatrixAndLookAtTurnsForward)
{
    const Quaternion q = Quaternion::axisAngle(Vector(0.2f, 1.0f, -0.4f), 135.0f);
    Quaternion back;
    back.setMatrix(q.toMatrix());
    // A quaternion and its negation are the same rotation, so only the dot product's magnitude is
    // checked.
    EXPECT_NEAR(std::fabs(back.dot(q)), 1.0f, TOLERANCE);
    Vector dir(1.0f, 1.0f, -2.0f);
    Quaternion look;
    look.lookAt(dir);
    const Vector turned = Vector::forward.rotateBy(look);
    const Vector expected = dir.normalized();
    expectNear(turned, expected.x, expected.y, expected.z, 1.0f);
    Vector zeroDir;
    // A zero direction is expected to give a quaternion with w of 1.
    look.lookAt(zeroDir);
    EXPECT_EQ(look.w, 1.0f);
}
} // namespace
