#pragma once

#include "engine/lua/LApiObject.h"

struct lua_State;
struct luaL_Reg;

namespace ZORBEL
{
class SGTransform;

// Carrier of a scene node that scripts move: transforms and the nodes derived from them (actors,
// cameras, lights, particle emitters). Objects of this family are registered as their
// SGTransform*, so a carrier of any of these classes resolves to one.
class LApiTransform : public LApiObject
{
    ZORBEL_RTTI(LApiTransform, LApiObject)

public:
    LApiTransform() = default;
    explicit LApiTransform(const Handle& handle) : LApiObject(handle) {}

    // The Transform module's functions.
    static const luaL_Reg FUNCTIONS[];

    // Pushes the object table of a node: its existing handle when it has one, else a new handle
    // under parent, registered under the carrier class of the node's own kind (an actor for a
    // model instance, a camera, a light, a plain transform otherwise). Pushes nil for null.
    static void pushNode(lua_State* L, SGTransform* node, const Handle& parent);
};
} // namespace ZORBEL
