/*
 * Feeds accelerometer and gyroscope readings from two threads into the sensor's motion manager
 * while the main thread polls statuses. Each polled status must hold one whole reading, with three
 * equal values. The accelerometer slot must never decrease. After the threads join, flushing the
 * operation queue delivers the last readings, so the final statuses equal the last value fed.
 */
#include "engine/IPlatformSensor.h"
#include "engine/SensorTestSupport.h"
#include "libcommon/linux/IosSensor.h"
#include "libcommon/linux/MotionManager.h"
#include "libcommon/linux/OperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
TEST(MotionConcurrency, ReadersAlwaysSeeWholeReadings)
{
    IosSensor sensor;
    sensor.setEnabled(SENSOR_ACCELEROMETER, true);
    sensor.setEnabled(SENSOR_GYROSCOPE, true);
    sensor.resume();
    constexpr int READINGS = 3000;
    // Counts the feeders still running; the main thread keeps polling until both have finished.
    std::atomic<int> running{2};
    auto feeder = [&](u32 type)
    {
        for (int k = 1; k <= READINGS; ++k)
        {
            // Every reading carries k in all three axes at time k * 0.005, so the readings are 5
            // ms apart, as the final dt check expects.
            const f64 v = k;
            // A full queue drops the reading; the feeder tries again so the last one arrives.
            while (!sensor.motionman()->feed(type, reading(k * 0.005, v, v, v)))
                std::this_thread::yield();
        }
        --running;
    };
    std::thread accelerometer(feeder, MotionManager::ACCELEROMETER);
    std::thread gyroscope(feeder, MotionManager::GYROSCOPE);

    SensorStatus statuses[SENSOR_TYPE_COUNT];
    f32 lastSeen = 0.0f;
    while (running.load() > 0)
    {
        sensor.getAllStatuses(statuses, SENSOR_TYPE_COUNT);
        for (u32 type : {0u, 3u})
        {
            const SensorStatus& s = statuses[type];
            ASSERT_EQ(s.values[0], s.values[1]);
            ASSERT_EQ(s.values[1], s.values[2]);
        }
        // One queue, handled in order: a sensor's readings never go back in time.
        ASSERT_GE(statuses[0].values[0], lastSeen);
        lastSeen = statuses[0].values[0];
    }
    accelerometer.join();
    gyroscope.join();
    // Processes any readings still queued so that the final check sees the last one.
    sensor.opqueue()->flush();
    sensor.getAllStatuses(statuses, SENSOR_TYPE_COUNT);
    EXPECT_EQ(statuses[0].values[0], static_cast<f32>(READINGS));
    EXPECT_EQ(statuses[3].values[2], static_cast<f32>(READINGS));
    EXPECT_NEAR(statuses[3].dt, 0.005f, 1e-4f);
}
} // namespace
