/*
 * Tests the motion-sensor path from MotionManager through the IosSensor adapter and its
 * OperationQueue into the engine's SensorManager, plus the desktop mouse-and-keys motion source
 * and CSV orientation replay. Readings fed to MotionManager reach the adapter only through its
 * queue, which a flush drains, and are copied out by getAllStatuses or SensorManager::onUpdate.
 * Enabling a sensor and running it are separate: hardware runs only for enabled sensors while the
 * adapter is resumed. In the manager tests a RecordingSensor is installed as the engine's adapter
 * to log which calls get through.
 */
#include "EngineTestSupport.h"

#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Time.h"
#include "engine/Engine.h"
#include "engine/IPlatformSensor.h"
#include "engine/SensorManager.h"
#include "engine/SensorTestSupport.h"
#include "engine/ReplayManager.h"
#include "libcommon/linux/DesktopMotion.h"
#include "libcommon/linux/IosSensor.h"
#include "libcommon/linux/MotionManager.h"
#include "libcommon/linux/MotionReplay.h"
#include "libcommon/linux/OperationQueue.h"

#include "csv/CSVLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// Feeds one reading and waits until the adapter has it.
void feedAndWait(IosSensor& sensor, u32 type, const MotionReading& r)
{
    // ASSERT inside a void helper returns only from the helper, so a refused feed fails the test
    // but the caller's later checks still run.
    ASSERT_TRUE(sensor.motionman()->feed(type, r));
    // Delivery goes through the adapter's queue; the flush makes the reading visible to
    // getAllStatuses before the caller reads.
    sensor.opqueue()->flush();
}

// Compared exactly, not with a tolerance: the fallback orientation must be exactly (0, 0, 0, 1).
void expectIdentity(const Quaternion& q)
{
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
}

// --- The sensor adapter ------------------------------------------------------------------------

TEST(IosSensor, EnabledSensorsRunOnlyWhileTheAdapterIsActive)
{
    IosSensor sensor;
    MotionManager* motion = sensor.motionman();
    // Bits follow the status indices pinned by the status test: accelerometer 0, magnetometer 1,
    // gyroscope 3, so 0b1011 is those three with bit 2 clear.
    EXPECT_EQ(sensor.getSupportedSensors(), 0b1011u);
    EXPECT_EQ(motion->getUpdateInterval(MotionManager::GYROSCOPE), 0.005);

    // Enabling only records the wish; the gyroscope stays off in the motion manager until resume.
    sensor.setEnabled(SENSOR_GYROSCOPE, true);
    EXPECT_TRUE(sensor.getEnabled(SENSOR_GYROSCOPE));
    EXPECT_FALSE(motion->isActive(MotionManager::GYROSCOPE));

    sensor.resume();
    EXPECT_TRUE(motion->isActive(MotionManager::GYROSCOPE));
    EXPECT_FALSE(motion->isActive(MotionManager::ACCELEROMETER));
    // While resumed, enabling starts the hardware at once.
    sensor.setEnabled(SENSOR_ACCELEROMETER, true);
    EXPECT_TRUE(motion->isActive(MotionManager::ACCELEROMETER));

    // Pause stops every running sensor but keeps the enabled flags, so the next resume restarts
    // what was enabled.
    sensor.pause();
    EXPECT_FALSE(motion->isActive(MotionManager::GYROSCOPE));
    EXPECT_FALSE(motion->isActive(MotionManager::ACCELEROMETER));
    EXPECT_TRUE(sensor.getEnabled(SENSOR_GYROSCOPE));

    sensor.resume();
    // Disabling one sensor while active stops only that one.
    sensor.setEnabled(SENSOR_GYROSCOPE, false);
    EXPECT_FALSE(motion->isActive(MotionManager::GYROSCOPE));
    EXPECT_TRUE(motion->isActive(MotionManager::ACCELEROMETER));
}

