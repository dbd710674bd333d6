#include "libcommon/linux/Gyrometer.h"

namespace ZORBEL
{
Gyrometer::Gyrometer(IosSensor* owner, f64 interval) : Sensor(owner, TYPE, MASK, interval) {}

Gyrometer::~Gyrometer() = default;
} // namespace ZORBEL
