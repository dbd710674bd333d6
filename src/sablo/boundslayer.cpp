/*
 * A camera-rig layer: each update reads its Lua table and keeps two named bounding actors on their
 * own sides of a level forward. When one is on the wrong side, it writes a corrected
 * "boundingOffset" back to the table. It also turns a "boundRoot" node toward the proxy actors'
 * targets. Last, it hands the rig a local rotation built from the offset. Every Lua field is read
 * before any node is looked up, and nodes are then found by name. The only state kept between
 * calls is s_localT and the scene in which "boundRoot" was last seen.
 */
#include "sablo/boundslayer.h"

#include "engine/lua/LUtil.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "sablo/camerarig.h"
#include "sablo/engine_math.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lua_helper.h"
#include "sablo/sablo_global.h"
#include "sablo/table_read.h"

#include <cmath>

namespace sablo
{
namespace
{
// |cos| of the angle between the level forward and the view beyond which (about 85 degrees) the
// view counts as straight up or down.
const float NEAR_VERTICAL = 0.087155804f;
// Beyond this angle between the two targets, the side check and its correction are skipped.
const float TOO_WIDE_DEGREES = 100.0f;
const Vector AXIS_UP(0.0f, 1.0f, 0.0f, 0.0f);
const Vector AXIS_FORWARD(0.0f, 0.0f, -1.0f, 0.0f);

// Only its rotation is written here; the rest keeps its initial value on every call.
SRT s_localT;
// The scene in which a layer table last held "boundRoot": the node is looked up in it at each
// use, so that a destroyed node or scene is never reached.
ZORBEL::SceneGraph* s_boundRootScene = nullptr;

ZORBEL::SGModelInstance* findInstance(const char* name)
{
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    return scene ? scene->findByName<ZORBEL::SGModelInstance>(name) : nullptr;
}

// A proxy actor's target bone in the world, w 0; false without the actor or the bone.
bool targetOf(const ZORBEL::String& name, const char* bone, Vector& out)
{
    ZORBEL::SGModelInstance* node = findInstance(name.c_str());
    if (!node)
        return false;
    const ZORBEL::u32 index = node->findTransformIndexByLeafName(bone);
    if (index == ZORBEL::SGModelInstance::INVALID_INDEX)
        return false;
    // w is set to 0 because the result is passed directly to Vector::angle and lookAt.
    out = toSRT(node->getBoneWorld(index)).position;
    out.w = 0.0f;
    return true;
}

Vector worldPosition(ZORBEL::SGModelInstance* node)
{
    return lua_getActorWorld(node).position;
}

Quaternion yawOf(const Quaternion& q)
{
    float degrees = 0.0f;
    // The angle written to degrees is not used.
    return q.getYaw(degrees);
}

Quaternion lookAt(Vector dir)
{
    Quaternion q;
    return q.lookAt(dir);
}

// Turns "boundRoot" to face the two targets' bisector (or the one target there is).
void turnBoundRoot(ZORBEL::SGTransform* root, bool hasG, const Vector& g, bool hasB, const Vector& b,
                   const Vector& rc, const Vector& p)
{
    if (!root || (!hasG && !hasB))
        return;
    Quaternion rotation;
    if (hasG && hasB)
    {
        // The target whose offset from p projects lower onto rc is picked: with g at -1 and b at
        // 2, g is used.
        const Vector picked = (g - p).dot(rc) < (b - p).dot(rc) ? g : b;
        const Quaternion half =
            Quaternion::axisAngle(AXIS_UP, Vector::angle(g, b) * Vector::RAD_TO_DEG * 0.5f);
        rotation = lookAt(picked.rotateBy(half.conjugate()));
    }
    else
        rotation = yawOf(lookAt(hasG ? g : b));
    // Only the rotation changes; the node's local position and scale are kept.
    SRT local = toSRT(root->getLocalTransform());
    local.rotation = rotation;
    root->setLocalTransform(toTransform(local));
}
} // namespace

const luaL_Reg LApiBoundsLayer::s_registry[] = {
    {"onUpdateNative", &LApiBoundsLayer::onUpdateNative},
    {nullptr, nullptr},
};

void LApiBoundsLayer::init(lua_State* L)
{
    LApiCameraRig::add_onUpdate(L, ZORBEL::String("boundsLayer"), &onUpdateNative);
}

int LApiBoundsLayer::onUpdateNative(lua_State* L)
{
    s_luaState = L;
    // The layer table must be on top of the stack; without one, the call does nothing.
    s_luaTop = lua_gettop(L);
    const int layer = s_luaTop;
    if (layer == 0 || !lua_istable(L, layer))
        return 0;
    bool enabled = false;
    bool debug = false;
    Quaternion offset;
    // A missing field leaves its default: disabled, no debug, and a default-constructed offset.
    readBool(L, layer, "enabled", enabled);
    readBool(L, layer, "debug", debug);
    readQuaternion(L, layer, "boundingOffset", offset);

    // The layer's and ActorManager's fields are all read before any node is: their metamethods
    // may destroy nodes or the scene. Nodes are found by name after the last read.
    pushField(L, layer, "boundRoot");
    // Only whether "boundRoot" is a table matters; the node is looked up by name later, and only
    // while this scene is still current.
    if (lua_istable(L, -1))
        s_boundRootScene = LApiSablo::getSceneGraph();
    lua_pop(L, 1);

    ZORBEL::String markerNames[2];
    bool named[2] = {false, false};
    pushField(L, layer, "boundingActors");
    if (lua_istable(L, -1))
    {
        const int actors = lua_gettop(L);
        const char* const sides[] = {"left", "right"};
        for (int i = 0; i < 2; ++i)
        {
            pushField(L, actors, sides[i]);
            named[i] = lua_istable(L, -1) && readString(L, lua_gettop(L), "name", markerNames[i]);
            lua_pop(L, 1);
        }
    }
    lua_settop(L, layer);

    ZORBEL::String proxies[2];
    bool proxied[2] = {false, false};
    // Proxy names are read only when both markers exist as nodes.
    if (named[0] && named[1] && findInstance(markerNames[0].c_str()) && findInstance(markerNames[1].c_str()))
    {
        ZORBEL::LUtil::getGlobal(L, "ActorManager");
        pushField(L, lua_gettop(L), "proxyActors");
        if (lua_istable(L, -1))
        {
            const int proxyActors = lua_gettop(L);
            proxied[0] = readString(L, proxyActors, "boy", proxies[0]);
            proxied[1] = readString(L, proxyActors, "girl", proxies[1]);
        }
        lua_settop(L, layer);
    }

    // Found again after the reads, since Lua may have destroyed nodes in between.
    ZORBEL::SGModelInstance* left = named[0] ? findInstance(markerNames[0].c_str()) : nullptr;
    ZORBEL::SGModelInstance* right = named[1] ? findInstance(markerNames[1].c_str()) : nullptr;
    if (left && right)
    {
        ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
        ZORBEL::SGTransform* root = scene && scene == s_boundRootScene
                                        ? scene->findByName<ZORBEL::SGTransform>("boundRoot")
                                        : nullptr;
        const Vector lpos = worldPosition(left);
        const Vector rpos = worldPosition(right);
        Vector g;
        Vector b;
        // The "boy" proxy supplies b from its "targetBoy" bone, and the "girl" proxy supplies g
        // from "targetGirl".
        const bool hasB = proxied[0] && targetOf(proxies[0], "targetBoy", b);
        const bool hasG = proxied[1] && targetOf(proxies[1], "targetGirl", g);

        const SRT w = LApiCameraRig::getWorldT();
        const Vector camForward = LApiCameraRig::getCamForward();
        const bool tooWide = hasG && hasB && Vector::angle(g, b) * Vector::RAD_TO_DEG > TOO_WIDE_DEGREES;
        turnBoundRoot(root, hasG, g, hasB, b, LApiCameraRig::getCamRight().rotateBy(offset), w.position);

        const Vector f1 = AXIS_FORWARD.rotateBy(offset * w.rotation);
        const Vector f2 = AXIS_FORWARD.rotateBy(yawOf(w.rotation));
        // f2 is the rig's level forward; a c at or below NEAR_VERTICAL skips the correction.
        const float c = std::fabs(f2.dot(camForward));
        float sideL = -1.0f;
        float sideR = -1.0f;
        if (c > NEAR_VERTICAL && enabled && !tooWide)
        {
            const Vector lrel = lpos - w.position;
            const Vector rrel = rpos - w.position;
            // The sign of each value gives the actor's side of f1. A negative sideL or a positive
            // sideR triggers the correction, and the left actor is checked first.
            sideL = f1.dot(lrel.cross(AXIS_UP));
            sideR = f1.dot(rrel.cross(AXIS_UP));
            if (sideL < 0.0f || sideR > 0.0f)
            {
                const Quaternion y = yawOf(lookAt(camForward));
                // The new offset is the yaw from the camera's forward to the misplaced actor, and
                // it also stands for the rest of this call.
                offset = yawOf(y.conjugate() * lookAt(sideL < 0.0f ? lrel : rrel));
                pushQuaternion(L, offset);
                lua_setfield(L, layer, "boundingOffset");
            }
        }
        // sideL and sideR stay -1 when the side check did not run.
        if (debug)
        {
            pushField(L, layer, "drawDebug");
            if (lua_isfunction(L, -1))
            {
                lua_pushvalue(L, layer);
                lua_pushnumber(L, sideL);
                lua_pushnumber(L, sideR);
                callDropped(L, 3);
            }
            lua_settop(L, layer);
        }
    }

    const Quaternion wr = LApiCameraRig::getWorldT().rotation;
    // The offset is carried into the rig's local frame by its world rotation. This runs even
    // without the markers, using the offset read from the table.
    s_localT.rotation = wr.conjugate() * (offset * wr);
    LApiCameraRig::setLayerLocalT(L, s_localT, false);
    return 0;
}
} // namespace sablo