TEST(IosSensor, SensorsTheDeviceLacksCannotBeEnabled)
{
    IosSensor sensor;
    // Making the gyroscope unavailable clears bit 3: 0b1011 becomes 0b0011.
    sensor.motionman()->setAvailable(MotionManager::GYROSCOPE, false);
    EXPECT_EQ(sensor.getSupportedSensors(), 0b0011u);
    sensor.resume();
    // Enabling an unavailable sensor is ignored rather than recorded, so getEnabled stays false
    // even while resumed.
    sensor.setEnabled(SENSOR_GYROSCOPE, true);
    EXPECT_FALSE(sensor.getEnabled(SENSOR_GYROSCOPE));
    EXPECT_FALSE(sensor.motionman()->isActive(MotionManager::GYROSCOPE));
    // Types without a listed sensor.
    for (ESensorType type :
         {SENSOR_ORIENTATION, SENSOR_LIGHT, SENSOR_RELATIVE_HUMIDITY, static_cast<ESensorType>(40)})
    {
        // Orientation, light, humidity and the out-of-range value 40 all have no adapter sensor:
        // enabling is ignored and find returns null.
        sensor.setEnabled(type, true);
        EXPECT_FALSE(sensor.getEnabled(type)) << type;
        EXPECT_EQ(sensor.find(type), nullptr);
    }
}

TEST(IosSensor, StatusesAreCopiedOnlyWhileActiveAndNoFurtherThanAsked)
{
    IosSensor sensor;
    sensor.setEnabled(SENSOR_ACCELEROMETER, true);
    sensor.setEnabled(SENSOR_MAGNETOMETER, true);
    sensor.setEnabled(SENSOR_GYROSCOPE, true);
    sensor.resume();
    const f64 now = MotionManager::uptime();
    feedAndWait(sensor, MotionManager::ACCELEROMETER, reading(now, 1.0, 2.0, 3.0));
    feedAndWait(sensor, MotionManager::MAGNETOMETER, reading(now, 4.0, 5.0, 6.0));
    feedAndWait(sensor, MotionManager::GYROSCOPE, reading(now, 7.0, 8.0, 9.0));

    // The sentinel marks slots the adapter must leave alone; type 99 is not a real status type
    // here.
    SensorStatus sentinel;
    sentinel.type = 99;
    sentinel.values[3] = -1.0f;
    std::vector<SensorStatus> out(20, sentinel);

    // With count 2 only slots 0 and 1 are written; slot 2 keeps the sentinel.
    sensor.getAllStatuses(out.data(), 2);
    EXPECT_EQ(out[0].type, 0u);
    EXPECT_EQ(out[0].values[2], 3.0f);
    EXPECT_EQ(out[1].values[0], 4.0f);
    EXPECT_EQ(out[2].type, 99u);

    // With count 20 writes stop after slot 11 and slot 12 keeps its sentinel, so the count is
    // clamped to the number of sensor types; slot 3 carries the gyroscope's 7, 8, 9.
    sensor.getAllStatuses(out.data(), 20);
    EXPECT_EQ(out[3].type, 3u);
    EXPECT_EQ(out[3].values[1], 8.0f);
    EXPECT_EQ(out[2].type, 0u); // a type without a sensor stays zero
    EXPECT_EQ(out[11].values[3], 0.0f);
    EXPECT_EQ(out[12].type, 99u);

    // After pause nothing is copied at all, not even zeros.
    sensor.pause();
    std::vector<SensorStatus> untouched(12, sentinel);
    sensor.getAllStatuses(untouched.data(), 12);
    for (const SensorStatus& status : untouched)
        EXPECT_EQ(status.type, 99u);
}

