#pragma once

#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "sablo/quaternion.h"
#include "sablo/record_table.h"
#include "sablo/srt.h"
#include "sablo/vector.h"

struct lua_State;
struct luaL_Reg;

namespace ZORBEL
{
class SGModelInstance;
class SGTransform;
} // namespace ZORBEL

namespace sablo
{
// Keeps an actor turned towards the camera: target rotations are sampled, averaged and eased
// towards at speeds and lock angles of a timed schedule.
struct ActorMoverData : StoryRecord
{
    ZORBEL::String name;
    ZORBEL::u32 lastFrameId = 0;
    bool initDone = false;
    Vector startForward{0.0f, 0.0f, 0.0f, 1.0f};
    ZORBEL::String bonePath;
    ZORBEL::TArray<float> blendTimeArray;
    ZORBEL::TArray<float> lockArray;
    ZORBEL::TArray<float> innerLockArray;
    ZORBEL::TArray<float> samples;
    ZORBEL::TArray<float> lerpSpeeds;
    // Oldest first.
    ZORBEL::TArray<Quaternion> rotationSamples;
    ZORBEL::i32 lockArrayIndex = 0;
    bool lockToTrackingBone = false;
    bool useFixedUp = false;
    bool ignoreFirstUpdate = false;
    bool boneResolved = false;
    bool horizonLocked = false;
    bool paused = false;
    Quaternion previousRotation{0.0f, 0.0f, 0.0f, 0.0f};
    float lockAngle = 180.0f;
    float innerLockAngle = 180.0f;
    float blendTimer = 0.0f;
    float lockAmount = 0.0f;
    float lockedAngleToHorizon = 0.0f;

    // The schedule clock and the lock values at it; the mover's table is on top of the stack.
    void adjustLockAmount(lua_State* L, float dt);
    ZORBEL::u32 getSampleSize() const;
    float getLerpSpeed() const;
    Quaternion adjustToHorizon(const Quaternion& r);
    // The frame's reads of the mover's table (on top of the stack): the schedule clock and, once,
    // the tracking bone's path. Run before the actor's node is found: they may run scripts.
    void readFrame(lua_State* L, float dt);
    // The frame's turn of the node; runs no script.
    void update(ZORBEL::SGModelInstance* model, ZORBEL::SGTransform* node, const SRT& camera, float dt);
};

struct actormover_data_t
{
    RecordTable<ActorMoverData> records;
};

// The Lua module "actormover".
class LApiActorMover
{
public:
    static const luaL_Reg s_registry[];
    static actormover_data_t* data(lua_State* L);
    static ActorMoverData* getData(lua_State* L, const ZORBEL::String& name);
    // One update of the named actor's mover per frameId, with the mover's table on top of the
    // stack; true when the record was updated.
    static bool updateActor(lua_State* L, const ZORBEL::String& name, const SRT& camera, float dt,
                            ZORBEL::u32 frameId);
};
} // namespace sablo
