/*
 * Checks Vector2, Vector3 and Vector4 arithmetic, a right-handed cross product, normalisation
 * including degenerate and NaN input, and Radian's degree conversions.
 */
#include "math/Radian.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include "MathTestUtil.h"

#include <cmath>
#include <limits>

using namespace ZORBEL;
using ZORBEL::test::near;

TEST(Vector3, NormalizeLengthReturnsFormerLengthAndLeavesDegenerateVectorsAlone)
{
    struct Case
    {
        Vector3 in;
        f32 length;
        Vector3 out;
    };
    const Case cases[] = {
        {{3.0f, 4.0f, 0.0f}, 5.0f, {0.6f, 0.8f, 0.0f}},
        {{0.0f, 0.0f, -2.0f}, 2.0f, {0.0f, 0.0f, -1.0f}},
        {{1e-30f, 0.0f, 0.0f}, 0.0f, {1e-30f, 0.0f, 0.0f}}, // squares to 0: no division by zero
        {{0.0f, 0.0f, 0.0f}, 0.0f, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        // Each case runs with fast both false and true against the same expected length and
        // vector.
        for (bool fast : {false, true})
        {
            Vector3 v = c.in;
            EXPECT_FLOAT_EQ(v.normalizeLength(fast), c.length);
            EXPECT_TRUE(near(v, c.out, 1e-6f));
        }
    }

    // A NaN component makes the returned length NaN. y staying 1 shows the vector was not divided
    // by that NaN length.
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    Vector3 v(nan, 1.0f, 0.0f);
    EXPECT_TRUE(std::isnan(v.normalizeLength()));
    EXPECT_TRUE(std::isnan(v.x));
    EXPECT_EQ(v.y, 1.0f);
}

TEST(Vector3, AxesAndProductsAreRightHanded)
{
    EXPECT_EQ(Vector3::getAxisX().cross(Vector3::getAxisY()), Vector3::getAxisZ());
    EXPECT_EQ(Vector3::getAxisY().cross(Vector3::getAxisZ()), Vector3::getAxisX());
    EXPECT_EQ(Vector3::getAxisZ().cross(Vector3::getAxisX()), Vector3::getAxisY());
    // 1*4 + 2*(-5) + 3*6 = 4 - 10 + 18 = 12.
    EXPECT_EQ(Vector3(1, 2, 3).dot(Vector3(4, -5, 6)), 12.0f);
    // * between two Vector3s multiplies component by component.
    EXPECT_EQ(Vector3(1, 2, 3) * Vector3(2, 3, 4), Vector3(2, 6, 12));
}

TEST(Vector2And4, OrdinaryArithmetic)
{
    Vector2 a(3.0f, 4.0f);
    EXPECT_EQ(a + Vector2(1, 1), Vector2(4, 5));
    // 2a = (6,8); minus (6,0) gives (0,8).
    EXPECT_EQ(2.0f * a - Vector2(6, 0), Vector2(0, 8));
    // normalize returns the former length, 5, and x becomes 3/5.
    EXPECT_FLOAT_EQ(a.normalize(), 5.0f);
    EXPECT_FLOAT_EQ(a.x, 0.6f);

    const Vector4 b(Vector3(1, 2, 3), 4);
    EXPECT_EQ(b.xyz(), Vector3(1, 2, 3));
    EXPECT_EQ(b.dot(Vector4(1, 1, 1, 1)), 10.0f);
    EXPECT_EQ(b * 0.5f, Vector4(0.5f, 1.0f, 1.5f, 2.0f));
}

TEST(Radian, ConvertsDegrees)
{
    EXPECT_FLOAT_EQ(Radian::fromDegrees(180.0f), 3.14159265f);
    EXPECT_FLOAT_EQ(Radian(1.5707964f).toDegrees(), 90.0f);
}
