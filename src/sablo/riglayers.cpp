/*
 * Native update steps of the camera rig's layers, each registered with LApiCameraRig under a layer
 * name in init and run with the layer's table on top of the Lua stack. Each step reads its
 * settings from that table, works out a local transform and hands it to
 * LApiCameraRig::setLayerLocalT. The gyro layer uses a rotation set from script, the boom layer
 * uses the camera forward, look-at uses the table's own localT, the proxy layer updates two
 * tracking targets, the star and actor mover layers run actor components, and the clamp layer
 * turns towards an actor. Per-state data comes through LSingletonHolder, and beginLayer records
 * the state and stack top for helpers that have no parameters for them.
 */
#include "sablo/riglayers.h"

#include "engine/lua/LApiActor.h"
#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "sablo/actormover.h"
#include "sablo/camerarig.h"
#include "sablo/engine_math.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lua_helper.h"
#include "sablo/sablo_global.h"
#include "sablo/table_read.h"
#include "sablo/trackingtarget.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace sablo
{
namespace
{
const char* const CAMERA_NODE = "camera001";
const char* const STAR_NAME = "Moving_Star";
// The actors whose mover components the actor mover layer runs, in this order.
const char* const MOVING_ACTORS[] = {"boy", "girl", "dog", "title"};

const Vector AXIS_FORWARD(0.0f, 0.0f, -1.0f, 0.0f);
const Vector AXIS_UP(0.0f, 1.0f, 0.0f, 0.0f);
const Vector AXIS_RIGHT(1.0f, 0.0f, 0.0f, 0.0f);

// Every layer starts here: the state and top are recorded and the layer table's index given, or
// 0 when the value on top is no table.
int beginLayer(lua_State* L)
{
    // Recorded so that _getActorHeadingClamp can reach the layer table; the values are valid only
    // during the current layer's update.
    s_luaState = L;
    s_luaTop = lua_gettop(L);
    return s_luaTop > 0 && lua_istable(L, s_luaTop) ? s_luaTop : 0;
}

// With an actor table on top: pushes its components.<primary> table or, failing that, its
// <fallback> table, and records the count of values left for the matching pop.
bool pushComponent(lua_State* L, const char* primary, const char* fallback)
{
    const int actor = lua_gettop(L);
    // pushed counts the values this call leaves on the stack: components and the primary gives 2,
    // components without the primary but with the fallback also gives 2, and no components table
    // but a fallback gives 1.
    ZORBEL::u32 pushed = 0;
    bool found = false;
    if (pushTable(L, actor, "components"))
    {
        ++pushed;
        found = pushTable(L, lua_gettop(L), primary);
    }
    if (!found && pushTable(L, actor, fallback))
        found = true;
    if (found)
        ++pushed;
    // Recorded even when nothing is found, so every pushComponent needs exactly one popComponent,
    // and the values above the actor must be restored to that count before it runs.
    s_localTableCount.pushBack(pushed);
    return found;
}

void popComponent(lua_State* L)
{
    // A pop with nothing recorded does nothing instead of reading an empty count stack.
    if (s_localTableCount.count() == 0)
        return;
    const ZORBEL::u32 count = s_localTableCount[s_localTableCount.count() - 1];
    s_localTableCount.popBack();
    lua_pop(L, static_cast<int>(count));
}

// Pushes ActorManager.scene.actors[name] when every step is a table.
bool pushSceneActor(lua_State* L, int actorManager, const char* name)
{
    const int top = lua_gettop(L);
    if (pushTable(L, actorManager, "scene") && pushTable(L, lua_gettop(L), "actors") &&
        pushTable(L, lua_gettop(L), name))
    {
        // The actor table moves down to top + 1 and the scene and actors tables are dropped, so
        // exactly one value is left above the starting top: from top 5 the actor sits at 6.
        lua_replace(L, top + 1);
        lua_settop(L, top + 1);
        return true;
    }
    // Any missing step discards the tables already pushed.
    lua_settop(L, top);
    return false;
}

void setNumberField(lua_State* L, int table, const char* key, float value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, table, key);
}

// gyro
Quaternion s_sensorRotation;
SRT s_gyroT;

// boom
Vector s_cranePoint(0.0f, 0.0f, 0.0f, 1.0f);
SRT s_boomT;

// look-at
SRT s_lookAtT;

// star blend
SRT s_starBlendT;

// actor clamp
SRT s_clampT;
Quaternion s_clampRotation;
// Set for the one update that reads it; never kept across frames, where the node may be gone.
ZORBEL::SGModelInstance* s_clampNode = nullptr;

int setSensorRotation(lua_State* L)
{
    if (lua_gettop(L) > 0 && lua_istable(L, -1))
    {
        const int table = lua_gettop(L);
        const char* const keys[] = {"x", "y", "z", "w"};
        float* const out[] = {&s_sensorRotation.x, &s_sensorRotation.y, &s_sensorRotation.z,
                              &s_sensorRotation.w};
        // Only number fields are taken; a missing or non-number key keeps that component's earlier
        // value, so a table {w = 1} changes w alone.
        for (int i = 0; i < 4; ++i)
        {
            ZORBEL::LUtil::getField(L, table, keys[i]);
            if (lua_type(L, -1) == LUA_TNUMBER)
                *out[i] = static_cast<float>(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
    }
    return 0;
}

template <typename T> T* stateData(lua_State* L)
{
    return ZORBEL::LSingletonHolder<T>::get(L);
}
} // namespace

// ---------------------------------------------------------------- gyro

const luaL_Reg LApiInputLayer::s_registry[] = {
    {"onUpdateNative", &LApiInputLayer::onUpdateNative},
    {"setSensorRotation", &setSensorRotation},
    {nullptr, nullptr},
};

void LApiInputLayer::init(lua_State* L)
{
    LApiCameraRig::add_onUpdate(L, ZORBEL::String("gyro"), &onUpdateNative);
}

int LApiInputLayer::onUpdateNative(lua_State* L)
{
    const int layer = beginLayer(L);
    if (!layer)
        return 0;
    Quaternion q;
    readQuaternion(L, layer, "quatY", q);
    // s_sensorRotation holds whatever setSensorRotation last read, the identity until then.
    s_gyroT.rotation = q * s_sensorRotation;
    LApiCameraRig::setLayerLocalT(L, s_gyroT, false);
    return 0;
}

Quaternion LApiInputLayer::getSensorRotation()
{
    return s_sensorRotation;
}

// ---------------------------------------------------------------- boom

const luaL_Reg LApiBoomLayer::s_registry[] = {
    {"onUpdateNative", &LApiBoomLayer::onUpdateNative},
    {nullptr, nullptr},
};

void LApiBoomLayer::init(lua_State* L)
{
    LApiCameraRig::add_onUpdate(L, ZORBEL::String("boomLayer"), &onUpdateNative);
}

int LApiBoomLayer::onUpdateNative(lua_State* L)
{
    const int layer = beginLayer(L);
    if (!layer)
        return 0;
    boomlayer_data_t* d = stateData<boomlayer_data_t>(L);
    // cameraCrane is read only on the update with firstUpdatePending set; later changes to it in
    // the table are not seen.
    if (d->firstUpdatePending)
    {
        d->firstUpdatePending = false;
        readVector(L, layer, "cameraCrane", s_cranePoint, false);
    }
    const Vector f = LApiCameraRig::getCamForward();
    float length = 0.0f;
    float squash = 0.0f;
    readFloat(L, layer, "boomLength", length);
    readFloat(L, layer, "cameraOrbitSquashY", squash);
    // The vertical part is squash · sqrt(1 − fx² − fz²), with the clamp keeping the argument
    // non-negative under rounding, then given f.y's sign: f = (0.6, -0.8, 0) with squash 0.5 gives
    // e = -0.4.
    float e = squash * std::sqrt(std::clamp(1.0f - f.x * f.x - f.z * f.z, 0.0f, FLT_MAX));
    if (f.y < 0.0f)
        e = -e;
    // The crane point pushed boomLength along the squashed forward, with length also added to w:
    // crane (0, 0, 0, 1), length 10 and the forward above give (6, -4, 0, 11).
    s_boomT.position = Vector(s_cranePoint.x + f.x * length, s_cranePoint.y + e * length,
                              s_cranePoint.z + f.z * length, s_cranePoint.w + length);
    LApiCameraRig::setLayerLocalT(L, s_boomT, false);
    return 0;
}

// ---------------------------------------------------------------- look-at

const luaL_Reg LApiLookAtLayer::s_registry[] = {
    {"onUpdateNative", &LApiLookAtLayer::onUpdateNative},
    {nullptr, nullptr},
};

void LApiLookAtLayer::init(lua_State* L)
{
    LApiCameraRig::add_onUpdate(L, ZORBEL::String("LookAtLayer"), &onUpdateNative);
}

int LApiLookAtLayer::onUpdateNative(lua_State* L)
{
    const int layer = beginLayer(L);
    if (!layer)
        return 0;
    // Only localT's rotation is taken; without a localT, s_lookAtT keeps the rotation from an
    // earlier update.
    if (pushTable(L, layer, "localT"))
    {
        readQuaternion(L, lua_gettop(L), "rotation", s_lookAtT.rotation);
        lua_pop(L, 1);
    }
    LApiCameraRig::setLayerLocalT(L, s_lookAtT, true);
    return 0;
}

// ---------------------------------------------------------------- proxy

const luaL_Reg LApiProxyLayer::s_registry[] = {
    {"onUpdateNative", &LApiProxyLayer::onUpdateNative},
    {nullptr, nullptr},
};

void LApiProxyLayer::init(lua_State* L)
{
    LApiCameraRig::add_onUpdate(L, ZORBEL::String("proxylayer"), &onUpdateNative);
}

proxylayer_data_t* LApiProxyLayer::data(lua_State* L)
{
    return stateData<proxylayer_data_t>(L);
}

void LApiProxyLayer::forgetTarget(lua_State* L, const TrackingTargetData* target)
{
    proxylayer_data_t* d = data(L);
    // Both pointers are checked because a girl tracker with no name of its own resolves to the
    // boy's target, so one target can be held twice.
    if (d->boyTarget == target)
        d->boyTarget = nullptr;
    if (d->girlTarget == target)
        d->girlTarget = nullptr;
}

int LApiProxyLayer::onUpdateNative(lua_State* L)
{
    const int layer = beginLayer(L);
    if (!layer)
        return 0;
    proxylayer_data_t* d = data(L);
    // Lookup runs only while the boy's target is unset; a girl target missing at that time is not
    // looked up again while the boy's stays cached.
    if (!d->boyTarget)
    {
        ZORBEL::String name;
        if (pushTable(L, layer, "boyTracker"))
        {
            readString(L, lua_gettop(L), "name", name);
            lua_pop(L, 1);
        }
        d->boyTarget = LApiTrackingTarget::getData(L, name);
        if (d->boyTarget)
            d->boyTarget->trackerKey.copy("boyTracker");
        // A girl tracker without a name of its own looks up the boy's.
        if (pushTable(L, layer, "girlTracker"))
        {
            readString(L, lua_gettop(L), "name", name);
            lua_pop(L, 1);
        }
        d->girlTarget = LApiTrackingTarget::getData(L, name);
        if (d->girlTarget)
            d->girlTarget->trackerKey.copy("girlTracker");
    }
    // Taken by value before either update, so both targets are updated against the same pose.
    const SRT camera = LApiCameraRig::getWorldT();
    // The boy's update runs scripts that may destroy either target: the girl's pointer is read
    // after it.
    if (d->boyTarget)
    {
        // Each update starts from a stack holding only up to the layer table.
        lua_settop(L, layer);
        d->boyTarget->update(L, camera);
    }
    if (d->girlTarget)
    {
        lua_settop(L, layer);
        d->girlTarget->update(L, camera);
    }
    lua_settop(L, layer);
    LApiCameraRig::setLayerLocalT(L, d->localT, false);
    return 0;
}

// ---------------------------------------------------------------- star blend

const luaL_Reg LApiStarBlendLayer::s_registry[] = {
    {"onUpdateNative", &LApiStarBlendLayer::onUpdateNative},
    {nullptr, nullptr},
};

void LApiStarBlendLayer::init(lua_State* L)
{
    LApiCameraRig::add_onUpdate(L, ZORBEL::String("StarBlenderLayer"), &onUpdateNative);
}

bool LApiStarBlendLayer::pushStarBlender(lua_State* L)
{
    return pushComponent(L, "StarBlender", "segcomp_StarBlender");
}

void LApiStarBlendLayer::popStarBlender(lua_State* L)
{
    popComponent(L);
}

int LApiStarBlendLayer::onUpdateNative(lua_State* L)
{
    const int layer = beginLayer(L);
    if (!layer)
        return 0;
    if (pushTable(L, 0, "ActorManager"))
    {
        const int actorManager = lua_gettop(L);
        // Moving_Star by default; a proxyActors entry under that key replaces it with the proxy
        // actor's name.
        ZORBEL::String name(STAR_NAME);
        if (pushTable(L, actorManager, "proxyActors"))
        {
            readString(L, lua_gettop(L), STAR_NAME, name);
            lua_pop(L, 1);
        }
        if (pushSceneActor(L, actorManager, name.c_str()))
        {
            if (pushStarBlender(L))
            {
                const int component = lua_gettop(L);
                // updateActor is called as a method: the component as its first argument and the
                // rig's world transform as its second.
                pushField(L, component, "updateActor");
                if (lua_isfunction(L, -1))
                {
                    lua_pushvalue(L, component);
                    ZORBEL::LUtil::pushType(L, toTransform(LApiCameraRig::getWorldT()));
                    callDropped(L, 2);
                }
                else
                    lua_pop(L, 1);
                // Back to the component before popStarBlender, so the count pushComponent recorded
                // still matches the values above the actor.
                lua_settop(L, component);
            }
            popStarBlender(L);
        }
    }
    lua_settop(L, layer);
    LApiCameraRig::setLayerLocalT(L, s_starBlendT, false);
    return 0;
}

// ---------------------------------------------------------------- actor mover

const luaL_Reg LApiActorMoverLayer::s_registry[] = {
    {"onUpdateNative", &LApiActorMoverLayer::onUpdateNative},
    {nullptr, nullptr},
};

void LApiActorMoverLayer::init(lua_State* L)
{
    LApiCameraRig::add_onUpdate(L, ZORBEL::String("ActorMoverLayer"), &onUpdateNative);
}

actormoverlayer_data_t* LApiActorMoverLayer::data(lua_State* L)
{
    return stateData<actormoverlayer_data_t>(L);
}

bool LApiActorMoverLayer::pushActorMover(lua_State* L)
{
    return pushComponent(L, "ActorMover", "segcomp_ActorMover");
}

void LApiActorMoverLayer::popActorMover(lua_State* L)
{
    popComponent(L);
}

int LApiActorMoverLayer::onUpdateNative(lua_State* L)
{
    actormoverlayer_data_t* d = data(L);
    const int layer = beginLayer(L);
    if (!layer)
    {
        // The counter also advances when no layer table is on top, so it counts calls rather than
        // completed updates.
        ++d->updateCounter;
        return 0;
    }
    const SRT camera = LApiCameraRig::getWorldT();
    // On the call where the counter is 1, lastTime is reset to now so dt comes out 0 instead of
    // the time since the data was made.
    if (d->updateCounter == 1)
        d->lastTime = engineSeconds();
    const float now = engineSeconds();
    const float dt = now - d->lastTime;
    d->lastTime = now;
    if (pushTable(L, 0, "ActorManager"))
    {
        const int actorManager = lua_gettop(L);
        // Each listed actor is mapped through proxyActors to a scene actor; one without an entry
        // keeps an empty proxy name.
        for (const char* actor : MOVING_ACTORS)
        {
            ZORBEL::String proxy;
            if (pushTable(L, actorManager, "proxyActors"))
            {
                readString(L, lua_gettop(L), actor, proxy);
                lua_pop(L, 1);
            }
            if (!pushSceneActor(L, actorManager, proxy.c_str()))
                continue;
            if (pushActorMover(L))
                LApiActorMover::updateActor(L, proxy, camera, dt, static_cast<ZORBEL::u32>(d->updateCounter));
            // Runs whether or not pushActorMover found the component, matching the count it
            // recorded; the settop after it drops the actor table.
            popActorMover(L);
            lua_settop(L, actorManager);
        }
    }
    lua_settop(L, layer);
    LApiCameraRig::setLayerLocalT(L, d->localT, false);
    ++d->updateCounter;
    return 0;
}

// ---------------------------------------------------------------- actor clamp

const luaL_Reg LApiActorClampLayer::s_registry[] = {
    {"onUpdateNative", &LApiActorClampLayer::onUpdateNative},
    {nullptr, nullptr},
};

void LApiActorClampLayer::init(lua_State* L)
{
    LApiCameraRig::add_onUpdate(L, ZORBEL::String("actorClamp"), &onUpdateNative);
}

actorclamplayer_data_t* LApiActorClampLayer::data(lua_State* L)
{
    return stateData<actorclamplayer_data_t>(L);
}

Quaternion LApiActorClampLayer::getClampRotation()
{
    return s_clampRotation;
}

Quaternion LApiActorClampLayer::_getActorHeadingClamp(const Quaternion& rotation, const ZORBEL::String& bone,
                                                      actorclamplayer_data_t* d)
{
    // The layer table is reached through the values beginLayer recorded.
    lua_State* L = s_luaState;
    const int layer = s_luaTop;
    float yawDegrees = 0.0f;
    // Only the camera's heading is kept, so fwd and right are horizontal axes.
    const Quaternion yaw = rotation.getYaw(yawDegrees);
    const Vector fwd = AXIS_FORWARD.rotateBy(yaw);
    const Vector right = AXIS_RIGHT.rotateBy(yaw);

    const SRT target =
        bone.length() > 0 ? lua_getBoneWorld(s_clampNode, bone) : lua_getActorWorld(s_clampNode);
    // The actor's node is not read again: the reads and writes below may run scripts.
    s_clampNode = nullptr;
    const SRT pose = LApiCameraRig::getWorldT();
    // The camera-to-target offset with y dropped, so the angle below is a pure heading difference.
    const Vector offset(target.position.x - pose.position.x, 0.0f, target.position.z - pose.position.z, 0.0f);
    const float a = Vector::angle(fwd, offset) * Vector::RAD_TO_DEG;
    // a has no sign; right·offset gives the turn's direction and 4 degrees is added in both cases:
    // a target 30 degrees to the right gives axisAngle(up, -26), one 30 to the left axisAngle(up,
    // 34).
    const Quaternion clamp = right.dot(offset) >= 0.0f ? Quaternion::axisAngle(AXIS_UP, -a + 4.0f)
                                                       : Quaternion::axisAngle(AXIS_UP, a + 4.0f);

    // Pitch release: once the view is near level again, the script's clamp ends.
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    if (ZORBEL::SGTransform* camera = scene ? scene->findByName<ZORBEL::SGTransform>(CAMERA_NODE) : nullptr)
    {
        const Vector cf = AXIS_FORWARD.rotateBy(toSRT(camera->getWorldTransform()).rotation).normalized();
        float threshold = 0.0f;
        readFloat(L, layer, "pitchThreshold", threshold);
        // ranBefore is set at the end of every call, so the release is skipped until one call has
        // finished; a threshold of 0 or less turns it off.
        if (d->ranBefore && threshold > 0.0f && std::fabs(cf.y) < threshold)
            setNumberField(L, layer, "clampToActor", 0.0f);
    }

    float duration = 0.0f;
    readFloat(L, layer, "duration", duration);
    // duration counts down by the frame time and is written back; duration 0.01 with a 0.016 frame
    // gives -0.006 and ends the clamp, while 0 or less is left alone.
    if (duration > 0.0f)
    {
        duration -= engineFrameSeconds();
        setNumberField(L, layer, "duration", duration);
        if (duration < 0.0f)
            setNumberField(L, layer, "clampToActor", 0.0f);
    }
    d->ranBefore = true;
    return clamp;
}

int LApiActorClampLayer::onUpdateNative(lua_State* L)
{
    const int layer = beginLayer(L);
    if (!layer)
        return 0;
    const Quaternion w = LApiCameraRig::getWorldT().rotation;
    pushField(L, layer, "clampToActor");
    // A nil clampToActor leaves s_clampRotation unchanged, so the last clamp worked out is still
    // applied below.
    if (lua_isnil(L, -1))
        lua_pop(L, 1);
    else
    {
        ZORBEL::LApiActor actor;
        ZORBEL::LUtil::popType(L, actor);
        lua_settop(L, layer);
        // Read before the node is resolved: a metamethod may destroy the node or its scene.
        ZORBEL::String bone;
        if (actor.resolve())
            readString(L, layer, "targetBoneName", bone);
        // When the actor does not resolve to a model instance, the clamp is switched off in the
        // table instead.
        s_clampNode = actor.resolveAs<ZORBEL::SGModelInstance>();
        if (s_clampNode)
            s_clampRotation = _getActorHeadingClamp(w, bone, data(L));
        else
            setNumberField(L, layer, "clampToActor", 0.0f);
        // Cleared again, so no node pointer outlives this update.
        s_clampNode = nullptr;
    }
    // For a unit w, w⁻¹ · (clamp · w) expresses the clamp rotation in the frame of the rig's world
    // rotation.
    s_clampT.rotation = w.conjugate() * (s_clampRotation * w);
    LApiCameraRig::setLayerLocalT(L, s_clampT, false);
    return 0;
}
} // namespace sablo
