#pragma once

#include "engine/lua/LApiObject.h"

struct luaL_Reg;

namespace ZORBEL
{
// Carrier of a device texture; the texture stays with its owner.
class LApiTexture : public LApiObject
{
    ZORBEL_RTTI(LApiTexture, LApiObject)

public:
    LApiTexture() = default;
    explicit LApiTexture(const Handle& handle) : LApiObject(handle) {}

    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