TEST(IosSensor, ReadingsCarryTheTimeSinceThePreviousOne)
{
    // before and after bracket the adapter's construction, which is the base for the first
    // reading's dt.
    const f64 before = MotionManager::uptime();
    IosSensor sensor;
    const f64 after = MotionManager::uptime();
    sensor.setEnabled(SENSOR_GYROSCOPE, true);
    sensor.resume();
    SensorStatus statuses[SENSOR_TYPE_COUNT];

    // The first reading counts from the adapter's construction.
    const f64 first = after + 1.0;
    feedAndWait(sensor, MotionManager::GYROSCOPE, reading(first, 0.5, 0.0, 0.0));
    sensor.getAllStatuses(statuses, SENSOR_TYPE_COUNT);
    // With construction somewhere in [before, after], dt = first - construction lies in [first -
    // after, first - before].
    EXPECT_GE(statuses[SENSOR_GYROSCOPE].dt, static_cast<f32>(first - after));
    EXPECT_LE(statuses[SENSOR_GYROSCOPE].dt, static_cast<f32>(first - before));

    // Readings 5 ms apart on a clock that has run for days still measure 5 ms.
    const f64 days = 3.0 * 86400.0;
    // Three days is 259200 s, where an f32 step is 1/32 s; dt comes out as 0.005 only if the
    // difference is taken in f64 before narrowing.
    feedAndWait(sensor, MotionManager::GYROSCOPE, reading(days, 0.0, 0.0, 0.0));
    feedAndWait(sensor, MotionManager::GYROSCOPE, reading(days + 0.005, 0.0, 0.0, 0.0));
    sensor.getAllStatuses(statuses, SENSOR_TYPE_COUNT);
    EXPECT_NEAR(statuses[SENSOR_GYROSCOPE].dt, 0.005f, 1e-6f);
}

TEST(IosSensor, AFailedReadingKeepsThePreviousOne)
{
    IosSensor sensor;
    sensor.setEnabled(SENSOR_ACCELEROMETER, true);
    sensor.resume();
    feedAndWait(sensor, MotionManager::ACCELEROMETER, reading(MotionManager::uptime(), 1.0, 1.0, 1.0));
    // The error travels through the queue like a reading; the flush makes sure it was handled
    // before statuses are read.
    ASSERT_TRUE(sensor.motionman()->feedError(MotionManager::ACCELEROMETER, "accelerometer unavailable"));
    sensor.opqueue()->flush();
    SensorStatus statuses[SENSOR_TYPE_COUNT];
    sensor.getAllStatuses(statuses, SENSOR_TYPE_COUNT);
    EXPECT_EQ(statuses[SENSOR_ACCELEROMETER].values[0], 1.0f);
    // Readings of a stopped sensor go nowhere.
    sensor.setEnabled(SENSOR_ACCELEROMETER, false);
    // feed returns false once the sensor is stopped, so nothing is queued.
    EXPECT_FALSE(sensor.motionman()->feed(MotionManager::ACCELEROMETER, reading(0.0, 5.0, 5.0, 5.0)));
}

TEST(IosSensor, AttitudeIsTheIdentityUntilOneIsKnown)
{
    IosSensor sensor;
    MotionManager* motion = sensor.motionman();
    // Fusion is enabled before resume, so the attitude fed next exists but is not reported while
    // inactive.
    sensor.setSensorFusionEnabled(true);
    EXPECT_TRUE(sensor.getSensorFusionEnabled());
    motion->feedAttitude(0.1, 0.2, 0.3, 0.9);
    expectIdentity(sensor.getSensorFusionOrientation()); // inactive

    sensor.resume();
    const Quaternion q = sensor.getSensorFusionOrientation();
    EXPECT_FLOAT_EQ(q.x, 0.1f);
    EXPECT_FLOAT_EQ(q.y, 0.2f);
    EXPECT_FLOAT_EQ(q.z, 0.3f);
    EXPECT_FLOAT_EQ(q.w, 0.9f);

    // An all-zero quaternion counts as no attitude and is reported as the identity.
    motion->feedAttitude(0.0, 0.0, 0.0, 0.0); // no reading yet
    expectIdentity(sensor.getSensorFusionOrientation());

    motion->feedAttitude(0.1, 0.2, 0.3, 0.9);
    // Disabling fusion reports the identity even though an attitude was fed.
    sensor.setSensorFusionEnabled(false);
    EXPECT_FALSE(sensor.getSensorFusionEnabled());
    expectIdentity(sensor.getSensorFusionOrientation());
    motion->feedAttitude(0.5, 0.5, 0.5, 0.5); // device motion is off: not kept
    // Re-enabling still reports the identity until a fresh attitude is fed.
    sensor.setSensorFusionEnabled(true);
    expectIdentity(sensor.getSensorFusionOrientation());
    EXPECT_EQ(sensor.getEventRate(), 0u);
}

