#pragma once

#include "core/Mutex.h"
#include "core/NonCopyable.h"
#include "core/Types.h"
#include "libcommon/linux/OperationQueue.h"

namespace ZORBEL
{
// The Linux stand-in for the phone's motion hardware. The raw sensors (accelerometer,
// magnetometer, gyroscope) deliver the readings that are fed to them, while their updates run, to
// the handler and queue they were started with; device motion keeps the last attitude fed to it
// and answers it when polled. Anything may feed it, on any thread: the host, a test, a replay
// file or the desktop's keyboard and mouse. Timestamps are seconds on the uptime clock (uptime()).
class MotionManager : public NonCopyable
{
public:
    // Raw sensors are addressed by sensor type; these three exist.
    static constexpr u32 ACCELEROMETER = 0;
    static constexpr u32 MAGNETOMETER = 1;
    static constexpr u32 GYROSCOPE = 3;
    static constexpr u32 TYPE_SLOTS = 4;

    MotionManager();
    ~MotionManager();

    // Seconds since boot, the clock of every reading.
    static f64 uptime();

    // Whether the device has the raw sensor; all three do by default, since any of them can be fed.
    bool isAvailable(u32 type);
    void setAvailable(u32 type, bool available);
    void setUpdateInterval(u32 type, f64 seconds);
    f64 getUpdateInterval(u32 type);

    // Readings fed for type go to handler on queue until stopUpdates. False for a sensor the
    // device lacks.
    bool startUpdates(u32 type, OperationQueue* queue, MotionHandler handler, void* context);
    void stopUpdates(u32 type);
    bool isActive(u32 type);

    void startDeviceMotionUpdates();
    // Forgets the attitude.
    void stopDeviceMotionUpdates();
    bool isDeviceMotionActive();
    // The attitude quaternion (x, y, z, w); all zero before the first one arrives while device
    // motion runs.
    void getAttitude(f64 out[4]);

    // The hardware side. A reading reaches the handler only while its sensor's updates run; true
    // when it was queued.
    bool feed(u32 type, const MotionReading& reading);
    // A failed reading: the handler gets the error text instead.
    bool feedError(u32 type, const char* error);
    // Kept only while device motion runs.
    void feedAttitude(f64 x, f64 y, f64 z, f64 w);

private:
    struct RawSensor
    {
        bool available = false;
        f64 interval = 0.0;
        OperationQueue* queue = nullptr;
        MotionHandler handler = nullptr;
        void* context = nullptr;
    };

    static bool isRaw(u32 type) { return type == ACCELEROMETER || type == MAGNETOMETER || type == GYROSCOPE; }
    bool post(u32 type, const MotionReading& reading, const char* error);

    Mutex m_mutex;
    RawSensor m_sensors[TYPE_SLOTS];
    bool m_deviceMotionActive = false;
    f64 m_attitude[4] = {};
};
} // namespace ZORBEL
