#pragma once

// The argument list of one story play, as the player hands it to the engine: "dummy_arg" stands
// where a program's name would, so the engine never sees it.

#include <optional>
#include <string>
#include <vector>

namespace ZORBEL
{

inline constexpr const char* PLAY_REASON_BROWSER = "browser_play";
inline constexpr const char* PLAY_REASON_RESUME = "test";
// The one show whose play does not mark the story as left unfinished.
inline constexpr const char* SHOW_NAME_WITHOUT_RESUME = "briskel";

// "dummy_arg", "-package", name, "-reason", then "test" to resume or "browser_play". None when
// the name is not a safe name: it comes from the catalogue and the player joins the words with
// blanks, so a name with a blank could add engine options of its own.
std::optional<std::vector<std::string>> playArguments(const std::string& showName, bool resume);

} // namespace ZORBEL
