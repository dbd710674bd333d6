#include "sablo/trackinglayer.h"

#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "sablo/camerarig.h"
#include "sablo/engine_math.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lua_helper.h"
#include "sablo/sablo_global.h"
#include "sablo/table_read.h"

#include <algorithm>
#include <cmath>

namespace sablo
{
namespace
{
const char* const CAMERA_NODE = "camera001";
const float FOLLOW_HOLD_STRENGTH = 0.96f;
const float FOLLOW_RATE = 0.15f;
const float CLIP_FOV_SHARE = 0.9f;

// With a table on top: calls its function `name` with a Vector table and a number in protected
// mode; true when it left exactly one value, which stays on the stack for the caller.
bool lua_callFunc_SingleRet(lua_State* L, const char* name, const Vector& v, const float& f)
{
    const int table = lua_gettop(L);
    pushField(L, table, name);
    if (!lua_isfunction(L, -1))
    {
        lua_settop(L, table);
        return false;
    }
    pushVector(L, v);
    lua_pushnumber(L, f);
    if (lua_pcall(L, 2, 1, 0) != 0)
    {
        lua_settop(L, table);
        return false;
    }
    return lua_gettop(L) == table + 1;
}

ZORBEL::SGModelInstance* findModel(const ZORBEL::String& name)
{
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    return scene ? scene->findByName<ZORBEL::SGModelInstance>(name.c_str()) : nullptr;
}

// The driving actor's proxy name, resolved through ActorManager, when the scene has its model;
// the bone path is read again when the proxy changes. Only the name is given: the model is
// looked up where it is used, after the scripts' reads, whose metamethods may destroy it.
bool findActor(lua_State* L, int layer, trackinglayer_data_t* d, ZORBEL::String& proxy)
{
    ZORBEL::String driver;
    if (!readString(L, layer, "driverName", driver))
        return false;
    const int top = lua_gettop(L);
    bool found = false;
    if (pushTable(L, 0, "ActorManager"))
    {
        const int actorManager = lua_gettop(L);
        if (pushTable(L, actorManager, "proxyActors"))
        {
            found = readString(L, lua_gettop(L), driver.c_str(), proxy);
            lua_pop(L, 1);
        }
        if (found)
        {
            if (!(proxy == d->proxyName) && pushTable(L, actorManager, "scene") &&
                pushTable(L, lua_gettop(L), "actors") && pushTable(L, lua_gettop(L), proxy.c_str()))
            {
                d->proxyName = proxy;
                if (pushTable(L, lua_gettop(L), "targetBone"))
                    readString(L, lua_gettop(L), "bonePath", d->bonePath);
            }
        }
    }
    lua_settop(L, top);
    return found && findModel(proxy);
}

// The driving actor's tracked bone in clip space, x negated and z cleared; zero when the scripts'
// projection gives nothing.
Vector clipPosition(lua_State* L, const ZORBEL::String& proxy, const trackinglayer_data_t* d)
{
    Vector c(0.0f, 0.0f, 0.0f, 1.0f);
    const int top = lua_gettop(L);
    float fov = 0.0f;
    if (pushTable(L, 0, "Global"))
        readFloat(L, lua_gettop(L), "fov", fov);
    lua_settop(L, top);
    if (pushTable(L, 0, "Util"))
    {
        // Found after the reads above; the projection below runs a script, after which the
        // model is not read.
        const Vector p = lua_getBoneWorld(findModel(proxy), d->bonePath).position;
        if (lua_callFunc_SingleRet(L, "toClipSpace", p, fov * CLIP_FOV_SHARE))
        {
            const int result = lua_gettop(L);
            if (lua_istable(L, result))
            {
                readFloat(L, result, "x", c.x);
                readFloat(L, result, "y", c.y);
            }
            c.z = 0.0f;
            c.x = -c.x;
        }
    }
    lua_settop(L, top);
    return c;
}

int onScreenMetric(lua_State* L)
{
    lua_pushnumber(L, 1.0f - std::fabs(LApiTrackingLayer::data(L)->screenOffset));
    return 1;
}

int followMetric(lua_State* L)
{
    lua_pushnumber(L, 2.0f - 2.0f * LApiTrackingLayer::data(L)->followLevel);
    return 1;
}
} // namespace

const luaL_Reg LApiTrackingLayer::s_registry[] = {
    {"onUpdateNative", &LApiTrackingLayer::onUpdateNative},
    {"onScreenMetric", &onScreenMetric},
    {"followMetric", &followMetric},
    {nullptr, nullptr},
};

trackinglayer_data_t* LApiTrackingLayer::data(lua_State* L)
{
    return ZORBEL::LSingletonHolder<trackinglayer_data_t>::get(L);
}

void LApiTrackingLayer::init(lua_State* L)
{
    data(L)->lastTime = engineSeconds();
    LApiCameraRig::add_onUpdate(L, ZORBEL::String("trackingLayer"), &onUpdateNative);
}

int LApiTrackingLayer::onUpdateNative(lua_State* L)
{
    s_luaState = L;
    s_luaTop = lua_gettop(L);
    const int layer = s_luaTop;
    if (layer == 0 || !lua_istable(L, layer))
        return 0;
    trackinglayer_data_t* d = data(L);
    ZORBEL::String proxy;
    const bool actor = findActor(L, layer, d, proxy);
    const Vector c = actor ? clipPosition(L, proxy, d) : Vector(0.0f, 0.0f, 0.0f, 1.0f);

    Vector r(1.0f, 0.0f, 0.0f, 0.0f);
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    if (ZORBEL::SGTransform* camera = scene ? scene->findByName<ZORBEL::SGTransform>(CAMERA_NODE) : nullptr)
    {
        float degrees = 0.0f;
        const Quaternion roll = toSRT(camera->getLocalTransform()).rotation.getRoll(degrees);
        r = Vector::right.rotateBy(roll);
    }
    d->screenOffset = r.x * c.x + r.y * c.y;

    float weight = 0.0f;
    if (!actor)
        readFloat(L, layer, "strength", d->strength);
    else
    {
        readFloat(L, layer, "strengthWeight", weight);
        const float t = d->screenOffset * 0.5f + 0.5f;
        ZORBEL::String driver;
        readString(L, layer, "driverName", driver);
        const float k = driver == "girl" ? std::max(d->followLevel, 1.0f - t) : std::max(d->followLevel, t);
        d->strength = weight * std::min(k, 1.0f);
        lua_pushnumber(L, d->strength);
        lua_setfield(L, layer, "strength");
    }

    const float now = engineSeconds();
    const float dt = now - d->lastTime;
    d->lastTime = now;
    if (d->strength > FOLLOW_HOLD_STRENGTH)
    {
        d->viewedTime += dt * weight;
        if (d->viewedTime > d->holdTime)
            d->followLevel += std::clamp(dt * FOLLOW_RATE, 0.0f, 1.0f) * (1.0f - d->followLevel);
    }

    Quaternion target;
    Quaternion additive;
    readQuaternion(L, layer, "targetOffset", target);
    readQuaternion(L, layer, "additiveSave", additive);
    const Quaternion offset = Quaternion::lerp(d->strength, Quaternion::identity, target);
    pushQuaternion(L, offset);
    lua_setfield(L, layer, "offset");
    d->localT.rotation = additive * offset;
    LApiCameraRig::setLayerLocalT(L, d->localT, false);
    return 0;
}
} // namespace sablo
