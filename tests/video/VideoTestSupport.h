#pragma once

// Test movies made with libavcodec's encoders: equirectangular patterns whose colour is known per
// region (four bands of longitude) and per second, and the waits for a reading thread to queue.

#include "assetgen/MovieWriter.h"
#include "video/VideoPlayer.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <thread>

namespace ZORBEL::test
{
struct Colour
{
    int r;
    int g;
    int b;
};

// Pure colours far apart in YUV, so a region and a second are told apart after compression.
inline Colour patternColour(uint32_t region, uint32_t second)
{
    static const Colour PALETTE[6] = {{200, 40, 40},  {40, 200, 40},  {40, 40, 200},
                                      {200, 200, 40}, {40, 200, 200}, {200, 40, 200}};
    return PALETTE[(region + second) % 6];
}

// The band of longitude (0..3) that column x of a width-wide equirectangular frame lies in.
inline uint32_t regionOf(uint32_t x, uint32_t width)
{
    return (x * 4) / width;
}

inline moviewriter::PixelFunction bandPattern(uint32_t width, uint32_t framesPerSecond)
{
    return [width, framesPerSecond](uint32_t frame, uint32_t x, uint32_t, uint8_t rgb[3])
    {
        const Colour c = patternColour(regionOf(x, width), frame / framesPerSecond);
        rgb[0] = static_cast<uint8_t>(c.r);
        rgb[1] = static_cast<uint8_t>(c.g);
        rgb[2] = static_cast<uint8_t>(c.b);
    };
}

// Writes a band-pattern movie into dir; fails the test when it cannot.
inline std::string writeBandMovie(const TempDir& dir, const std::string& name, uint32_t width,
                                  uint32_t height, uint32_t fps, uint32_t seconds,
                                  const char* encoder = "mpeg4")
{
    moviewriter::MovieSettings settings;
    settings.width = width;
    settings.height = height;
    settings.framesPerSecond = fps;
    settings.frameCount = fps * seconds;
    settings.keyFrameInterval = fps;
    settings.encoder = encoder;
    std::string error;
    const std::string path = dir.file(name);
    EXPECT_TRUE(moviewriter::writeMovie(path, settings, bandPattern(width, fps), error)) << error;
    return path;
}

// Waits until at least count frames are queued or the player stops reading. The bound only keeps
// a broken player from hanging the test.
inline bool waitForQueued(const VideoPlayer& player, uint32_t count)
{
    for (int i = 0; i < 20000; ++i)
    {
        if (player.GetQueuedFrameCount() >= count)
            return true;
        if (!player.IsPlaying())
            return player.GetQueuedFrameCount() >= count;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The RGB the player's shader gives for a Y, U, V triple (BT.709 video range).
inline Colour yuvToRgb(int y, int u, int v)
{
    const double l = 1.164 * (y / 255.0 - 0.0627451);
    const double cu = u / 255.0 - 0.5;
    const double cv = v / 255.0 - 0.5;
    auto byte = [](double value)
    { return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); };
    return {byte(l + 1.793 * cv), byte(l - 0.213 * cu - 0.533 * cv), byte(l + 2.112 * cu)};
}

inline ::testing::AssertionResult nearColour(const Colour& actual, const Colour& expected, int tolerance)
{
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "read (" << actual.r << ", " << actual.g << ", " << actual.b << "), expected (" << expected.r
           << ", " << expected.g << ", " << expected.b << ") +-" << tolerance;
}
} // namespace ZORBEL::test
