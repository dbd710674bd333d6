/*
 * Tests MotionPath, which parses lines of FRAME YAW PITCH in degrees and samples them per frame in
 * radians. Between keys the angles are interpolated linearly, and outside the keys they hold the
 * first or last key. A failed parse leaves no keys and sets an error that begins with the line
 * number it stopped at. Loading a path that cannot be read fails with "cannot read" in the error.
 */
#include "ferrowe/service/host/MotionPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using ZORBEL::MotionPath;

// sample returns radians while the text gives degrees, so every expected value is multiplied by
// this factor.
constexpr double DEG = 3.14159265358979323846 / 180.0;

bool parse(MotionPath& path, const std::string& text)
{
    // Passes a pointer and a length, so parse does not rely on a terminating null.
    return path.parse(text.data(), text.size());
}

TEST(MotionPath, InterpolatesBetweenKeysAndHoldsOutside)
{
    MotionPath path;
    // Comment lines, blank lines, leading spaces, CRLF endings and tabs all sit between the three
    // keys.
    ASSERT_TRUE(parse(path, "# frame yaw pitch\n\n  5 10 -20\r\n15\t30 20\n25 30 0")) << path.getError();
    ASSERT_EQ(path.getKeys().size(), 3u);
    struct Case
    {
        uint32_t frame;
        double yaw;
        double pitch;
    };
    // Frame 10 is halfway between key 5 (10, -20) and key 15 (30, 20), giving (20, 0). Frame 1
    // comes before the first key and holds it, and frame 99 holds the last key.
    const Case cases[] = {{1, 10, -20}, {5, 10, -20}, {10, 20, 0}, {15, 30, 20},
                          {20, 30, 10}, {25, 30, 0},  {99, 30, 0}};
    for (const Case& c : cases)
    {
        double yaw = 0.0;
        double pitch = 0.0;
        path.sample(c.frame, yaw, pitch);
        EXPECT_NEAR(yaw, c.yaw * DEG, 1e-9) << c.frame;
        EXPECT_NEAR(pitch, c.pitch * DEG, 1e-9) << c.frame;
    }
}

TEST(MotionPath, RefusesBadLinesNamingTheLineAndKeepsNothing)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "line 0: no key"},
        {"# only a comment\n", "line 1: no key"},
        {"1 2\n", "line 1: expected FRAME YAW PITCH"},
        {"1 2 3 4\n", "line 1: more than three values"},
        {"1 0 0\n0 0 0\n", "line 2: the frame is not a whole number"},
        {"1.5 0 0\n", "line 1: the frame is not a whole number"},
        {"3 0 0\n3 1 1\n", "line 2: the frame is not after"},
        {"1 0 91\n", "line 1: the pitch is beyond"},
        {"1 inf 0\n", "line 1: expected"},
        {"1 x 0\n", "line 1: expected"},
        {"1 2 3\n2 0 nan\n", "line 2: expected"},
    };
    for (const Case& c : cases)
    {
        MotionPath path;
        // A good parse comes first so the checks below show that a failed parse also drops keys
        // held from before.
        ASSERT_TRUE(parse(path, "1 5 5\n"));
        EXPECT_FALSE(parse(path, c.text)) << c.text;
        EXPECT_EQ(path.getError().rfind(c.error, 0), 0u) << c.text << " -> " << path.getError();
        EXPECT_TRUE(path.getKeys().empty()) << c.text;
    }
}

TEST(MotionPath, MissingFileIsAnError)
{
    MotionPath path;
    EXPECT_FALSE(path.load("/nonexistent/motion.txt"));
    EXPECT_NE(path.getError().find("cannot read"), std::string::npos);
}
} // namespace
