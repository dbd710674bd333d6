/*
 * Turns scripted actors toward the camera's view each frame, using per-actor records keyed by the
 * object's name. The Lua onStart handler copies a component table's settings and schedules into a
 * record, and onDestroy removes it. updateActor runs at most once per frame id for an initialised
 * record: it re-reads Lua first, then finds the actor's model node, then calls update. A blend
 * timer walks the blendTimeArray schedule, whose current entry sets the lock angles, lock amount,
 * sample window and lerp speed used by update.
 */
#include "sablo/actormover.h"

#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SGTransform.h"
#include "engine/scene/SceneGraph.h"
#include "sablo/camerarig.h"
#include "sablo/engine_math.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lua_helper.h"
#include "sablo/table_read.h"

#include <algorithm>
#include <cmath>

namespace sablo
{
namespace
{
// Divides asin's result so that the up blend factor runs from 0 to 1.
constexpr float HALF_PI = 1.5707964f;
// Lower bound on dt when the averaging step quaternion is built, so a frame with zero or negative
// dt still gives a non-zero first component.
constexpr float MIN_AVERAGING_STEP = 0.001f;
// The largest sample window: a script's number beyond it is taken as it.
constexpr float MAX_WINDOW = 2147483520.0f;

bool allZero(const Quaternion& q)
{
    return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 0.0f;
}

bool same(const Quaternion& a, const Quaternion& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

bool finite(const Quaternion& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// An index into an array of count elements, clamped to it (count > 0).
ZORBEL::u32 clampIndex(ZORBEL::i64 i, ZORBEL::u32 count)
{
    // Every caller checks that the array is non-empty first; with count 0 the bounds would be 0
    // and -1.
    return static_cast<ZORBEL::u32>(std::clamp<ZORBEL::i64>(i, 0, static_cast<ZORBEL::i64>(count) - 1));
}

float at(const ZORBEL::TArray<float>& a, ZORBEL::i64 i)
{
    return a[clampIndex(i, a.count())];
}

// The schedule's fraction between entries k and k + 1 of the blend times: 0 without a schedule,
// and the later entry's (1) where the two times are equal.
float fraction(const ActorMoverData& d, ZORBEL::i64 k, ZORBEL::i64 next)
{
    const ZORBEL::u32 n = d.blendTimeArray.count();
    if (n == 0)
        return 0.0f;
    const float from = at(d.blendTimeArray, k);
    const float span = at(d.blendTimeArray, next) - from;
    // Example: blend times {0, 2, 4}, timer 3, k 1 and next 2 give (3 - 2) / (4 - 2) = 0.5.
    return span != 0.0f ? (d.blendTimer - from) / span : 1.0f;
}

// The interpolated schedule value of v at the current entry.
float scheduled(const ActorMoverData& d, const ZORBEL::TArray<float>& v)
{
    if (v.count() == 0)
        return 0.0f;
    const ZORBEL::u32 n = d.blendTimeArray.count();
    // Example: lockArrayIndex 2, times {0, 2, 4}, timer 3 and values {10, 20, 30} give k 1, f 0.5
    // and 20 + (30 - 20) * 0.5 = 25. Without a schedule f is 0 and entry 0 is used.
    const ZORBEL::i64 k = std::max<ZORBEL::i64>(static_cast<ZORBEL::i64>(d.lockArrayIndex) - 1, 0);
    const ZORBEL::i64 next = std::min<ZORBEL::i64>(k + 1, static_cast<ZORBEL::i64>(n) - 1);
    const float f = std::clamp(fraction(d, k, next), 0.0f, 1.0f);
    const float from = at(v, k);
    return from + (at(v, k + 1) - from) * f;
}

// Lock values of entry i of an array (in radians); an empty array keeps the value.
void lockValue(const ZORBEL::TArray<float>& a, ZORBEL::i64 from, ZORBEL::i64 to, float c, float& out)
{
    if (a.count() == 0)
        return;
    const float first = at(a, from);
    // The entries are in degrees; they are blended by c and then turned into radians.
    out = (first + (at(a, to) - first) * c) * Vector::DEG_TO_RAD;
}

// The scene's first node of the name, which is both the actor's model and its node.
ZORBEL::SGTransform* actorNode(const ZORBEL::String& name)
{
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    ZORBEL::SGTransform* node = scene ? scene->findByName<ZORBEL::SGTransform>(name.c_str()) : nullptr;
    // Only a node that is also a model instance counts, so a plain transform with that name gives
    // null.
    return node && node->castTo<ZORBEL::SGModelInstance>() ? node : nullptr;
}

int onStart(lua_State* L)
{
    const int self = beginComponentCall(L);
    if (!self)
        return 0;
    pushField(L, self, "object");
    ZORBEL::String name;
    const bool named = readString(L, -1, "name", name);
    if (named)
    {
        // Held: the reads below may run a metamethod that destroys the record.
        RecordUse<ActorMoverData> d = LApiActorMover::data(L)->records.useOrCreate(name.c_str());
        d->name = name;
        pushField(L, -1, "targetBone");
        // bonePath comes from object.targetBone; the pop below leaves the object table on top
        // again.
        readString(L, -1, "bonePath", d->bonePath);
        lua_pop(L, 1);
        readBool(L, self, "initDone", d->initDone);
        readInt(L, self, "lockArrayIndex", d->lockArrayIndex);
        readBool(L, self, "lockToTrackingBone", d->lockToTrackingBone);
        readBool(L, self, "useFixedUp", d->useFixedUp);
        readBool(L, self, "ignoreFirstUpdate", d->ignoreFirstUpdate);
        readBool(L, self, "paused", d->paused);
        readQuaternion(L, self, "previousRotation", d->previousRotation);
        readFloat(L, self, "lockAngle", d->lockAngle);
        readFloat(L, self, "innerLockAngle", d->innerLockAngle);
        readFloat(L, self, "blendTimer", d->blendTimer);
        readFloat(L, self, "lockAmount", d->lockAmount);
        readFloat(L, self, "lockedAngleToHorizon", d->lockedAngleToHorizon);
        ZORBEL::TArray<float>* arrays[] = {&d->blendTimeArray, &d->lockArray, &d->innerLockArray, &d->samples,
                                           &d->lerpSpeeds};
        const char* keys[] = {"blendTimeArray", "lockArray", "innerLockArray", "samples", "lerpSpeeds"};
        for (int i = 0; i < 5; ++i)
        {
            // Cleared first, so a key the table lacks leaves the array empty instead of keeping
            // values from an earlier start.
            arrays[i]->clear();
            readFloatArray(L, self, keys[i], *arrays[i]);
        }
        // Scripts count entries from 1.
        if (d->lockArrayIndex >= 1)
            d->lockArrayIndex -= 1;
        // Taken from the camera rig once, when the mover starts.
        d->startForward = LApiCameraRig::getCamForward();
    }
    // Trims the stack back to the component table, dropping the object table and whatever the
    // reads left.
    lua_settop(L, self);
    return 0;
}

int onDestroy(lua_State* L)
{
    const int self = beginComponentCall(L);
    if (!self)
        return 0;
    pushField(L, self, "object");
    ZORBEL::String name;
    if (readString(L, -1, "name", name))
        LApiActorMover::data(L)->records.destroy(name.c_str(), [](ActorMoverData*) {});
    lua_settop(L, self);
    return 0;
}
} // namespace

void ActorMoverData::adjustLockAmount(lua_State* L, float dt)
{
    // Re-read every frame from the table on top of the stack, so a script can stop the blend timer
    // at any time.
    readBool(L, lua_gettop(L), "paused", paused);
    if (!paused)
        blendTimer += dt;
    const ZORBEL::u32 n = blendTimeArray.count();
    if (n == 0)
        return;
    // A script may have set the entry anywhere: it moves forward from the first one at least.
    lockArrayIndex = std::clamp<ZORBEL::i32>(lockArrayIndex, 0, static_cast<ZORBEL::i32>(n));
    // Example: times {0, 2, 4} with timer 3 move the index from 0 to 2, since 0 and 2 are below 3
    // and 4 is not.
    while (static_cast<ZORBEL::u32>(lockArrayIndex) < n && blendTimeArray[lockArrayIndex] < blendTimer)
        ++lockArrayIndex;
    const ZORBEL::i64 i = lockArrayIndex;
    // Index 0 means the timer has not passed the first time: entry 0 values with no lock. Index n
    // means it is past the last time: last entry values with full lock.
    if (i == 0)
    {
        lockAmount = 0.0f;
        lockValue(lockArray, 0, 0, 0.0f, lockAngle);
        lockValue(innerLockArray, 0, 0, 0.0f, innerLockAngle);
    }
    else if (i < static_cast<ZORBEL::i64>(n))
    {
        // lockAmount keeps the unclamped fraction, while the angles use it clamped to 0 to 1; in
        // the example above fraction(1, 2) is 0.5.
        const float f = fraction(*this, i - 1, i);
        lockAmount = f;
        const float c = std::clamp(f, 0.0f, 1.0f);
        lockValue(lockArray, i - 1, i, c, lockAngle);
        lockValue(innerLockArray, i - 1, i, c, innerLockAngle);
    }
    else
    {
        lockAmount = 1.0f;
        lockValue(lockArray, n - 1, n - 1, 0.0f, lockAngle);
        lockValue(innerLockArray, n - 1, n - 1, 0.0f, innerLockAngle);
    }
}

ZORBEL::u32 ActorMoverData::getSampleSize() const
{
    const float window = scheduled(*this, samples);
    // NaN and negatives are no window; the trim below must end.
    if (!(window > 0.0f))
        return 0;
    // The bound keeps the float to u32 cast in range for any large script value.
    return static_cast<ZORBEL::u32>(std::min(window, MAX_WINDOW));
}

float ActorMoverData::getLerpSpeed() const
{
    return scheduled(*this, lerpSpeeds);
}

Quaternion ActorMoverData::adjustToHorizon(const Quaternion& r)
{
    const ZORBEL::u32 n = blendTimeArray.count();
    if (n > 0)
    {
        // With a schedule this applies only at the last entry, and only when the last lock angle
        // is at least 180 degrees; without a schedule it always applies.
        if (lockArrayIndex != static_cast<ZORBEL::i32>(n) - 1 || lockArray.count() == 0 ||
            !(at(lockArray, n - 1) >= 180.0f))
            return r;
    }
    const Quaternion yaw = Quaternion::axisAngle(Vector(0.0f, 1.0f, 0.0f), r.getYawAngle());
    // The angle to the horizon is captured once per lock, or again whenever it is still 0.
    if (!horizonLocked || lockedAngleToHorizon == 0.0f)
    {
        lockedAngleToHorizon = std::fabs(Quaternion::angle(yaw, r));
        horizonLocked = true;
    }
    const float t = 2.0f * lockAmount;
    // Quartic ease-in-out of t = 2 * lockAmount: lockAmount 0.25 gives 0.03125, 0.5 gives 0.5 and
    // 1 gives 1.
    const float e = t < 1.0f ? 0.5f * t * t * t * t : -0.5f * (std::pow(t - 2.0f, 4.0f) - 2.0f);
    return Quaternion::slerp(e, r, yaw);
}

void ActorMoverData::readFrame(lua_State* L, float dt)
{
    const int top = lua_gettop(L);
    adjustLockAmount(L, dt);
    if (lockToTrackingBone && !boneResolved)
    {
        // The bone path is read until one read succeeds, then kept; the stack goes back to top
        // afterwards.
        pushField(L, top, "object");
        pushField(L, -1, "targetBone");
        boneResolved = readString(L, -1, "bonePath", bonePath);
        lua_settop(L, top);
    }
}

void ActorMoverData::update(ZORBEL::SGModelInstance* model, ZORBEL::SGTransform* node, const SRT& camera,
                            float dt)
{
    const SRT world = lua_getActorWorld(model);
    SRT local = lua_getActorLocal(model);
    const Vector forward = Vector(0.0f, 0.0f, -1.0f).rotateBy(world.rotation);
    const Vector actorUp = Vector(0.0f, 1.0f, 0.0f).rotateBy(world.rotation);

    Vector up;
    if (useFixedUp)
        up = Vector(0.0f, 1.0f, 0.0f).rotateBy(camera.rotation);
    else
    {
        // t is 1 when forward is level and 0 when it points straight up or down; min keeps asin's
        // argument inside its domain.
        const float t = 1.0f - std::asin(std::min(std::fabs(forward.y), 1.0f)) / HALF_PI;
        up = Vector::lerp(t, actorUp, Vector(0.0f, 1.0f, 0.0f));
        // A zero-length blend is left as it is, so it is never divided by zero.
        if (up.length() > 0.0f)
            up = up.normalized();
    }
    Vector view = Vector(0.0f, 0.0f, -1.0f).rotateBy(camera.rotation);
    Quaternion target;
    target.lookAtWithUp(view, up);

    if (lockToTrackingBone)
    {
        if (boneResolved)
        {
            // Direction from the actor's local position to the tracking bone; a target built from
            // it is multiplied into the camera target through its conjugate.
            Vector d = lua_getBoneLocal(static_cast<ZORBEL::SGModelInstance*>(model), bonePath).position -
                       local.position;
            if (d.length() > 0.0f)
                d = d.normalized();
            Vector worldUp(0.0f, 1.0f, 0.0f);
            Quaternion bone;
            bone.lookAtWithUp(d, worldUp);
            target = target * bone.conjugate();
        }
    }

    // A sample is added when there are none yet, or when the target has changed and is not all
    // zero; an all-zero result becomes identity.
    if (rotationSamples.count() == 0 || (!same(target, previousRotation) && !allZero(target)))
    {
        target = Quaternion::shortestDistance(target, previousRotation);
        if (allZero(target))
            target = Quaternion::identity;
        rotationSamples.pushBack(target);
    }
    previousRotation = target;

    const ZORBEL::u32 count = rotationSamples.count();
    // There is always at least one sample here, because an empty array takes the sample above;
    // this also keeps the division below non-zero.
    const Quaternion first = rotationSamples[0];
    Quaternion sum = first;
    const Quaternion step(std::max(dt, MIN_AVERAGING_STEP), 0.0f, 0.0f, 1.0f);
    for (ZORBEL::u32 i = 1; i < count; ++i)
    {
        const Quaternion& s = rotationSamples[i];
        const Quaternion& p = rotationSamples[i - 1];
        // Each difference between consecutive samples is multiplied by the step quaternion and
        // added on top of the first sample; goal is that sum divided by the count, plus the first
        // sample.
        sum = sum + Quaternion(s.x - p.x, s.y - p.y, s.z - p.z, s.w - p.w) * step;
    }
    const Quaternion goal = sum * (1.0f / static_cast<float>(count)) + first;

    // Moves from the current world rotation toward goal by the scheduled lerp speed times dt.
    Quaternion r = Quaternion::slerp(getLerpSpeed() * dt, world.rotation, goal);
    const ZORBEL::u32 window = getSampleSize();
    // Drops the oldest samples first. A window of 0 empties the array, and the next frame starts
    // it again with a fresh sample.
    while (rotationSamples.count() > window)
        rotationSamples.remove(0);
    r = adjustToHorizon(r);
    local.rotation = r;

    // The first update builds the samples and horizon state but writes no transform.
    if (ignoreFirstUpdate)
    {
        ignoreFirstUpdate = false;
        return;
    }
    // A rotation that is not finite, or is all zero, is never written to the node.
    if (node && finite(r) && !allZero(r))
    {
        node->setLocalTransform(toTransform(local));
        node->forceWorldUpdate(true);
    }
}

// Ends with a null entry, as Lua's registration functions expect.
const luaL_Reg LApiActorMover::s_registry[] = {
    {"onStart", &onStart},
    {"onDestroy", &onDestroy},
    {nullptr, nullptr},
};

actormover_data_t* LApiActorMover::data(lua_State* L)
{
    return ZORBEL::LSingletonHolder<actormover_data_t>::get(L);
}

ActorMoverData* LApiActorMover::getData(lua_State* L, const ZORBEL::String& name)
{
    return data(L)->records.find(name.c_str());
}

bool LApiActorMover::updateActor(lua_State* L, const ZORBEL::String& name, const SRT& camera, float dt,
                                 ZORBEL::u32 frameId)
{
    actormover_data_t* movers = data(L);
    ActorMoverData* d = movers->records.find(name.c_str());
    // lastFrameId limits each record to one update per frame id.
    if (!d || !d->initDone || d->lastFrameId == frameId)
        return false;
    // The table's reads run first: a metamethod may destroy the record (held till the end), the
    // actor's node or the scene, which are found only after them.
    d->lastFrameId = frameId;
    RecordUse<ActorMoverData> use(&movers->records, d);
    // Returns early before any Lua read when the actor has no model node.
    if (!actorNode(name))
        return false;
    d->readFrame(L, dt);
    // Looked up again because the reads may have removed the node or the scene.
    ZORBEL::SGTransform* node = actorNode(name);
    ZORBEL::SGModelInstance* model = node ? node->castTo<ZORBEL::SGModelInstance>() : nullptr;
    // A mover destroyed by the reads moves nothing.
    if (!model || d->destroyed)
        return false;
    d->update(model, node, camera, dt);
    return true;
}
} // namespace sablo
