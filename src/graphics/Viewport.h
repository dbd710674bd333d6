#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// A rectangle of the frame buffer in pixels, origin bottom-left.
struct Viewport
{
    u32 x = 0;
    u32 y = 0;
    u32 width = 0;
    u32 height = 0;

    bool operator==(const Viewport& v) const
    {
        return x == v.x && y == v.y && width == v.width && height == v.height;
    }
    bool operator!=(const Viewport& v) const { return !(*this == v); }
};
} // namespace ZORBEL
