#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ZORBEL::moviewriter
{
// The colour of pixel (x, y) of frame `frame`, as 8-bit RGB.
using PixelFunction = std::function<void(uint32_t frame, uint32_t x, uint32_t y, uint8_t rgb[3])>;

struct MovieSettings
{
    uint32_t width = 256;
    uint32_t height = 128;
    uint32_t framesPerSecond = 30;
    uint32_t frameCount = 30;
    // A libavcodec encoder name: "mpeg4" (built in), "libx264" where the build has it, or any
    // other encoder of 4:2:0 frames.
    std::string encoder = "mpeg4";
    // Every keyFrameInterval-th frame is a key frame.
    uint32_t keyFrameInterval = 30;
    // The encoder's bit rate; the default keeps flat test colours within a few levels.
    int64_t bitRate = 4000000;
};

// True when libavcodec has an encoder of that name.
bool hasEncoder(const char* name);

// Encodes frames drawn by pixels with libavcodec (BT.709 video range, 4:2:0) into a movie file at
// path, whose container follows its extension (".mp4", ".mkv", ".avi"). False with error set.
bool writeMovie(const std::string& path, const MovieSettings& settings, const PixelFunction& pixels,
                std::string& error);
} // namespace ZORBEL::moviewriter
