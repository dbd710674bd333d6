#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// An angle in radians. It converts to and from a plain float on purpose so that callers can pass
// either; the type only documents the unit at the call site.
struct Radian
{
    f32 value = 0.0f;

    constexpr Radian() = default;
    constexpr Radian(f32 radians) : value(radians) {}

    constexpr operator f32() const { return value; }

    static constexpr f32 PI = 3.14159265358979323846f;

    static constexpr Radian fromDegrees(f32 degrees) { return Radian(degrees * (PI / 180.0f)); }
    constexpr f32 toDegrees() const { return value * (180.0f / PI); }
};
} // namespace ZORBEL
