#include "libcommon/linux/Magnetometer.h"

namespace ZORBEL
{
Magnetometer::Magnetometer(IosSensor* owner, f64 interval) : Sensor(owner, TYPE, MASK, interval) {}

Magnetometer::~Magnetometer() = default;
} // namespace ZORBEL
