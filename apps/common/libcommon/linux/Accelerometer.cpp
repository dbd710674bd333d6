#include "libcommon/linux/Accelerometer.h"

#include "libcommon/linux/IosSensor.h"
#include "libcommon/linux/MotionManager.h"

namespace ZORBEL
{
Accelerometer::Accelerometer(IosSensor* owner, f64 interval) : Sensor(owner, TYPE, MASK, interval) {}

Accelerometer::~Accelerometer() = default;

bool Accelerometer::supported()
{
    return m_owner && m_owner->motionman()->isAvailable(TYPE);
}

bool Accelerometer::doStart()
{
    return m_owner->motionman()->startUpdates(TYPE, m_owner->opqueue(), &Sensor::handleReading, this);
}

void Accelerometer::doStop()
{
    m_owner->motionman()->stopUpdates(TYPE);
}
} // namespace ZORBEL
