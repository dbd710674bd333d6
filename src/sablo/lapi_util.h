#pragma once

#include "sablo/vector.h"

struct luaL_Reg;

namespace sablo
{
// The Lua module "util": screen-space projection for the story's scripts.
class LApiUtil
{
public:
    static const luaL_Reg s_registry[];

    // The frustum's half-extents at unit depth; the field of view (degrees) spans the narrower
    // side of the screen.
    static void _frustumSlopes(float fovDegrees, float aspect, float* xSlope, float* ySlope);
    // x and y in [-1, 1] on screen (for points at least one unit deep), z the depth over the
    // depth range and w the signed depth.
    static Vector _toClipSpace(const Vector& target, const Vector& camPos, const Vector& camForward,
                               const Vector& camRight, const Vector& camUp, float fovDegrees, float aspect,
                               float nearZ, float farZ);
};
} // namespace sablo
