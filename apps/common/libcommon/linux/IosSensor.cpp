/*
 * Holds three raw sensors in a fixed table and tracks which ones are enabled separately from
 * whether they run. It stores the latest status of each sensor type under a mutex. setEnabled,
 * pause and resume start or stop sensors only while the adapter is active, so enabling a sensor
 * before resume just records the flag. The fused orientation is read by polling the owned motion
 * manager's attitude.
 */
#include "libcommon/linux/IosSensor.h"

#include "libcommon/linux/Accelerometer.h"
#include "libcommon/linux/Gyrometer.h"
#include "libcommon/linux/Magnetometer.h"
#include "libcommon/linux/MotionManager.h"
#include "libcommon/linux/OperationQueue.h"

namespace ZORBEL
{
IosSensor::IosSensor()
    : m_motionManager(std::make_unique<MotionManager>()), m_queue(std::make_unique<OperationQueue>()),
      m_mutex(true)
{
    // Each sensor gets this adapter as its owner; find searches the table in this order.
    m_sensors[0].sensor = std::make_unique<Accelerometer>(this, Sensor::DEFAULT_INTERVAL);
    m_sensors[1].sensor = std::make_unique<Gyrometer>(this, Sensor::DEFAULT_INTERVAL);
    m_sensors[2].sensor = std::make_unique<Magnetometer>(this, Sensor::DEFAULT_INTERVAL);
}

IosSensor::~IosSensor()
{
    for (Entry& entry : m_sensors)
        entry.sensor->stop();
    m_motionManager->stopDeviceMotionUpdates();
}

void IosSensor::reset()
{
    for (Entry& entry : m_sensors)
    {
        entry.sensor->stop();
        entry.enabled = false;
    }
    m_active = false;
    m_motionManager->stopDeviceMotionUpdates();
    // The lock covers only the statuses, which onSensorUpdate writes from the queue's thread.
    Mutex::Auto lock(m_mutex);
    for (SensorStatus& status : m_statuses)
        status = SensorStatus();
}

IosSensor::Entry* IosSensor::find(ESensorType type)
{
    for (Entry& entry : m_sensors)
    {
        // Entries are matched by numeric type, so type 3 finds the gyrometer in entry 1.
        if (entry.sensor->type() == static_cast<u32>(type))
            return &entry;
    }
    return nullptr;
}

u32 IosSensor::getSupportedSensors()
{
    u32 mask = 0;
    for (Entry& entry : m_sensors)
    {
        if (entry.sensor->supported())
            mask |= entry.sensor->mask();
    }
    return mask;
}

void IosSensor::setEnabled(ESensorType type, bool enabled)
{
    Entry* entry = find(type);
    // Unknown or unsupported types are ignored, so their flag stays false.
    if (!entry || !entry->sensor->supported())
        return;
    entry->enabled = enabled;
    if (!m_active)
        return;
    if (enabled)
        entry->sensor->start();
    else
        entry->sensor->stop();
}

bool IosSensor::getEnabled(ESensorType type)
{
    const Entry* entry = find(type);
    return entry && entry->enabled;
}

void IosSensor::getAllStatuses(SensorStatus* out, u32 count)
{
    if (!m_active || !out)
        return;
    // The copy is limited to SENSOR_TYPE_COUNT: a count of 3 copies three slots, and a larger
    // count copies every slot.
    const u32 n = count < SENSOR_TYPE_COUNT ? count : SENSOR_TYPE_COUNT;
    Mutex::Auto lock(m_mutex);
    for (u32 i = 0; i < n; ++i)
        out[i] = m_statuses[i];
}

void IosSensor::setSensorFusionEnabled(bool enabled)
{
    if (enabled)
        m_motionManager->startDeviceMotionUpdates();
    else
        m_motionManager->stopDeviceMotionUpdates();
}

bool IosSensor::getSensorFusionEnabled()
{
    return m_motionManager->isDeviceMotionActive();
}

Quaternion IosSensor::getSensorFusionOrientation()
{
    if (!m_active)
        return Quaternion();
    f64 q[4];
    m_motionManager->getAttitude(q);
    // An all-zero quaternion means no attitude yet, since stopping device motion zeroes it, so the
    // identity is returned instead.
    if (q[0] == 0.0 && q[1] == 0.0 && q[2] == 0.0 && q[3] == 0.0)
        return Quaternion();
    return Quaternion(static_cast<f32>(q[0]), static_cast<f32>(q[1]), static_cast<f32>(q[2]),
                      static_cast<f32>(q[3]));
}

void IosSensor::setSensorFusionLowpassFilterEnabled(bool, f64) {}

u32 IosSensor::getEventRate()
{
    // No event rate is measured; the answer is always 0.
    return 0;
}

void IosSensor::pause()
{
    if (!m_active)
        return;
    m_active = false;
    // Only the sensors that are enabled are stopped, and their flags stay set, so resume restarts
    // the same set.
    for (Entry& entry : m_sensors)
    {
        if (entry.enabled)
            entry.sensor->stop();
    }
}

void IosSensor::resume()
{
    if (m_active)
        return;
    m_active = true;
    for (Entry& entry : m_sensors)
    {
        if (entry.enabled)
            entry.sensor->start();
    }
}

void IosSensor::onSensorUpdate(const Sensor& sensor, const SensorStatus& status)
{
    // Types at or past SENSOR_TYPE_COUNT have no slot and are dropped.
    if (sensor.type() >= SENSOR_TYPE_COUNT)
        return;
    Mutex::Auto lock(m_mutex);
    m_statuses[sensor.type()] = status;
}
} // namespace ZORBEL
