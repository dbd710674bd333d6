#pragma once

#include "core/Mutex.h"
#include "core/NonCopyable.h"
#include "core/Types.h"
#include "engine/IPlatformSensor.h"
#include "engine/SensorStatus.h"

#include <memory>

namespace ZORBEL
{
class MotionManager;
inline namespace sensors
{
class OperationQueue;
}
class Sensor;

// The platform sensor adapter. It owns the motion manager and one operation queue, runs the raw
// sensors (accelerometer, gyroscope, magnetometer) whose readings arrive on that queue, keeps the
// last reading of each sensor type under its own lock, and answers the fused device attitude.
// It starts inactive: enabling a sensor only records the wish until resume() starts what is
// enabled; pause() stops it again. Control runs on the main thread; readings arrive on the
// queue's thread.
class IosSensor : public IPlatformSensor, public NonCopyable
{
public:
    IosSensor();

    u32 getSupportedSensors() override;
    // For a listed, supported sensor: records the flag and, while active, starts or stops it.
    void setEnabled(ESensorType type, bool enabled) override;
    bool getEnabled(ESensorType type) override;
    // While active, copies the first min(count, 12) status slots; while inactive copies nothing.
    void getAllStatuses(SensorStatus* out, u32 count) override;
    // Starts or stops the device-motion updates (read by polling).
    void setSensorFusionEnabled(bool enabled) override;
    bool getSensorFusionEnabled() override;
    // The device attitude; the identity while inactive or before the first attitude arrives.
    Quaternion getSensorFusionOrientation() override;
    // The attitude is used as the motion manager gives it; there is no filter to switch.
    void setSensorFusionLowpassFilterEnabled(bool enabled, f64 factor) override;
    u32 getEventRate() override;
    void pause() override;
    void resume() override;
    ~IosSensor() override;

    // Back to the state of a new adapter: inactive, no sensor enabled, device motion off (which
    // forgets the attitude), no statuses. The entry points call it when an engine shuts down, so
    // the next engine of the process starts without the last one's sensors or rotation.
    void reset();

    // Stores a sensor's new status in the slot of its type (on the queue's thread).
    void onSensorUpdate(const Sensor& sensor, const SensorStatus& status);

    struct Entry
    {
        bool enabled = false;
        std::unique_ptr<Sensor> sensor;
    };
    static constexpr u32 SENSOR_COUNT = 3;
    // The first listed sensor of that type, or null.
    Entry* find(ESensorType type);

    bool isActive() const { return m_active; }
    MotionManager* motionman() const { return m_motionManager.get(); }
    OperationQueue* opqueue() const { return m_queue.get(); }

private:
    // Destroyed in reverse order: the queue's thread may still be inside a sensor's handler, so
    // the queue goes first, then the sensors, then the motion manager they were started on.
    std::unique_ptr<MotionManager> m_motionManager;
    Entry m_sensors[SENSOR_COUNT];
    std::unique_ptr<OperationQueue> m_queue;
    bool m_active = false;
    Mutex m_mutex;
    SensorStatus m_statuses[SENSOR_TYPE_COUNT];
};
} // namespace ZORBEL
