#pragma once

#include "libcommon/linux/Sensor.h"

namespace ZORBEL
{
// The raw sensor of sensor type 1: its readings carry the magnetic field (x, y, z).
class Magnetometer : public Sensor
{
public:
    static constexpr u32 TYPE = 1;
    static constexpr u32 MASK = 2;

    Magnetometer(IosSensor* owner, f64 interval);
    ~Magnetometer() override;
};
} // namespace ZORBEL
