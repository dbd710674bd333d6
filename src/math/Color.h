#pragma once

#include "core/Types.h"
#include "math/Vector4.h"

namespace ZORBEL
{
// A colour packed as 0xRRGGBBAA: red in the most significant byte, alpha in the least.
struct Color
{
    u32 value = 0;

    constexpr Color() = default;
    constexpr Color(u32 rgba) : value(rgba) {}
    constexpr Color(u8 r, u8 g, u8 b, u8 a) : value((u32(r) << 24) | (u32(g) << 16) | (u32(b) << 8) | u32(a))
    {
    }

    constexpr u8 r() const { return u8(value >> 24); }
    constexpr u8 g() const { return u8(value >> 16); }
    constexpr u8 b() const { return u8(value >> 8); }
    constexpr u8 a() const { return u8(value); }

    // (r, g, b, a), each byte divided by 255.
    constexpr Vector4 getVector4() const
    {
        return {f32(r()) / 255.0f, f32(g()) / 255.0f, f32(b()) / 255.0f, f32(a()) / 255.0f};
    }

    constexpr bool operator==(const Color& c) const { return value == c.value; }
    constexpr bool operator!=(const Color& c) const { return value != c.value; }
};
} // namespace ZORBEL
