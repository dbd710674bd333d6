#pragma once

#include "core/String.h"
#include "core/Types.h"
#include "sablo/quaternion.h"
#include "sablo/record_table.h"
#include "sablo/srt.h"
#include "sablo/vector.h"

struct lua_State;
struct luaL_Reg;

namespace sablo
{
struct TrackingTargetData;

// While the viewer looks at a tracked actor: the actor's yaw movement around the camera since the
// last frame, as an offset rotation about up.
struct SoftTrackData : StoryRecord
{
    ZORBEL::String targetBonePath;
    float yOffsetAngle = 0.0f;
    float colliderRadius = 200.0f;
    float clampAngle = 15.0f;
    float finalAngle = 0.0f;
    float angleBetween = 0.0f;
    float startTime = 0.0f;
    ZORBEL::i32 sampleCount = 16;
    ZORBEL::i32 frame = -1;
    Vector lastTrackPosition{0.0f, 0.0f, 0.0f, 1.0f};
    Vector trackPosition{0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion yOffsetQuat;
    Quaternion offset;
    bool doPosUpdate = false;
    bool doTrack = false;
    bool acquiredCruiseControl = false;
    bool debug = false;
    // The owning tracking target, not owned; cleared when that record is destroyed.
    TrackingTargetData* trackingTarget = nullptr;

    void setTrackingTarget(TrackingTargetData* target) { trackingTarget = target; }
    // The frame's step; the owning layer's table is on top of the stack.
    void update(lua_State* L, const SRT& camera);
    void enableTracking(bool on);
};

struct softtrack_data_t
{
    RecordTable<SoftTrackData> records;
};

// The Lua module "softtrack".
class LApiSoftTrack
{
public:
    static const luaL_Reg s_registry[];
    static void init(lua_State* L);
    static SoftTrackData* getData(lua_State* L, const ZORBEL::String& name);
    static softtrack_data_t* data(lua_State* L);
    static void forgetTarget(lua_State* L, const TrackingTargetData* target);
};
} // namespace sablo
