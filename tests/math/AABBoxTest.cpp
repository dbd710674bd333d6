/*
 * Tests Plane construction and normalisation, then AABBox ray hits, transformed bounds and growth.
 * Table-driven cases carry a name that is streamed into each failure message. Vector comparisons
 * use near from MathTestUtil with an absolute tolerance, and the rotations come from its
 * axisAngle.
 */
#include "math/AABBox.h"
#include "math/Matrix4.h"
#include "math/Plane.h"

#include "MathTestUtil.h"

#include <cmath>

using namespace ZORBEL;
using ZORBEL::test::axisAngle;
using ZORBEL::test::near;
using ZORBEL::test::PI_F;

TEST(Plane, SetNormalisesAndSnapsTinyOffsetsToZero)
{
    Plane p;
    // The normal (0, 2, 0) is normalised to (0, 1, 0), and d = -n·point = -3. The distance of (1,
    // 10, 1) is then 10 - 3 = 7.
    p.set(Vector3(0, 2, 0), Vector3(5, 3, 7));
    EXPECT_EQ(p.normal, Vector3(0, 1, 0));
    EXPECT_EQ(p.d, -3.0f);
    EXPECT_FLOAT_EQ(p.distance(Vector3(1, 10, 1)), 7.0f);

    // Normal (1, 1, 0) normalises to about (0.707, 0.707, 0), so d is about -3.5e-7. That is
    // snapped to +0, not -0, which signbit confirms.
    p.set(Vector3(1, 1, 0), Vector3(5e-7f, 0, 0));
    EXPECT_EQ(p.d, 0.0f);
    EXPECT_FALSE(std::signbit(p.d));

    // Just beyond the snapping threshold the offset is kept.
    p.set(Vector3(1, 0, 0), Vector3(2e-6f, 0, 0));
    EXPECT_FLOAT_EQ(p.d, -2e-6f);
}

TEST(Plane, NormalizeDividesAllFourCoefficients)
{
    // The division is by the length of all four coefficients, sqrt(9 + 16) = 5, not by the
    // normal's length 3. So y becomes 0.6 and d becomes 0.8.
    Plane p(0, 3, 0, 4);
    p.normalize();
    EXPECT_FLOAT_EQ(p.normal.y, 0.6f);
    EXPECT_FLOAT_EQ(p.d, 0.8f);

    // A degenerate plane stays as it is instead of turning into NaNs.
    Plane zero(0, 0, 0, 0);
    zero.normalize();
    EXPECT_EQ(zero, Plane(0, 0, 0, 0));
}

TEST(AABBox, RayIntersection)
{
    // The box spans x 0..1, y 0..2 and z 0..3.
    const AABBox box(Vector3(0, 0, 0), Vector3(1, 2, 3));
    struct Case
    {
        const char* name;
        Ray ray;
        bool hits;
        Vector3 point;
    };
    // The point is where the ray enters the box, or its origin when it starts inside. Misses
    // expect the zero vector. The oblique case runs (-1, 0, 0) + t(2, 1, 1) and reaches x = 0 at t
    // = 0.5, giving (0, 0.5, 0.5). The near-corner case reaches x = 0 at y = -0.001, just below
    // the box.
    const Case cases[] = {
        {"origin inside", {{0.5f, 1, 1}, {1, 0, 0}}, true, {0.5f, 1, 1}},
        {"origin on a face counts as inside", {{1, 1, 1}, {1, 0, 0}}, true, {1, 1, 1}},
        {"from -x", {{-2, 1, 1.5f}, {1, 0, 0}}, true, {0, 1, 1.5f}},
        {"from +z, long direction", {{0.5f, 0.5f, 10}, {0, 0, -100}}, true, {0.5f, 0.5f, 3}},
        {"diagonal enters through the farthest plane", {{-1, -1, -1}, {1, 1, 1}}, true, {0, 0, 0}},
        {"oblique", {{-1, 0, 0}, {2, 1, 1}}, true, {0, 0.5f, 0.5f}},
        {"pointing away", {{-2, 1, 1}, {-1, 0, 0}}, false, {}},
        {"passes beside", {{-2, 5, 1}, {1, 0, 0}}, false, {}},
        {"parallel outside", {{-2, 1, 1}, {0, 1, 0}}, false, {}},
        {"along an edge plane (inclusive)", {{-1, 2, 3}, {1, 0, 0}}, true, {0, 2, 3}},
        {"grazes a corner", {{-1, 1, 0}, {1, -1, 0}}, true, {0, 0, 0}},
        {"just misses a corner", {{-1, 0.999f, 0}, {1, -1, 0}}, false, {}},
    };
    for (const Case& c : cases)
    {
        // The sentinel (9, 9, 9) would fail the near check if an intersection left the point
        // unwritten.
        Vector3 hit(9, 9, 9);
        EXPECT_EQ(box.intersects(c.ray, &hit), c.hits) << c.name;
        // A miss still resets the hit point.
        EXPECT_TRUE(near(hit, c.point, 1e-5f)) << c.name;
        // A null out-pointer must give the same hit result.
        EXPECT_EQ(box.intersects(c.ray, nullptr), c.hits) << c.name;
    }
}

TEST(AABBox, TransformedBoundsTheMovedCornersAndKeepsEmptyBoxesEmpty)
{
    // Half extents (1, 2, 3) turned 90 degrees about z swap the x and y spans to 1 and 2, then
    // shift by 10 in x. The result is x 8..12, y -1..1, z -3..3.
    const AABBox box(Vector3(-1, -2, -3), Vector3(1, 2, 3));
    Matrix4 m = axisAngle(0, 0, 1, PI_F / 2).getMatrix();
    m.setTranslation(Vector3(10, 0, 0));
    const AABBox moved = box.transformed(m);
    EXPECT_TRUE(near(moved.min, Vector3(8, -1, -3), 1e-5f));
    EXPECT_TRUE(near(moved.max, Vector3(12, 1, 3), 1e-5f));

    // 45 degrees: the box around a turned square is larger than the square.
    const AABBox unit(Vector3(-1, -1, 0), Vector3(1, 1, 0));
    const AABBox turned = unit.transformed(axisAngle(0, 0, 1, PI_F / 4).getMatrix());
    EXPECT_NEAR(turned.max.x, std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(turned.min.y, -std::sqrt(2.0f), 1e-5f);

    // The empty box is min 1e6 and max -1e6, inverted, so transforming it must not produce a real
    // box.
    const AABBox empty = AABBox::getEmpty();
    EXPECT_TRUE(empty.transformed(m).isEmpty());
    EXPECT_EQ(empty.transformed(m), empty);
    EXPECT_EQ(AABBox::getMinInvalid(), Vector3(1e6f, 1e6f, 1e6f));
    EXPECT_EQ(AABBox::getMaxInvalid(), Vector3(-1e6f, -1e6f, -1e6f));

    // Growing the empty box by one point gives a zero-size box at that point. Growing by a second
    // box gives the union of the two.
    AABBox grown = AABBox::getEmpty();
    grown.grow(Vector3(1, -1, 2));
    EXPECT_EQ(grown, AABBox(Vector3(1, -1, 2), Vector3(1, -1, 2)));
    grown.grow(AABBox(Vector3(0, 0, 0), Vector3(0.5f, 4, 1)));
    EXPECT_EQ(grown, AABBox(Vector3(0, -1, 0), Vector3(1, 4, 2)));
}
