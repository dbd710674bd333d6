/*
 * Binds the Sensor script module to the sensor manager, which is looked up through the locator on
 * each call. Sensor types arrive from scripts as integers. Each type is checked against the
 * manager's supported-sensor bitmask before any per-type call, and a missing manager or
 * unsupported type yields no value. getStatus builds a table holding the sample interval and one
 * field named for the sensor's kind. The fusion, pause and resume calls forward straight to the
 * manager.
 */
#include "engine/lua/LApiSensor.h"

#include "core/Locator.h"
#include "engine/SensorManager.h"
#include "engine/lua/LUtil.h"

namespace ZORBEL
{
namespace
{
SensorManager* sensors()
{
    return Locator::find<SensorManager>();
}

// The type must lie in [0, SENSOR_TYPE_COUNT) and have its bit set in the supported mask; type 3,
// for example, tests bit 0x8. The range check runs first, so negative types never reach the shift.
bool supported(const SensorManager* manager, int type)
{
    return manager && type >= 0 && type < static_cast<int>(SENSOR_TYPE_COUNT) &&
           (manager->getSupportedSensors() & (1u << type)) != 0;
}

int setActive(lua_State* L)
{
    bool enabled = false;
    int type = 0;
    LUtil::pop(L, type, enabled);
    SensorManager* manager = sensors();
    // An unsupported type or a missing manager pushes nothing, so the script sees nil instead of
    // true.
    if (!supported(manager, type))
        return 0;
    manager->setEnabled(static_cast<ESensorType>(type), enabled);
    lua_pushboolean(L, 1);
    return 1;
}

int isActive(lua_State* L)
{
    const SensorManager* manager = sensors();
    // Without any sensor the argument is left unread.
    if (!manager || manager->getSupportedSensors() == 0)
        return 0;
    int type = 0;
    LUtil::pop(L, type);
    if (!supported(manager, type))
        return 0;
    lua_pushboolean(L, manager->getEnabled(static_cast<ESensorType>(type)));
    return 1;
}

void setVector(lua_State* L, const char* key, const SensorStatus& status)
{
    // The three sample values become x, y and z of a Vector4 whose w is 0.
    LUtil::pushKeyValue(L, key, Vector4(status.values[0], status.values[1], status.values[2], 0.0f));
}

int getStatus(lua_State* L)
{
    const SensorManager* manager = sensors();
    if (!manager || manager->getSupportedSensors() == 0)
        return 0;
    int type = 0;
    LUtil::pop(L, type);
    // A disabled sensor gives no table at all, so scripts can tell it apart from a sensor that
    // reports zeros.
    if (!supported(manager, type) || !manager->getEnabled(static_cast<ESensorType>(type)))
        return 0;
    const SensorStatus status = manager->getStatus(static_cast<ESensorType>(type));
    lua_newtable(L);
    LUtil::pushKeyValue(L, "dt", status.dt);
    // Besides dt, each case adds one field named for the sensor. Motion readings get vectors,
    // orientation gets a nested azimuth/pitch/roll table, rotation gets a four-value quaternion
    // and scalar sensors get a single number.
    switch (type)
    {
    case SENSOR_ACCELEROMETER:
        setVector(L, "acceleration", status);
        break;
    case SENSOR_MAGNETOMETER:
        setVector(L, "magnetic", status);
        break;
    case SENSOR_ORIENTATION:
        lua_newtable(L);
        LUtil::pushKeyValue(L, "azimuth", status.values[0]);
        LUtil::pushKeyValue(L, "pitch", status.values[1]);
        LUtil::pushKeyValue(L, "roll", status.values[2]);
        lua_setfield(L, -2, "orientation");
        break;
    case SENSOR_GYROSCOPE:
        setVector(L, "gyro", status);
        break;
    case SENSOR_LIGHT:
        LUtil::pushKeyValue(L, "light", status.values[0]);
        break;
    case SENSOR_PRESSURE:
        LUtil::pushKeyValue(L, "pressure", status.values[0]);
        break;
    case SENSOR_TEMPERATURE:
        LUtil::pushKeyValue(L, "temperature", status.values[0]);
        break;
    case SENSOR_DISTANCE:
        LUtil::pushKeyValue(L, "distance", status.values[0]);
        break;
    case SENSOR_GRAVITY:
        setVector(L, "gravity", status);
        break;
    case SENSOR_LINEAR_ACCELERATION:
        setVector(L, "linearAcceleration", status);
        break;
    case SENSOR_ROTATION:
        LUtil::pushKeyValue(
            L, "rotation",
            Quaternion(status.values[0], status.values[1], status.values[2], status.values[3]));
        break;
    case SENSOR_RELATIVE_HUMIDITY:
        LUtil::pushKeyValue(L, "relativeHumidity", status.values[0]);
        break;
    // A supported type with no case here drops the half-built table and pushes nothing.
    default:
        lua_pop(L, 1);
        return 0;
    }
    return 1;
}

int setSensorFusionEnabled(lua_State* L)
{
    bool enabled = false;
    LUtil::pop(L, enabled);
    if (SensorManager* manager = sensors())
        manager->setSensorFusionEnabled(enabled);
    return 0;
}

int getSensorFusionEnabled(lua_State* L)
{
    const SensorManager* manager = sensors();
    // False both when fusion is off and when no sensor manager exists.
    lua_pushboolean(L, manager && manager->getSensorFusionEnabled());
    return 1;
}

int getSensorFusionOrientation(lua_State* L)
{
    const SensorManager* manager = sensors();
    // Without a manager the answer is Quaternion(0, 0, 0, 1) rather than nothing, so callers
    // always receive a value.
    LUtil::pushType(L, manager ? manager->getSensorFusionOrientation() : Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    return 1;
}

int setSensorFusionLowpassFilterEnabled(lua_State* L)
{
    bool enabled = false;
    float factor = 0.0f;
    // The flag and the factor go to the manager together; the factor is read even when the filter
    // is being turned off.
    LUtil::pop(L, enabled, factor);
    if (SensorManager* manager = sensors())
        manager->setSensorFusionLowpassFilterEnabled(enabled, factor);
    return 0;
}

int pause(lua_State*)
{
    if (SensorManager* manager = sensors())
        manager->pause();
    return 0;
}

int resume(lua_State*)
{
    if (SensorManager* manager = sensors())
        manager->resume();
    return 0;
}
} // namespace

const luaL_Reg LApiSensor::FUNCTIONS[] = {
    {"setActive", &setActive},
    {"isActive", &isActive},
    {"getStatus", &getStatus},
    {"setSensorFusionEnabled", &setSensorFusionEnabled},
    {"getSensorFusionEnabled", &getSensorFusionEnabled},
    {"getSensorFusionOrientation", &getSensorFusionOrientation},
    {"setSensorFusionLowpassFilterEnabled", &setSensorFusionLowpassFilterEnabled},
    {"pause", &pause},
    {"resume", &resume},
    {nullptr, nullptr},
};
} // namespace ZORBEL
