#pragma once

#include "engine/lua/LApiTransform.h"

namespace ZORBEL
{
// Carrier of a camera node (SGCamera).
class LApiCamera : public LApiTransform
{
    ZORBEL_RTTI(LApiCamera, LApiTransform)

public:
    LApiCamera() = default;
    explicit LApiCamera(const Handle& handle) : LApiTransform(handle) {}

    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
