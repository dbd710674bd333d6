#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZORBEL
{
enum class EHostMode : uint8_t
{
    // A window when a display answers, otherwise an error that suggests --headless.
    WINDOW,
    HEADLESS,
};

// What the host was asked to do, from its command line.
struct HostOptions
{
    static constexpr uint32_t DEFAULT_WIDTH = 1280;
    static constexpr uint32_t DEFAULT_HEIGHT = 720;
    static constexpr uint32_t DEFAULT_HEADLESS_FRAMES = 120;
    // Milliseconds of story time per frame in headless mode when none is given.
    static constexpr double DEFAULT_STEP_MILLISECONDS = 1000.0 / 60.0;

    EHostMode mode = EHostMode::WINDOW;
    bool help = false;
    bool version = false;

    std::string root;
    std::string manifest;
    std::string config;
    // " -cap NAME=VALUE" for each override, ready for the story command line.
    std::string capabilities;
    std::string packageName = "demo";

    uint32_t width = DEFAULT_WIDTH;
    uint32_t height = DEFAULT_HEIGHT;
    // 0: until the story stops or the window closes (window); DEFAULT_HEADLESS_FRAMES (headless).
    uint32_t frames = 0;
    // Above 0: every frame advances the story by this many milliseconds ("-fixedtimestep").
    double fixedStepMilliseconds = 0.0;

    // Headless frame output: every Nth frame (0: none) and/or chosen frames (1-based).
    std::string outputDirectory;
    uint32_t saveEvery = 0;
    std::vector<uint32_t> saveFrames;
    std::string motionPath;
    // No output device, and headless no WAV file: the story plays without sound.
    bool mute = false;
    // Headless: where the story's sound is written as a WAV file (default: audio.wav in the
    // output folder; none without one).
    std::string audioOut;
    // Prints the engine's and the GL time per frame at the end.
    bool timing = false;
    // Subdivision surfaces are refined and drawn (the engine's "-osd").
    bool subdivision = true;
    // A headless run whose story logged errors or warnings still ends with 0.
    bool keepGoing = false;
    // Bounds on the story's scripts, handed to the engine when given (below 0: the engine's own):
    // seconds one call may run and megabytes the script state may hold; 0 lifts the bound.
    double scriptBudgetSeconds = -1.0;
    double scriptMemoryMegabytes = -1.0;

    // The story command line handed to the engine at play.
    std::string storyCommandLine() const;
    // Whether the 1-based frame is one to write.
    bool isSavedFrame(uint32_t frame) const;
};

// Reads the command line into options. False with a one-line reason in error on an unknown
// option, a missing or malformed value, or conflicting story sources.
bool parseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error);

// The --help text.
std::string hostUsage(const char* program);
} // namespace ZORBEL
