#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// Sensor types; bit n of a supported-sensor mask stands for type n.
enum ESensorType : u32
{
    SENSOR_ACCELEROMETER = 0,
    SENSOR_MAGNETOMETER = 1,
    SENSOR_ORIENTATION = 2,
    SENSOR_GYROSCOPE = 3,
    SENSOR_LIGHT = 4,
    SENSOR_PRESSURE = 5,
    SENSOR_TEMPERATURE = 6,
    SENSOR_DISTANCE = 7,
    SENSOR_GRAVITY = 8,
    SENSOR_LINEAR_ACCELERATION = 9,
    SENSOR_ROTATION = 10,
    SENSOR_RELATIVE_HUMIDITY = 11,
    SENSOR_TYPE_COUNT = 12,
};

// The last reading of one sensor.
struct SensorStatus
{
    u32 type = 0;
    u32 reserved = 0;
    // Seconds since the previous reading of the same sensor.
    f32 dt = 0.0f;
    f32 values[4] = {};
};
static_assert(sizeof(SensorStatus) == 28, "a sensor status is seven 32-bit words");
} // namespace ZORBEL
