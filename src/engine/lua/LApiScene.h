#pragma once

#include "core/String.h"
#include "engine/lua/LApiObject.h"

struct luaL_Reg;

namespace ZORBEL
{
// Carrier of a scene graph. Every node a script reaches through a scene has its handle depend on
// the scene's, so destroying the scene kills them all.
class LApiScene : public LApiObject
{
    ZORBEL_RTTI(LApiScene, LApiObject)

public:
    LApiScene() = default;
    explicit LApiScene(const Handle& handle) : LApiObject(handle) {}

    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
