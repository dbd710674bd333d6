/*
 * Implements the box operations: growth by per-axis minimum and maximum, the box around a
 * transformed box, and a ray test that finds the one face the ray enters through. The empty box's
 * corners are kept once here and handed out by reference.
 */
#include "math/AABBox.h"

#include "math/Matrix4.h"

#include <algorithm>

namespace ZORBEL
{
namespace
{
// Min at +1e6 and max at -1e6 lose every per-axis comparison to a point inside that range, so the
// first grow replaces both corners with the point.
constexpr Vector3 s_minInvalid(1000000.0f, 1000000.0f, 1000000.0f);
constexpr Vector3 s_maxInvalid(-1000000.0f, -1000000.0f, -1000000.0f);

Vector3 minOf(const Vector3& a, const Vector3& b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}

Vector3 maxOf(const Vector3& a, const Vector3& b)
{
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}
} // namespace

const Vector3& AABBox::getMinInvalid()
{
    return s_minInvalid;
}
const Vector3& AABBox::getMaxInvalid()
{
    return s_maxInvalid;
}

void AABBox::grow(const Vector3& p)
{
    min = minOf(min, p);
    max = maxOf(max, p);
}

void AABBox::grow(const AABBox& b)
{
    min = minOf(min, b.min);
    max = maxOf(max, b.max);
}

AABBox AABBox::transformed(const Matrix4& m) const
{
    AABBox r = getEmpty();
    if (isEmpty())
    {
        return r;
    }
    for (u32 i = 0; i < 8; ++i)
    {
        // Bits 0, 1 and 2 of i pick max or min for x, y and z, so i = 5 gives (max.x, min.y,
        // max.z) and the eight values cover every corner.
        const Vector3 corner(i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z);
        r.grow(m.applyTransform(corner));
    }
    return r;
}

bool AABBox::intersects(const Ray& ray, Vector3* hit) const
{
    if (hit)
    {
        *hit = Vector3();
    }

    enum Quadrant
    {
        LEFT,
        RIGHT,
        MIDDLE
    };
    Quadrant quadrant[3];
    f32 candidate[3] = {0.0f, 0.0f, 0.0f};
    bool inside = true;
    // On each axis where the origin lies outside the slab, the nearer face becomes the candidate
    // plane. MIDDLE axes have no candidate.
    for (u32 i = 0; i < 3; ++i)
    {
        if (ray.origin[i] < min[i])
        {
            quadrant[i] = LEFT;
            candidate[i] = min[i];
            inside = false;
        }
        else if (ray.origin[i] > max[i])
        {
            quadrant[i] = RIGHT;
            candidate[i] = max[i];
            inside = false;
        }
        else
        {
            quadrant[i] = MIDDLE;
        }
    }
    if (inside)
    {
        if (hit)
        {
            *hit = ray.origin;
        }
        return true;
    }

    // Distance along the ray to each candidate plane; the farthest is where the ray enters.
    f32 t[3];
    for (u32 i = 0; i < 3; ++i)
    {
        // A value of -1 marks an axis with no candidate or a parallel direction, so it loses the
        // maximum below. A maximum under 0 means the box is behind the ray.
        t[i] = (quadrant[i] != MIDDLE && ray.direction[i] != 0.0f)
                   ? (candidate[i] - ray.origin[i]) / ray.direction[i]
                   : -1.0f;
    }
    u32 plane = 0;
    for (u32 i = 1; i < 3; ++i)
    {
        if (t[plane] < t[i])
        {
            plane = i;
        }
    }
    if (t[plane] < 0.0f)
    {
        return false;
    }

    Vector3 point;
    for (u32 i = 0; i < 3; ++i)
    {
        if (i == plane)
        {
            point[i] = candidate[i];
        }
        else
        {
            point[i] = ray.origin[i] + t[plane] * ray.direction[i];
            // The entry point must also lie within the other two slabs, bounds included, or the
            // ray passes beside the box.
            if (point[i] < min[i] || point[i] > max[i])
            {
                return false;
            }
        }
    }
    if (hit)
    {
        *hit = point;
    }
    return true;
}
} // namespace ZORBEL
