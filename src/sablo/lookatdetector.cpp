/*
 * Keeps one look-at record per component name, filled from the Lua component's fields at start and
 * stepped on each update. A step finds the centre from a tracking target's position or a named
 * node or proxy, then compares the camera node's look direction with the direction to that centre.
 * When the direction crosses the threshold, the step tells the tracking target or sends lookingAt
 * or notLookingAt, and writes lookedAt back to the table. Destroy and shutdown unlink records from
 * tracking targets, and forgetTarget clears links the other way.
 */
#include "sablo/lookatdetector.h"

#include "engine/EngineLocator.h"
#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LUtil.h"
#include "engine/render/RenderDebug.h"
#include "engine/scene/SGTransform.h"
#include "engine/scene/SceneGraph.h"
#include "sablo/camerarig.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lua_helper.h"
#include "sablo/sablo_global.h"
#include "sablo/table_read.h"
#include "sablo/trackingtarget.h"

#include <cmath>

namespace sablo
{
namespace
{
constexpr ZORBEL::u32 DEBUG_POINT_COLOR = 0x00FF00FF;
// Only the view direction comes from this node; the position and rotation come from the camera
// rig.
constexpr const char* CAMERA_NODE = "camera001";

// The node under the detector's name, or the proxy actor the scripts' actor manager names for it.
ZORBEL::SGTransform* findTargetNode(lua_State* L, const ZORBEL::String& nodeName)
{
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    if (!scene)
        return nullptr;
    // A node with the exact name wins over any proxy.
    if (ZORBEL::SGTransform* node = scene->findByName<ZORBEL::SGTransform>(nodeName.c_str()))
        return node;
    // The proxy's name is the field of ActorManager.proxyActors keyed by this node's name.
    pushGlobalField(L, "ActorManager", "proxyActors");
    ZORBEL::String proxy;
    const bool found = lua_istable(L, -1);
    if (found)
        readString(L, -1, nodeName.c_str(), proxy);
    // Pops the pushed value whether or not it was a table.
    lua_pop(L, 1);
    // The reads may have run a script that destroyed the scene: it is looked up again.
    scene = LApiSablo::getSceneGraph();
    return found && scene ? scene->findByName<ZORBEL::SGTransform>(proxy.c_str()) : nullptr;
}

// Sends a story event through the scripts' Events.send with the table on top's "object".
void sendEvent(lua_State* L, int self, const char* event, const ZORBEL::String& label)
{
    const int top = lua_gettop(L);
    pushField(L, self, "object");
    const int object = lua_gettop(L);
    pushGlobalField(L, "Events", "send");
    // Nothing is sent when the component has no object table or Events.send is not a function.
    if (lua_istable(L, object) && lua_isfunction(L, -1))
    {
        lua_pushvalue(L, object);
        lua_pushstring(L, event);
        lua_pushstring(L, label.c_str());
        callDropped(L, 3);
    }
    // Drops object and Events.send in either case, so the caller's self index still holds.
    lua_settop(L, top);
}

int onStartNative(lua_State* L)
{
    const int self = beginComponentCall(L);
    ZORBEL::String name;
    // A component with neither name yields no record.
    if (!self || !readNameOrObjectName(L, self, name))
        return 0;
    // Held: the reads below may run a metamethod that destroys the record.
    RecordUse<LookAtDetectorData> d = LApiLookAtDetector::data(L)->records.useOrCreate(name.c_str());
    d->name = name;
    readString(L, self, "label", d->label);
    readFloat(L, self, "lookAtThreshold", d->lookAtThreshold);
    readFloat(L, self, "colliderRadius", d->colliderRadius);
    readFloat(L, self, "dotDifferential", d->dotDifferential);
    readSRT(L, self, "worldPosT", d->worldPosT);
    readInt(L, self, "flip", d->flip);
    readVector(L, self, "toTarget", d->toTarget, false);
    readVector(L, self, "offset", d->offset, false);
    readBool(L, self, "lookedAt", d->lookedAt);
    readBool(L, self, "debugMode", d->debugMode);
    readBool(L, self, "isTriggered", d->isTriggered);
    readBool(L, self, "globalDebugMode", d->globalDebugMode);
    // The target node is looked up under the component's own name.
    d->nodeName = name;
    return 0;
}

int onDestroyNative(lua_State* L)
{
    const int self = beginComponentCall(L);
    ZORBEL::String name;
    // The lambda unlinks the record from tracking targets before it goes.
    if (self && readString(L, self, "name", name))
        LApiLookAtDetector::data(L)->records.destroy(name.c_str(), [L](LookAtDetectorData* d)
                                                     { LApiTrackingTarget::forgetDetector(L, d); });
    return 0;
}

int onGlobalShutdown(lua_State* L)
{
    beginComponentCall(L);
    LApiLookAtDetector::data(L)->records.destroyAll([L](LookAtDetectorData* d)
                                                    { LApiTrackingTarget::forgetDetector(L, d); });
    return 0;
}

int onUpdateNative(lua_State* L)
{
    const int self = beginComponentCall(L);
    ZORBEL::String name;
    if (!self || !readString(L, self, "name", name))
        return 0;
    if (LookAtDetectorData* d = LApiLookAtDetector::data(L)->records.find(name.c_str()))
        d->update(L);
    // Drops anything update left above the component table.
    lua_settop(L, self);
    return 0;
}
} // namespace

void LookAtDetectorData::update(lua_State* L)
{
    // Without the camera rig nothing changes and no event is sent.
    if (!LApiCameraRig::isInitialized(L))
        return;
    // Held through the step: script calls in findTargetNode and sendEvent may destroy the record.
    RecordUse<LookAtDetectorData> use(&LApiLookAtDetector::data(L)->records, this);
    const int self = lua_gettop(L);
    const bool wasLookedAt = lookedAt;

    Vector centre;
    // A linked tracking target overrides the node lookup.
    if (trackingTarget)
        centre = trackingTarget->getWorld().position;
    else
    {
        ZORBEL::SGTransform* node = findTargetNode(L, nodeName);
        // No node means no step: the state holds.
        if (!node)
            return;
        centre = lua_getActorWorld(node).position;
    }
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    ZORBEL::SGTransform* camera = scene ? scene->findByName<ZORBEL::SGTransform>(CAMERA_NODE) : nullptr;
    // Without the camera node there is no view to test: the state holds, as without a target.
    if (!camera)
        return;
    const ZORBEL::Matrix4 view = camera->getWorldTransform().getMatrix();
    const Vector look(-view(0, 2), -view(1, 2), -view(2, 2));

    const SRT cam = LApiCameraRig::getWorldT();
    // The offset follows the camera rig's rotation, not the target's.
    centre = centre + offset.rotateBy(cam.rotation);
    const Vector d = centre - cam.position;
    const float distance = d.length();
    // The threshold is recomputed only when the vector moved; the FLT_MAX start forces it on the
    // first step.
    if (d.x != toTarget.x || d.y != toTarget.y || d.z != toTarget.z || d.w != toTarget.w)
    {
        toTarget = d;
        // Radius 1 at distance 10: atan2 ≈ 0.0997 rad, cos ≈ 0.995, so the look must be within
        // about 5.7°. Distance 0 with a positive radius gives cos(π/2) ≈ 0, so any look within 90°
        // counts.
        lookAtThreshold = std::cos(std::atan2(colliderRadius, distance));
    }
    // At zero distance d stays the zero vector and the dot is 0.
    const Vector n = distance > 0.0f ? d * (1.0f / distance) : d;
    dotDifferential = look.dot(n);

    // isTriggered makes events fire only on a crossing: frames that stay above or below the
    // threshold send nothing.
    if (dotDifferential >= lookAtThreshold && !isTriggered)
    {
        if (trackingTarget)
            trackingTarget->lookedAt(L, true);
        else
            sendEvent(L, self, "lookingAt", label);
        isTriggered = true;
        lookedAt = true;
    }
    else if (dotDifferential < lookAtThreshold && isTriggered)
    {
        if (trackingTarget)
            trackingTarget->lookedAt(L, false);
        else
            sendEvent(L, self, "notLookingAt", label);
        isTriggered = false;
        lookedAt = false;
    }

    if (debugMode || globalDebugMode)
    {
        if (ZORBEL::RenderDebug* debug = ZORBEL::EngineLocator::m_cachedRenderDebug)
            debug->drawPoint(ZORBEL::Vector3(centre.x, centre.y, centre.z), ZORBEL::Color(DEBUG_POINT_COLOR),
                             colliderRadius);
    }
    // The write-back happens only on a change, to the table sendEvent left in place.
    if (lookedAt != wasLookedAt && lua_istable(L, self))
    {
        lua_pushboolean(L, lookedAt ? 1 : 0);
        lua_setfield(L, self, "lookedAt");
    }
}

const luaL_Reg LApiLookAtDetector::s_registry[] = {
    {"onStartNative", &onStartNative},
    {"onDestroyNative", &onDestroyNative},
    {"onGlobalShutdown", &onGlobalShutdown},
    {"onUpdateNative", &onUpdateNative},
    {nullptr, nullptr},
};

// Null when no record has that name.
LookAtDetectorData* LApiLookAtDetector::getData(lua_State* L, const ZORBEL::String& name)
{
    return data(L)->records.find(name.c_str());
}

// The records' table for this state, from the engine's singleton holder.
lookatdetector_data_t* LApiLookAtDetector::data(lua_State* L)
{
    return ZORBEL::LSingletonHolder<lookatdetector_data_t>::get(L);
}

void LApiLookAtDetector::forgetTarget(lua_State* L, const TrackingTargetData* target)
{
    data(L)->records.forEach(
        [target](LookAtDetectorData* d)
        {
            // The detector falls back to its named node on its next update.
            if (d->trackingTarget == target)
                d->trackingTarget = nullptr;
        });
}
} // namespace sablo
