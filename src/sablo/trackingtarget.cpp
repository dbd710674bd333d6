/*
 * Keeps one record per named tracking target in each Lua state and drives it from the scripts'
 * component callbacks and from per-frame updates. onStartNative creates or refreshes a record from
 * its Lua table, and segmentPlayingNative refreshes two of its fields. onDestroyNative and
 * onGlobalShutdown destroy records after unlinking them from the soft trackers, look-at detectors
 * and proxy layers. update resolves the proxy actor through ActorManager, reads the tracked bone's
 * world pose and starts the companions when the proxy changes. While the target is looked at, it
 * asks MainCamera.controller for cruise control. Any script call may destroy records, so entry
 * points hold theirs through RecordUse and scene nodes are looked up after the scripts' reads.
 */
#include "sablo/trackingtarget.h"

#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lookatdetector.h"
#include "sablo/lua_helper.h"
#include "sablo/softtrack.h"
#include "sablo/riglayers.h"
#include "sablo/table_read.h"

namespace sablo
{
namespace
{
// Pushes MainCamera.controller and its field fn; false (nothing pushed) unless both are there.
bool pushController(lua_State* L, const char* fn)
{
    // On success the controller sits at the old top + 1 with the function above it; callers rely
    // on this to pass the controller as self.
    pushGlobalField(L, "MainCamera", "controller");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    pushField(L, -1, fn);
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 2);
        return false;
    }
    return true;
}

bool takeCruiseControl(lua_State* L, const TrackingTargetData& t, const ZORBEL::String& proxyName)
{
    const int top = lua_gettop(L);
    if (!pushController(L, "takeCruiseControl"))
        return false;
    const int controller = top + 1;
    // The controller is passed as the method's self, followed by the actor name.
    lua_pushvalue(L, controller);
    lua_pushstring(L, t.proxyActorName.c_str());
    bool granted = false;
    if (lua_pcall(L, 2, 1, 0) == 0)
        granted = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (granted && lua_istable(L, controller))
    {
        // The field gets the resolved proxy name, while the call was given the record's
        // proxyActorName.
        lua_pushstring(L, proxyName.c_str());
        lua_setfield(L, controller, "targetActorName");
    }
    lua_settop(L, top);
    return granted;
}

void setCruiseOffset(lua_State* L, const TrackingTargetData& t, const Quaternion& q)
{
    const int top = lua_gettop(L);
    if (!pushController(L, "setCruiseOffset"))
        return;
    lua_pushvalue(L, top + 1);
    lua_pushstring(L, t.proxyActorName.c_str());
    pushQuaternion(L, q);
    callDropped(L, 3);
    lua_settop(L, top);
}

void releaseCruiseControl(lua_State* L, const TrackingTargetData& t)
{
    const int top = lua_gettop(L);
    if (!pushController(L, "releaseCruiseControl"))
        return;
    lua_pushvalue(L, top + 1);
    lua_pushstring(L, t.proxyActorName.c_str());
    callDropped(L, 2);
    lua_settop(L, top);
}

void pauseSegmentManager(lua_State* L)
{
    const int top = lua_gettop(L);
    ZORBEL::LUtil::getGlobal(L, "SegmentManager");
    pushField(L, -1, "pause");
    // A nil SegmentManager yields a nil field and nothing is called; otherwise pause runs with
    // SegmentManager as self.
    if (!lua_isnil(L, top + 1) && lua_isfunction(L, -1))
    {
        lua_pushvalue(L, top + 1);
        callDropped(L, 1);
    }
    lua_settop(L, top);
}

// The proxy actor's path of the target's bone, from ActorManager (at the index).
void readBonePath(lua_State* L, int manager, TrackingTargetData& t, const ZORBEL::String& proxyName)
{
    const int top = lua_gettop(L);
    pushField(L, manager, "scene");
    pushField(L, -1, "actors");
    pushField(L, -1, proxyName.c_str());
    if (lua_istable(L, -1))
    {
        // The key is the bone name with "Path" appended, so bone "head" reads "headPath".
        ZORBEL::String key(t.bone);
        key.append("Path");
        readString(L, -1, key.c_str(), t.bonePath);
    }
    // Set even when the actor's table is missing, so the lookup is not repeated until the proxy
    // name changes again.
    t.lastProxyActor = proxyName;
    lua_settop(L, top);
}

