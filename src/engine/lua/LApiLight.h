#pragma once

#include "engine/lua/LApiTransform.h"

namespace ZORBEL
{
// Carrier of a light node (SGLight).
class LApiLight : public LApiTransform
{
    ZORBEL_RTTI(LApiLight, LApiTransform)

public:
    LApiLight() = default;
    explicit LApiLight(const Handle& handle) : LApiTransform(handle) {}

    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
