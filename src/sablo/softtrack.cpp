/*
 * Keeps a native record for each Lua softtrack component, keyed by its name, in a record table
 * held for the Lua state. onStart fills the record from the component's fields, onDestroy and
 * onGlobalShutdown remove records and have the tracking target module forget them, and
 * segmentPlayingNative resets the last tracked ground point. Each frame SoftTrackData::update
 * turns the yaw the target swept around the camera into offset; enableTracking arms or clears that
 * step, and forgetTarget drops a destroyed target.
 */
#include "sablo/softtrack.h"

#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Time.h"
#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LUtil.h"
#include "sablo/camerarig.h"
#include "sablo/table_read.h"
#include "sablo/trackingtarget.h"

namespace sablo
{
namespace
{
// Returns 0 without a global time or clock; update then treats startTime as never set.
float engineSeconds()
{
    const ZORBEL::GlobalTime* global = ZORBEL::Locator::m_cachedGlobalTime;
    const ZORBEL::Time* clock = global ? global->getTime(0) : nullptr;
    return clock ? clock->getSeconds() : 0.0f;
}

// Drops the height and keeps w: (3, 5, 7, 1) becomes (3, 0, 7, 1).
Vector onGround(const Vector& p)
{
    return {p.x, 0.0f, p.z, p.w};
}

int onStart(lua_State* L)
{
    const int self = beginComponentCall(L);
    ZORBEL::String name;
    // Without a self table or a name, no record is created or touched.
    if (!self || !readNameOrObjectName(L, self, name))
        return 0;
    // Held: the reads below may run a metamethod that destroys the record.
    RecordUse<SoftTrackData> d = LApiSoftTrack::data(L)->records.useOrCreate(name.c_str());
    readString(L, self, "targetBonePath", d->targetBonePath);
    readFloat(L, self, "yOffsetAngle", d->yOffsetAngle);
    readFloat(L, self, "colliderRadius", d->colliderRadius);
    readFloat(L, self, "clampAngle", d->clampAngle);
    readFloat(L, self, "finalAngle", d->finalAngle);
    readFloat(L, self, "angleBetween", d->angleBetween);
    readInt(L, self, "sampleCount", d->sampleCount);
    readInt(L, self, "frame", d->frame);
    readVector(L, self, "lastTrackPosition", d->lastTrackPosition, false);
    readQuaternion(L, self, "yOffsetQuat", d->yOffsetQuat);
    readQuaternion(L, self, "offset", d->offset);
    readBool(L, self, "doPosUpdate", d->doPosUpdate);
    readBool(L, self, "doTrack", d->doTrack);
    readBool(L, self, "acquiredCruiseControl", d->acquiredCruiseControl);
    readBool(L, self, "debug", d->debug);
    return 0;
}

int onDestroy(lua_State* L)
{
    const int self = beginComponentCall(L);
    ZORBEL::String name;
    // Each record removed is also handed to forgetSoftTracker, so tracking targets stop pointing
    // at it.
    if (self && readString(L, self, "name", name))
        LApiSoftTrack::data(L)->records.destroy(name.c_str(), [L](SoftTrackData* d)
                                                { LApiTrackingTarget::forgetSoftTracker(L, d); });
    return 0;
}

int onGlobalShutdown(lua_State* L)
{
    // The self index is not needed: every record goes, whatever table made the call.
    beginComponentCall(L);
    LApiSoftTrack::data(L)->records.destroyAll([L](SoftTrackData* d)
                                               { LApiTrackingTarget::forgetSoftTracker(L, d); });
    return 0;
}

int segmentPlayingNative(lua_State* L)
{
    const int self = beginComponentCall(L);
    ZORBEL::String name;
    if (!self || !readString(L, self, "name", name))
        return 0;
    SoftTrackData* d = LApiSoftTrack::data(L)->records.find(name.c_str());
    // Moves the last tracked point to the target's current ground point, so the next update
    // measures only movement after this call; without a record or a target nothing changes.
    if (d && d->trackingTarget)
        d->lastTrackPosition = onGround(d->trackingTarget->getWorld().position);
    return 0;
}

// The owning layer's saveAdditiveOffset: top[trackerKey].softTracker.trackingLayer.
void saveAdditiveOffset(lua_State* L, const ZORBEL::String& trackerKey)
{
    // The call runs only when the chain ends in a table holding a function; the final settop
    // undoes every push either way.
    const int top = lua_gettop(L);
    pushField(L, top, trackerKey.c_str());
    pushField(L, -1, "softTracker");
    pushField(L, -1, "trackingLayer");
    const int layer = lua_gettop(L);
    pushField(L, layer, "saveAdditiveOffset");
    if (lua_istable(L, layer) && lua_isfunction(L, -1))
    {
        lua_pushvalue(L, layer);
        callDropped(L, 1);
    }
    lua_settop(L, top);
}
} // namespace

void SoftTrackData::update(lua_State* L, const SRT&)
{
    if (!trackingTarget)
        return;
    // Holds this record for the step, because saveAdditiveOffset below may destroy it.
    RecordUse<SoftTrackData> use(&LApiSoftTrack::data(L)->records, this);
    const float t = engineSeconds();
    // Zero marks startTime as unset, so the first update stamps it whether or not tracking is on.
    if (startTime == 0.0f)
        startTime = t;
    if (!doTrack)
        return;

    const Vector p = trackingTarget->getWorld().position;
    const Vector c = LApiCameraRig::getWorldT().position;
    // Both points are taken relative to the camera on x, z and w; prev keeps its stored height,
    // while cur has none.
    const Vector prev(lastTrackPosition.x - c.x, lastTrackPosition.y, lastTrackPosition.z - c.z,
                      lastTrackPosition.w - c.w);
    const Vector cur(p.x - c.x, 0.0f, p.z - c.z, p.w - c.w);
    lastTrackPosition = onGround(p);
    // The callback may destroy any record, this one and its target included: what the step
    // needs is read before it.
    const ZORBEL::String trackerKey = trackingTarget->trackerKey;
    saveAdditiveOffset(L, trackerKey);
    // The sign comes from the y component of prev × cur. A turn from (1,0,0) to (0,0,1) gives 1·1
    // − 0·0 = 1, so the sign is 1, and a quarter-turn angle then becomes −90 degrees about up.
    const float sign = prev.x * cur.z - prev.z * cur.x < 0.0f ? -1.0f : 1.0f;
    const float a = Vector::angle(prev, cur);
    offset = Quaternion::axisAngle(Vector(0.0f, 1.0f, 0.0f), a * -Vector::RAD_TO_DEG * sign);
    trackPosition = onGround(p);
}

void SoftTrackData::enableTracking(bool on)
{
    if (on)
    {
        // Starts the baseline at the target's current ground point, so the first update measures
        // nothing from before enabling; without a target the old point stays.
        lastTrackPosition =
            trackingTarget ? onGround(trackingTarget->getWorld().position) : lastTrackPosition;
        trackPosition = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        doTrack = true;
        finalAngle = 0.0f;
        angleBetween = 0.0f;
        frame = -1;
    }
    else
    {
        doTrack = false;
        offset = Quaternion::identity;
        acquiredCruiseControl = false;
    }
}

const luaL_Reg LApiSoftTrack::s_registry[] = {
    {"onStart", &onStart},
    {"onDestroy", &onDestroy},
    {"onGlobalShutdown", &onGlobalShutdown},
    {"segmentPlayingNative", &segmentPlayingNative},
    {nullptr, nullptr},
};

void LApiSoftTrack::init(lua_State*) {}

SoftTrackData* LApiSoftTrack::getData(lua_State* L, const ZORBEL::String& name)
{
    return data(L)->records.find(name.c_str());
}

softtrack_data_t* LApiSoftTrack::data(lua_State* L)
{
    return ZORBEL::LSingletonHolder<softtrack_data_t>::get(L);
}

void LApiSoftTrack::forgetTarget(lua_State* L, const TrackingTargetData* target)
{
    // Every record that points at the target loses it, and its updates then return at once.
    data(L)->records.forEach(
        [target](SoftTrackData* d)
        {
            if (d->trackingTarget == target)
                d->trackingTarget = nullptr;
        });
}
} // namespace sablo
