/*
 * Turns the host's command line into a HostOptions and turns those options back into the engine's
 * own command line. parseHostOptions walks argv once, taking each value as the next argument or
 * after an equals sign, and checks every number through readUnsigned or strtod with fixed ranges.
 * Once all arguments are read, it checks how the options combine and fills the headless defaults.
 * applyCatalogueDefaults overwrites the catalogue fields from the environment, so it has to run
 * before parsing for flags to win. storyCommandLine and isSavedFrame read the finished options,
 * and hostUsage prints the help text that describes the same rules.
 */
#include "ferrowe/service/host/HostOptions.h"

#include <filesystem>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ZORBEL
{
namespace
{
// The largest width or height --size accepts; the --size error text repeats it as 16384, so the
// two must change together.
constexpr uint32_t MAX_SIZE = 16384;

// Parses a whole decimal number in [minimum, maximum] into out, leaving out untouched on failure.
// For example, "0" with minimum 1 fails, "12abc" fails the end check, and a 25-digit number fails
// through ERANGE.
bool readUnsigned(const char* text, uint32_t minimum, uint32_t maximum, uint32_t& out)
{
    // strtoull accepts a leading minus and negates the result, so "-1" would come back as the
    // largest unsigned value instead of failing; signs are therefore refused before parsing.
    if (!text || !*text || *text == '-' || *text == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // errno catches values too large for strtoull, the end check makes the whole text a number,
    // and the bounds come before the narrowing cast, so the cast never loses bits.
    if (errno != 0 || *end != '\0' || value < minimum || value > maximum)
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// Splits at the first 'x'. "1280x720" gives width 1280 and height 720, and "x720" leaves an empty
// width that readUnsigned refuses. In "640x480x2" the height text "480x2" fails the end check.
bool readSize(const char* text, uint32_t& width, uint32_t& height)
{
    const char* cross = text ? std::strchr(text, 'x') : nullptr;
    if (!cross)
        return false;
    const std::string w(text, cross);
    return readUnsigned(w.c_str(), 1, MAX_SIZE, width) && readUnsigned(cross + 1, 1, MAX_SIZE, height);
}

// Splits comma-separated frame numbers, each at least 1, and appends them to out. An empty item,
// as in "3," or "1,,2", fails because readUnsigned refuses empty text. Items read before a failure
// stay in out, so the caller clears it first. text must not be null.
bool readFrameList(const char* text, std::vector<uint32_t>& out)
{
    std::string item;
    for (const char* p = text;; ++p)
    {
        if (*p == ',' || *p == '\0')
        {
            uint32_t frame = 0;
            if (!readUnsigned(item.c_str(), 1, UINT32_MAX, frame))
                return false;
            out.push_back(frame);
            item.clear();
            // The loop ends only at the terminator, after the last item has been pushed.
            if (*p == '\0')
                return true;
        }
        else
            item.push_back(*p);
    }
}
} // namespace

// Builds "ferrowe -package P -reason browser_play -root R -res W H" and then appends each optional
// flag only when its option is set. The capability overrides come last.
std::string HostOptions::storyCommandLine() const
{
    // The engine finds a story at <root>/<package>/scripts/app.lua; the host names the story's own
    // directory, so the engine's root is its parent and the package its name.
    std::string engineRoot = root;
    std::string package = packageName;
    const std::filesystem::path story(root);
    std::error_code ec;
    // Only a root that holds scripts/app.lua is rewritten; any other root and the packageName pass
    // through as given. The error_code overloads make a missing directory read as false instead of
    // throwing.
    if (!root.empty() && std::filesystem::is_regular_file(story / "scripts" / "app.lua", ec))
    {
        // Example: root "stories/demo/" becomes "/cwd/stories/demo/" and keeps an empty filename,
        // so the parent is taken. That gives engine root "/cwd/stories" and package "demo";
        // without the trailing slash the filename is "demo" directly.
        const std::filesystem::path absolute = std::filesystem::absolute(story, ec).lexically_normal();
        const std::filesystem::path dir = absolute.has_filename() ? absolute : absolute.parent_path();
        engineRoot = dir.parent_path().string();
        package = dir.filename().string();
    }
    // The frame's size goes along, so that the story's first reshape already has it.
    std::string line = "ferrowe -package " + package + " -reason browser_play -root " + engineRoot +
                       " -res " + std::to_string(width) + " " + std::to_string(height);
    if (!manifest.empty())
        line += " -manifest " + manifest;
    if (!config.empty())
        line += " -storyConfig " + config;
    // A step of zero leaves the flag out. %.6f writes the headless default as "16.666667".
    if (fixedStepMilliseconds > 0.0)
    {
        char step[32];
        std::snprintf(step, sizeof(step), "%.6f", fixedStepMilliseconds);
        line += std::string(" -fixedtimestep ") + step;
    }
    char bound[64];
    // A negative amount leaves the flag out, while zero passes through as "0", which the help text
    // calls no bound. %g writes 10 as "10" and 0.5 as "0.5", well inside the 64-byte buffer that
    // both flags reuse.
    if (scriptBudgetSeconds >= 0.0)
    {
        std::snprintf(bound, sizeof(bound), " -luabudget %g", scriptBudgetSeconds);
        line += bound;
    }
    if (scriptMemoryMegabytes >= 0.0)
    {
        std::snprintf(bound, sizeof(bound), " -luamemory %g", scriptMemoryMegabytes);
        line += bound;
    }
    if (!subdivision)
        line += " -osd off";
    if (luaProfile)
        line += " -luaprofile";
    // capabilities already carries a leading " -cap " before each override, so it joins without a
    // separator.
    return line + capabilities;
}

// A frame is saved when either rule picks it. With saveEvery 30 and saveFrames {1}, frames 1, 30
// and 60 are saved. A saveEvery of 0 turns the periodic rule off and also keeps the modulo from
// dividing by zero.
bool HostOptions::isSavedFrame(uint32_t frame) const
{
    if (saveEvery != 0 && frame % saveEvery == 0)
        return true;
    for (uint32_t chosen : saveFrames)
        if (chosen == frame)
            return true;
    return false;
}

// Overwrites catalogue, catalogueDirectory and contentRoot unconditionally. A null environment
// falls back to getenv, and both an unset and an empty variable read as "".
void applyCatalogueDefaults(HostOptions& options, const char* builtCatalogue, EnvironmentFunction environment)
{
    const auto get = [&](const char* name) -> std::string
    {
        const char* value = environment ? environment(name) : std::getenv(name);
        return value ? value : "";
    };
    options.catalogue = get("ZORBEL_CATALOGUE");
    options.catalogueDirectory = builtCatalogue ? builtCatalogue : "";
    options.contentRoot = get("ZORBEL_CONTENT_ROOT");
    // Content root order: ZORBEL_CONTENT_ROOT, then an absolute XDG_DATA_HOME, then HOME plus
    // "/.local/share", each followed by "/zorbel/content". With HOME=/home/u and no XDG_DATA_HOME
    // the result is "/home/u/.local/share/zorbel/content". With no HOME it stays empty, which
    // parseHostOptions reports when a catalogue action is asked for.
    if (options.contentRoot.empty())
    {
        std::string data = get("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME is invalid and is ignored.
        if (data.empty() || data[0] != '/')
        {
            const std::string home = get("HOME");
            data = home.empty() ? "" : home + "/.local/share";
        }
        if (!data.empty())
            options.contentRoot = data + "/zorbel/content";
    }
}

// Returns false with error set at the first problem, and options may already be partly filled.
// argv[0] is skipped. A repeated option overwrites the earlier value, except that -cap accumulates
// and --save replaces its whole list.
bool parseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error)
{
    bool framesGiven = false;
    bool stepGiven = false;
    for (int i = 1; i < argc; ++i)
    {
        std::string name = argv[i];
        // Only a peek: the next argument is consumed only through takeValue, which advances i. So
        // "--root --headless" takes "--headless" as the root.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // "--name=value" is "--name value".
        std::string joined;
        bool joinedValue = false;
        // Only double-dash names split at '=', so "-root=x" ends up as the unknown option
        // "-root=x". "--root=" yields an empty joined value, which the catalogue group below
        // refuses but the story group accepts.
        if (name.rfind("--", 0) == 0)
        {
            const size_t equals = name.find('=');
            if (equals != std::string::npos)
            {
                joined = name.substr(equals + 1);
                name.resize(equals);
                joinedValue = true;
            }
        }
        // Options that take a value consume it here; a missing one is an error of its own.
        auto takeValue = [&]() -> const char*
        {
            if (joinedValue)
            {
                joinedValue = false;
                return joined.c_str();
            }
            if (!value)
            {
                error = "option " + name + " needs a value";
                return nullptr;
            }
            ++i;
            return value;
        };

        // Single-dash aliases never carry a joined value, so only the double-dash spellings need
        // this check; --list checks for itself further down.
        const bool isSwitch = name == "--help" || name == "--version" || name == "--headless" ||
                              name == "--timing" || name == "--keep-going" || name == "--mute" ||
                              name == "--lua-profile";
        if (isSwitch && joinedValue)
        {
            error = "option " + name + " takes no value";
            return false;
        }
        if (name == "--help" || name == "-h")
            options.help = true;
        else if (name == "--version" || name == "-V")
            options.version = true;
        else if (name == "--headless")
            options.mode = EHostMode::HEADLESS;
        else if (name == "--timing")
            options.timing = true;
        else if (name == "--keep-going")
            options.keepGoing = true;
        else if (name == "--mute")
            options.mute = true;
        else if (name == "--lua-profile")
            options.luaProfile = true;
        else if (name == "--no-subdivision")
            options.subdivision = false;
        else if (name == "--root" || name == "-root" || name == "--manifest" || name == "--config" ||
                 name == "-cap" || name == "-package" || name == "--output" || name == "--motion" ||
                 name == "--audio-out")
        {
            // Story options accept an empty value; an empty --root is later treated as no root.
            const char* text = takeValue();
            if (!text)
                return false;
            if (name == "--root" || name == "-root")
                options.root = text;
            else if (name == "--manifest")
                options.manifest = text;
            else if (name == "--config")
                options.config = text;
            else if (name == "-cap")
                options.capabilities += std::string(" -cap ") + text;
            else if (name == "-package")
                options.packageName = text;
            else if (name == "--output")
                options.outputDirectory = text;
            else if (name == "--audio-out")
                options.audioOut = text;
            else
                options.motionPath = text;
        }
        else if (name == "--catalogue" || name == "--catalogue-dir" || name == "--content-root" ||
                 name == "--certificate" || name == "--ca-file" || name == "--archive-password-file" ||
                 name == "--install" || name == "--remove" || name == "--play")
        {
            const char* text = takeValue();
            if (!text)
                return false;
            // Catalogue options refuse an empty value, such as "--install=" or an empty next
            // argument.
            if (!*text)
            {
                error = "option " + name + " needs a value that is not empty";
                return false;
            }
            if (name == "--catalogue")
                options.catalogue = text;
            else if (name == "--catalogue-dir")
                options.catalogueDirectory = text;
            else if (name == "--content-root")
                options.contentRoot = text;
            else if (name == "--certificate")
                options.certificate = text;
            else if (name == "--ca-file")
                options.caFile = text;
            else if (name == "--archive-password-file")
                options.archivePasswordFile = text;
            else if (name == "--install")
                options.install = text;
            else if (name == "--remove")
                options.remove = text;
            else
                options.play = text;
        }
        else if (name == "--list")
        {
            if (joinedValue)
            {
                error = "option --list takes no value";
                return false;
            }
            options.list = true;
        }
        else if (name == "--timeout")
        {
            const char* text = takeValue();
            char* end = nullptr;
            // strtod also accepts forms such as "1e2" (100 seconds). "60s" fails the end check,
            // and "nan" or "inf" fail isfinite.
            const double seconds = text ? std::strtod(text, &end) : 0.0;
            if (!text || *end != '\0' || !std::isfinite(seconds) || seconds < 1.0 || seconds > 86400.0)
            {
                error = "--timeout needs seconds from 1 to 86400";
                return false;
            }
            options.timeoutSeconds = seconds;
        }
        else if (name == "--frames")
        {
            const char* text = takeValue();
            if (!text || !readUnsigned(text, 1, UINT32_MAX, options.frames))
            {
                error = "--frames needs a whole number of at least 1";
                return false;
            }
            framesGiven = true;
        }
        else if (name == "--size")
        {
            const char* text = takeValue();
            if (!text || !readSize(text, options.width, options.height))
            {
                error = "--size needs WIDTHxHEIGHT, each from 1 to 16384";
                return false;
            }
        }
        else if (name == "--every")
        {
            const char* text = takeValue();
            if (!text || !readUnsigned(text, 1, UINT32_MAX, options.saveEvery))
            {
                error = "--every needs a whole number of at least 1";
                return false;
            }
        }
        else if (name == "--save")
        {
            const char* text = takeValue();
            // Clearing first makes the last --save win and keeps items from an earlier --save out
            // of the new list.
            options.saveFrames.clear();
            if (!text || !readFrameList(text, options.saveFrames))
            {
                error = "--save needs frame numbers from 1 up, separated by commas";
                return false;
            }
        }
        else if (name == "--script-budget" || name == "--script-memory")
        {
            const bool budget = name == "--script-budget";
            const char* text = takeValue();
            char* end = nullptr;
            // Both options share one range check, 0 to 1e6, and differ only in the error text and
            // the field written.
            const double amount = text ? std::strtod(text, &end) : -1.0;
            if (!text || *end != '\0' || !std::isfinite(amount) || amount < 0.0 || amount > 1.0e6)
            {
                error = budget ? "--script-budget needs seconds from 0 (no bound) up"
                               : "--script-memory needs megabytes from 0 (no bound) up";
                return false;
            }
            (budget ? options.scriptBudgetSeconds : options.scriptMemoryMegabytes) = amount;
        }
        else if (name == "-fixedtimestep" || name == "--fixedtimestep")
        {
            const char* text = takeValue();
            char* end = nullptr;
            const double step = text ? std::strtod(text, &end) : 0.0;
            if (!text || *end != '\0' || !std::isfinite(step) || step < 1.0 || step > 1000.0)
            {
                error = "-fixedtimestep needs milliseconds from 1 to 1000";
                return false;
            }
            options.fixedStepMilliseconds = step;
            // Records that the step was given explicitly, so the headless default below does not
            // replace it.
            stepGiven = true;
        }
        else
        {
            error = "unknown option " + name;
            return false;
        }
    }

    // Only --manifest and --config count as story sources here; --root is not counted, so --root
    // with one of them passes this check.
    const int sources = int(!options.manifest.empty()) + int(!options.config.empty());
    if (sources > 1)
    {
        error = "give at most one of --manifest and --config";
        return false;
    }
    // --play takes its story directory from the installed show, so any other story source
    // conflicts with it.
    if (!options.play.empty() && (!options.root.empty() || sources > 0))
    {
        error = "--play plays an installed story: leave out --root, --manifest and --config";
        return false;
    }
    if (options.hasCatalogueAction())
    {
        const std::string& catalogue = options.catalogue;
        if (catalogue.empty())
        {
            error = "--list, --install, --remove and --play need --catalogue URL|local (or ZORBEL_CATALOGUE)";
            return false;
        }
        // Only the scheme prefix is checked; the rest of the URL is passed on as written.
        if (catalogue != HostOptions::LOCAL_CATALOGUE && catalogue.rfind("https://", 0) != 0 &&
            catalogue.rfind("http://", 0) != 0)
        {
            error = "--catalogue needs an http:// or https:// URL, or local";
            return false;
        }
        // The local catalogue needs no certificate; the help text says it trusts the catalogue's
        // own package-signer.der.
        if (catalogue != HostOptions::LOCAL_CATALOGUE && options.certificate.empty())
        {
            error = "--certificate FILE (the trusted package signer, DER) is needed with a catalogue other "
                    "than local";
            return false;
        }
        if (options.contentRoot.empty())
        {
            error = "no content root: give --content-root DIR (or set ZORBEL_CONTENT_ROOT or HOME)";
            return false;
        }
    }
    // Headless runs get a fixed step and a frame count unless these were given explicitly.
    if (options.mode == EHostMode::HEADLESS)
    {
        // A headless run is repeatable: a fixed step always, and a bounded number of frames.
        if (!stepGiven)
            options.fixedStepMilliseconds = HostOptions::DEFAULT_STEP_MILLISECONDS;
        if (!framesGiven)
            options.frames = HostOptions::DEFAULT_HEADLESS_FRAMES;
        // Asking for frames that the run never reaches (or for an output folder alone) would
        // end "successfully" with nothing written.
        const bool asksForFrames =
            !options.outputDirectory.empty() || options.saveEvery != 0 || !options.saveFrames.empty();
        // Example: with the default of 120 frames, "--every 200" writes nothing and is refused,
        // while "--save 5,500" passes because frame 5 falls within the run.
        bool writesOne = options.saveEvery != 0 && options.saveEvery <= options.frames;
        for (uint32_t chosen : options.saveFrames)
            writesOne = writesOne || chosen <= options.frames;
        if (asksForFrames && !writesOne)
        {
            error = "no frame would be written: give --every N or --save F1,... within the " +
                    std::to_string(options.frames) + " frame(s) of the run";
            return false;
        }
    }
    else if (!options.outputDirectory.empty() || options.saveEvery != 0 || !options.saveFrames.empty() ||
             !options.motionPath.empty() || options.keepGoing || options.timing || !options.audioOut.empty())
    {
        error = "--output, --every, --save, --motion, --audio-out, --keep-going and --timing belong to "
                "--headless";
        return false;
    }
    // Checked in every mode, but a window run with --audio-out has already failed above, so this
    // only decides headless runs.
    if (options.mute && !options.audioOut.empty())
    {
        error = "--mute writes no sound: leave out --audio-out";
        return false;
    }
    return true;
}

// The help text repeats ranges that parseHostOptions enforces, such as 1 to 16384 for --size and 1
// to 86400 for --timeout, so a change to one needs a matching change to the other.
std::string hostUsage(const char* program)
{
    std::string text = "Usage: ";
    text += program;
    text += " [OPTION]...\n"
            "Plays an interactive 360-degree story in a window with sound, or headless into PNG\n"
            "frames and a WAV file.\n"
            "\n"
            "Story:\n"
            "  --root DIRECTORY     play the story in DIRECTORY (its /scripts/app.lua); also -root\n"
            "  --manifest URL       stream the story from a story manifest\n"
            "  --config URL         stream the first manifest a story configuration picks\n"
            "  -cap NAME=VALUE      override a device capability (repeatable)\n"
            "  -package NAME        the story's package name (default: demo)\n"
            "  -fixedtimestep MS    advance the story MS milliseconds each frame (also\n"
            "                       --fixedtimestep; headless default: 16.666667, 60 frames a\n"
            "                       second; a window follows the clock)\n"
            "  --frames N           stop after N frames (headless default: 120)\n"
            "  --size WxH           frame size in pixels (default: 1280x720)\n"
            "  --script-budget S    seconds one call into the story's scripts may run before it\n"
            "                       fails (default: 10; 0: no bound)\n"
            "  --script-memory MB   megabytes the story's scripts may hold (default: 1024; 0: no\n"
            "                       bound)\n"
            "  --mute               play without sound (no output device, no WAV file)\n"
            "  --lua-profile        profile the story's Lua calls (the engine's -luaprofile) and\n"
            "                       print the 20 call paths with the most time when it stops\n"
            "\n"
            "Window (default; needs a display):\n"
            "  left-button drag or a touch screen   touches\n"
            "  right-button drag or the arrow keys  turn the view (device motion)\n"
            "  Escape or closing the window         stop the story\n"
            "  minimising pauses the story, restoring resumes it\n"
            "\n"
            "Catalogue (the story provider; actions run in this order):\n"
            "  --catalogue URL|local  the show-listing server's endpoint, such as\n"
            "                       https://HOST/api/rpc?prettyPrint=false, or local: a catalogue\n"
            "                       server inside the host on 127.0.0.1 (default: $ZORBEL_CATALOGUE)\n"
            "  --catalogue-dir DIR  the catalogue local serves (default: the build's catalogue)\n"
            "  --content-root DIR   where stories are installed (default: $ZORBEL_CONTENT_ROOT, else\n"
            "                       $XDG_DATA_HOME/zorbel/content, ~/.local/share when unset)\n"
            "  --certificate FILE   the trusted package signer (DER); needed unless local, which\n"
            "                       trusts the catalogue's package-signer.der\n"
            "  --ca-file FILE       CA certificates (PEM) an https catalogue is checked against\n"
            "  --archive-password-file FILE  the packages' archive password (first line)\n"
            "  --timeout SECONDS    how long the catalogue's answer and each install step may take\n"
            "                       (default: 60); a download without a new byte for that long\n"
            "                       is given up\n"
            "  --list               list the shows: id, name, catalogue version, installed version\n"
            "                       or -, download size\n"
            "  --install NAME|ID    download, verify and install a show\n"
            "  --remove NAME|ID     delete an installed show\n"
            "  --play NAME|ID       play an installed show (window or headless, as above)\n"
            "  Exit codes: 0 done; 1 unknown or not installed show, or a failed story; 2 bad option;\n"
            "  3 download failed; 4 signature check failed; 5 store error; 6 no catalogue was read\n"
            "  and nothing is stored; 7 the catalogue needs a newer host.\n"
            "\n"
            "Headless (no display needed):\n"
            "  --headless           draw off-screen on an EGL surfaceless context\n"
            "  --output DIRECTORY   where PNG frames go (frame-NNNNN.png), with the sound as\n"
            "                       audio.wav (16-bit stereo, 48 kHz)\n"
            "  --audio-out FILE     write the sound as a WAV file to FILE instead\n"
            "  --every N            write every Nth frame\n"
            "  --save F1,F2,...     write the chosen frames (1-based)\n"
            "  --motion FILE        a motion path: lines \"FRAME YAW PITCH\" in degrees; positive\n"
            "                       yaw turns the view left, positive pitch down\n"
            "  --keep-going         end with 0 even when the story logged errors or warnings\n"
            "                       (without it such a run ends with 1)\n"
            "  --no-subdivision     leave subdivision surfaces out (neither refined nor drawn)\n"
            "  --timing             print frame rate and time per frame (engine frame, main-thread CPU, GL "
            "finish)\n"
            "                       and the start-up to the first frame, split\n"
            "\n"
            "\n"
            "  -h, --help           show this help and exit\n"
            "  -V, --version        show the version and exit\n"
            "\n"
            "An option's value may also follow an equals sign: --frames=60.\n";
    return text;
}
} // namespace ZORBEL
