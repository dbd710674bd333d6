#pragma once

#include "sablo/quaternion.h"
#include "sablo/vector.h"

struct lua_State;
struct luaL_Reg;

namespace sablo
{
// The Lua module "trackingmanager": angular distances of actors' bones from the camera's look, and
// the turn that keeps an actor within reach of the actor nearest the view.
class LApiTrackingManager
{
public:
    static const luaL_Reg s_registry[];
};

// The Lua module "segmentmanager": the change of the viewer's yaw between two calls.
class LApiSegmentManager
{
public:
    static const luaL_Reg s_registry[];
    // Degrees in (-180, 180]: the yaw from the previous call's to this one's.
    static float _updateDeltaYaw(const Quaternion& rotation);
};
} // namespace sablo
