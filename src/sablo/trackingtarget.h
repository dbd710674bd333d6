#pragma once

#include "core/String.h"
#include "core/Types.h"
#include "sablo/record_table.h"
#include "sablo/srt.h"

struct lua_State;
struct luaL_Reg;

namespace ZORBEL
{
class SGModelInstance;
}

namespace sablo
{
struct LookAtDetectorData;
struct SoftTrackData;

// Follows one actor's bone, drives its soft tracker and look-at detector, and takes the main
// camera's cruise control while the viewer looks at the actor.
struct TrackingTargetData : StoryRecord
{
    ZORBEL::String actorName;
    ZORBEL::String bone;
    ZORBEL::String proxyActorName;
    ZORBEL::String name;
    ZORBEL::String segment;
    ZORBEL::String lastProxyActor;
    // The field of the owning layer's table that holds this component's table.
    ZORBEL::String trackerKey;
    ZORBEL::String bonePath;
    SRT world;
    SRT camera;
    float clampAngle = 15.0f;
    bool useBounds = true;
    bool useTracking = true;
    bool boundsEnabled = false;
    bool colliding = false;
    bool init = true;
    bool debug = false;
    bool boundingEnabled = false;
    bool doPause = false;
    bool pauseOnStopTracking = false;
    // Companions, not owned; cleared when their records are destroyed.
    LookAtDetectorData* lookAtDetector = nullptr;
    SoftTrackData* softTracker = nullptr;
    // The resolved proxy actor's model, not owned; its name is kept so that it is read only while
    // a node of that name still is that model.
    ZORBEL::SGModelInstance* model = nullptr;
    ZORBEL::String modelName;
    // Only compared with null: whether the previous update found a model.
    ZORBEL::SGModelInstance* previousModel = nullptr;

    // The frame's step; the owning layer's table is on top of the stack. Always true.
    bool update(lua_State* L, const SRT& cameraWorld);
    // The look-at detector's report of a change.
    void lookedAt(lua_State* L, bool on);
    SRT getWorld() const { return world; }
};

struct trackingtarget_data_t
{
    RecordTable<TrackingTargetData> records;
};

// The Lua module "trackingtarget".
class LApiTrackingTarget
{
public:
    static const luaL_Reg s_registry[];
    static TrackingTargetData* getData(lua_State* L, const ZORBEL::String& name);
    static trackingtarget_data_t* data(lua_State* L);
    // Clear every target's link to a companion that is going away.
    static void forgetDetector(lua_State* L, const LookAtDetectorData* detector);
    static void forgetSoftTracker(lua_State* L, const SoftTrackData* tracker);
};
} // namespace sablo
