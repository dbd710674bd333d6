#include "math/Plane.h"

#include <cmath>

namespace ZORBEL
{
void Plane::set(const Vector3& n, const Vector3& point)
{
    normal = n;
    normal.normalizeLength();
    const f32 dp = normal.dot(point);
    // Snap tiny offsets to an exact 0 so that planes through the origin compare cleanly.
    d = std::fabs(dp) < 1e-6f ? 0.0f : -dp;
}

void Plane::normalize()
{
    const f32 len = std::sqrt(normal.lengthSquared() + d * d);
    if (len > 0.0f)
    {
        const f32 inv = 1.0f / len;
        normal *= inv;
        d *= inv;
    }
}
} // namespace ZORBEL
