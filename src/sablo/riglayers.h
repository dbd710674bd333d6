#pragma once

#include "core/String.h"
#include "core/Types.h"
#include "sablo/quaternion.h"
#include "sablo/srt.h"
#include "sablo/vector.h"

struct lua_State;
struct luaL_Reg;

// The camera rig's small native layers. Each registers its update with the rig under its layer
// name and is also callable from Lua as onUpdateNative of its table; each reads its layer table
// on top of the stack and gives the rig a local transform.
namespace sablo
{
struct TrackingTargetData;

struct boomlayer_data_t
{
    bool firstUpdatePending = true;
};

struct proxylayer_data_t
{
    // Not owned; cleared when their records are destroyed.
    TrackingTargetData* boyTarget = nullptr;
    TrackingTargetData* girlTarget = nullptr;
    SRT localT;
};

struct actormoverlayer_data_t
{
    SRT localT;
    ZORBEL::i32 updateCounter = 1;
    float lastTime = 0.0f;
};

struct actorclamplayer_data_t
{
    bool ranBefore = false;
};

// "gyro": the layer's quatY after the device rotation.
class LApiInputLayer
{
public:
    static const luaL_Reg s_registry[];
    static void init(lua_State* L);
    static int onUpdateNative(lua_State* L);
    static Quaternion getSensorRotation();
};

// "boomLayer": the camera on a boom from the crane point along the view direction.
class LApiBoomLayer
{
public:
    static const luaL_Reg s_registry[];
    static void init(lua_State* L);
    static int onUpdateNative(lua_State* L);
};

// "LookAtLayer": the layer's own rotation, applied before the pose so far.
class LApiLookAtLayer
{
public:
    static const luaL_Reg s_registry[];
    static void init(lua_State* L);
    static int onUpdateNative(lua_State* L);
};

// "proxylayer": updates the boy's and the girl's tracking targets with the pose so far.
class LApiProxyLayer
{
public:
    static const luaL_Reg s_registry[];
    static void init(lua_State* L);
    static int onUpdateNative(lua_State* L);
    static proxylayer_data_t* data(lua_State* L);
    // A target record going away: the layer stops pointing at it.
    static void forgetTarget(lua_State* L, const TrackingTargetData* target);
};

// "StarBlenderLayer": hands the pose so far to the moving star's blender component.
class LApiStarBlendLayer
{
public:
    static const luaL_Reg s_registry[];
    static void init(lua_State* L);
    static int onUpdateNative(lua_State* L);
    // With an actor table on top: pushes its blender component (or nothing) and records how many
    // values it left; popStarBlender pops them. True when a component was found.
    static bool pushStarBlender(lua_State* L);
    static void popStarBlender(lua_State* L);
};

// "ActorMoverLayer": runs the mover components of the story's four principal actors.
class LApiActorMoverLayer
{
public:
    static const luaL_Reg s_registry[];
    static void init(lua_State* L);
    static int onUpdateNative(lua_State* L);
    static actormoverlayer_data_t* data(lua_State* L);
    static bool pushActorMover(lua_State* L);
    static void popActorMover(lua_State* L);
};

// "actorClamp": turns the heading towards the actor the layer names.
class LApiActorClampLayer
{
public:
    static const luaL_Reg s_registry[];
    static void init(lua_State* L);
    static int onUpdateNative(lua_State* L);
    static actorclamplayer_data_t* data(lua_State* L);
    // The clamp rotation about up for the rig's rotation so far towards the actor's bone (the
    // actor itself for no bone); the layer table is on top.
    static Quaternion _getActorHeadingClamp(const Quaternion& rotation, const ZORBEL::String& bone,
                                            actorclamplayer_data_t* data);
    static Quaternion getClampRotation();
};
} // namespace sablo
