#pragma once

#include "engine/lua/LApiObject.h"

struct luaL_Reg;

namespace ZORBEL
{
// Carrier of a flipbook sampler made by FlipbookSampler.create; the script owns the sampler
// until its destroy.
class LApiFlipbookSampler : public LApiObject
{
    ZORBEL_RTTI(LApiFlipbookSampler, LApiObject)

public:
    LApiFlipbookSampler() = default;
    explicit LApiFlipbookSampler(const Handle& handle) : LApiObject(handle) {}

    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
