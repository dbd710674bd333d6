// The orientation replay service: recording the device's orientation with the scripts' marker,
// playing a log back between its rows, waiting and stopping at a marker the scripts have not
// reached, and refusing files it cannot open. Frames come from the global clock on a fixed step.
#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Time.h"
#include "engine/Engine.h"
#include "engine/IPlatformSensor.h"
#include "engine/SensorManager.h"
#include "engine/ReplayManager.h"
#include "support/DeviceTestSupport.h"
#include "support/TempDir.h"

#include "csv/CSV.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace ZORBEL::test
{
namespace
{

Quaternion aboutY(f32 degrees)
{
    const f32 half = degrees * 3.14159265f / 360.0f;
    return Quaternion(0.0f, std::sin(half), 0.0f, std::cos(half));
}

void expectNear(const Quaternion& actual, const Quaternion& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
    EXPECT_NEAR(actual.w, expected.w, 1e-5f);
}

// An orientation log of the given rows: time, degrees about y, marker.
struct Row
{
    const char* time;
    f32 degrees;
    const char* marker;
};

std::string orientationLog(std::initializer_list<Row> rows)
{
    std::string text = "time,orientation,marker\n";
    for (const Row& row : rows)
    {
        const Quaternion q = aboutY(row.degrees);
        char line[256];
        std::snprintf(line, sizeof(line), "%s,\"%.7f,%.7f,%.7f,%.7f\",%s\n", row.time, q.x, q.y, q.z, q.w,
                      row.marker);
        text += line;
    }
    return text;
}

// A registry with the engine's sensor manager over the turning device and the replay service,
// created in that order so that each frame the clock ticks, then the sensors, then the replay.
class ReplayManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        PlatformInfo info;
        info.sensor = &m_sensor;
        m_engine = std::make_unique<Engine>();
        m_engine->setPlatformInfo(&info);
        Engine::setInstance(m_engine.get());
        ASSERT_TRUE(Locator::initialize());
        m_sensors = Locator::getGeneric<SensorManager>();
        m_replay = Locator::getGeneric<ReplayManager>();
        ASSERT_NE(m_replay, nullptr);
    }
    void TearDown() override
    {
        Locator::terminate();
        Engine::setInstance(nullptr);
        m_engine.reset();
    }

    // One frame of the given length.
    void frame(u32 microseconds)
    {
        Locator::m_cachedGlobalTime->getTime(0)->setFixedStep(microseconds);
        Locator::updateAll();
    }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    std::string write(const std::string& name, const std::string& text) const
    {
        TempDir::write(file(name), text);
        return file(name);
    }

    TempDir m_dir;
    test::TestSensor m_sensor;
    std::unique_ptr<Engine> m_engine;
    SensorManager* m_sensors = nullptr;
    ReplayManager* m_replay = nullptr;
};

// A sixteenth of a second is exact in binary, so that times and holds add up without rounding.
constexpr u32 SIXTEENTH = 62500;

TEST_F(ReplayManagerTest, StartsIdleAtTheIdentityAndUpdatesChangeNothing)
{
    for (int i = 0; i < 3; ++i)
        frame(SIXTEENTH);
    EXPECT_EQ(m_replay->getState(), ReplayManager::STATE_IDLE);
    EXPECT_EQ(m_replay->getTime(), 0.0f);
    EXPECT_EQ(m_replay->getRowIndex(), 1u);
    EXPECT_EQ(m_replay->getOrientation(), Quaternion());
}

// Frame lengths against the interval of 0.0167778 s: a frame that is just longer takes a sample
// every frame; an exact 60 fps frame is just shorter, so every other one does; at 120 fps every
// third one does.
struct RecordCase
{
    u32 frameMicroseconds;
    u32 expectedRows;
};

class ReplayRecordingRate : public ReplayManagerTest, public ::testing::WithParamInterface<RecordCase>
{
};

