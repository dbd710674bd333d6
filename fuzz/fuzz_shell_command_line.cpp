// The player's engine command line: a package name, root and shared path and further arguments,
// taken from the input split at NUL bytes. Either the builder refuses them, or story play's split
// of the line gives back exactly the arguments, then the root and shared path it appended.

#include "FuzzSupport.h"

#include "shell/core/PlayerCommandLine.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < 8)
    {
        const size_t end = input.find('\0', start);
        parts.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    parts.resize(std::max<size_t>(parts.size(), 3));
    std::vector<std::string> arguments = {"dummy_arg", "-package", parts[0], "-reason", "browser_play"};
    arguments.insert(arguments.end(), parts.begin() + 3, parts.end());
    const PlayerCommandLine line = buildPlayerCommandLine(arguments, parts[1], parts[2]);
    if (!line.ok)
    {
        FUZZ_CHECK(line.text.empty());
        return 0;
    }
    std::vector<std::string> expected(arguments.begin() + 1, arguments.end());
    const auto holds = [&](const char* flag)
    { return std::find(expected.begin(), expected.end(), flag) != expected.end(); };
    const bool root = !holds("-root");
    const bool shared = !holds("-shared");
    if (root)
        expected.insert(expected.end(), {"-root", parts[1]});
    if (shared)
        expected.insert(expected.end(), {"-shared", parts[2]});
    FUZZ_CHECK(splitAsStoryPlay(line.text) == expected);
    return 0;
}
