// The shell program's configuration file and command line: any text parses or fails with a reason
// that names a line inside the text, and what parses passes the program's own checks.

#include "FuzzSupport.h"

#include "shell/core/PlayerCommandLine.h"
#include "shell/core/ShellOptions.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    ShellOptions options;
    std::string error;
    if (applyShellConfig(text, options, error))
    {
        FUZZ_CHECK(options.scale == 0.0 || (options.scale >= 1.0 && options.scale <= 4.0));
        FUZZ_CHECK(options.device.empty() || options.device == "5s" || options.device == "6" ||
                   options.device == "6plus" || options.device == "tablet");
    }
    else
    {
        const auto lines = static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
        FUZZ_CHECK(error.rfind("line ", 0) == 0);
        FUZZ_CHECK(std::stol(error.substr(5)) >= 1 && std::stol(error.substr(5)) <= lines);
    }

    // The same bytes as a command line, one argument per line.
    std::vector<std::string> words = {"zorbel_shell"};
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n')
        {
            words.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    ShellOptions parsed;
    parsed.contentRoot = "/content";
    std::string reason;
    if (parseShellOptions(static_cast<int>(argv.size()), argv.data(), parsed, reason))
    {
        FUZZ_CHECK(parsed.help || parsed.version || !parsed.contentRoot.empty());
        FUZZ_CHECK(parsed.timeoutSeconds >= 1.0 && parsed.timeoutSeconds <= 86400.0);
        // The engine's words reach story play unchanged and never take over the player's own.
        for (const std::string& word : parsed.engineArguments)
            FUZZ_CHECK(isCommandLineSafe(word) && word != "-package" && word != "-root" && word != "-shared");
        FUZZ_CHECK(parsed.captureFrame == 0 ||
                   (parsed.captureFrame >= 1 && !parsed.captureFrameFile.empty()));
    }
    else
        FUZZ_CHECK(!reason.empty());
    return 0;
}
