#pragma once

#include "core/Types.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

namespace ZORBEL
{
// The light a light node owns, in the units shaders read: angles in radians, colours linear.
struct Light
{
    u32 type = 0;
    f32 wrap = 0.0f;
    Vector2 range;
    // Inner and outer spot angles.
    Vector2 spotAngles;
    Vector3 ambient;
    Vector3 diffuse;
};
} // namespace ZORBEL
