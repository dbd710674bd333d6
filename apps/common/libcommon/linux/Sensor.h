#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"
#include "engine/SensorStatus.h"
#include "libcommon/linux/OperationQueue.h"

namespace ZORBEL
{
class IosSensor;

// A raw motion sensor of the sensor adapter: it starts and stops its updates on the adapter's
// motion manager and turns each reading into a status with the time since the previous one. The
// motion manager addresses every raw sensor by its type, so the family's members share the one
// implementation here and differ only in type and mask.
class Sensor : public NonCopyable
{
public:
    // Readings every 0.005 seconds (200 a second).
    static constexpr f64 DEFAULT_INTERVAL = 0.005;

    Sensor(IosSensor* owner, u32 type, u32 mask, f64 interval);
    virtual ~Sensor();

    // Whether the device has this sensor.
    virtual bool supported();

    u32 type() const { return m_type; }
    u32 mask() const { return m_mask; }
    bool isRunning() const { return m_running; }
    f64 getInterval() const { return m_interval; }

    // Starts the updates when supported and not running yet; answers whether it runs.
    bool start();
    void stop();

    // A reading on the operation queue: an error is logged and dropped, anything else becomes the
    // sensor's status and goes to the owner.
    void onReading(const MotionReading& reading, const char* error);

protected:
    // Updates to the owner's queue, with handleReading as the handler.
    virtual bool doStart();
    virtual void doStop();

    // The handler the updates run with; context is the Sensor.
    static void handleReading(void* context, const MotionReading& reading, const char* error);

    IosSensor* m_owner;
    f64 m_interval;
    SensorStatus m_status;
    // Uptime of the previous reading (first: the sensor's construction). Kept in double precision:
    // a single float of the uptime loses the 5 ms steps after a few hours.
    f64 m_lastTime;
    bool m_running = false;
    u32 m_type;
    u32 m_mask;
};
} // namespace ZORBEL
