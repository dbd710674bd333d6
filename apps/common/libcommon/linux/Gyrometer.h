#pragma once

#include "libcommon/linux/Sensor.h"

namespace ZORBEL
{
// The raw sensor of sensor type 3: its readings carry the rotation rate (x, y, z).
class Gyrometer : public Sensor
{
public:
    static constexpr u32 TYPE = 3;
    static constexpr u32 MASK = 8;

    Gyrometer(IosSensor* owner, f64 interval);
    ~Gyrometer() override;
};
} // namespace ZORBEL
