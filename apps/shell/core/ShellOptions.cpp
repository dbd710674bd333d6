/*
 * Fills ShellOptions from three sources in order. applyShellDefaults writes the environment's
 * defaults, parseShellOptions overrides them from argv and checks which options go together, and
 * applyShellConfig fills only fields still empty, so command-line values win. Values are checked
 * where they are read: devices against a fixed list, numbers by readNumber's range test, analytics
 * URLs for a scheme and host, and catalogues for "local" or an http(s) prefix. Each reader stops
 * at the first problem with a one-line reason in error, and fields assigned before that problem
 * stay set.
 */
#include "shell/core/ShellOptions.h"

#include "shell/core/PlayerCommandLine.h"
#include "shell/core/SharedDirectory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace ZORBEL
{

namespace
{
// Exact, case-sensitive match; --device and the config file's device key share this list.
bool validDevice(const std::string& device)
{
    return device == "5s" || device == "6" || device == "6plus" || device == "tablet";
}

bool readNumber(const std::string& text, double low, double high, double& out)
{
    // Empty text is refused here because strtod would read it as zero.
    if (text.empty())
    {
        return false;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, finite and within [low, high] inclusive. For example, "2.5"
    // passes for 1..4, while "2x" and "inf" fail. out is untouched on failure.
    if (*end != '\0' || !std::isfinite(value) || value < low || value > high)
    {
        return false;
    }
    out = value;
    return true;
}

std::string trim(const std::string& text)
{
    // Strips spaces, tabs and carriage returns at both ends, so CRLF config lines read like LF
    // ones; an all-blank text becomes empty.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
    {
        return "";
    }
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The scheme and a host; the analytics library checks the rest of the URL itself.
bool validAnalyticsUrl(const std::string& url)
{
    std::string rest;
    if (url.rfind("https://", 0) == 0)
    {
        rest = url.substr(8);
    }
    else if (url.rfind("http://", 0) == 0)
    {
        rest = url.substr(7);
    }
    else
    {
        return false;
    }
    const size_t hostEnd = rest.find_first_of("/:");
    return hostEnd != 0 && !rest.empty();
}

// Upper bound for --capture-frame's number; readNumber compares it as a double.
constexpr int MAX_CAPTURE_FRAME = 1000000;

#ifdef ZORBEL_SHELL_TEST_OPTIONS
// The player sets these itself, from the story it plays.
constexpr const char* PLAYER_OWNED_ARGUMENTS[] = {"-package", "-root", "-shared"};

// The words of --engine-args, split at blanks as story play splits its line. A word story play
// would change (a double quote or a control byte) or one the player owns is refused.
bool readEngineArguments(const std::string& text, std::vector<std::string>& words, std::string& error)
{
    std::vector<std::string> read;
    std::string word;
    // Runs one step past the end so the last word is flushed, and runs of blanks yield no empty
    // words; " a\tb  c" gives a, b and c.
    for (size_t i = 0; i <= text.size(); ++i)
    {
        if (i == text.size() || text[i] == ' ' || text[i] == '\t')
        {
            if (!word.empty())
            {
                read.push_back(word);
            }
            word.clear();
            continue;
        }
        word += text[i];
    }
    if (read.empty())
    {
        error = "--engine-args needs at least one word";
        return false;
    }
    // Every word is checked before any is kept, so a refused line leaves words as it was.
    for (const std::string& each : read)
    {
        if (!isCommandLineSafe(each))
        {
            error = "--engine-args: \"" + each + "\" holds a double quote or a control character";
            return false;
        }
        for (const char* owned : PLAYER_OWNED_ARGUMENTS)
        {
            if (each == owned)
            {
                error = std::string("--engine-args cannot set ") + owned + ": the player sets it";
                return false;
            }
        }
    }
    // Appended only after all words pass, so repeated --engine-args accumulate in order.
    words.insert(words.end(), read.begin(), read.end());
    return true;
}
#endif

constexpr const char* ANALYTICS_URL_REASON = "needs an http:// or https:// URL with a host";

// Accepts only these exact lowercase spellings; out is unchanged when the text matches none.
bool readSwitch(const std::string& text, bool& out)
{
    if (text == "true" || text == "yes" || text == "1")
    {
        out = true;
        return true;
    }
    if (text == "false" || text == "no" || text == "0")
    {
        out = false;
        return true;
    }
    return false;
}

bool validCatalogue(const std::string& catalogue)
{
    // URLs are checked only by their prefix, while "local" must match exactly.
    return catalogue == ShellOptions::LOCAL_CATALOGUE || catalogue.rfind("https://", 0) == 0 ||
           catalogue.rfind("http://", 0) == 0;
}
} // namespace

void applyShellDefaults(ShellOptions& options, const char* builtCatalogue,
                        ShellEnvironmentFunction environment)
{
    // A null getter reads the process environment, and an unset variable reads as empty.
    const auto get = [&](const char* name) -> std::string
    {
        const char* value = environment ? environment(name) : std::getenv(name);
        return value ? value : "";
    };
    options.catalogue = get("ZORBEL_CATALOGUE");
    options.catalogueDirectory = builtCatalogue ? builtCatalogue : "";
    options.contentRoot = get("ZORBEL_CONTENT_ROOT");
    // catalogue may stay empty, meaning no catalogue. contentRoot falls back to the data home:
    // HOME=/home/u without XDG_DATA_HOME gives /home/u/.local/share/zorbel/content. If HOME is
    // unset too it stays empty, and parseShellOptions then refuses it.
    if (options.contentRoot.empty())
    {
        const std::string data = dataHomeDirectory(environment);
        if (!data.empty())
        {
            options.contentRoot = data + "/zorbel/content";
        }
    }
}

bool parseShellOptions(int argc, const char* const* argv, ShellOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        // argv[0] is skipped. A null entry reads as an empty name and is refused as an unknown
        // option.
        std::string name = argv[i] ? argv[i] : "";
        const char* joined = nullptr;
        std::string joinedText;
        const size_t equals = name.find('=');
        // Only long options split at '=': "--scale=2" gives name --scale and value 2, while "-h=1"
        // stays one name and is refused as unknown. joined points into joinedText, which lives for
        // this iteration.
        if (name.rfind("--", 0) == 0 && equals != std::string::npos)
        {
            joinedText = name.substr(equals + 1);
            joined = joinedText.c_str();
            name = name.substr(0, equals);
        }
        // Uses the joined value if there is one; otherwise it takes the next argument by advancing
        // i, so the loop skips that argument. A missing or null next argument sets the error and
        // yields null.
        const auto takeValue = [&]() -> const char*
        {
            if (joined)
            {
                return joined;
            }
            if (i + 1 >= argc || !argv[i + 1])
            {
                error = "option " + name + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        // Flags refuse a joined value, so "--help=yes" fails; repeating a flag is harmless.
        const auto flag = [&](bool& target)
        {
            if (joined)
            {
                error = "option " + name + " takes no value";
                return false;
            }
            target = true;
            return true;
        };

        if (name == "--help" || name == "-h")
        {
            if (!flag(options.help))
            {
                return false;
            }
        }
        else if (name == "--version")
        {
            if (!flag(options.version))
            {
                return false;
            }
        }
        else if (name == "--no-splash")
        {
            if (!flag(options.noSplash))
            {
                return false;
            }
        }
        else if (name == "--catalogue" || name == "--catalogue-dir" || name == "--content-root" ||
                 name == "--certificate" || name == "--ca-file" || name == "--archive-password-file" ||
                 name == "--data-dir" || name == "--config" || name == "--update-url" ||
                 name == "--install" || name == "--device" || name == "--capture-on-idle" ||
                 name == "--analytics")
        {
            const char* text = takeValue();
            if (!text)
            {
                return false;
            }
            // An empty value is refused for all of these options, whether joined ("--device=") or
            // separate.
            if (!*text)
            {
                error = "option " + name + " needs a value that is not empty";
                return false;
            }
            // targets and names must stay in the same order, because the index of the matching
            // name picks the field; adding an option to only one array puts values in the wrong
            // field. A repeated option overwrites, so the last one wins.
            std::string* targets[] = {&options.catalogue,     &options.catalogueDirectory,
                                      &options.contentRoot,   &options.certificate,
                                      &options.caFile,        &options.archivePasswordFile,
                                      &options.dataDirectory, &options.configFile,
                                      &options.updateUrl,     &options.install,
                                      &options.device,        &options.captureOnIdle,
                                      &options.analyticsUrl};
            const char* names[] = {"--catalogue",   "--catalogue-dir", "--content-root",
                                   "--certificate", "--ca-file",       "--archive-password-file",
                                   "--data-dir",    "--config",        "--update-url",
                                   "--install",     "--device",        "--capture-on-idle",
                                   "--analytics"};
            for (size_t n = 0; n < sizeof(names) / sizeof(names[0]); ++n)
            {
                if (name == names[n])
                {
                    *targets[n] = text;
                }
            }
            // The value is already stored when these checks fail, but parsing stops there.
            if (name == "--device" && !validDevice(options.device))
            {
                error = "--device needs 5s, 6, 6plus or tablet";
                return false;
            }
            if (name == "--analytics" && !validAnalyticsUrl(options.analyticsUrl))
            {
                error = std::string("--analytics ") + ANALYTICS_URL_REASON;
                return false;
            }
        }
        else if (name == "--capture-frame")
        {
            // Two values: the frame's number and the file.
            const char* number = takeValue();
            if (!number)
            {
                return false;
            }
            // The number may be joined ("--capture-frame=30 out.png"), but the file is always the
            // next separate argument. The number must be whole and within 1..MAX_CAPTURE_FRAME, so
            // 0 or 2.5 fail.
            double frame = 0.0;
            if (!readNumber(number, 1.0, MAX_CAPTURE_FRAME, frame) || frame != std::floor(frame))
            {
                error = "--capture-frame needs a frame number from 1 to " +
                        std::to_string(MAX_CAPTURE_FRAME) + " and a file";
                return false;
            }
            if (i + 1 >= argc || !argv[i + 1] || !*argv[i + 1])
            {
                error = "--capture-frame needs a file after the frame number";
                return false;
            }
            options.captureFrame = static_cast<int>(frame);
            options.captureFrameFile = argv[++i];
        }
#ifdef ZORBEL_SHELL_TEST_OPTIONS
        else if (name == "--engine-args")
        {
            const char* text = takeValue();
            if (!text || !readEngineArguments(text, options.engineArguments, error))
            {
                return false;
            }
        }
#endif
        else if (name == "--scale")
        {
            const char* text = takeValue();
            // A missing value also ends here, so this range message replaces takeValue's "needs a
            // value". scale stays 0.0, meaning unset, until a valid value arrives.
            if (!text || !readNumber(text, 1.0, 4.0, options.scale))
            {
                error = "--scale needs a number from 1 to 4";
                return false;
            }
        }
        else if (name == "--timeout")
        {
            const char* text = takeValue();
            if (!text || !readNumber(text, 1.0, 86400.0, options.timeoutSeconds))
            {
                error = "--timeout needs seconds from 1 to 86400";
                return false;
            }
        }
        else
        {
            error = "unknown option " + name + " (--help lists them)";
            return false;
        }
    }
    // Help and version skip the checks below, so they work without a catalogue or content root.
    if (options.help || options.version)
    {
        return true;
    }
    if (!options.catalogue.empty() && !validCatalogue(options.catalogue))
    {
        error = "--catalogue needs an http:// or https:// URL, or local";
        return false;
    }
    if (!options.catalogue.empty() && options.catalogue != ShellOptions::LOCAL_CATALOGUE &&
        options.certificate.empty())
    {
        error = "--certificate FILE (the trusted package signer, DER) is needed with a catalogue other than "
                "local";
        return false;
    }
    // The catalogue --install needs may come from the command line or from ZORBEL_CATALOGUE
    // through the defaults.
    if (!options.install.empty() && options.catalogue.empty())
    {
        error = "--install needs --catalogue URL|local (or ZORBEL_CATALOGUE)";
        return false;
    }
    // Empty only when --content-root, ZORBEL_CONTENT_ROOT and the data home all gave nothing.
    if (options.contentRoot.empty())
    {
        error = "no content root: give --content-root DIR (or set ZORBEL_CONTENT_ROOT or HOME)";
        return false;
    }
    return true;
}

bool applyShellConfig(const std::string& text, ShellOptions& options, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // number counts every line read, blank and comment lines included, so reported numbers match
    // the file.
    while (std::getline(lines, line))
    {
        ++number;
        // A '#' anywhere starts a comment, so no value can contain one, such as a URL fragment.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
        {
            line.erase(hash);
        }
        line = trim(line);
        if (line.empty())
        {
            continue;
        }
        // Split at the first '=', so a value may itself contain '='; key and value are trimmed
        // separately.
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
        {
            error = "line " + std::to_string(number) + ": expected key = value";
            return false;
        }
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));
        if (key == "update-url")
        {
            // A file value is taken only into an empty field, so the command line wins and a
            // repeated key keeps its first line's value. update-url is taken unchecked.
            if (options.updateUrl.empty())
            {
                options.updateUrl = value;
            }
        }
        else if (key == "device")
        {
            // Checked even when the command line already set the device, so a bad line fails
            // either way.
            if (!validDevice(value))
            {
                error = "line " + std::to_string(number) + ": device needs 5s, 6, 6plus or tablet";
                return false;
            }
            if (options.device.empty())
            {
                options.device = value;
            }
        }
        else if (key == "scale")
        {
            double scale = 0.0;
            if (!readNumber(value, 1.0, 4.0, scale))
            {
                error = "line " + std::to_string(number) + ": scale needs a number from 1 to 4";
                return false;
            }
            // 0.0 marks scale as unset; readNumber's range of 1 to 4 can never produce it.
            if (options.scale == 0.0)
            {
                options.scale = scale;
            }
        }
        else if (key == "analytics-url")
        {
            if (!validAnalyticsUrl(value))
            {
                error = "line " + std::to_string(number) + ": analytics-url " + ANALYTICS_URL_REASON;
                return false;
            }
            if (options.analyticsUrl.empty())
            {
                options.analyticsUrl = value;
            }
        }
        else if (key == "analytics-opt-out")
        {
            // This key has no command-line option and is written directly, so a later line
            // overrides an earlier one.
            if (!readSwitch(value, options.analyticsOptOut))
            {
                error = "line " + std::to_string(number) + ": analytics-opt-out needs true or false";
                return false;
            }
        }
        else
        {
            error = "line " + std::to_string(number) + ": unknown key \"" + key + "\"";
            return false;
        }
    }
    return true;
}

std::string shellUsage(const char* program)
{
    std::string text = "Usage: ";
    // A null program name falls back to zorbel_shell.
    text += program ? program : "zorbel_shell";
    text += " [options]\n"
            "Opens the Glintway Stories window: the catalogue's stories, installed on request.\n"
            "\n"
            "Catalogue:\n"
            "  --catalogue URL|local  the show-listing server's endpoint, or local: the catalogue server\n"
            "                       run in this process on 127.0.0.1 (default: $ZORBEL_CATALOGUE)\n"
            "  --catalogue-dir DIR  the catalogue local serves (default: the build's catalogue)\n"
            "  --content-root DIR   where stories are installed (default: $ZORBEL_CONTENT_ROOT, else\n"
            "                       $XDG_DATA_HOME/zorbel/content)\n"
            "  --certificate FILE   the trusted package signer (DER); local trusts the catalogue's\n"
            "                       package-signer.der\n"
            "  --ca-file FILE       CA certificates (PEM) an https catalogue is checked against\n"
            "  --archive-password-file FILE  the packages' archive password (first line)\n"
            "  --timeout SECONDS    how long --install waits for each step (default 60)\n"
            "  --install NAME       installs a show (its name or id) once the catalogue answered\n"
            "\n"
            "Window:\n"
            "  --data-dir DIR       where the settings file is kept (default: $XDG_CONFIG_HOME/zorbel)\n"
            "  --config FILE        key = value lines: update-url, device, scale, analytics-url,\n"
            "                       analytics-opt-out (true or false)\n"
            "  --device 5s|6|6plus|tablet  the screen the layout is made for (default 6)\n"
            "  --scale N            pixels per point, 1 to 4\n"
            "  --no-splash          no start-up screen\n"
            "  --update-url URL     what the update alert's download button opens\n"
            "  --capture-on-idle FILE  writes the window's picture (PNG) whenever it goes idle\n"
            "  --capture-frame N FILE  writes the player's N-th frame (PNG, the engine's size)\n"
#ifdef ZORBEL_SHELL_TEST_OPTIONS
            "  --engine-args \"WORDS\"  (test builds) words added to the engine's command line\n"
#endif
            "\n"
            "Analytics:\n"
            "  --analytics URL      the collector story scripts' analytics go to (https://, or http://\n"
            "                       to this machine); without it nothing is stored or sent\n"
            "  --help, --version\n";
    return text;
}

} // namespace ZORBEL
