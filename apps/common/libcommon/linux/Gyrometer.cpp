#include "libcommon/linux/Gyrometer.h"

#include "libcommon/linux/IosSensor.h"
#include "libcommon/linux/MotionManager.h"

namespace ZORBEL
{
Gyrometer::Gyrometer(IosSensor* owner, f64 interval) : Sensor(owner, TYPE, MASK, interval) {}

Gyrometer::~Gyrometer() = default;

bool Gyrometer::supported()
{
    return m_owner && m_owner->motionman()->isAvailable(TYPE);
}

bool Gyrometer::doStart()
{
    return m_owner->motionman()->startUpdates(TYPE, m_owner->opqueue(), &Sensor::handleReading, this);
}

void Gyrometer::doStop()
{
    m_owner->motionman()->stopUpdates(TYPE);
}
} // namespace ZORBEL