TEST_P(ReplayRecordingRate, OneSecondKeepsSamplesAtLeastAnIntervalApart)
{
    const RecordCase c = GetParam();
    const std::string path = file("orientation.csv");
    ASSERT_TRUE(m_replay->record(path.c_str()));
    EXPECT_EQ(m_replay->getState(), ReplayManager::STATE_RECORDING);
    m_replay->setMarker("start");
    const u32 frames = 1000000 / c.frameMicroseconds;
    for (u32 i = 0; i < frames; ++i)
    {
        m_sensor.m_orientation = aboutY(static_cast<f32>(i));
        if (i == frames / 2)
            m_replay->setMarker("half, way");
        frame(c.frameMicroseconds);
    }
    // The rows are buffered below the flush period: destroying the service writes them.
    Locator::terminate();

    CSV log;
    ASSERT_TRUE(log.load(path.c_str()));
    ASSERT_EQ(log.getNumColumns(), 3u);
    EXPECT_STREQ(log.get(0, 0).getText(), "time");
    EXPECT_STREQ(log.get(1, 0).getText(), "orientation");
    EXPECT_STREQ(log.get(2, 0).getText(), "marker");
    ASSERT_EQ(log.getMaxRows(), c.expectedRows + 1);
    f32 previous = -1.0f;
    bool sawSecondMarker = false;
    for (u32 row = 1; row <= c.expectedRows; ++row)
    {
        const f32 time = log.get(0, row).getFloat();
        if (row > 1)
        {
            EXPECT_GE(time - previous, 0.0167778f - 2e-6f) << row;
        }
        previous = time;
        // The device's orientation of the frame the sample was taken in.
        const u32 frameIndex = static_cast<u32>(std::lround(time * 1e6f / c.frameMicroseconds)) - 1;
        const Quaternion expected = aboutY(static_cast<f32>(frameIndex));
        EXPECT_NEAR(log.get(1, row).getFloat(1), expected.y, 1e-5f) << row;
        EXPECT_NEAR(log.get(1, row).getFloat(3), expected.w, 1e-5f) << row;
        const std::string marker = log.get(2, row).getText();
        // The comma would have split the row; it is stored as a space.
        EXPECT_TRUE(marker == "start" || marker == "half  way") << marker;
        sawSecondMarker = sawSecondMarker || marker == "half  way";
        EXPECT_EQ(marker == "half  way", frameIndex >= frames / 2) << row;
    }
    EXPECT_TRUE(sawSecondMarker);
}

INSTANTIATE_TEST_SUITE_P(FrameLengths, ReplayRecordingRate,
                         ::testing::Values(RecordCase{16800, 59}, RecordCase{16666, 30},
                                           RecordCase{8333, 40}));

TEST_F(ReplayManagerTest, PlaybackSlerpsBetweenTheRowsAroundItsTime)
{
    const std::string path =
        write("turn.csv", orientationLog({{"0.0", 0.0f, ""}, {"0.25", 90.0f, ""}, {"0.375", 120.0f, ""}}));
    ASSERT_TRUE(m_replay->play(path.c_str()));
    EXPECT_EQ(m_replay->getState(), ReplayManager::STATE_PLAYING);

    struct Step
    {
        f32 degrees;
        u32 row;
        u32 state;
    };
    // A quarter of the way is a quarter of the angle (a normalised lerp would fall short).
    const Step steps[] = {
        {22.5f, 1, ReplayManager::STATE_PLAYING},   // 1/16 s
        {45.0f, 1, ReplayManager::STATE_PLAYING},   // 2/16 s
        {67.5f, 1, ReplayManager::STATE_PLAYING},   // 3/16 s
        {90.0f, 2, ReplayManager::STATE_PLAYING},   // 4/16 s: the second row starts the next pair
        {105.0f, 2, ReplayManager::STATE_PLAYING},  // 5/16 s
        {105.0f, 2, ReplayManager::STATE_FINISHED}, // 6/16 s: the last row's time ends playback
        {105.0f, 2, ReplayManager::STATE_FINISHED},
    };
    for (const Step& step : steps)
    {
        frame(SIXTEENTH);
        SCOPED_TRACE(m_replay->getTime());
        expectNear(m_replay->getOrientation(), aboutY(step.degrees));
        EXPECT_EQ(m_replay->getRowIndex(), step.row);
        EXPECT_EQ(m_replay->getState(), step.state);
    }
    // While it played, the sensor manager answered the log; once finished, the device again.
    m_sensor.m_orientation = aboutY(10.0f);
    expectNear(m_sensors->getSensorFusionOrientation(), aboutY(10.0f));
}

