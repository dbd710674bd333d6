#include "math/Vector3.h"

namespace ZORBEL
{
namespace
{
constexpr Vector3 s_axisX(1.0f, 0.0f, 0.0f);
constexpr Vector3 s_axisY(0.0f, 1.0f, 0.0f);
constexpr Vector3 s_axisZ(0.0f, 0.0f, 1.0f);
constexpr Vector3 s_zero(0.0f, 0.0f, 0.0f);
} // namespace

const Vector3& Vector3::getAxisX()
{
    return s_axisX;
}
const Vector3& Vector3::getAxisY()
{
    return s_axisY;
}
const Vector3& Vector3::getAxisZ()
{
    return s_axisZ;
}
const Vector3& Vector3::getZero()
{
    return s_zero;
}

f32 Vector3::normalizeLength(bool /*fast*/)
{
    const f32 len = length();
    // NaN fails the comparison too, so such a vector is left as it is.
    if (len > 0.0f)
    {
        const f32 inv = 1.0f / len;
        x *= inv;
        y *= inv;
        z *= inv;
    }
    return len;
}
} // namespace ZORBEL
