#pragma once

#include "engine/lua/LApiObject.h"

struct luaL_Reg;

namespace ZORBEL
{
// Carrier of one animation of an actor's animator; the animation stays with its animator.
class LApiAnimation : public LApiObject
{
    ZORBEL_RTTI(LApiAnimation, LApiObject)

public:
    LApiAnimation() = default;
    explicit LApiAnimation(const Handle& handle) : LApiObject(handle) {}

    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
