#pragma once

#include "core/String.h"
#include "core/THashTable.h"
#include "core/Types.h"
#include "sablo/srt.h"

struct lua_State;
struct luaL_Reg;

namespace sablo
{
using LayerUpdate = int (*)(lua_State*);

// What the rig keeps per Lua state.
struct camerarig_data_t
{
    float dt = 0.0f;
    float lastTime = 0.0f;
    // A reading of 0 is a time like any other: the first frame is marked by this, not by it.
    bool hasLastTime = false;
    bool initializedScript = false;
    bool initializedNative = false;
    ZORBEL::THashTable<LayerUpdate> layerUpdates{ZORBEL::THashTable<LayerUpdate>::DEFAULT_BUCKETS};
};

// The Lua module "camerarig": composes the story's camera layers into one pose per frame. Native
// layers read the pose so far and give their local transform through the statics here.
class LApiCameraRig
{
public:
    static const luaL_Reg s_registry[];

    static void init(lua_State* L);
    static bool isInitialized(lua_State* L);
    static float getDt(lua_State* L);
    // A second registration under a name replaces the first.
    static void add_onUpdate(lua_State* L, const ZORBEL::String& name, LayerUpdate fn);
    // 1 when a native update runs under the name (with the layer table on top), else 0.
    static int call_onUpdate(lua_State* L, const ZORBEL::String& name);
    // Called by a native layer during its update: its transform replaces the Lua table's.
    static void setLayerLocalT(lua_State* L, const SRT& localT, bool leftMult);

    static SRT getWorldT();
    static Vector getCamForward();
    static Vector getCamRight();
    static Vector getCamUp();
    // A rotation whose squared length lies outside [0.9, 1.1] (or is no number) becomes the
    // identity; one inside is left as it is.
    static void fixup_rotation(Quaternion& q);
};
} // namespace sablo
