#pragma once

// What the host's tests share: running a command and reading its output, and comparing frames
// with the reference images within llvmpipe's tolerance.

#include "ferrowe/service/linux/PngFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace ZORBEL::test
{
constexpr const char* SIZE = "320x180";
// Frames: the start, halfway through the turn to the watcher, the watcher looked at, the turn
// back across the spinning box.
constexpr unsigned FRAMES[] = {1, 20, 80, 160};
constexpr unsigned LAST_FRAME = 160;
// llvmpipe's rounding differs a little between versions and CPUs: a channel may be off by this
// much, and this share of the pixels may be off by more (edges of triangles).
constexpr int CHANNEL_TOLERANCE = 12;
constexpr double OUTLIER_SHARE = 0.01;

struct CommandRun
{
    int status = -1;
    std::string output;
};

inline CommandRun runCommand(const std::string& command)
{
    CommandRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe))
        run.output += buffer;
    run.status = ::pclose(pipe);
    return run;
}

inline std::string shellWord(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

inline std::string frameName(unsigned frame)
{
    char name[32];
    std::snprintf(name, sizeof(name), "frame-%05u.png", frame);
    return name;
}

struct Difference
{
    double outlierShare = 1.0;
    int largest = 255;
};

inline Difference compare(const ZORBEL::PngImage& a, const ZORBEL::PngImage& b)
{
    Difference d;
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() || a.pixels.empty())
        return d;
    size_t outliers = 0;
    d.largest = 0;
    for (size_t p = 0; p < a.pixels.size(); p += 4)
    {
        int worst = 0;
        for (size_t c = 0; c < 4; ++c)
        {
            const int delta = std::abs(int(a.pixels[p + c]) - int(b.pixels[p + c]));
            worst = delta > worst ? delta : worst;
        }
        d.largest = worst > d.largest ? worst : d.largest;
        if (worst > CHANNEL_TOLERANCE)
            ++outliers;
    }
    d.outlierShare = double(outliers) / double(a.pixels.size() / 4);
    return d;
}

} // namespace ZORBEL::test
