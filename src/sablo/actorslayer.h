#pragma once

#include "sablo/quaternion.h"
#include "sablo/vector.h"

struct lua_State;
struct luaL_Reg;

namespace sablo
{
// Four planes in the order right, left, top, bottom; normals point into the view.
struct Frustum
{
    struct Plane
    {
        Vector point{0.0f, 0.0f, 0.0f, 1.0f};
        Vector normal{0.0f, 0.0f, 0.0f, 1.0f};
    };
    Plane planes[4];
};

// The indicator's line from the view centre towards an actor: start, end and end minus start.
struct SegmentToTarget
{
    Vector start;
    Vector end;
    Vector direction;
};

// "actorsLayer": tells the story's principal actors whether they are on screen, which leading
// actor was looked at last and where their indicators stand; pins the indicators to the edge of
// the view once every actor has been off screen for a while. Its state is process-wide.
class LApiActorsLayer
{
public:
    static const luaL_Reg s_registry[];
    static void init(lua_State* L);
    static int onStartNative(lua_State* L);
    static int onUpdateNative(lua_State* L);

    static void _updateScreenEdge(float nearZ, float farZ);
    static void _updateOffscreenTimer(float dt, float threshold, const Quaternion& start,
                                      const Quaternion& current, bool* offscreen, float* timer);
    // With an actor entry on top of the stack: the world position of its glow bone, w 1.
    static Vector _getActorGlowCenterWorldPos(lua_State* L);
    static SegmentToTarget _getLineSegmentToTarget(const Vector& origin, const Vector& forward,
                                                   const Vector& third, const Vector& fourth,
                                                   const Vector& target, float distance);
    static Frustum _updateCameraFrustum(const Vector& position, const Quaternion& rotation,
                                        const Vector& forward, const Vector& right, const Vector& up,
                                        float distance, float xSlope, float ySlope);
    // With a table holding "frustum" on top: where the segment leaves the view.
    static Vector _getFrustumCollisionPoint(lua_State* L, const SegmentToTarget& segment);
};
} // namespace sablo
