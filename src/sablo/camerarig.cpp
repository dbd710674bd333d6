/*
 * Composes a Lua camera rig's layers into one world transform each frame and writes that pose,
 * with its three rotated camera axes, back into the rig table. updateLayersNative measures the
 * frame's dt and resets the pose to identity. It then walks the "layers" table, runs each layer
 * through a native update registered under its name or through its Lua onUpdate, and folds the
 * layer's local transform into the pose. The pose, the axes and the current layer's transform are
 * file statics; native layers read them through the getters and give their own transform through
 * setLayerLocalT during their update.
 */
#include "sablo/camerarig.h"

#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LUtil.h"
#include "sablo/lua_helper.h"
#include "sablo/sablo_global.h"
#include "sablo/table_read.h"

namespace sablo
{
namespace
{
// The camera looks down -Z; w 0 marks these as directions.
const Vector AXIS_FORWARD(0.0f, 0.0f, -1.0f, 0.0f);
const Vector AXIS_RIGHT(1.0f, 0.0f, 0.0f, 0.0f);
const Vector AXIS_UP(0.0f, 1.0f, 0.0f, 0.0f);
// The axes hold this w-1 value only until the first resetBasis.
const Vector NO_AXIS(0.0f, 0.0f, 0.0f, 1.0f);

// The pose composed so far in this frame, so a native layer reading getWorldT mid-walk sees only
// the layers before it.
SRT s_worldT;
Vector s_camForward = NO_AXIS;
Vector s_camRight = NO_AXIS;
Vector s_camUp = NO_AXIS;
// The transform of the layer being composed; kept from layer to layer on purpose (a layer that
// gives none composes the one before it).
SRT s_layerLocalT;
// Cleared at the start of each layer; when setLayerLocalT sets it, the layer table's localT and
// leftMult are not read.
bool s_layerSetNatively = false;
bool s_layerLeftMult = false;

// One rig record per Lua state, held by the engine's singleton holder.
camerarig_data_t* data(lua_State* L)
{
    return ZORBEL::LSingletonHolder<camerarig_data_t>::get(L);
}

void resetBasis()
{
    s_camForward = AXIS_FORWARD;
    s_camRight = AXIS_RIGHT;
    s_camUp = AXIS_UP;
}

// Clears out's w before the rotated axis is written into it.
void rotateAxis(Vector& out, const Vector& axis, const Quaternion& q)
{
    out.w = 0.0f;
    Vector::rotateByInline(out, axis, q);
}

void runLayer(lua_State* L, camerarig_data_t* rig, int layer)
{
    const int top = lua_gettop(L);
    s_layerSetNatively = false;
    s_layerLeftMult = false;
    ZORBEL::LUtil::getField(L, layer, "name");
    // A name that is not a string is looked up as an empty name.
    const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    LayerUpdate native = nullptr;
    rig->layerUpdates.find(ZORBEL::hashstr(name), &native);
    // Restores the stack so the layer's index stays valid for the steps below.
    lua_settop(L, top);
    if (native)
    {
        // The native update finds the layer table on top of the stack, as call_onUpdate promises.
        lua_pushvalue(L, layer);
        native(s_luaState);
        lua_settop(L, top);
    }
    else
    {
        ZORBEL::LUtil::getField(L, layer, "onUpdate");
        if (lua_isfunction(L, -1))
        {
            // The Lua update is called as onUpdate(layer, dt).
            lua_pushvalue(L, layer);
            lua_pushnumber(L, rig->dt);
            // A failing layer is dropped; the walk goes on with its localT.
            lua_pcall(L, 2, 0, 0);
        }
        lua_settop(L, top);
    }
    // Read after the update, so an update that writes layer.localT is used in this same frame.
    if (!s_layerSetNatively)
    {
        readSRT(L, layer, "localT", s_layerLocalT);
        readBool(L, layer, "leftMult", s_layerLeftMult);
    }
    // Left multiplication puts the layer's transform to the left of the pose so far; otherwise it
    // goes on the right.
    if (s_layerLeftMult)
        s_worldT.mul_inline(s_layerLocalT, s_worldT);
    else
        s_worldT.mul_inline(s_worldT, s_layerLocalT);
    // The rotation is checked after every layer, and the axes are rebuilt after every layer, so a
    // native layer always sees axes that match the pose before it.
    LApiCameraRig::fixup_rotation(s_worldT.rotation);
    rotateAxis(s_camForward, AXIS_FORWARD, s_worldT.rotation);
    rotateAxis(s_camRight, AXIS_RIGHT, s_worldT.rotation);
    rotateAxis(s_camUp, AXIS_UP, s_worldT.rotation);
}

// Copies x, y and z of scale and position plus the rotation from the table argument, or from a
// default SRT when none is given. The axes return to the unrotated basis whatever rotation is
// given.
int setWorldT(lua_State* L)
{
    SRT given;
    if (lua_gettop(L) > 0)
    {
        readSRTAt(L, -1, given);
        lua_pop(L, 1);
    }
    s_worldT.scale.x = given.scale.x;
    s_worldT.scale.y = given.scale.y;
    s_worldT.scale.z = given.scale.z;
    s_worldT.rotation = given.rotation;
    s_worldT.position.x = given.position.x;
    s_worldT.position.y = given.position.y;
    s_worldT.position.z = given.position.z;
    resetBasis();
    return 0;
}

int updateLayersNative(lua_State* L)
{
    // Recorded for native layers, which are called with s_luaState rather than with a state passed
    // to them.
    s_luaState = L;
    s_luaTop = lua_gettop(L);
    camerarig_data_t* rig = data(L);
    // The rig table must be the last argument.
    const int table = s_luaTop;
    if (table == 0 || !lua_istable(L, table))
        return luaL_error(L, "camerarig.updateLayersNative: the rig is not a table");

    // Nothing runs until the script sets initialized; once it has been seen true, the field is not
    // read again.
    if (!rig->initializedScript)
    {
        ZORBEL::LUtil::getField(L, table, "initialized");
        rig->initializedScript = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        if (!rig->initializedScript)
            return 0;
    }

    // On the first frame lastTime is set to now, so dt is 0.
    const float now = hiresTime();
    if (!rig->hasLastTime)
    {
        rig->lastTime = now;
        rig->hasLastTime = true;
    }
    rig->dt = now - rig->lastTime;
    rig->lastTime = now;

    // Each frame starts from identity, so layers never accumulate across frames.
    s_worldT = SRT();
    resetBasis();

    // Layers are composed in lua_next's order, which Lua leaves unspecified; because composition
    // is not commutative, that order shapes the result.
    ZORBEL::LUtil::getField(L, table, "layers");
    const int layers = lua_gettop(L);
    if (lua_istable(L, layers))
    {
        lua_pushnil(L);
        while (lua_next(L, layers) != 0)
        {
            // Entries that are not tables are skipped.
            if (lua_istable(L, -1))
                runLayer(L, rig, lua_gettop(L));
            lua_pop(L, 1);
        }
    }
    // Drops the layers table and any leftovers, leaving the rig table on top.
    lua_settop(L, table);

    pushSRT(L, s_worldT);
    lua_setfield(L, table, "worldT");
    pushVector(L, s_camForward);
    lua_setfield(L, table, "camForward");
    pushVector(L, s_camRight);
    lua_setfield(L, table, "camRight");
    pushVector(L, s_camUp);
    lua_setfield(L, table, "camUp");
    return 0;
}
} // namespace

const luaL_Reg LApiCameraRig::s_registry[] = {
    {"setWorldT", &setWorldT},
    {"updateLayersNative", &updateLayersNative},
    {nullptr, nullptr},
};

// Sets s_luaState so that call_onUpdate works before the first frame's update.
void LApiCameraRig::init(lua_State* L)
{
    s_luaState = L;
    s_luaTop = lua_gettop(L);
    data(L)->initializedNative = true;
}

bool LApiCameraRig::isInitialized(lua_State* L)
{
    camerarig_data_t* rig = data(L);
    // A missing rig record reads as not initialized.
    return rig && rig->initializedNative;
}

float LApiCameraRig::getDt(lua_State* L)
{
    camerarig_data_t* rig = data(L);
    return rig ? rig->dt : 0.0f;
}

void LApiCameraRig::add_onUpdate(lua_State* L, const ZORBEL::String& name, LayerUpdate fn)
{
    if (camerarig_data_t* rig = data(L))
        rig->layerUpdates.insert(ZORBEL::hashstr(name.c_str()), fn);
}

// Runs the native update with s_luaState, whatever state is passed in.
int LApiCameraRig::call_onUpdate(lua_State* L, const ZORBEL::String& name)
{
    camerarig_data_t* rig = data(L);
    LayerUpdate native = nullptr;
    if (!rig || !rig->layerUpdates.find(ZORBEL::hashstr(name.c_str()), &native) || !native)
        return 0;
    native(s_luaState);
    return 1;
}

// Only takes effect when called during a layer's update, because the flag is cleared when the next
// layer starts.
void LApiCameraRig::setLayerLocalT(lua_State*, const SRT& localT, bool leftMult)
{
    s_layerLocalT = localT;
    s_layerSetNatively = true;
    s_layerLeftMult = leftMult;
}

SRT LApiCameraRig::getWorldT()
{
    return s_worldT;
}

Vector LApiCameraRig::getCamForward()
{
    return s_camForward;
}

Vector LApiCameraRig::getCamRight()
{
    return s_camRight;
}

Vector LApiCameraRig::getCamUp()
{
    return s_camUp;
}

void LApiCameraRig::fixup_rotation(Quaternion& q)
{
    // For example, w 0.97 alone gives 0.9409 and is kept, while w 0.9 gives 0.81 and becomes
    // identity; a NaN fails both comparisons.
    const float squared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(squared >= 0.9f && squared <= 1.1f))
        q = Quaternion::identity;
}
} // namespace sablo