// --- The sensor manager ------------------------------------------------------------------------

// A sensor adapter that records what reaches it.
class RecordingSensor : public IPlatformSensor
{
public:
    u32 getSupportedSensors() override { return m_supported; }
    void setEnabled(ESensorType type, bool enabled) override
    {
        // Every setEnabled that gets past the manager is logged, so the test sees which types were
        // filtered out.
        m_calls.push_back({"setEnabled", type, enabled});
    }
    // A fixed answer, independent of setEnabled, shows that SensorManager::getEnabled forwards to
    // the adapter.
    bool getEnabled(ESensorType type) override { return type == SENSOR_GYROSCOPE; }
    void getAllStatuses(SensorStatus* out, u32 count) override
    {
        // Writes the index, plus m_offset in values[0], for at most the type count, so each copy
        // is recognisable and a changed offset proves a fresh copy.
        for (u32 i = 0; i < count && i < SENSOR_TYPE_COUNT; ++i)
        {
            out[i].type = i;
            out[i].values[0] = static_cast<f32>(i) + m_offset;
        }
    }
    void setSensorFusionEnabled(bool enabled) override { m_calls.push_back({"fusion", 0, enabled}); }
    bool getSensorFusionEnabled() override { return true; }
    // y = 1 differs from the identity, so tests can tell the adapter's answer from the fallback.
    Quaternion getSensorFusionOrientation() override { return Quaternion(0.0f, 1.0f, 0.0f, 0.0f); }
    void setSensorFusionLowpassFilterEnabled(bool enabled, f64) override
    {
        m_calls.push_back({"lowpass", 0, enabled});
    }
    u32 getEventRate() override { return 0; }
    void pause() override { m_calls.push_back({"pause", 0, false}); }
    void resume() override { m_calls.push_back({"resume", 0, false}); }

    struct Call
    {
        std::string what;
        u32 type;
        bool flag;
        // The defaulted comparison lets the whole call log be checked with one EXPECT_EQ.
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> m_calls;
    // Bits 0 and 3: accelerometer and gyroscope only.
    u32 m_supported = 0b1001;
    f32 m_offset = 0.0f;
};

class SensorManagerTest : public PlatformEngineTest
{
protected:
    // The adapter goes to the engine through PlatformInfo before installation, so every
    // SensorManager built in a test finds it.
    void SetUp() override
    {
        PlatformInfo info;
        info.sensor = &m_adapter;
        installEngine(info);
    }

