#pragma once

#include "engine/lua/LApiObject.h"

struct luaL_Reg;

namespace ZORBEL
{
// Carrier of a render target; the target stays with its view.
class LApiRenderTarget : public LApiObject
{
    ZORBEL_RTTI(LApiRenderTarget, LApiObject)

public:
    LApiRenderTarget() = default;
    explicit LApiRenderTarget(const Handle& handle) : LApiObject(handle) {}

    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
