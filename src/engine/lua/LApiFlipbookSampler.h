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

// Carrier of a sampler that flipbook drivers share and own: scripts sample it as any
// FlipbookSampler, but its destroy leaves it to its owner.
class LApiSharedFlipbookSampler : public LApiFlipbookSampler
{
    ZORBEL_RTTI(LApiSharedFlipbookSampler, LApiFlipbookSampler)

public:
    LApiSharedFlipbookSampler() = default;
};
} // namespace ZORBEL
