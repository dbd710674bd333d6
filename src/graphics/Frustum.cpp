#include "graphics/Frustum.h"

#include <cmath>

namespace ZORBEL
{
namespace
{
// The corners of the clip cube, near face first, each face counter-clockwise from bottom-left.
constexpr f32 CLIP_CORNERS[Frustum::CORNER_COUNT][3] = {
    {-1.0f, -1.0f, -1.0f}, {1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, -1.0f}, {-1.0f, 1.0f, -1.0f},
    {-1.0f, -1.0f, 1.0f},  {1.0f, -1.0f, 1.0f},  {1.0f, 1.0f, 1.0f},  {-1.0f, 1.0f, 1.0f},
};

// Corners of a box that straddles a plane by less than this still count as inside it.
constexpr f64 CORNER_TOLERANCE = -0.01;

Plane rowPlane(const Matrix4& m, u32 row, f32 sign, u32 baseRow, f32 baseScale)
{
    const f32* r = m.m + 4 * row;
    const f32* b = m.m + 4 * baseRow;
    return Plane(baseScale * b[0] + sign * r[0], baseScale * b[1] + sign * r[1],
                 baseScale * b[2] + sign * r[2], baseScale * b[3] + sign * r[3]);
}
} // namespace

void Frustum::buildFromMatrix4(const Matrix4& m, bool normalize, EClipDepth depth)
{
    const f32 nearBase = depth == CLIP_DEPTH_MINUS_ONE_TO_ONE ? 1.0f : 0.0f;
    planes[PLANE_NEAR] = rowPlane(m, 2, 1.0f, 3, nearBase);
    planes[PLANE_FAR] = rowPlane(m, 2, -1.0f, 3, 1.0f);
    planes[PLANE_BOTTOM] = rowPlane(m, 1, 1.0f, 3, 1.0f);
    planes[PLANE_TOP] = rowPlane(m, 1, -1.0f, 3, 1.0f);
    planes[PLANE_LEFT] = rowPlane(m, 0, 1.0f, 3, 1.0f);
    planes[PLANE_RIGHT] = rowPlane(m, 0, -1.0f, 3, 1.0f);
    if (normalize)
    {
        for (Plane& plane : planes)
            plane.normalize();
    }

    // A singular matrix inverts to the identity, which leaves the corners on the clip cube.
    Matrix4 inverse;
    inverse.setInverse(m);
    for (u32 i = 0; i < CORNER_COUNT; ++i)
    {
        const Vector4 p =
            inverse.apply(Vector4(CLIP_CORNERS[i][0], CLIP_CORNERS[i][1], CLIP_CORNERS[i][2], 1.0f));
        // A corner at infinity (w = 0) keeps its direction rather than becoming a NaN.
        const f32 w = p.w != 0.0f ? p.w : 1.0f;
        corners[i] = Vector3(p.x / w, p.y / w, p.z / w);
    }
}

bool Frustum::overlaps(const AABBox& box) const
{
    const Vector3 extents = (box.max - box.min) * 0.5f;
    const Vector3 centre = (box.min + box.max) * 0.5f;
    const f32 radius = extents.length();

    bool straddles = false;
    for (const Plane& plane : planes)
    {
        const f32 dist = plane.normal.dot(centre) + plane.d;
        if (dist < -radius)
            return false;
        if (std::fabs(dist) < radius)
        {
            straddles = true;
            break;
        }
    }
    if (!straddles)
        return true;

    // A flat box straddling a plane has corners on both sides; it counts as visible.
    if (extents.x == 0.0f || extents.y == 0.0f || extents.z == 0.0f)
        return true;

    Vector3 boxCorners[CORNER_COUNT];
    for (u32 i = 0; i < CORNER_COUNT; ++i)
    {
        boxCorners[i] = Vector3(centre.x + ((i & 1) ? extents.x : -extents.x),
                                centre.y + ((i & 2) ? extents.y : -extents.y),
                                centre.z + ((i & 4) ? extents.z : -extents.z));
    }
    for (const Plane& plane : planes)
    {
        bool anyInside = false;
        for (const Vector3& c : boxCorners)
        {
            const f64 dist = f64(plane.normal.x) * c.x + f64(plane.normal.y) * c.y +
                             f64(plane.normal.z) * c.z + f64(plane.d);
            if (dist > CORNER_TOLERANCE)
            {
                anyInside = true;
                break;
            }
        }
        if (!anyInside)
            return false;
    }

    // The frustum wholly to one side of the box on some axis (large boxes near a frustum corner).
    for (u32 axis = 0; axis < 3; ++axis)
    {
        const f32 lo = axis == 0 ? box.min.x : axis == 1 ? box.min.y : box.min.z;
        const f32 hi = axis == 0 ? box.max.x : axis == 1 ? box.max.y : box.max.z;
        u32 below = 0;
        u32 above = 0;
        for (const Vector3& c : corners)
        {
            const f32 v = axis == 0 ? c.x : axis == 1 ? c.y : c.z;
            below += v < lo ? 1u : 0u;
            above += v > hi ? 1u : 0u;
        }
        if (below == CORNER_COUNT || above == CORNER_COUNT)
            return false;
    }
    return true;
}
} // namespace ZORBEL
