#include "sablo/actorslayer.h"

#include "core/String.h"
#include "core/TArray.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "sablo/camerarig.h"
#include "sablo/engine_math.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lapi_util.h"
#include "sablo/lua_helper.h"
#include "sablo/node_ref.h"
#include "sablo/sablo_global.h"
#include "sablo/srt.h"
#include "sablo/table_read.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace sablo
{
namespace
{
const char* const CAMERA_NODE = "camera001";
const float FOV_EASE_RATE = 2.0f;
const float FOV_SETTLED = 0.0019f;
const float OFFSCREEN_TURN = 0.5f;
const float DIST_SCALE = 2150.0f;
const float DIST_HIDDEN = 5.0f;
const float DEBUG_SCALE = 0.05f;
// A target in the camera's plane has no depth to divide by: the segment's end then lies far out
// along the perpendicular, where the frustum still clips it.
const float MIN_DEPTH = 1e-6f;

float s_width = 720.0f;
float s_height = 1184.0f;
float s_aspect = 1.0f;
float s_fov = 0.0f;
float s_fovFudge = 1.1f;
float s_targetFovFudge = 1.1f;
bool s_updateFov = false;
float s_xSlope = 1.0f;
float s_ySlope = 1.0f;
float s_depth = 0.0f;
float s_projectionDist = 0.0f;
float s_scale = 1.0f;
bool s_debug = false;
float s_fadeTimeScale = 2.0f;
bool s_allActorsOffscreen = false;
float s_allOffscreenTimer = 0.0f;
float s_offscreenTimeThreshold = 1.0f;
Quaternion s_offscreenStartPosition;
bool s_offscreenPosSet = false;
const char* s_lastViewedActor = "girl";
float s_lastViewedBoyAngle = 0.0f;
float s_lastViewedGirlAngle = 0.0f;
SRT s_localT;

struct ActorRecord
{
    Vector glowCenter{0.0f, 0.0f, 0.0f, 1.0f};
    bool shown = false;
    NodeRef model; // the actor's model instance, found by its name
};
// One record per entry of the layer's actors, in iteration order; grows with the table.
ZORBEL::TArray<ActorRecord> s_actorData;

// The nodes the layer names every frame, each searched for once while it stays.
NodeRef s_cameraNode;
NodeRef s_rightEdgeNode;
NodeRef s_topEdgeNode;
NodeRef s_lookupNode; // the glow centre asked for outside the layer's update

ActorRecord& record(ZORBEL::u32 i)
{
    while (s_actorData.count() <= i)
        s_actorData.pushBack(ActorRecord());
    return s_actorData[i];
}

// The names the update reads and writes for every actor, interned once per state and read back
// from a registry array: lua_getfield, lua_setfield and lua_pushstring would look each name up
// again (and pushing one may run a collector step).
enum EKey
{
    KEY_X = 1,
    KEY_Y,
    KEY_Z,
    KEY_W,
    KEY_POINT,
    KEY_NORMAL,
    KEY_PLANE_1,
    KEY_PLANE_2,
    KEY_PLANE_3,
    KEY_PLANE_4,
    KEY_DIST,
    KEY_POSITION,
    KEY_DEBUG,
    KEY_SCALE,
    KEY_DEBUG_SCALE,
    KEY_SCREEN_RIGHT,
    KEY_SCREEN_UP,
    KEY_FADE_TIME_SCALE,
    KEY_FRUSTUM,
    KEY_INDEX,
    KEY_ACTOR,
    KEY_NAME,
    KEY_GET_GROUP_ACTOR,
    KEY_GET_GLOW_CENTER,
    KEY_BONE_PATH,
    KEY_SHOW,
    KEY_HIDE,
    KEY_UPDATE,
    KEY_COUNT
};
const char* const KEY_NAMES[KEY_COUNT] = {"",
                                          "x",
                                          "y",
                                          "z",
                                          "w",
                                          "point",
                                          "normal",
                                          "1",
                                          "2",
                                          "3",
                                          "4",
                                          "dist",
                                          "position",
                                          "debug",
                                          "scale",
                                          "debugScale",
                                          "screenRight",
                                          "screenUp",
                                          "fadeTimeScale",
                                          "frustum",
                                          "__index",
                                          "actor",
                                          "name",
                                          "getGroupActor",
                                          "getGlowCenter",
                                          "bonePath",
                                          "show",
                                          "hide",
                                          "update"};
char s_keysTag;

// Pushes the state's array of key names, made on first use.
void pushKeys(lua_State* L)
{
    lua_pushlightuserdata(L, &s_keysTag);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_createtable(L, KEY_COUNT, 0);
    for (int k = 1; k < KEY_COUNT; ++k)
    {
        lua_pushstring(L, KEY_NAMES[k]);
        lua_rawseti(L, -2, k);
    }
    lua_pushlightuserdata(L, &s_keysTag);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Pushes the field as LUtil::getField reads it: a raw read, and the metamethods only when that
// gives nil and the table has a metatable; nil for a non-table.
void pushKeyed(lua_State* L, int keys, int table, EKey key)
{
    if (table == 0 || !lua_istable(L, table))
    {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, keys, key);
    lua_rawget(L, table);
    if (!lua_isnil(L, -1) || !lua_getmetatable(L, table))
        return;
    lua_pop(L, 2);
    ZORBEL::LUtil::getField(L, table, KEY_NAMES[key]);
}

// Calls the method of the entry at the index with the entry as its only argument; a missing
// method is skipped and an error dropped.
void callMethod(lua_State* L, int keys, int entry, EKey name)
{
    pushKeyed(L, keys, entry, name);
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushvalue(L, entry);
    callDropped(L, 1);
}

// Calls the entry's getGlowCenter; true with its single non-nil result left on the stack.
bool pushGlowCenter(lua_State* L, int keys, int entry)
{
    const int top = lua_gettop(L);
    pushKeyed(L, keys, entry, KEY_GET_GLOW_CENTER);
    if (!lua_isfunction(L, -1))
    {
        lua_settop(L, top);
        return false;
    }
    lua_pushvalue(L, entry);
    if (lua_pcall(L, 1, LUA_MULTRET, 0) != 0 || lua_gettop(L) != top + 1 || lua_isnil(L, -1))
    {
        lua_settop(L, top);
        return false;
    }
    return true;
}

// The value on top goes into the table's field (metamethods apply, as with lua_setfield).
void setKeyed(lua_State* L, int keys, int table, EKey key)
{
    lua_rawgeti(L, keys, key);
    lua_insert(L, -2);
    lua_settable(L, table);
}

void setNumber(lua_State* L, int keys, int table, EKey key, float value)
{
    lua_pushnumber(L, value);
    setKeyed(L, keys, table, key);
}

void setBool(lua_State* L, int table, const char* key, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    lua_setfield(L, table, key);
}

// Pushes the scripts' class table of the global name, or nil when the global is no table.
void pushClass(lua_State* L, const char* name)
{
    ZORBEL::LUtil::getGlobal(L, name);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_pushnil(L);
}

// Pushes a new Vector: x, y, z, w and, with the class at the index a table, "__index" naming it
// and it as the metatable, as every Vector the story layer makes.
void pushVectorAs(lua_State* L, int keys, int meta, const Vector& v)
{
    const bool hasClass = lua_istable(L, meta);
    lua_createtable(L, 0, hasClass ? 5 : 4);
    const float components[] = {v.x, v.y, v.z, v.w};
    for (int k = 0; k < 4; ++k)
    {
        lua_rawgeti(L, keys, KEY_X + k);
        lua_pushnumber(L, components[k]);
        lua_rawset(L, -3);
    }
    if (hasClass)
    {
        lua_rawgeti(L, keys, KEY_INDEX);
        lua_pushvalue(L, meta);
        lua_rawset(L, -3);
        lua_pushvalue(L, meta);
        lua_setmetatable(L, -2);
    }
}

void setVector(lua_State* L, int keys, int meta, int table, EKey key, const Vector& v)
{
    pushVectorAs(L, keys, meta, v);
    setKeyed(L, keys, table, key);
}

// Pushes the Lua form of the frustum: keys "1" to "4", each {point = Vector, normal = Vector},
// with the metatable at frustumMeta (the scripts' "frustum"), the Vectors with vectorMeta.
void pushFrustum(lua_State* L, int keys, int vectorMeta, int frustumMeta, const Frustum& frustum)
{
    lua_createtable(L, 0, 4);
    for (int i = 0; i < 4; ++i)
    {
        lua_rawgeti(L, keys, KEY_PLANE_1 + i);
        lua_createtable(L, 0, 2);
        lua_rawgeti(L, keys, KEY_POINT);
        pushVectorAs(L, keys, vectorMeta, frustum.planes[i].point);
        lua_rawset(L, -3);
        lua_rawgeti(L, keys, KEY_NORMAL);
        pushVectorAs(L, keys, vectorMeta, frustum.planes[i].normal);
        lua_rawset(L, -3);
        lua_rawset(L, -3);
    }
    if (lua_istable(L, frustumMeta))
    {
        lua_pushvalue(L, frustumMeta);
        lua_setmetatable(L, -2);
    }
}

// Keeps the plane's crossing of the segment when it is the nearest to the origin so far; planes
// the segment runs out of the view along (normal against the direction) count.
void crossPlane(const Vector& point, const Vector& normal, const SegmentToTarget& segment, Vector& best,
                float& bestLength)
{
    if (normal.dot(segment.direction) > 0.0f)
        return;
    const float ns = normal.dot(segment.start);
    const float denominator = normal.dot(segment.end) - ns;
    if (denominator == 0.0f)
        return; // parallel to the plane: it never leaves through it
    const float t = (point.dot(normal) - ns) / denominator;
    const Vector hit = segment.start + (segment.end - segment.start) * t;
    const float length = hit.lengthSquared();
    if (length < bestLength)
    {
        bestLength = length;
        best = hit;
    }
}

// The collision point of the segment with the frustum table on top of the stack, which holds the
// planes of frustum as the update wrote it (no script has run since): the planes are visited in
// the table's order, as a read of the table would visit them, without reading the eight Vectors
// back. The table is popped.
Vector crossWrittenFrustum(lua_State* L, const Frustum& frustum, const SegmentToTarget& segment)
{
    const int table = lua_gettop(L);
    Vector best(0.0f, 0.0f, 0.0f, 1.0f);
    float bestLength = FLT_MAX;
    lua_pushnil(L);
    while (lua_next(L, table) != 0)
    {
        lua_pop(L, 1);
        const char* key = lua_tostring(L, -1);
        const int plane = key[0] - '1';
        crossPlane(frustum.planes[plane].point, frustum.planes[plane].normal, segment, best, bestLength);
    }
    lua_pop(L, 1);
    return best;
}

// The rig camera's position and axes from the scene's camera node; false without one.
bool cameraAxes(Vector& position, Vector& forward, Vector& right, Vector& up)
{
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    ZORBEL::SGTransform* camera = s_cameraNode.get<ZORBEL::SGTransform>(scene, CAMERA_NODE);
    if (!camera)
        return false;
    const ZORBEL::Matrix4 m = camera->getWorldTransform().getMatrix();
    position = Vector(m(0, 3), m(1, 3), m(2, 3), 1.0f);
    forward = Vector(-m(0, 2), -m(1, 2), -m(2, 2), 1.0f);
    right = Vector(m(0, 0), m(1, 0), m(2, 0), 1.0f);
    up = Vector(m(0, 1), m(1, 1), m(2, 1), 1.0f);
    return true;
}

// The actor's distance from the view centre: 0 near the axis in front, 1 close behind.
float distanceOf(const Vector& p, const Vector& forward, const Vector& right, const Vector& up)
{
    const float a = p.dot(right);
    const float b = p.dot(up);
    const float r = std::fabs(std::sqrt(a * a + b * b) / DIST_SCALE) * 2.0f;
    float d = r >= 1.0f ? r - 1.0f : 0.0f;
    if (p.dot(forward) < 0.0f)
        d = 2.0f - d;
    return d * 0.5f;
}

// The entry's string (or number) field pushed, and its text; nullptr (nothing pushed) otherwise.
const char* pushText(lua_State* L, int keys, int table, EKey key)
{
    pushKeyed(L, keys, table, key);
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
        return lua_tostring(L, -1);
    lua_pop(L, 1);
    return nullptr;
}

// The glow centre of the entry at the index, its model kept by the record at the index (or,
// below 0, by the lookup outside the update). The record is reached after the script's call: a
// script may run the layer over more actors, which moves the records. The names are read in
// place, held on the stack until the bone is found.
Vector glowCenterOf(lua_State* L, int keys, int entry, int index)
{
    const int top = lua_gettop(L);
    const char* name = "";
    pushKeyed(L, keys, entry, KEY_ACTOR);
    const char* text = pushText(L, keys, lua_gettop(L), KEY_NAME);
    if (text)
        name = text;
    const char* bonePath = nullptr;
    if (pushGlowCenter(L, keys, entry))
        bonePath = pushText(L, keys, lua_gettop(L), KEY_BONE_PATH);
    Vector p(0.0f, 0.0f, 0.0f, 1.0f);
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    if (bonePath && scene)
    {
        NodeRef& model = index < 0 ? s_lookupNode : record(static_cast<ZORBEL::u32>(index)).model;
        p = lua_getBoneWorldPosition(model.get<ZORBEL::SGModelInstance>(scene, name), bonePath);
        p.w = 1.0f;
    }
    lua_settop(L, top);
    return p;
}

int updateOffscreenTimer(lua_State* L)
{
    bool offscreen = popBoolean(L);
    const Quaternion current = popQuaternion(L);
    const Quaternion start = popQuaternion(L);
    const float threshold = popNumber(L);
    float timer = popNumber(L);
    const float dt = popNumber(L);
    LApiActorsLayer::_updateOffscreenTimer(dt, threshold, start, current, &offscreen, &timer);
    lua_pushboolean(L, offscreen ? 1 : 0);
    lua_pushnumber(L, timer);
    return 2;
}

int getLineSegmentToTarget(lua_State* L)
{
    const float distance = popNumber(L);
    const Vector target = popVector(L);
    const Vector fourth = popVector(L);
    const Vector third = popVector(L);
    const Vector forward = popVector(L);
    const Vector origin = popVector(L);
    const SegmentToTarget s =
        LApiActorsLayer::_getLineSegmentToTarget(origin, forward, third, fourth, target, distance);
    pushVector(L, s.start);
    pushVector(L, s.end);
    pushVector(L, s.direction);
    return 3;
}

int updateCameraFrustum(lua_State* L)
{
    const float ySlope = popNumber(L);
    const float xSlope = popNumber(L);
    const float distance = popNumber(L);
    const Vector up = popVector(L);
    const Vector right = popVector(L);
    const Vector forward = popVector(L);
    const Quaternion rotation = popQuaternion(L);
    const Vector position = popVector(L);
    const Frustum f = LApiActorsLayer::_updateCameraFrustum(position, rotation, forward, right, up, distance,
                                                            xSlope, ySlope);
    for (const Frustum::Plane& plane : f.planes)
        pushVector(L, plane.point);
    for (const Frustum::Plane& plane : f.planes)
        pushVector(L, plane.normal);
    return 8;
}
} // namespace

const luaL_Reg LApiActorsLayer::s_registry[] = {
    {"onStartNative", &LApiActorsLayer::onStartNative}, {"onUpdateNative", &LApiActorsLayer::onUpdateNative},
    {"updateOffscreenTimer", &updateOffscreenTimer},    {"getLineSegmentToTarget", &getLineSegmentToTarget},
    {"updateCameraFrustum", &updateCameraFrustum},      {nullptr, nullptr},
};

void LApiActorsLayer::init(lua_State* L)
{
    LApiCameraRig::add_onUpdate(L, ZORBEL::String("actorsLayer"), &onUpdateNative);
}

int LApiActorsLayer::onStartNative(lua_State* L)
{
    const int layer = lua_gettop(L);
    if (layer == 0 || !lua_istable(L, layer))
        return 0;
    const struct
    {
        const char* key;
        float* value;
    } numbers[] = {{"projectionDist", &s_projectionDist},
                   {"xSlope", &s_xSlope},
                   {"ySlope", &s_ySlope},
                   {"scale", &s_scale},
                   {"aspect", &s_aspect},
                   {"width", &s_width},
                   {"height", &s_height},
                   {"fov", &s_fov},
                   {"fovFudge", &s_fovFudge},
                   {"targetFovFudge", &s_targetFovFudge},
                   {"allOffscreenTimer", &s_allOffscreenTimer},
                   {"offscreenTimeThreshold", &s_offscreenTimeThreshold},
                   {"fadeTimeScale", &s_fadeTimeScale}};
    for (const auto& n : numbers)
        readFloat(L, layer, n.key, *n.value);
    readBool(L, layer, "updateFov", s_updateFov);
    readBool(L, layer, "debug", s_debug);
    readBool(L, layer, "allActorsOffscreen", s_allActorsOffscreen);
    if (readQuaternion(L, layer, "offscreenStartPosition", s_offscreenStartPosition))
        s_offscreenPosSet = true;
    return 0;
}

void LApiActorsLayer::_updateScreenEdge(float nearZ, float farZ)
{
    s_aspect = s_width / s_height;
    s_depth = (farZ - nearZ) * -0.5f;
    LApiUtil::_frustumSlopes(s_fov, s_aspect, &s_xSlope, &s_ySlope);
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    if (!scene)
        return;
    if (ZORBEL::SGTransform* edge = s_rightEdgeNode.get<ZORBEL::SGTransform>(scene, "rightEdge"))
        edge->setLocalPosition(ZORBEL::Vector3(-(s_depth * s_xSlope), 0.0f, s_depth));
    if (ZORBEL::SGTransform* edge = s_topEdgeNode.get<ZORBEL::SGTransform>(scene, "topEdge"))
        edge->setLocalPosition(ZORBEL::Vector3(0.0f, -(s_depth * s_ySlope), s_depth));
}

void LApiActorsLayer::_updateOffscreenTimer(float dt, float threshold, const Quaternion& start,
                                            const Quaternion& current, bool* offscreen, float* timer)
{
    *timer += dt;
    const Quaternion q = start.conjugate() * current;
    // q and -q are the same turn, and the rig's rotations need not be unit length.
    const float angle = 2.0f * std::acos(std::min(std::fabs(q.w), 1.0f));
    if (*timer > threshold || angle > OFFSCREEN_TURN)
        *offscreen = true;
}

Vector LApiActorsLayer::_getActorGlowCenterWorldPos(lua_State* L)
{
    const int entry = lua_gettop(L);
    pushKeys(L);
    const Vector p = glowCenterOf(L, lua_gettop(L), entry, -1);
    lua_settop(L, entry);
    return p;
}

SegmentToTarget LApiActorsLayer::_getLineSegmentToTarget(const Vector& origin, const Vector& forward,
                                                         const Vector&, const Vector&, const Vector& target,
                                                         float distance)
{
    const Vector d = target - origin;
    const float p = d.dot(forward);
    const Vector perp = d - forward * p;
    SegmentToTarget s;
    s.start = forward * distance + origin;
    s.end = s.start + perp * (distance / std::max(std::fabs(p), MIN_DEPTH));
    s.direction = s.end - s.start;
    return s;
}

Frustum LApiActorsLayer::_updateCameraFrustum(const Vector& position, const Quaternion& rotation,
                                              const Vector& forward, const Vector& right, const Vector& up,
                                              float distance, float xSlope, float ySlope)
{
    const Vector sides[4] = {
        (Vector::right * xSlope).rotateBy(rotation), (Vector::right * -xSlope).rotateBy(rotation),
        (Vector::up * ySlope).rotateBy(rotation), (Vector::up * -ySlope).rotateBy(rotation)};
    Frustum f;
    for (int i = 0; i < 4; ++i)
        f.planes[i].point = (sides[i] + forward) * distance + position;
    // Each plane holds the camera position and its edge of the view; the normals point inwards.
    const auto through = [&](int i) { return f.planes[i].point - position; };
    const Vector normals[4] = {up.cross(through(0)), through(1).cross(up), through(2).cross(right),
                               right.cross(through(3))};
    for (int i = 0; i < 4; ++i)
        f.planes[i].normal = Vector(normals[i].x, normals[i].y, normals[i].z, 0.0f);
    return f;
}

Vector LApiActorsLayer::_getFrustumCollisionPoint(lua_State* L, const SegmentToTarget& segment)
{
    Vector best(0.0f, 0.0f, 0.0f, 1.0f);
    const int top = lua_gettop(L);
    if (!pushTable(L, top, "frustum"))
        return best;
    const int frustum = lua_gettop(L);
    float bestLength = FLT_MAX;
    lua_pushnil(L);
    while (lua_next(L, frustum) != 0)
    {
        const int plane = lua_gettop(L);
        Vector point(0.0f, 0.0f, 0.0f, 0.0f);
        Vector normal(0.0f, 0.0f, 0.0f, 0.0f);
        readVector(L, plane, "point", point, false);
        readVector(L, plane, "normal", normal, false);
        lua_pop(L, 1);
        crossPlane(point, normal, segment, best, bestLength);
    }
    lua_settop(L, top);
    return best;
}

int LApiActorsLayer::onUpdateNative(lua_State* L)
{
    s_luaState = L;
    s_luaTop = lua_gettop(L);
    const int layer = s_luaTop;
    const float dt = LApiCameraRig::getDt(L);
    // Reads of a non-table read nothing.
    readFloat(L, layer, "width", s_width);
    readFloat(L, layer, "height", s_height);
    readFloat(L, layer, "aspect", s_aspect);
    float globalFov = 0.0f;
    float nearZ = 0.0f;
    float farZ = 0.0f;
    if (pushTable(L, 0, "Global"))
    {
        const int global = lua_gettop(L);
        readFloat(L, global, "fov", globalFov);
        if (pushTable(L, global, "nearFar"))
        {
            readFloat(L, lua_gettop(L), "n", nearZ);
            readFloat(L, lua_gettop(L), "f", farZ);
        }
        lua_settop(L, layer);
    }
    if (layer == 0 || !lua_istable(L, layer))
    {
        LApiCameraRig::setLayerLocalT(L, s_localT, false);
        return 0;
    }

    const Vector rigForward = LApiCameraRig::getCamForward();
    const Vector rigRight = LApiCameraRig::getCamRight();
    const Vector rigUp = LApiCameraRig::getCamUp();
    const SRT world = LApiCameraRig::getWorldT();
    const bool wasOffscreen = s_allActorsOffscreen;

    if (s_updateFov)
    {
        const float t = std::clamp(FOV_EASE_RATE * dt, 0.0f, 1.0f);
        s_fovFudge += t * (s_targetFovFudge - s_fovFudge);
        s_fov = globalFov * s_fovFudge;
        _updateScreenEdge(nearZ, farZ);
        if (std::fabs(s_fovFudge - s_targetFovFudge) < FOV_SETTLED)
            s_updateFov = false;
    }

    Vector camPos;
    Vector camForward;
    Vector camRight;
    Vector camUp;
    if (!cameraAxes(camPos, camForward, camRight, camUp))
    {
        LApiCameraRig::setLayerLocalT(L, s_localT, false);
        return 0;
    }

    pushKeys(L);
    const int keys = lua_gettop(L);
    // First pass: which actors show a glow centre, and whether any is on screen.
    bool anyOnScreen = false;
    const bool hasActors = pushTable(L, layer, "actors");
    const int actors = hasActors ? lua_gettop(L) : 0;
    if (hasActors)
    {
        ZORBEL::u32 i = 0;
        lua_pushnil(L);
        while (lua_next(L, actors) != 0)
        {
            const int entry = lua_gettop(L);
            callMethod(L, keys, entry, KEY_GET_GROUP_ACTOR);
            record(i).shown = false;
            pushKeyed(L, keys, entry, KEY_ACTOR);
            const bool hasActor = lua_istable(L, -1);
            lua_pop(L, 1);
            if (hasActor && pushGlowCenter(L, keys, entry))
            {
                lua_settop(L, entry);
                const Vector glow = glowCenterOf(L, keys, entry, static_cast<int>(i));
                // Reached after the scripts ran (see glowCenterOf).
                ActorRecord& r = record(i);
                r.shown = true;
                if (!wasOffscreen && i < 2)
                {
                    const Vector stored =
                        Vector(r.glowCenter.x, r.glowCenter.y, r.glowCenter.z, r.glowCenter.w - 1.0f)
                            .normalized();
                    (i == 0 ? s_lastViewedBoyAngle : s_lastViewedGirlAngle) = stored.dot(camForward);
                    s_lastViewedActor = s_lastViewedBoyAngle > s_lastViewedGirlAngle ? "boy" : "girl";
                }
                const Vector c = LApiUtil::_toClipSpace(glow, camPos, camForward, camRight, camUp, s_fov,
                                                        s_aspect, nearZ, farZ);
                if (c.x > -1.0f && c.x < 1.0f && c.y > -1.0f && c.y < 1.0f && c.z > 0.0f && c.z < 1.0f)
                    anyOnScreen = true;
                r.glowCenter = glow;
            }
            lua_settop(L, entry - 1);
            ++i;
        }
    }

    if (anyOnScreen)
    {
        s_allActorsOffscreen = false;
        s_allOffscreenTimer = 0.0f;
        s_offscreenPosSet = false;
    }
    else
    {
        if (!s_offscreenPosSet)
        {
            s_offscreenStartPosition = world.rotation;
            s_offscreenPosSet = true;
        }
        _updateOffscreenTimer(dt, s_offscreenTimeThreshold, s_offscreenStartPosition, world.rotation,
                              &s_allActorsOffscreen, &s_allOffscreenTimer);
    }

    setBool(L, layer, "allActorsOffscreen", s_allActorsOffscreen);
    lua_pushstring(L, s_lastViewedActor);
    lua_setfield(L, layer, "lastViewedActor");

    // Second pass: distances, indicator positions and the actors' own drawing.
    if (hasActors)
    {
        const bool entered = !wasOffscreen && s_allActorsOffscreen;
        ZORBEL::u32 i = 0;
        lua_pushnil(L);
        while (lua_next(L, actors) != 0)
        {
            const int entry = lua_gettop(L);
            // Copied: the scripts called below may move the records.
            const bool shown = record(i).shown;
            const Vector stored = record(i).glowCenter;
            if (!shown)
                setNumber(L, keys, entry, KEY_DIST, DIST_HIDDEN);
            else
            {
                setNumber(L, keys, entry, KEY_DIST, distanceOf(stored, rigForward, rigRight, rigUp));
                const SegmentToTarget segment = _getLineSegmentToTarget(
                    world.position, rigForward, rigRight, rigUp,
                    glowCenterOf(L, keys, entry, static_cast<int>(i)), s_projectionDist);
                // Taken after the script's call, which may have replaced the classes.
                pushClass(L, "Vector");
                const int vectorMeta = lua_gettop(L);
                Vector position = segment.end;
                if (s_allActorsOffscreen)
                {
                    const Frustum frustum =
                        _updateCameraFrustum(world.position, world.rotation, rigForward, rigRight, rigUp,
                                             s_projectionDist, s_xSlope, s_ySlope);
                    pushClass(L, "frustum");
                    pushFrustum(L, keys, vectorMeta, lua_gettop(L), frustum);
                    lua_remove(L, -2);
                    // An entry without a metatable takes the write as it is, and nothing runs
                    // before the planes are crossed; any other entry is read back.
                    const bool plain = !lua_getmetatable(L, entry);
                    if (plain)
                        lua_pushvalue(L, -1);
                    else
                        lua_pop(L, 1);
                    setKeyed(L, keys, entry, KEY_FRUSTUM);
                    if (plain)
                        position = crossWrittenFrustum(L, frustum, segment);
                    else
                    {
                        lua_pushvalue(L, entry);
                        position = _getFrustumCollisionPoint(L, segment);
                        lua_pop(L, 1);
                    }
                }
                setVector(L, keys, vectorMeta, entry, KEY_POSITION, position);
                lua_pushboolean(L, s_debug ? 1 : 0);
                setKeyed(L, keys, entry, KEY_DEBUG);
                setNumber(L, keys, entry, KEY_SCALE, s_scale);
                setNumber(L, keys, entry, KEY_DEBUG_SCALE, s_aspect * s_projectionDist * DEBUG_SCALE);
                setVector(L, keys, vectorMeta, entry, KEY_SCREEN_RIGHT, rigRight);
                setVector(L, keys, vectorMeta, entry, KEY_SCREEN_UP, rigUp);
                setNumber(L, keys, entry, KEY_FADE_TIME_SCALE, s_fadeTimeScale);
                lua_settop(L, entry);
            }
            if (!shown)
                callMethod(L, keys, entry, KEY_HIDE);
            else
            {
                if (entered && pushTable(L, entry, "color"))
                {
                    lua_pushnumber(L, 0.0);
                    lua_setfield(L, -2, "a");
                    lua_pop(L, 1);
                }
                callMethod(L, keys, entry, KEY_SHOW);
            }
            callMethod(L, keys, entry, KEY_UPDATE);
            lua_settop(L, entry - 1);
            ++i;
        }
    }
    lua_settop(L, layer);
    LApiCameraRig::setLayerLocalT(L, s_localT, false);
    return 0;
}
} // namespace sablo