TEST_F(ReplayManagerTest, HalfwayBetweenRowsAFifthOfASecondApartIsTheHalfwaySlerp)
{
    const std::string path = write("turn.csv", orientationLog({{"0.0", 0.0f, ""}, {"0.1", 120.0f, ""}}));
    ASSERT_TRUE(m_replay->play(path.c_str()));
    frame(50000);
    EXPECT_FLOAT_EQ(m_replay->getTime(), 0.05f);
    expectNear(m_replay->getOrientation(), aboutY(60.0f));
    expectNear(m_sensors->getSensorFusionOrientation(), aboutY(60.0f));
}

TEST_F(ReplayManagerTest, ARowWithAnotherMarkerWaitsOneSecondThenStopsThere)
{
    const std::string path = write("scenes.csv", orientationLog({{"0.0", 0.0f, "intro"},
                                                                 {"0.125", 20.0f, "scene 2"},
                                                                 {"0.25", 40.0f, "scene 2"},
                                                                 {"0.5", 80.0f, "scene 2"}}));
    m_replay->setMarker("intro");
    ASSERT_TRUE(m_replay->play(path.c_str()));
    frame(SIXTEENTH);
    EXPECT_EQ(m_replay->getLastMatchedMarker(), "intro");
    frame(SIXTEENTH); // 0.125: "scene 2" is not the scripts' marker
    EXPECT_EQ(m_replay->getHoldTime(), 1.0f);
    const Quaternion held = m_replay->getOrientation();
    expectNear(held, aboutY(20.0f));

    // Fifteen frames of waiting: time and orientation stand still, playback has not stopped.
    for (int i = 0; i < 15; ++i)
        frame(SIXTEENTH);
    EXPECT_EQ(m_replay->getState(), ReplayManager::STATE_PLAYING);
    EXPECT_EQ(m_replay->getTime(), 0.125f);
    EXPECT_EQ(m_replay->getOrientation(), held);
    frame(SIXTEENTH); // the sixteenth ends the second
    EXPECT_EQ(m_replay->getState(), ReplayManager::STATE_STOPPED_AT_MARKER);
    EXPECT_EQ(m_replay->getHoldTime(), 0.0f);
    frame(SIXTEENTH);
    EXPECT_EQ(m_replay->getTime(), 0.125f);
    // The device is answered again while playback stands stopped.
    expectNear(m_sensors->getSensorFusionOrientation(), Quaternion());

    // The scripts reach the marker and play on from where it stopped.
    m_replay->setMarker("scene 2");
    ASSERT_TRUE(m_replay->play(path.c_str()));
    EXPECT_EQ(m_replay->getTime(), 0.125f);
    EXPECT_EQ(m_replay->getRowIndex(), 2u);
    frame(SIXTEENTH); // 0.1875
    EXPECT_EQ(m_replay->getLastMatchedMarker(), "scene 2");
    EXPECT_EQ(m_replay->getHoldTime(), 0.0f);
    expectNear(m_replay->getOrientation(), aboutY(30.0f));
    for (int i = 0; i < 5; ++i)
        frame(SIXTEENTH);
    EXPECT_EQ(m_replay->getState(), ReplayManager::STATE_FINISHED);
    EXPECT_EQ(m_replay->getHoldTime(), 0.0f);
}

