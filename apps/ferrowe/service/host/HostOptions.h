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
    static constexpr double DEFAULT_TIMEOUT_SECONDS = 60.0;
    static constexpr const char* LOCAL_CATALOGUE = "local";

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
    // The story layer's Lua profiler runs (the engine's "-luaprofile"); its read-out is printed
    // when the story stops.
    bool luaProfile = false;
    // Subdivision surfaces are refined and drawn (the engine's "-osd").
    bool subdivision = true;
    // A headless run whose story logged errors or warnings still ends with 0.
    bool keepGoing = false;
    // Bounds on the story's scripts, handed to the engine when given (below 0: the engine's own):
    // seconds one call may run and megabytes the script state may hold; 0 lifts the bound.
    double scriptBudgetSeconds = -1.0;
    double scriptMemoryMegabytes = -1.0;

    // The catalogue: a show-listing server's endpoint URL, or "local" for the catalogue server run
    // inside the host on 127.0.0.1 over catalogueDirectory. Empty: no catalogue.
    std::string catalogue;
    std::string catalogueDirectory;
    // Where installed stories are kept (the content root).
    std::string contentRoot;
    // The trusted package signer (DER); with "local" the catalogue's own by default.
    std::string certificate;
    // PEM file of the CAs an https catalogue is checked against; empty: the system's.
    std::string caFile;
    std::string archivePasswordFile;
    // How long the catalogue's answers and each install step may take.
    double timeoutSeconds = DEFAULT_TIMEOUT_SECONDS;
    // Catalogue actions, run in this order: list, install, remove, play (a show's name or id).
    bool list = false;
    std::string install;
    std::string remove;
    std::string play;

    bool hasCatalogueAction() const { return list || !install.empty() || !remove.empty() || !play.empty(); }

    // Lines of the Lua profiler's read-out printed when the story stops.
    static constexpr uint32_t LUA_PROFILE_LINES = 20;

    // The story command line handed to the engine at play.
    std::string storyCommandLine() const;
    // Whether the 1-based frame is one to write.
    bool isSavedFrame(uint32_t frame) const;
};

// The host's exit codes.
enum EHostExit : int
{
    HOST_EXIT_OK = 0,
    // A failed story, an unknown show, or a show not installed for --play.
    HOST_EXIT_FAILED = 1,
    HOST_EXIT_USAGE = 2,
    // An install failed with the content library's status -1, -2 or -3.
    HOST_EXIT_DOWNLOAD_FAILED = 3,
    HOST_EXIT_SIGNATURE_FAILED = 4,
    HOST_EXIT_STORE_ERROR = 5,
    HOST_EXIT_UNREACHABLE = 6,
    HOST_EXIT_NEEDS_NEWER_HOST = 7,
};

// Defaults of the catalogue options from the environment: ZORBEL_CATALOGUE, ZORBEL_CONTENT_ROOT,
// then XDG_DATA_HOME (or HOME + "/.local/share") + "/zorbel/content". Null getters read the
// process's environment.
using EnvironmentFunction = const char* (*)(const char* name);
void applyCatalogueDefaults(HostOptions& options, const char* builtCatalogue,
                            EnvironmentFunction environment);

// Reads the command line into options. False with a one-line reason in error on an unknown
// option, a missing or malformed value, or conflicting story sources.
bool parseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error);

// The --help text.
std::string hostUsage(const char* program);
} // namespace ZORBEL
