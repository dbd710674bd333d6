#pragma once

// A story's shared directory, where the engine keeps the story's persisted state:
// "$XDG_DATA_HOME/zorbel/shared/NAME" ("~/.local/share" when unset).

#include <optional>
#include <string>

namespace ZORBEL
{

// The data home the shell's directories live in.
std::string dataHomeDirectory();

// Creates "<dataHome>/zorbel/shared/<name>" as needed, each new directory 0700, never following
// a link at "zorbel", "shared" or the name (a link there is refused). Returns the path, or
// nothing with error set: a name isSafeName refuses, or the system's reason.
std::optional<std::string> createSharedDirectory(const std::string& dataHome, const std::string& name,
                                                 std::string* error = nullptr);

} // namespace ZORBEL
