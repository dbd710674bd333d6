#pragma once

#include "core/Types.h"
#include "math/Vector4.h"

namespace ZORBEL
{
// A colour packed as 0xRRGGBBAA, red in the most significant byte, as scripts, render views and
// debug drawing pass it around.
struct Color
{
    u32 value = 0xFFFFFFFF;

    constexpr Color() = default;
    constexpr explicit Color(u32 rgba) : value(rgba) {}
    constexpr Color(u8 r, u8 g, u8 b, u8 a) : value((u32(r) << 24) | (u32(g) << 16) | (u32(b) << 8) | u32(a))
    {
    }

    constexpr u8 r() const { return u8(value >> 24); }
    constexpr u8 g() const { return u8(value >> 16); }
    constexpr u8 b() const { return u8(value >> 8); }
    constexpr u8 a() const { return u8(value); }

    // Each byte divided by 255, in the order r, g, b, a.
    Vector4 toVector4() const
    {
        constexpr f32 SCALE = 1.0f / 255.0f;
        return Vector4(f32(r()) * SCALE, f32(g()) * SCALE, f32(b()) * SCALE, f32(a()) * SCALE);
    }

    constexpr bool operator==(const Color& other) const { return value == other.value; }
    constexpr bool operator!=(const Color& other) const { return value != other.value; }

    static const Color RED;
    static const Color GREEN;
    static const Color BLUE;
    static const Color WHITE;
};

inline constexpr Color Color::RED{0xFF0000FFu};
inline constexpr Color Color::GREEN{0x00FF00FFu};
inline constexpr Color Color::BLUE{0x0000FFFFu};
inline constexpr Color Color::WHITE{0xFFFFFFFFu};
} // namespace ZORBEL
