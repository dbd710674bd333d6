#pragma once

#include "engine/lua/LApiObject.h"

struct luaL_Reg;

namespace ZORBEL
{
// Carrier of a render view of the render manager.
class LApiRenderView : public LApiObject
{
    ZORBEL_RTTI(LApiRenderView, LApiObject)

public:
    LApiRenderView() = default;
    explicit LApiRenderView(const Handle& handle) : LApiObject(handle) {}

    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