// Resolves the proxy actor; true when its name changed since the last change. The scripts' tables
// are read first: their metamethods may destroy the scene or its nodes, which are looked up only
// after the last read.
bool updateActor(lua_State* L, TrackingTargetData& t, ZORBEL::String& proxyName)
{
    const int top = lua_gettop(L);
    ZORBEL::LUtil::getGlobal(L, "ActorManager");
    const int manager = lua_gettop(L);
    // Without ActorManager, proxyName stays empty and lastProxyActor is unchanged, so no change is
    // reported.
    if (lua_isnil(L, manager))
    {
        lua_settop(L, top);
        // The model is kept, but only while it still is the scene's node of that name.
        ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
        if (t.model && (!scene || scene->findByName<ZORBEL::SGModelInstance>(t.modelName.c_str()) != t.model))
            t.model = nullptr;
        return false;
    }
    pushField(L, manager, "proxyActors");
    if (lua_istable(L, -1))
        readString(L, -1, t.actorName.c_str(), proxyName);
    lua_pop(L, 1);
    const bool changed = !(proxyName == t.lastProxyActor);
    if (changed)
        readBonePath(L, manager, t, proxyName);
    lua_settop(L, top);
    // The model is looked up only after the last table read.
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    t.model = scene ? scene->findByName<ZORBEL::SGModelInstance>(proxyName.c_str()) : nullptr;
    t.modelName = proxyName;
    return changed;
}

// Starts the soft tracker and look-at detector of the component's table and links their records.
void startComponents(lua_State* L, TrackingTargetData& t)
{
    const int top = lua_gettop(L);
    // The component's table is the value on top at entry; trackerKey names its tracker sub-table.
    pushField(L, top, t.trackerKey.c_str());
    const int tracker = lua_gettop(L);
    if (!lua_istable(L, tracker))
    {
        lua_settop(L, top);
        return;
    }
    // init is cleared on the record and on the tracker table, so update starts the components
    // again only once init reads true.
    t.init = false;
    // Both companions are named after the proxy actor before any onStart runs, so each callback
    // sees both names.
    for (const char* companion : {"lookAtDetector", "softTracker"})
    {
        pushField(L, tracker, companion);
        if (lua_istable(L, -1))
        {
            lua_pushstring(L, t.proxyActorName.c_str());
            lua_setfield(L, -2, "name");
        }
        lua_pop(L, 1);
    }
    lua_pushboolean(L, 0);
    lua_setfield(L, tracker, "init");

    // The soft tracker starts first, and each companion is linked right after its own onStart.
    for (const char* companion : {"softTracker", "lookAtDetector"})
    {
        pushField(L, tracker, companion);
        const int table = lua_gettop(L);
        pushField(L, table, "onStart");
        if (lua_istable(L, table) && lua_isfunction(L, -1))
        {
            lua_pushvalue(L, table);
            callDropped(L, 1);
        }
        lua_settop(L, tracker);
        // A script may have destroyed this record from the callback: a destroyed record links
        // nothing, so that no companion is left pointing at it.
        if (t.destroyed)
            continue;
        // The first letter tells the two companion keys apart.
        if (companion[0] == 's')
        {
            t.softTracker = LApiSoftTrack::getData(L, t.proxyActorName);
            if (t.softTracker)
                t.softTracker->setTrackingTarget(&t);
        }
        else
        {
            t.lookAtDetector = LApiLookAtDetector::getData(L, t.proxyActorName);
            if (t.lookAtDetector)
                t.lookAtDetector->setTrackingTarget(&t);
        }
    }
    lua_settop(L, top);
}

void readKeys(lua_State* L, int self, TrackingTargetData& t)
{
    // Each key overwrites its field only when present with the right type.
    readString(L, self, "actorName", t.actorName);
    readString(L, self, "bone", t.bone);
    readString(L, self, "proxyActorName", t.proxyActorName);
    readString(L, self, "name", t.name);
    readString(L, self, "segment", t.segment);
    // localT seeds world, which update replaces with the bone's world pose once a model is found.
    readSRT(L, self, "localT", t.world);
    readFloat(L, self, "clampAngle", t.clampAngle);
    readBool(L, self, "useBounds", t.useBounds);
    readBool(L, self, "useTracking", t.useTracking);
    readBool(L, self, "boundsEnabled", t.boundsEnabled);
    readBool(L, self, "colliding", t.colliding);
    readBool(L, self, "init", t.init);
    readBool(L, self, "debug", t.debug);
    readBool(L, self, "boundingEnabled", t.boundingEnabled);
    readBool(L, self, "doPause", t.doPause);
    readBool(L, self, "pauseOnStopTracking", t.pauseOnStopTracking);
}

void unlink(lua_State* L, TrackingTargetData* t)
{
    // Clears the companions' pointers to t before the record goes away.
    LApiSoftTrack::forgetTarget(L, t);
    LApiLookAtDetector::forgetTarget(L, t);
    LApiProxyLayer::forgetTarget(L, t);
}

int onStartNative(lua_State* L)
{
    const int self = beginComponentCall(L);
    ZORBEL::String name;
    // With no table on top or no name, no record is created.
    if (!self || !readString(L, self, "name", name))
        return 0;
    // Held: the reads below may run a metamethod that destroys the record.
    RecordUse<TrackingTargetData> t = LApiTrackingTarget::data(L)->records.useOrCreate(name.c_str());
    // The record's name is the default actorName; readKeys replaces it when the table has its own.
    t->actorName = name;
    readKeys(L, self, *t);
    return 0;
}

