/*
 * Tests an offscreen frame buffer and a HostSession together. The test creates a surfaceless EGL
 * surface and starts a session on a throwaway story. It then drives scripted turns, drawing one
 * frame per turn and checking the orientation the sensors report after each. It reads the pixels
 * back and stops the session. Two smaller tests check that an oversized frame is refused and that
 * a session that was never started ignores events.
 */
#include "ferrowe/service/host/HostSession.h"
#include "ferrowe/service/linux/HostHeadless.h"

#include "core/Locator.h"
#include "engine/SensorManager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The directory name joins the test's name with the process id, so two runs of this binary never
// share a story. The story holds only a scripts/app.lua whose single line is a Lua comment.
fs::path makeStory(const char* name)
{
    const fs::path root =
        fs::path(::testing::TempDir()) / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::create_directories(root / "scripts");
    std::ofstream(root / "scripts" / "app.lua") << "-- nothing\n";
    return root;
}

TEST(HostHeadless, DrawsIntoItsFrameBufferAndFollowsAScriptedTurn)
{
    std::string error;
    // When no surfaceless display exists, create returns null and puts the reason in error; the
    // test is then skipped, not failed.
    std::unique_ptr<ZORBEL::HostHeadless> surface = ZORBEL::HostHeadless::create(96, 64, error);
    if (!surface)
        GTEST_SKIP() << "no EGL surfaceless display: " << error;
    const fs::path root = makeStory("headless-story");

    ZORBEL::HostOptions options;
    options.root = root.string();
    options.width = 96;
    options.height = 64;
    // A 20 ms fixed step matches the 0.02 s between turns below.
    options.fixedStepMilliseconds = 20.0;
    ZORBEL::HostSession session;
    ASSERT_TRUE(session.start(options, error)) << error;

    struct Turn
    {
        double yaw;
        double pitch;
    };
    const Turn turns[] = {{0.3, 0.0}, {-0.8, 0.4}, {1.2, -0.2}};
    auto* sensors = ZORBEL::Locator::find<ZORBEL::SensorManager>();
    ASSERT_NE(sensors, nullptr);
    int frame = 0;
    for (const Turn& turn : turns)
    {
        // The pre-increment makes the frames 1, 2 and 3, so the turns land at 0.02, 0.04 and 0.06
        // s; frame also labels each failed expectation.
        session.turnTo(turn.yaw, turn.pitch, 0.02 * ++frame);
        surface->beginFrame();
        EXPECT_TRUE(session.drawFrame());
        surface->finish();
        // Yaw about +Y then pitch about +X, as the desktop's virtual device turns; the sensors
        // report it as a phone does, turned a quarter about +X first.
        const double cy = std::cos(turn.yaw / 2), sy = std::sin(turn.yaw / 2);
        const double cp = std::cos(turn.pitch / 2), sp = std::sin(turn.pitch / 2);
        // Multiplying by a -90° turn about +X undoes the quarter turn the sensors add. What is
        // left is the yaw quaternion times the pitch quaternion, whose parts are w = cy·cp, x =
        // cy·sp, y = sy·cp, z = -sy·sp. For the first turn (yaw 0.3, pitch 0) that gives w ≈
        // 0.9888 and y ≈ 0.1494, with x and z both 0.
        const ZORBEL::Quaternion q = ZORBEL::Quaternion(ZORBEL::Vector3(1.0f, 0.0f, 0.0f),
                                                        ZORBEL::Radian(-ZORBEL::Radian::PI * 0.5f)) *
                                     sensors->getSensorFusionOrientation();
        EXPECT_NEAR(q.w, cy * cp, 1e-3) << frame;
        EXPECT_NEAR(q.x, cy * sp, 1e-3) << frame;
        EXPECT_NEAR(q.y, sy * cp, 1e-3) << frame;
        EXPECT_NEAR(q.z, -sy * sp, 1e-3) << frame;
    }
    std::vector<uint8_t> pixels;
    // readPixels fills four bytes per pixel: 96 × 64 × 4 = 24576 bytes.
    ASSERT_TRUE(surface->readPixels(pixels));
    EXPECT_EQ(pixels.size(), size_t(96) * 64 * 4);
    session.stop();
    EXPECT_FALSE(session.isPlaying());
    fs::remove_all(root);
}

TEST(HostHeadless, RefusesAFrameLargerThanTheGLAllows)
{
    std::string error;
    std::unique_ptr<ZORBEL::HostHeadless> probe = ZORBEL::HostHeadless::create(8, 8, error);
    if (!probe)
        GTEST_SKIP() << "no EGL surfaceless display: " << error;
    // The probe only shows that a display exists; it is released before the oversized request is
    // made.
    probe.reset();
    // A width of 1 << 20 (1048576 pixels) must make create return null, with an error that names
    // the limit.
    EXPECT_EQ(ZORBEL::HostHeadless::create(1u << 20, 8, error), nullptr);
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

TEST(HostSession, EventsOutsideAPlayReachNothing)
{
    // Events before a start and after a stop reach nothing and change nothing.
    ZORBEL::HostSession session;
    // With no start, a PAUSE must neither mark the session paused nor let a frame be drawn.
    session.apply({ZORBEL::EHostEvent::PAUSE}, 0.0);
    EXPECT_FALSE(session.isPaused());
    EXPECT_FALSE(session.drawFrame());
    session.stop();
    EXPECT_FALSE(session.isPlaying());
}
} // namespace
