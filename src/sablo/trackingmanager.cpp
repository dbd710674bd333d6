/*
 * Lua functions that measure and correct actors against the camera through state shared at file
 * scope. setCamData stores the camera position and look that computeAngularDist measures bone
 * directions against. setNearestActorData stores the nearest actor's rotation, bone position and
 * allowed angle, which correctRotation then uses. Results depend on those setters running first;
 * until then the stored vectors keep their initial values. Arguments are popped from the top, so
 * the last argument is taken first, and updateDeltaYaw keeps the previous yaw between calls.
 */
#include "sablo/trackingmanager.h"

#include "engine/lua/LApiActor.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/SGModelInstance.h"
#include "sablo/engine_math.h"
#include "sablo/lua_helper.h"

namespace sablo
{
namespace
{
// Shared by every Lua state of the process, as the scripts' tracking expects.
Vector s_camPos;
Vector s_camLook;
// Degrees; correctRotation only turns an actor whose angle exceeds it.
float s_maxAngularDist = 0.0f;
Quaternion s_nearestRot;
Vector s_nearestRight(0.0f, 0.0f, 0.0f, 1.0f);
Vector s_toNearest(0.0f, 0.0f, 0.0f, 1.0f);
float s_prevYaw = 0.0f;
float s_currentYaw = 0.0f;

const Vector AXIS_UP(0.0f, 1.0f, 0.0f, 0.0f);
const Vector AXIS_X(1.0f, 0.0f, 0.0f, 0.0f);

ZORBEL::SGModelInstance* popActor(lua_State* L)
{
    ZORBEL::LApiActor actor;
    ZORBEL::LUtil::pop(L, actor);
    return actor.resolveAs<ZORBEL::SGModelInstance>();
}

ZORBEL::String popString(lua_State* L)
{
    ZORBEL::String s;
    ZORBEL::LUtil::pop(L, s);
    return s;
}

// The bone's world position (w 1); false when the model has no bone of the name.
bool boneWorldPosition(ZORBEL::SGModelInstance* node, const ZORBEL::String& bone, Vector& out)
{
    // The bone index is checked first, so a missing bone gives false rather than a pose.
    if (!node || node->findTransformIndexByName(bone.c_str()) == ZORBEL::SGModelInstance::INVALID_INDEX)
        return false;
    out = lua_getBoneWorld(node, bone).position;
    out.w = 1.0f;
    return true;
}

int setCamData(lua_State* L)
{
    // look is popped first because it is the last argument.
    const Vector look = popVector(L);
    const Vector pos = popVector(L);
    s_camPos = Vector(pos.x, pos.y, pos.z, 0.0f);
    s_camLook = Vector(look.x, look.y, look.z, 0.0f);
    return 0;
}

int computeAngularDist(lua_State* L)
{
    const ZORBEL::String bone = popString(L);
    ZORBEL::SGModelInstance* node = popActor(L);
    Vector p;
    float degrees = 0.0f;
    // An actor or bone that is not found gives 0 degrees.
    if (boneWorldPosition(node, bone, p))
        degrees = Vector::angle(s_camLook, p - s_camPos) * Vector::RAD_TO_DEG;
    lua_pushnumber(L, degrees);
    return 1;
}

int setNearestActorData(lua_State* L)
{
    // Stored even when the actor below is not found.
    s_maxAngularDist = popNumber(L);
    const ZORBEL::String bone = popString(L);
    ZORBEL::SGModelInstance* node = popActor(L);
    if (!node)
        return 0;
    s_nearestRot = lua_getActorWorld(node).rotation;
    s_nearestRight = AXIS_X.rotateBy(s_nearestRot);
    s_nearestRight.w = 0.0f;
    Vector p;
    // Without the bone, s_toNearest keeps the previous nearest actor's position.
    if (boneWorldPosition(node, bone, p))
        s_toNearest = p;
    return 0;
}

int correctRotation(lua_State* L)
{
    const ZORBEL::String actorName = popString(L);
    const ZORBEL::String bone = popString(L);
    ZORBEL::SGModelInstance* node = popActor(L);
    Vector p;
    if (!boneWorldPosition(node, bone, p))
        return 0;
    // Turn sign: -1 for "boy" and "dog", +1 for any other name.
    const float turn = actorName == "boy" || actorName == "dog" ? -1.0f : 1.0f;
    const float a = Vector::angle(s_toNearest, p) * Vector::RAD_TO_DEG;
    // Within the allowed angle, or when a is NaN, nothing turns. Example: a of 50 with a maximum
    // of 30 turns the actor 20 degrees about the up axis, or -20 for a boy or dog.
    if (!(a > s_maxAngularDist))
        return 0;
    const Quaternion q = Quaternion::axisAngle(AXIS_UP, turn * (a - s_maxAngularDist));
    SRT world = lua_getActorWorld(node);
    world.rotation = world.rotation * q;
    // The node's local transform is what the scene places inside its ancestors (world = parent
    // applied to local): the new world pose is taken out of the parent's, so that a turned or moved
    // ancestor is not applied twice.
    if (ZORBEL::SGNode* parent = node->getParent())
    {
        if (ZORBEL::SGTransform* ancestor = parent->castTo<ZORBEL::SGTransform>())
        {
            const SRT up = lua_getActorWorld(ancestor);
            const Quaternion back = up.rotation.conjugate();
            const Vector d = Vector(world.position - up.position).rotateBy(back);
            // A zero scale component leaves that value undivided instead of dividing by zero.
            const auto divide = [](float n, float by) { return by != 0.0f ? n / by : n; };
            world.position =
                Vector(divide(d.x, up.scale.x), divide(d.y, up.scale.y), divide(d.z, up.scale.z), 1.0f);
            world.rotation = back * world.rotation;
            world.scale = Vector(divide(world.scale.x, up.scale.x), divide(world.scale.y, up.scale.y),
                                 divide(world.scale.z, up.scale.z), 1.0f);
        }
    }
    const ZORBEL::Transform local = toTransform(world);
    node->setLocalTransform(local);
    return 0;
}

int updateDeltaYaw(lua_State* L)
{
    lua_pushnumber(L, LApiSegmentManager::_updateDeltaYaw(popQuaternion(L)));
    return 1;
}
} // namespace

const luaL_Reg LApiTrackingManager::s_registry[] = {
    {"setCamData", &setCamData},
    {"computeAngularDist", &computeAngularDist},
    {"setNearestActorData", &setNearestActorData},
    {"correctRotation", &correctRotation},
    {nullptr, nullptr},
};

const luaL_Reg LApiSegmentManager::s_registry[] = {
    {"updateDeltaYaw", &updateDeltaYaw},
    {nullptr, nullptr},
};

float LApiSegmentManager::_updateDeltaYaw(const Quaternion& rotation)
{
    // The first call compares against a previous yaw of 0, so it returns the whole yaw.
    s_prevYaw = s_currentYaw;
    s_currentYaw = rotation.getYawAngle();
    const Quaternion d =
        Quaternion::axisAngle(AXIS_UP, s_prevYaw).conjugate() * Quaternion::axisAngle(AXIS_UP, s_currentYaw);
    float yaw = d.getYawAngle();
    // Maps the upper half of the circle to negatives: a yaw of 340 becomes -20, so a small turn
    // either way gives a small magnitude.
    if (yaw > 180.0f)
        yaw -= 360.0f;
    return yaw;
}
} // namespace sablo
