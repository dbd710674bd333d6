/*
 * Simulates motion hardware. For each raw sensor type it keeps availability, an interval and a
 * queue, handler and context registration. Separately it keeps a device-motion flag with the last
 * attitude fed. Consumers register with startUpdates and poll getAttitude, while producers call
 * feed, feedError or feedAttitude from any thread. One mutex guards all of this state.
 */
#include "libcommon/linux/MotionManager.h"

#include "core/Time.h"

namespace ZORBEL
{
MotionManager::MotionManager()
{
    // Slot 2 is not a raw type and stays unavailable.
    m_sensors[ACCELEROMETER].available = true;
    m_sensors[MAGNETOMETER].available = true;
    m_sensors[GYROSCOPE].available = true;
}

MotionManager::~MotionManager() = default;

f64 MotionManager::uptime()
{
    // The division treats Time::now() as microseconds: 2,500,000 becomes 2.5 seconds.
    return static_cast<f64>(Time::now()) / 1000000.0;
}

bool MotionManager::isAvailable(u32 type)
{
    Mutex::Auto lock(m_mutex);
    return isRaw(type) && m_sensors[type].available;
}

void MotionManager::setAvailable(u32 type, bool available)
{
    Mutex::Auto lock(m_mutex);
    if (!isRaw(type))
        return;
    m_sensors[type].available = available;
    // Making a sensor unavailable also ends its updates, so later feeds return false.
    if (!available)
        m_sensors[type].handler = nullptr;
}

void MotionManager::setUpdateInterval(u32 type, f64 seconds)
{
    Mutex::Auto lock(m_mutex);
    if (isRaw(type))
        m_sensors[type].interval = seconds;
}

f64 MotionManager::getUpdateInterval(u32 type)
{
    Mutex::Auto lock(m_mutex);
    return isRaw(type) ? m_sensors[type].interval : 0.0;
}

bool MotionManager::startUpdates(u32 type, OperationQueue* queue, MotionHandler handler, void* context)
{
    Mutex::Auto lock(m_mutex);
    // Refused for an unknown type, an unavailable sensor, a null queue or a null handler. A
    // repeated start overwrites the earlier registration.
    if (!isRaw(type) || !m_sensors[type].available || !queue || !handler)
        return false;
    RawSensor& sensor = m_sensors[type];
    sensor.queue = queue;
    sensor.handler = handler;
    sensor.context = context;
    return true;
}

void MotionManager::stopUpdates(u32 type)
{
    Mutex::Auto lock(m_mutex);
    // Only the handler is cleared; post checks the handler, so the leftover queue and context go
    // unused.
    if (isRaw(type))
        m_sensors[type].handler = nullptr;
}

bool MotionManager::isActive(u32 type)
{
    Mutex::Auto lock(m_mutex);
    return isRaw(type) && m_sensors[type].handler != nullptr;
}

void MotionManager::startDeviceMotionUpdates()
{
    Mutex::Auto lock(m_mutex);
    m_deviceMotionActive = true;
}

void MotionManager::stopDeviceMotionUpdates()
{
    Mutex::Auto lock(m_mutex);
    m_deviceMotionActive = false;
    // An all-zero attitude is how "no attitude" is reported.
    for (f64& component : m_attitude)
        component = 0.0;
}

bool MotionManager::isDeviceMotionActive()
{
    Mutex::Auto lock(m_mutex);
    return m_deviceMotionActive;
}

void MotionManager::getAttitude(f64 out[4])
{
    Mutex::Auto lock(m_mutex);
    for (u32 i = 0; i < 4; ++i)
        out[i] = m_attitude[i];
}

bool MotionManager::feed(u32 type, const MotionReading& reading)
{
    return post(type, reading, nullptr);
}

bool MotionManager::feedError(u32 type, const char* error)
{
    // A null error gets fixed text, so a failure always reaches the handler with non-null error
    // text and a default reading.
    return post(type, MotionReading(), error ? error : "unknown motion error");
}

void MotionManager::feedAttitude(f64 x, f64 y, f64 z, f64 w)
{
    Mutex::Auto lock(m_mutex);
    // Attitudes fed while device motion is off are dropped, not kept for later.
    if (!m_deviceMotionActive)
        return;
    m_attitude[0] = x;
    m_attitude[1] = y;
    m_attitude[2] = z;
    m_attitude[3] = w;
}

bool MotionManager::post(u32 type, const MotionReading& reading, const char* error)
{
    OperationQueue* queue = nullptr;
    MotionHandler handler = nullptr;
    void* context = nullptr;
    {
        Mutex::Auto lock(m_mutex);
        if (!isRaw(type) || !m_sensors[type].handler)
            return false;
        queue = m_sensors[type].queue;
        handler = m_sensors[type].handler;
        context = m_sensors[type].context;
    }
    // The registration is copied under the lock and posted after the lock is released, so the lock
    // is not held while the queue takes the reading. A reading copied just before a concurrent
    // stopUpdates is still posted.
    return queue->post(handler, context, reading, error);
}
} // namespace ZORBEL
