#pragma once

#include "engine/lua/LApiTransform.h"

namespace ZORBEL
{
// Carrier of a particle emitter node (SGParticleEmitter).
class LApiParticleEmitter : public LApiTransform
{
    ZORBEL_RTTI(LApiParticleEmitter, LApiTransform)

public:
    LApiParticleEmitter() = default;
    explicit LApiParticleEmitter(const Handle& handle) : LApiTransform(handle) {}

    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
