#include "libcommon/linux/Magnetometer.h"

#include "libcommon/linux/IosSensor.h"
#include "libcommon/linux/MotionManager.h"

namespace ZORBEL
{
Magnetometer::Magnetometer(IosSensor* owner, f64 interval) : Sensor(owner, TYPE, MASK, interval) {}

Magnetometer::~Magnetometer() = default;

bool Magnetometer::supported()
{
    return m_owner && m_owner->motionman()->isAvailable(TYPE);
}

bool Magnetometer::doStart()
{
    return m_owner->motionman()->startUpdates(TYPE, m_owner->opqueue(), &Sensor::handleReading, this);
}

void Magnetometer::doStop()
{
    m_owner->motionman()->stopUpdates(TYPE);
}
} // namespace ZORBEL