    RecordingSensor m_adapter;
};

TEST_F(SensorManagerTest, OnlySupportedTypesReachTheAdapter)
{
    SensorManager manager;
    EXPECT_EQ(manager.getAdapter(), &m_adapter);
    manager.setEnabled(SENSOR_GYROSCOPE, true);
    // Light and type 35 lie outside the 0b1001 mask and never reach the adapter; disabling the
    // accelerometer does, as bit 0 is set.
    manager.setEnabled(SENSOR_LIGHT, true);
    manager.setEnabled(SENSOR_ACCELEROMETER, false);
    manager.setEnabled(static_cast<ESensorType>(35), true);
    manager.setSensorFusionEnabled(true);
    manager.setSensorFusionLowpassFilterEnabled(true, 0.5);
    manager.pause();
    manager.resume();
    // The service's own pause leaves the sensors alone.
    EXPECT_TRUE(manager.onPause());
    // pause and resume are forwarded once each, and onPause adds nothing to the log.
    EXPECT_EQ(m_adapter.m_calls,
              (std::vector<RecordingSensor::Call>{{"setEnabled", SENSOR_GYROSCOPE, true},
                                                  {"setEnabled", SENSOR_ACCELEROMETER, false},
                                                  {"fusion", 0, true},
                                                  {"lowpass", 0, true},
                                                  {"pause", 0, false},
                                                  {"resume", 0, false}}));
    EXPECT_TRUE(manager.getEnabled(SENSOR_GYROSCOPE));
    EXPECT_EQ(manager.getSupportedSensors(), 0b1001u);
}

TEST_F(SensorManagerTest, EachUpdateCopiesEveryStatus)
{
    SensorManager manager;
    // Before the first onUpdate the manager's copy is zeroed, not read through to the adapter.
    EXPECT_EQ(manager.getStatus(SENSOR_GYROSCOPE).values[0], 0.0f);
    manager.onUpdate();
    // Gyroscope is index 3 and the offset 0, so the copied value is 3; humidity is index 11.
    EXPECT_EQ(manager.getStatus(SENSOR_GYROSCOPE).values[0], 3.0f);
    EXPECT_EQ(manager.getStatus(SENSOR_RELATIVE_HUMIDITY).values[0], 11.0f);
    m_adapter.m_offset = 100.0f;
    manager.onUpdate();
    // Offset 100 plus accelerometer index 0 gives 100, so each update copies afresh.
    EXPECT_EQ(manager.getStatus(SENSOR_ACCELEROMETER).values[0], 100.0f);
    // Type 12 is past the copied range and reads as a zeroed status.
    EXPECT_EQ(manager.getStatus(static_cast<ESensorType>(12)).type, 0u);
    EXPECT_EQ(manager.getStatus(static_cast<ESensorType>(12)).values[0], 0.0f);
}

TEST_F(SensorManagerTest, AReplayThatPlaysOverridesTheDeviceAttitude)
{
    SensorManager manager;
    // Outside a running registry the device's attitude is the answer and nothing is registered.
    EXPECT_EQ(manager.getSensorFusionOrientation().y, 1.0f);
    // Locator is empty until initialize, so no ReplayManager can be consulted.
    EXPECT_EQ(Locator::getCount(), 0u);

    ASSERT_TRUE(Locator::initialize());
    EXPECT_EQ(manager.getSensorFusionOrientation().y, 1.0f);
    auto* replay = Locator::find<ReplayManager>();
    ASSERT_NE(replay, nullptr);
    // A fixed step makes each updateAll advance the replay clock by the same amount, so the number
    // of frames to finish is deterministic.
    Locator::m_cachedGlobalTime->getTime(0)->setFixedStep(100000);
    // Half a turn about z for a second.
    TempDir::write(m_dir.file("turn.csv"), "time,orientation,marker\n0,\"0,0,1,0\",\n1,\"0,0,1,0\",\n");

    // Recording does not change the orientation; only playing overrides it.
    ASSERT_TRUE(replay->record(m_dir.file("recorded.csv").c_str()));
    Locator::updateAll();
    EXPECT_EQ(manager.getSensorFusionOrientation().y, 1.0f);

    ASSERT_TRUE(replay->play(m_dir.file("turn.csv").c_str()));
    Locator::updateAll();
    ASSERT_EQ(replay->getState(), ReplayManager::STATE_PLAYING);
    // The log's orientation has z = 1, so z = 1 here shows the replay replaced the adapter's y =
    // 1.
    EXPECT_EQ(manager.getSensorFusionOrientation().z, 1.0f);

    // Once the log's one-second span has passed the replay finishes and the adapter's y = 1 is
    // reported again.
    for (int frame = 0; frame < 10; ++frame)
        Locator::updateAll();
    EXPECT_EQ(replay->getState(), ReplayManager::STATE_FINISHED);
    EXPECT_EQ(manager.getSensorFusionOrientation().y, 1.0f);
    // Terminating leaves Locator empty for the next test.
    Locator::terminate();
}

TEST(SensorManager, WithoutAnEngineEverythingIsNeutral)
{
    // Needs no engine left over from an earlier test; every query then falls back to a neutral
    // value.
    ASSERT_EQ(Engine::getInstance(), nullptr);
    SensorManager manager;
    manager.onUpdate();
    manager.setEnabled(SENSOR_GYROSCOPE, true);
    EXPECT_EQ(manager.getAdapter(), nullptr);
    EXPECT_FALSE(manager.getEnabled(SENSOR_GYROSCOPE));
    EXPECT_FALSE(manager.getSensorFusionEnabled());
    EXPECT_EQ(manager.getSupportedSensors(), 0u);
    expectIdentity(manager.getSensorFusionOrientation());
}

TEST_F(SensorManagerTest, TheProcessAdapterFeedsTheManagerThroughTheEngine)
{
    IosSensor adapter;
    PlatformInfo info;
    info.sensor = &adapter;
    // Swaps the RecordingSensor for a real IosSensor, so the path from motion manager through
    // queue, adapter and engine runs end to end.
    m_engine->setPlatformInfo(&info);
    SensorManager manager;
    manager.setEnabled(SENSOR_ACCELEROMETER, true);
    manager.setSensorFusionEnabled(true);
    manager.resume();
    feedAndWait(adapter, MotionManager::ACCELEROMETER, reading(MotionManager::uptime(), 0.0, -9.81, 0.0));
    // 0.70710678 is sin and cos of pi/4: a quarter turn about y.
    adapter.motionman()->feedAttitude(0.0, 0.70710678, 0.0, 0.70710678);
    manager.onUpdate();
    EXPECT_FLOAT_EQ(manager.getStatus(SENSOR_ACCELEROMETER).values[1], -9.81f);
    EXPECT_FLOAT_EQ(manager.getSensorFusionOrientation().y, 0.70710678f);
}

// --- Motion sources ----------------------------------------------------------------------------

// Collects gyroscope readings handed to the queue.
struct ReadingSink
{
    static void handle(void* context, const MotionReading& r, const char*)
    {
        auto* sink = static_cast<ReadingSink*>(context);
        // The lock serialises appends from handle, which the queue invokes, against each other and
        // the test's reads.
        std::lock_guard<std::mutex> lock(sink->mutex);
        sink->readings.push_back(r);
    }
    std::mutex mutex;
    std::vector<MotionReading> readings;
};

TEST(DesktopMotion, MouseAndKeysTurnTheAttitudeAndDriveTheGyroscope)
{
    MotionManager motion;
    OperationQueue queue;
    ReadingSink sink;
    // Device motion must be started for attitudes to be taken; gyroscope updates go through the
    // queue to the sink.
    motion.startDeviceMotionUpdates();
    ASSERT_TRUE(motion.startUpdates(MotionManager::GYROSCOPE, &queue, &ReadingSink::handle, &sink));
    DesktopMotion desktop(&motion);

    desktop.addMouseDelta(100.0f, 0.0f, 10.0); // 100 px right: half a radian to the right
    // Turning right lowers yaw: 100 px gives -0.5, so 200 px per radian.
    EXPECT_FLOAT_EQ(desktop.getYaw(), -0.5f);
    // A yaw of -0.5 about y is (0, sin(-0.25), 0, cos(-0.25)), half the angle in each term.
    EXPECT_NEAR(desktop.getAttitude().y, std::sin(-0.25), 1e-6);
    EXPECT_NEAR(desktop.getAttitude().w, std::cos(-0.25), 1e-6);
    // The manager is fed a phone's attitude (z up): the view turned a quarter about +X first.
    const f64 h = std::sqrt(0.5);
    // h is both cos(pi/4) and sin(pi/4); composing the quarter turn about x with the yaw puts h
    // times cos or sin of -0.25 in each term.
    f64 q[4];
    motion.getAttitude(q);
    EXPECT_NEAR(q[0], h * std::cos(-0.25), 1e-6);
    EXPECT_NEAR(q[1], h * std::sin(-0.25), 1e-6);
    EXPECT_NEAR(q[2], h * std::sin(-0.25), 1e-6);
    EXPECT_NEAR(q[3], h * std::cos(-0.25), 1e-6);

    // Up arrow held 0.2 s raises pitch to 0.3, so keys turn at 1.5 rad/s.
    desktop.addKeys(false, false, true, false, 0.2, 10.1); // up arrow for 0.2 s
    EXPECT_FLOAT_EQ(desktop.getPitch(), 0.3f);
    // Pitch is clamped to pi/2 however far the mouse moves.
    desktop.addMouseDelta(0.0f, -10000.0f, 10.2); // far up: held at a quarter turn
    EXPECT_FLOAT_EQ(desktop.getPitch(), Radian::PI * 0.5f);

    queue.flush();
    // No rate for the first change; then the turn over the time since the previous one.
    ASSERT_EQ(sink.readings.size(), 2u);
    EXPECT_NEAR(sink.readings[0].x, 0.3 / 0.1, 1e-3);
    EXPECT_NEAR(sink.readings[0].y, 0.0, 1e-9);
    EXPECT_NEAR(sink.readings[1].x, (Radian::PI * 0.5 - 0.3) / 0.1, 1e-3);
    EXPECT_EQ(sink.readings[1].timestamp, 10.2);
}

TEST(MotionReplay, PlaysARecordedOrientationLogBack)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.file("orientation.csv");
    {
        CSVLog log;
        const char* names[] = {"time", "orientation", "marker"};
        // Three rows at times 0, 0.5 and 1.0; only the second carries a marker.
        ASSERT_TRUE(log.init(path.c_str(), names, 3, 100));
        log.push(CSV::Variant(0.0f), CSV::Variant(0.0f, 0.0f, 0.0f, 1.0f), CSV::Variant(""));
        log.push(CSV::Variant(0.5f), CSV::Variant(0.0f, 1.0f, 0.0f, 0.0f), CSV::Variant("door"));
        log.push(CSV::Variant(1.0f), CSV::Variant(1.0f, 0.0f, 0.0f, 0.0f), CSV::Variant(""));
        ASSERT_TRUE(log.flush());
    }
    MotionManager motion;
    motion.startDeviceMotionUpdates();
    MotionReplay replay(&motion);
    ASSERT_TRUE(replay.load(path.c_str()));
    EXPECT_EQ(replay.getSampleCount(), 3u);

