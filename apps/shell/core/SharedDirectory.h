#pragma once

// A story's shared directory, where the engine keeps the story's persisted state:
// "$XDG_DATA_HOME/zorbel/shared/NAME" ("~/.local/share" when unset).

#include <optional>
#include <string>

namespace ZORBEL
{

// Reads one environment variable; null reads the process's own environment.
using DataHomeEnvironment = const char* (*)(const char* name);

// The data home the shell's directories live in: XDG_DATA_HOME when it is absolute (a relative one
// is invalid and ignored), else HOME + "/.local/share"; empty when neither is known.
std::string dataHomeDirectory(DataHomeEnvironment environment = nullptr);

// Creates "<dataHome>/zorbel/shared/<name>" as needed, each new directory 0700, never following
// a link at "zorbel", "shared" or the name (a link there is refused). Returns the path, or
// nothing with error set: an empty data home, a name isSafeName refuses, or the system's reason.
std::optional<std::string> createSharedDirectory(const std::string& dataHome, const std::string& name,
                                                 std::string* error = nullptr);

} // namespace ZORBEL
