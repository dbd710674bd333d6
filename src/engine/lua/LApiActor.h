#pragma once

#include "engine/lua/LApiTransform.h"

namespace ZORBEL
{
// Carrier of a model instance node (SGModelInstance).
class LApiActor : public LApiTransform
{
    ZORBEL_RTTI(LApiActor, LApiTransform)

public:
    LApiActor() = default;
    explicit LApiActor(const Handle& handle) : LApiTransform(handle) {}

    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
