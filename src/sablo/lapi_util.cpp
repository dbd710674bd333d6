/*
 * Exposes to Lua the projection of a world point into the camera's screen space. The binding pops
 * its nine arguments and calls _toClipSpace, which scales the camera-relative offset by the slopes
 * _frustumSlopes gives.
 */
#include "sablo/lapi_util.h"

#include "engine/lua/LUtil.h"
#include "sablo/lua_helper.h"

#include <algorithm>
#include <cmath>

namespace sablo
{
namespace
{
int toClipSpace(lua_State* L)
{
    // The last argument is read first.
    const float farZ = popNumber(L);
    const float nearZ = popNumber(L);
    const float aspect = popNumber(L);
    const float fov = popNumber(L);
    const Vector up = popVector(L);
    const Vector right = popVector(L);
    const Vector forward = popVector(L);
    const Vector position = popVector(L);
    const Vector target = popVector(L);
    // Script order is target, position, forward, right, up, fov, aspect, nearZ, farZ; a missing
    // vector reads as (0, 0, 0, 1) and a missing number as 0.
    pushVector(L, LApiUtil::_toClipSpace(target, position, forward, right, up, fov, aspect, nearZ, farZ));
    return 1;
}
} // namespace

const luaL_Reg LApiUtil::s_registry[] = {
    {"toClipSpace", &toClipSpace},
    {nullptr, nullptr},
};

// For fov 90 and aspect 2, t = tan 45° = 1, so xSlope = 2 and ySlope = 1; aspect 0.5 gives xSlope
// 1 and ySlope 2.
void LApiUtil::_frustumSlopes(float fovDegrees, float aspect, float* xSlope, float* ySlope)
{
    const float t = std::tan(fovDegrees * Vector::DEG_TO_RAD * 0.5f);
    if (aspect < 1.0f)
    {
        *xSlope = t;
        *ySlope = t / aspect;
    }
    else
    {
        *xSlope = t * aspect;
        *ySlope = t;
    }
}

Vector LApiUtil::_toClipSpace(const Vector& target, const Vector& camPos, const Vector& camForward,
                              const Vector& camRight, const Vector& camUp, float fovDegrees, float aspect,
                              float nearZ, float farZ)
{
    const Vector d(target.x - camPos.x, target.y - camPos.y, target.z - camPos.z, 0.0f);
    const float depth = d.dot(camForward);
    // Closer than one unit counts as one unit deep, keeping the projection finite.
    const float D = std::copysign(std::max(std::fabs(depth), 1.0f), depth == 0.0f ? 1.0f : depth);
    const Vector q = d - camForward * D;
    float xSlope = 0.0f;
    float ySlope = 0.0f;
    _frustumSlopes(fovDegrees, aspect, &xSlope, &ySlope);
    // Target 2 units along right at depth 4, fov 90, aspect 1: slopes 1, so x = 2 / (1 * 4) = 0.5,
    // halfway to the screen's right edge.
    return {camRight.dot(q) / (xSlope * D), camUp.dot(q) / (ySlope * D), D / (farZ - nearZ), D};
}
} // namespace sablo
