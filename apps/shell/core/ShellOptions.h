#pragma once

// The shell program's command line. The catalogue options are the desktop host's, with the same
// environment defaults (ZORBEL_CATALOGUE, ZORBEL_CONTENT_ROOT, then the XDG data directory).

#include <string>
#include <vector>

namespace ZORBEL
{

struct ShellOptions
{
    static constexpr double DEFAULT_TIMEOUT_SECONDS = 60.0;
    static constexpr const char* LOCAL_CATALOGUE = "local";

    bool help = false;
    bool version = false;

    // A show-listing server's endpoint URL, or "local" for the catalogue server run in the process
    // over catalogueDirectory. Empty: only what is stored is shown.
    std::string catalogue;
    std::string catalogueDirectory;
    std::string contentRoot;
    // The trusted package signer (DER); with "local" the catalogue's own by default.
    std::string certificate;
    std::string caFile;
    std::string archivePasswordFile;
    double timeoutSeconds = DEFAULT_TIMEOUT_SECONDS;

    // Where the settings file lives (default: the user's configuration directory).
    std::string dataDirectory;
    // A configuration file of "key = value" lines (update-url, device, scale, analytics-url,
    // analytics-opt-out).
    std::string configFile;
    // "5s", "6", "6plus" or "tablet"; and the points-to-pixels scale, 1 to 4.
    std::string device;
    double scale = 0.0;
    bool noSplash = false;
    // What "POPUP_DOWNLOAD" opens; empty: the action only closes the alert.
    std::string updateUrl;
    // A show to install once the catalogue answered (its name or id).
    std::string install;
    // Test seam: writes the window's picture to this PNG whenever the event loop goes idle.
    std::string captureOnIdle;
    // Test seam: the player's captureFrame-th engine frame, with the close button when it shows,
    // written as PNG at the engine's size; 0: none. The program goes on.
    int captureFrame = 0;
    std::string captureFrameFile;
    // Test builds only (--engine-args): words added to the engine's story-play command line.
    std::vector<std::string> engineArguments;
    // The analytics collector's base URL (http:// or https://). Empty, the default: story scripts'
    // analytics are neither stored nor sent.
    std::string analyticsUrl;
    // Only from the configuration file: the user declines analytics even with a collector set.
    bool analyticsOptOut = false;
};

using ShellEnvironmentFunction = const char* (*)(const char* name);
// The catalogue directory built with the program, and the environment's defaults; a null getter
// reads the process's environment.
void applyShellDefaults(ShellOptions& options, const char* builtCatalogue,
                        ShellEnvironmentFunction environment);

// Reads the command line (after the defaults). False with a one-line reason on an unknown option,
// a missing or malformed value, or options that do not go together.
bool parseShellOptions(int argc, const char* const* argv, ShellOptions& options, std::string& error);

// "key = value" lines; "#" starts a comment. Fills what the command line did not give. False with
// the line's number and reason on an unknown key or a malformed line.
bool applyShellConfig(const std::string& text, ShellOptions& options, std::string& error);

std::string shellUsage(const char* program);

} // namespace ZORBEL
