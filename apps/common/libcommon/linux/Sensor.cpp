/*
 * Drives one raw motion sensor through the owner's motion manager. The constructor sets the update
 * interval, and start checks support before starting updates on the owner's operation queue with
 * this object as context. Each reading arrives in onReading, which fills the status and passes it
 * to the owner.
 */
#include "libcommon/linux/Sensor.h"

#include "core/Log.h"
#include "libcommon/linux/IosSensor.h"
#include "libcommon/linux/MotionManager.h"

namespace ZORBEL
{
Sensor::Sensor(IosSensor* owner, u32 type, u32 mask, f64 interval)
    : m_owner(owner), m_interval(interval), m_lastTime(MotionManager::uptime()), m_type(type), m_mask(mask)
{
    m_status.type = type;
    if (m_owner)
        m_owner->motionman()->setUpdateInterval(type, interval);
}

Sensor::~Sensor() = default;

bool Sensor::supported()
{
    return m_owner && m_owner->motionman()->isAvailable(m_type);
}

bool Sensor::doStart()
{
    return m_owner->motionman()->startUpdates(m_type, m_owner->opqueue(), &Sensor::handleReading, this);
}

void Sensor::doStop()
{
    m_owner->motionman()->stopUpdates(m_type);
}

bool Sensor::start()
{
    // A failed doStart leaves the sensor stopped, so a later start tries again.
    if (!m_running && supported())
        m_running = doStart();
    return m_running;
}

void Sensor::stop()
{
    if (!m_running)
        return;
    doStop();
    m_running = false;
}

void Sensor::handleReading(void* context, const MotionReading& reading, const char* error)
{
    static_cast<Sensor*>(context)->onReading(reading, error);
}

void Sensor::onReading(const MotionReading& reading, const char* error)
{
    if (error)
    {
        Log::error("Sensor %u: %s", m_type, error);
        return;
    }
    // Seconds since the previous reading: 100.000 then 100.005 give 0.005. After an error the gap
    // spans the failed reading.
    m_status.dt = static_cast<f32>(reading.timestamp - m_lastTime);
    m_lastTime = reading.timestamp;
    m_status.values[0] = static_cast<f32>(reading.x);
    m_status.values[1] = static_cast<f32>(reading.y);
    m_status.values[2] = static_cast<f32>(reading.z);
    if (m_owner)
        m_owner->onSensorUpdate(*this, m_status);
}
} // namespace ZORBEL
