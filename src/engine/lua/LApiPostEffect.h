#pragma once

#include "engine/lua/LApiObject.h"

struct luaL_Reg;

namespace ZORBEL
{
// Carrier of a post effect of a view's chain; the effect stays in its chain.
class LApiPostEffect : public LApiObject
{
    ZORBEL_RTTI(LApiPostEffect, LApiObject)

public:
    LApiPostEffect() = default;
    explicit LApiPostEffect(const Handle& handle) : LApiObject(handle) {}

    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
