#pragma once

#include "engine/lua/LApiObject.h"

namespace ZORBEL
{
// Carrier of a scene node that scripts move: transforms and the nodes derived from them (actors,
// cameras, lights, particle emitters). Objects of this family are registered as their
// SGTransform*, so a carrier of any of these classes resolves to one.
class LApiTransform : public LApiObject
{
    ZORBEL_RTTI(LApiTransform, LApiObject)

public:
    LApiTransform() = default;
    explicit LApiTransform(const Handle& handle) : LApiObject(handle) {}
};
} // namespace ZORBEL
