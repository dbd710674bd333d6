/*
 * Gives scripts the TrackingCamera module over camera controllers. create attaches a new
 * SGCameraController to a camera node and returns a carrier whose handle depends on the camera's.
 * The other functions resolve that carrier and forward to the controller, either written out here
 * or through onController, which wraps one member via LBind::method. A stale controller makes the
 * written-out ones do nothing and push nothing. Camera and actor objects handed back get handles
 * dependent on the controller's, and getServerConnectionCount needs no controller at all.
 */
#include "engine/lua/LApiCameraController.h"

#include "engine/lua/LApiActor.h"
#include "engine/lua/LApiCamera.h"
#include "engine/lua/LBind.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SGCameraController.h"
#include "engine/scene/SGModelInstance.h"

#include <memory>

namespace ZORBEL
{
namespace
{
constexpr f32 DEGREES_TO_RADIANS = 0.017453292f;

using Controller = SGCameraController;
template <auto CALL>
constexpr lua_CFunction onController = LBind::method<LApiCameraController, Controller, CALL>;

int create(lua_State* L)
{
    LApiCamera c;
    LUtil::pop(L, c);
    SGCamera* camera = c.resolveAs<SGCamera>();
    if (!camera)
        return 0;
    // The unique_ptr holds the controller while it is wired to the camera and given a handle. It
    // is released only as addComponent receives the pointer.
    auto controller = std::make_unique<Controller>();
    controller->setCamera(camera);
    LApiCameraController carrier;
    // The controller's handle is made dependent on the camera's.
    carrier.newHandle(controller.get(), c.getHandle());
    camera->addComponent(controller.release());
    LUtil::pushType(L, carrier);
    return 1;
}

int getCamera(lua_State* L)
{
    LApiCameraController tc;
    LUtil::pop(L, tc);
    Controller* controller = tc.resolveAs<Controller>();
    SGCamera* camera = controller ? controller->getCamera() : nullptr;
    if (!camera)
        return 0;
    LApiCamera carrier;
    // The camera carrier is made under the controller's handle, not as the camera's own handle.
    carrier.newHandle(camera, tc.getHandle());
    LUtil::pushType(L, carrier);
    return 1;
}

int getSensorRotation(lua_State* L)
{
    LApiCameraController tc;
    LUtil::pop(L, tc);
    Controller* controller = tc.resolveAs<Controller>();
    if (!controller)
        return 0;
    LUtil::pushType(L, controller->getSensorRotation());
    return 1;
}

int addTrackingObject(lua_State* L)
{
    LApiCameraController tc;
    LApiActor a;
    String bone;
    f32 strength = 0.0f;
    // Script order is controller, actor, bone name, strength. The actor must resolve to a model
    // instance.
    LUtil::pop(L, tc, a, bone, strength);
    Controller* controller = tc.resolveAs<Controller>();
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    if (controller && actor)
        controller->addTrackingActor(actor, bone, strength);
    return 0;
}

int removeTrackingObject(lua_State* L)
{
    LApiCameraController tc;
    LApiActor a;
    LUtil::pop(L, tc, a);
    Controller* controller = tc.resolveAs<Controller>();
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    if (controller && actor)
        controller->removeTrackingActor(actor);
    return 0;
}

int getTrackedObject(lua_State* L)
{
    LApiCameraController tc;
    LUtil::pop(L, tc);
    Controller* controller = tc.resolveAs<Controller>();
    // No tracked actor, or a stale controller, pushes nothing.
    SGModelInstance* actor = controller ? controller->getTrackedActor() : nullptr;
    if (!actor)
        return 0;
    LApiActor carrier;
    carrier.newHandle(actor, tc.getHandle());
    LUtil::pushType(L, carrier);
    return 1;
}

int startSensorClient(lua_State* L)
{
    LApiCameraController tc;
    LUtil::pop(L, tc);
    Controller* controller = tc.resolveAs<Controller>();
    if (!controller)
        return 0;
    // Pushes true or false from startSensorClient.
    lua_pushboolean(L, controller->startSensorClient() ? 1 : 0);
    return 1;
}

int getServerConnectionCount(lua_State* L)
{
    // Any arguments are discarded. The count comes from the controller class and not from an
    // instance, so it can be read with no controller made.
    lua_settop(L, 0);
    lua_pushnumber(L, Controller::getServerConnectionCount());
    return 1;
}

int sendSensorData(lua_State* L)
{
    LApiCameraController tc;
    int id = 0;
    Quaternion q;
    // Script order is controller, sensor id, quaternion.
    LUtil::pop(L, tc, id, q);
    if (Controller* controller = tc.resolveAs<Controller>())
        controller->sendSensorData(id, q);
    return 0;
}

int lookAtHeadingDegrees(lua_State* L)
{
    LApiCameraController tc;
    f32 degrees = 0.0f;
    LUtil::pop(L, tc, degrees);
    if (Controller* controller = tc.resolveAs<Controller>())
        controller->lookAtHeading(degrees * DEGREES_TO_RADIANS);
    return 0;
}

// With three or more arguments the last two are the limits; otherwise the current ones stay.
int setProjectiveOffset(lua_State* L)
{
    LApiCameraController tc;
    Vector3 offset;
    if (lua_gettop(L) >= 3)
    {
        f32 first = 0.0f;
        f32 second = 0.0f;
        LUtil::pop(L, tc, offset, first, second);
        if (Controller* controller = tc.resolveAs<Controller>())
            controller->setProjectiveOffset(offset, first, second);
        return 0;
    }
    // Only controller and offset were given, so the limits now in place are read back and only the
    // offset changes.
    LUtil::pop(L, tc, offset);
    if (Controller* controller = tc.resolveAs<Controller>())
        controller->setProjectiveOffset(offset, controller->getFirstLimit(), controller->getSecondLimit());
    return 0;
}

int enablePitchLimit(lua_State* L)
{
    lua_settop(L, 0);
    return 0;
}

int getTCLDebugStrength(lua_State* L)
{
    LApiCameraController tc;
    LUtil::pop(L, tc);
    Controller* controller = tc.resolveAs<Controller>();
    if (!controller)
        return 0;
    lua_pushnumber(L, controller->getTCLDebug());
    return 1;
}

int getCameraVersion(lua_State* L)
{
    LApiCameraController tc;
    LUtil::pop(L, tc);
    // A stale controller pushes nothing here, as with the other getters.
    if (!tc.resolveAs<Controller>())
        return 0;
    lua_pushstring(L, "Cam V5");
    return 1;
}
} // namespace

// Entries bound through onController have no written-out function in this file. The table ends
// with the null entry that Lua registration needs.
const luaL_Reg LApiCameraController::FUNCTIONS[] = {
    {"create", create},
    {"getCamera", getCamera},
    {"getSensorRotation", getSensorRotation},
    {"addTrackingObject", addTrackingObject},
    {"removeTrackingObject", removeTrackingObject},
    {"getTrackedObject", getTrackedObject},
    {"startSensorClient", startSensorClient},
    {"stopSensorClient", onController<&Controller::stopSensorClient>},
    {"startSensorServer", onController<&Controller::startSensorServer>},
    {"getServerConnectionCount", getServerConnectionCount},
    {"sendSensorData", sendSensorData},
    {"enableInput", onController<&Controller::enableInput>},
    {"setBoom", onController<&Controller::setBoom>},
    {"lookAtHeadingDegrees", lookAtHeadingDegrees},
    {"setProjectiveOffset", setProjectiveOffset},
    {"setProjectiveRemappingStrength", onController<&Controller::setProjectiveRemappingStrength>},
    {"setPitchDownClamp", onController<&Controller::pitchDownClamp>},
    {"enablePitchLimit", enablePitchLimit},
    {"setTargetCentering", onController<&Controller::setTargetCentering>},
    {"setIsTCLEnabled", onController<&Controller::setTCLEnabled>},
    {"getTCLDebugStrength", getTCLDebugStrength},
    {"setGlobalTrackingStrength", onController<&Controller::setGlobalTrackingStrength>},
    {"setPrecisionFilterMinMax", onController<&Controller::setPrecisionFilterMinMax>},
    {"getCameraVersion", getCameraVersion},
    {nullptr, nullptr},
};
} // namespace ZORBEL
