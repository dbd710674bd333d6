/*
 * Builds the raw sensor with type 0 and mask bit 1 through the Sensor base.
 */
#include "libcommon/linux/Accelerometer.h"

namespace ZORBEL
{
Accelerometer::Accelerometer(IosSensor* owner, f64 interval) : Sensor(owner, TYPE, MASK, interval) {}

Accelerometer::~Accelerometer() = default;
} // namespace ZORBEL
