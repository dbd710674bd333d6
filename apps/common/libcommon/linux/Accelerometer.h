#pragma once

#include "libcommon/linux/Sensor.h"

namespace ZORBEL
{
// The raw sensor of sensor type 0: its readings carry the acceleration (x, y, z).
class Accelerometer : public Sensor
{
public:
    static constexpr u32 TYPE = 0;
    static constexpr u32 MASK = 1;

    Accelerometer(IosSensor* owner, f64 interval);
    ~Accelerometer() override;
};
} // namespace ZORBEL
