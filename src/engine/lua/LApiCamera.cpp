/*
 * Gives scripts the Camera module over camera scene nodes. Each function resolves an LApiCamera
 * carrier to an SGCamera and acts on the node or on the Camera it holds. The onCamera template
 * wraps one Camera member through LBind::method, using cameraOf to reach the Camera from the node.
 * setPerspective, setLookAt and reshape need conversions or checks, so they are written out.
 */
#include "engine/lua/LApiCamera.h"

#include "engine/lua/LBind.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/SGCamera.h"
#include "graphics/Camera.h"
#include "graphics/Viewport.h"

#include <cmath>

namespace ZORBEL
{
namespace
{
// This is pi over 180: 90 degrees times it is about 1.5708 radians.
constexpr f32 DEGREES_TO_RADIANS = 0.017453292f;

Camera& cameraOf(SGCamera& node)
{
    return node.getCamera();
}

// A Camera function that makes one call on the node's camera.
template <auto CALL> constexpr lua_CFunction onCamera = LBind::method<LApiCamera, SGCamera, CALL, &cameraOf>;

int setPerspective(lua_State* L)
{
    LApiCamera c;
    f32 fov = 0.0f;
    f32 zNear = 0.0f;
    f32 zFar = 0.0f;
    LUtil::pop(L, c, fov, zNear, zFar);
    if (SGCamera* node = c.resolveAs<SGCamera>())
        node->getCamera().setPerspective(Radian(fov * DEGREES_TO_RADIANS), zNear, zFar);
    return 0;
}

int setLookAt(lua_State* L)
{
    LApiCamera c;
    Vector3 eye(0.0f, 0.0f, 0.0f);
    Vector3 target(0.0f, 0.0f, 0.0f);
    Vector3 up(0.0f, 0.0f, 0.0f);
    LUtil::pop(L, c, eye, target, up);
    SGCamera* node = c.resolveAs<SGCamera>();
    if (!node)
        return 0;
    // Without a line of sight, or with an up along it, there is no orientation to take.
    const Vector3 forward(target.x - eye.x, target.y - eye.y, target.z - eye.z);
    // side is forward crossed with up. With eye at the origin, target (0,0,-5) and up (0,1,0),
    // side is (5,0,0) and the call goes on. With up (0,0,1), side is zero and the call returns.
    const Vector3 side(forward.y * up.z - forward.z * up.y, forward.z * up.x - forward.x * up.z,
                       forward.x * up.y - forward.y * up.x);
    const f32 forwardLength =
        std::sqrt(forward.x * forward.x + forward.y * forward.y + forward.z * forward.z);
    const f32 sideLength = std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z);
    // sideLength over forwardLength is the length of up times the sine of its angle to forward, so
    // the second test does not depend on the eye-to-target distance. The negated form also rejects
    // NaN.
    if (!(forwardLength > 1e-6f) || !(sideLength > 1e-6f * forwardLength))
        return 0;
    Matrix4 view;
    view.buildLookAt(eye, target, up);
    // The node takes the inverse of the look-at matrix, and a matrix that cannot be inverted
    // leaves the node unchanged.
    if (!view.invert())
        return 0;
    Transform pose;
    pose.setMatrix(view);
    node->setLocalTransform(pose);
    node->setWorldTransform(pose);
    return 0;
}

int reshape(lua_State* L)
{
    LApiCamera c;
    unsigned width = 0;
    unsigned height = 0;
    LUtil::pop(L, c, width, height);
    if (SGCamera* node = c.resolveAs<SGCamera>())
        node->getCamera().reshape(Viewport{0, 0, width, height});
    return 0;
}
} // namespace

const luaL_Reg LApiCamera::FUNCTIONS[] = {
    {"setPerspective", setPerspective},
    {"setOrthographic", onCamera<&Camera::setOrthographic>},
    {"setProjectionMatrix", onCamera<&Camera::setProjMatrix>},
    {"getProjectionMatrix", onCamera<&Camera::getProjMatrix>},
    {"getViewMatrix", onCamera<&Camera::getViewMatrix>},
    {"setLookAt", setLookAt},
    {"reshape", reshape},
    {nullptr, nullptr},
};
} // namespace ZORBEL