    f64 q[4];
    // advance takes the playback time, not a step: 0.6 applies the rows at 0 and 0.5, and q[1] = 1
    // is the second row's orientation.
    EXPECT_EQ(replay.advance(0.6), 2u);
    motion.getAttitude(q);
    EXPECT_EQ(q[1], 1.0);
    // 0.7 is still before the row at 1.0, so nothing is applied; 5.0 applies that last row and
    // finishes the replay.
    EXPECT_EQ(replay.advance(0.7), 0u);
    EXPECT_EQ(replay.advance(5.0), 1u);
    motion.getAttitude(q);
    EXPECT_EQ(q[0], 1.0);
    EXPECT_TRUE(replay.isFinished());
    // After rewind, time 0 applies the first row again.
    replay.rewind();
    EXPECT_EQ(replay.advance(0.0), 1u);

    // A failed load keeps no samples from the previous file.
    EXPECT_FALSE(replay.load(dir.file("missing.csv").c_str()));
    EXPECT_EQ(replay.getSampleCount(), 0u);
    {
        CSVLog other;
        const char* names[] = {"time", "pos"};
        ASSERT_TRUE(other.init(dir.file("transform.csv").c_str(), names, 2, 100));
    }
    // A log without an orientation column is refused.
    EXPECT_FALSE(replay.load(dir.file("transform.csv").c_str()));
}
} // namespace