TEST_F(ReplayManagerTest, PlayingAgainDuringTheWaitGoesOnWithoutStopping)
{
    const std::string path = write(
        "scenes.csv",
        orientationLog({{"0.0", 0.0f, "intro"}, {"0.125", 20.0f, "scene 2"}, {"0.5", 80.0f, "scene 2"}}));
    m_replay->setMarker("intro");
    ASSERT_TRUE(m_replay->play(path.c_str()));
    frame(SIXTEENTH);
    frame(SIXTEENTH);
    ASSERT_GT(m_replay->getHoldTime(), 0.0f);
    frame(SIXTEENTH);
    m_replay->setMarker("scene 2");
    ASSERT_TRUE(m_replay->play(path.c_str()));
    EXPECT_EQ(m_replay->getHoldTime(), 0.0f);
    frame(SIXTEENTH);
    EXPECT_EQ(m_replay->getTime(), 0.1875f);
    EXPECT_EQ(m_replay->getLastMatchedMarker(), "scene 2");
    for (int i = 0; i < 20; ++i)
        frame(SIXTEENTH);
    EXPECT_EQ(m_replay->getState(), ReplayManager::STATE_FINISHED);
}

TEST_F(ReplayManagerTest, ARecordedMarkerMatchesTheSameMarkerWhenPlayedBack)
{
    // Texts that the log reads back as other kinds, or that would split or end a row.
    const std::string longMarker(150, 'm');
    for (const std::string marker :
         {"", "intro", "1", "2.5", "true", "nan", "a,\"b\"\nc", longMarker.c_str()})
    {
        SCOPED_TRACE(marker);
        const std::string path = file("markers.csv");
        m_replay->setMarker(marker.c_str());
        ASSERT_TRUE(m_replay->record(path.c_str()));
        for (int i = 0; i < 8; ++i)
            frame(SIXTEENTH);
        ASSERT_TRUE(m_replay->play(path.c_str()));
        for (int i = 0; i < 10 && m_replay->getState() == ReplayManager::STATE_PLAYING; ++i)
        {
            frame(SIXTEENTH);
            EXPECT_EQ(m_replay->getHoldTime(), 0.0f);
        }
        EXPECT_EQ(m_replay->getState(), ReplayManager::STATE_FINISHED);
        EXPECT_EQ(m_replay->getLastMatchedMarker(), marker.c_str());
    }
}

TEST_F(ReplayManagerTest, AnotherLogOrAFinishedOneStartsFromItsFirstRow)
{
    const std::string a = write("a.csv", orientationLog({{"0", 0.0f, ""}, {"0.25", 90.0f, ""}}));
    const std::string b =
        write("b.csv", orientationLog({{"0", 0.0f, ""}, {"0.125", 90.0f, ""}, {"1", 90.0f, ""}}));
    ASSERT_TRUE(m_replay->play(b.c_str()));
    for (int i = 0; i < 3; ++i)
        frame(SIXTEENTH);
    EXPECT_EQ(m_replay->getRowIndex(), 2u);

    ASSERT_TRUE(m_replay->play(a.c_str()));
    EXPECT_EQ(m_replay->getTime(), 0.0f);
    EXPECT_EQ(m_replay->getRowIndex(), 1u);
    frame(SIXTEENTH);
    expectNear(m_replay->getOrientation(), aboutY(22.5f));
    for (int i = 0; i < 3; ++i)
        frame(SIXTEENTH);
    ASSERT_EQ(m_replay->getState(), ReplayManager::STATE_FINISHED);

    ASSERT_TRUE(m_replay->play(a.c_str()));
    frame(SIXTEENTH);
    EXPECT_EQ(m_replay->getState(), ReplayManager::STATE_PLAYING);
    expectNear(m_replay->getOrientation(), aboutY(22.5f));
}

