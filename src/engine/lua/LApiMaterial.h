#pragma once

#include "engine/lua/LApiObject.h"

struct luaL_Reg;

namespace ZORBEL
{
// Carrier of a material of the scene (a model instance's copy, a post effect's); the material stays with its
// owner.
class LApiMaterial : public LApiObject
{
    ZORBEL_RTTI(LApiMaterial, LApiObject)

public:
    LApiMaterial() = default;
    explicit LApiMaterial(const Handle& handle) : LApiObject(handle) {}

    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