int onDestroyNative(lua_State* L)
{
    const int self = beginComponentCall(L);
    ZORBEL::String name;
    // An unknown name destroys nothing; unlink runs on the record before it is destroyed.
    if (self && readString(L, self, "name", name))
        LApiTrackingTarget::data(L)->records.destroy(name.c_str(),
                                                     [L](TrackingTargetData* t) { unlink(L, t); });
    return 0;
}

int onGlobalShutdown(lua_State* L)
{
    beginComponentCall(L);
    LApiTrackingTarget::data(L)->records.destroyAll([L](TrackingTargetData* t) { unlink(L, t); });
    return 0;
}

int segmentPlayingNative(lua_State* L)
{
    const int self = beginComponentCall(L);
    ZORBEL::String name;
    if (!self || !readString(L, self, "name", name))
        return 0;
    // use finds no record for an unknown name, and then nothing is read.
    if (RecordUse<TrackingTargetData> t = LApiTrackingTarget::data(L)->records.use(name.c_str()))
    {
        readString(L, self, "segment", t->segment);
        readBool(L, self, "boundingEnabled", t->boundingEnabled);
    }
    return 0;
}
} // namespace

bool TrackingTargetData::update(lua_State* L, const SRT& cameraWorld)
{
    // Holds this record, so a script run below cannot free it while update still writes to it.
    RecordUse<TrackingTargetData> use(&LApiTrackingTarget::data(L)->records, this);
    camera = cameraWorld;
    ZORBEL::String proxyName;
    const bool changed = updateActor(L, *this, proxyName);
    // Without a model, cruise control is released once, on the first frame after a model was last
    // seen, and update ends there.
    if (!model)
    {
        if (previousModel)
            releaseCruiseControl(L, *this);
        previousModel = nullptr;
        return true;
    }
    world = lua_getBoneWorld(model, bonePath);
    // Scripts run from here on: the model is not read again, and the companions are read afresh
    // at each use (a callback may destroy them).
    ZORBEL::SGModelInstance* found = model;
    // Companions start only when the proxy changed and the init flag was true.
    if (changed && init)
        startComponents(L, *this);
    if (softTracker)
        softTracker->update(L, camera);
    if (lookAtDetector)
        lookAtDetector->update(L);
    // Control is asked for only while the target is looked at; a grant also names the proxy as the
    // controller's target.
    if (colliding && takeCruiseControl(L, *this, proxyName))
    {
        // When control is granted, tracking is switched on if the tracker is not already tracking.
        if (softTracker && !softTracker->doTrack)
            softTracker->enableTracking(true);
        if (useTracking && softTracker)
        {
            // A copy: finding the controller may run a script that destroys the tracker.
            const Quaternion offset = softTracker->offset;
            setCruiseOffset(L, *this, offset);
        }
    }
    // The model from before the scripts ran, so the next frame can tell whether one was seen.
    previousModel = found;
    return true;
}

void TrackingTargetData::lookedAt(lua_State* L, bool on)
{
    RecordUse<TrackingTargetData> use(&LApiTrackingTarget::data(L)->records, this);
    colliding = on;
    if (on)
    {
        // Looking at the target arms a pause for when it is looked away from, if
        // pauseOnStopTracking is set.
        if (pauseOnStopTracking)
            doPause = true;
        return;
    }
    // Looking away pauses the segment manager if armed, switches bounds off, releases cruise
    // control and stops tracking.
    if (doPause)
        pauseSegmentManager(L);
    boundsEnabled = false;
    releaseCruiseControl(L, *this);
    if (softTracker)
        softTracker->enableTracking(false);
}

const luaL_Reg LApiTrackingTarget::s_registry[] = {
    {"onStartNative", &onStartNative},
    {"onDestroyNative", &onDestroyNative},
    {"onGlobalShutdown", &onGlobalShutdown},
    {"segmentPlayingNative", &segmentPlayingNative},
    {nullptr, nullptr},
};

TrackingTargetData* LApiTrackingTarget::getData(lua_State* L, const ZORBEL::String& name)
{
    return data(L)->records.find(name.c_str());
}

trackingtarget_data_t* LApiTrackingTarget::data(lua_State* L)
{
    return ZORBEL::LSingletonHolder<trackingtarget_data_t>::get(L);
}

void LApiTrackingTarget::forgetDetector(lua_State* L, const LookAtDetectorData* detector)
{
    // Every record that points at the detector is cleared.
    data(L)->records.forEach(
        [detector](TrackingTargetData* t)
        {
            if (t->lookAtDetector == detector)
                t->lookAtDetector = nullptr;
        });
}

void LApiTrackingTarget::forgetSoftTracker(lua_State* L, const SoftTrackData* tracker)
{
    // Every record that points at the tracker is cleared.
    data(L)->records.forEach(
        [tracker](TrackingTargetData* t)
        {
            if (t->softTracker == tracker)
                t->softTracker = nullptr;
        });
}
} // namespace sablo
