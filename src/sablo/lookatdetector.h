#pragma once

#include "core/String.h"
#include "core/Types.h"
#include "sablo/record_table.h"
#include "sablo/srt.h"
#include "sablo/vector.h"

#include <cfloat>

struct lua_State;
struct luaL_Reg;

namespace sablo
{
struct TrackingTargetData;

// Whether the viewer looks at a sphere around an actor node or a tracking target's bone.
struct LookAtDetectorData : StoryRecord
{
    ZORBEL::String name;
    ZORBEL::String nodeName;
    ZORBEL::String label;
    float lookAtThreshold = 0.0f;
    float colliderRadius = 0.0f;
    float dotDifferential = 0.0f;
    SRT worldPosT;
    ZORBEL::i32 flip = 1;
    // The largest finite values: the first update always counts as a change.
    Vector toTarget{FLT_MAX, FLT_MAX, FLT_MAX, 1.0f};
    Vector offset{0.0f, 0.0f, 0.0f, 1.0f};
    bool lookedAt = false;
    bool debugMode = false;
    bool isTriggered = false;
    bool globalDebugMode = false;
    // The owning tracking target, not owned; cleared when that record is destroyed.
    TrackingTargetData* trackingTarget = nullptr;

    void setTrackingTarget(TrackingTargetData* target) { trackingTarget = target; }
    // The frame's step, with the table it reports to on top of the stack.
    void update(lua_State* L);
};

struct lookatdetector_data_t
{
    RecordTable<LookAtDetectorData> records;
};

// The Lua module "lookatdetector".
class LApiLookAtDetector
{
public:
    static const luaL_Reg s_registry[];
    static LookAtDetectorData* getData(lua_State* L, const ZORBEL::String& name);
    static lookatdetector_data_t* data(lua_State* L);
    // Clears every detector's link to the target (the target is going away).
    static void forgetTarget(lua_State* L, const TrackingTargetData* target);
};
} // namespace sablo