TEST_F(ReplayManagerTest, FilesThatCannotBeOpenedLeaveTheStateAsItWas)
{
    const std::string missingDirectory = file("missing/replay.csv");
    const std::string tooLong = file(std::string(300, 'x') + ".csv");
    const std::string log = write("log.csv", orientationLog({{"0", 0.0f, ""}, {"10", 90.0f, ""}}));

    EXPECT_FALSE(m_replay->record(missingDirectory.c_str()));
    EXPECT_FALSE(m_replay->record(tooLong.c_str()));
    EXPECT_FALSE(m_replay->record(""));
    EXPECT_FALSE(m_replay->record(nullptr));
    EXPECT_FALSE(m_replay->play(file("absent.csv").c_str()));
    EXPECT_FALSE(m_replay->play(nullptr));
    EXPECT_EQ(m_replay->getState(), ReplayManager::STATE_IDLE);

    ASSERT_TRUE(m_replay->play(log.c_str()));
    frame(SIXTEENTH);
    EXPECT_FALSE(m_replay->record(missingDirectory.c_str()));
    EXPECT_FALSE(m_replay->play(file("absent.csv").c_str()));
    EXPECT_EQ(m_replay->getState(), ReplayManager::STATE_PLAYING);
    frame(SIXTEENTH);
    EXPECT_EQ(m_replay->getTime(), 0.125f);

    // A recording goes on into its own file when another file is refused.
    const std::string recorded = file("recorded.csv");
    ASSERT_TRUE(m_replay->record(recorded.c_str()));
    frame(SIXTEENTH);
    EXPECT_FALSE(m_replay->play(file("absent.csv").c_str()));
    EXPECT_FALSE(m_replay->record(missingDirectory.c_str()));
    EXPECT_EQ(m_replay->getState(), ReplayManager::STATE_RECORDING);
    frame(SIXTEENTH);
    Locator::terminate();
    CSV written;
    ASSERT_TRUE(written.load(recorded.c_str()));
    EXPECT_EQ(written.getMaxRows(), 3u);
    EXPECT_FALSE(std::filesystem::exists(missingDirectory));
}

TEST_F(ReplayManagerTest, PlayingTheLogBeingRecordedReadsEveryRowRecordedSoFar)
{
    const std::string path = file("both.csv");
    ASSERT_TRUE(m_replay->record(path.c_str()));
    for (int i = 0; i < 4; ++i)
    {
        m_sensor.m_orientation = aboutY(30.0f * static_cast<f32>(i));
        frame(SIXTEENTH);
    }
    ASSERT_TRUE(m_replay->play(path.c_str()));
    // Rows at 1/16 to 4/16 s of 0 to 90 degrees: 3/16 s lies between 60 and 90.
    for (int i = 0; i < 3; ++i)
        frame(SIXTEENTH);
    expectNear(m_replay->getOrientation(), aboutY(60.0f));
    frame(SIXTEENTH);
    EXPECT_EQ(m_replay->getState(), ReplayManager::STATE_FINISHED);
}

TEST_F(ReplayManagerTest, DamagedLogsPlayWithoutAnswersOutsideTheirRows)
{
    // No header only; times that go backwards; cells that hold no numbers; a NaN time.
    const std::string logs[] = {
        "",
        "time,orientation,marker\n",
        "time,orientation,marker\n0.5,\"0,1,0,0\",\n0.1,\"0,0,1,0\",\n0.3,\"1,0,0,0\",\n",
        "time,orientation,marker\nx,y,z\n0.1,\"a,b\",\n0.2,\"0,1,0,0\",\n",
        "time,orientation,marker\nnan,\"0,1,0,0\",\n0.1,\"0,1,0,0\",\n1,\"0,1,0,0\",\n",
    };
    for (u32 n = 0; n < std::size(logs); ++n)
    {
        SCOPED_TRACE(logs[n]);
        ASSERT_TRUE(m_replay->play(write("damaged" + std::to_string(n) + ".csv", logs[n]).c_str()));
        for (int i = 0; i < 20 && m_replay->getState() == ReplayManager::STATE_PLAYING; ++i)
        {
            frame(SIXTEENTH);
            const Quaternion q = m_replay->getOrientation();
            EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
        }
        EXPECT_NE(m_replay->getState(), ReplayManager::STATE_PLAYING);
    }
}
} // namespace
} // namespace ZORBEL::test
