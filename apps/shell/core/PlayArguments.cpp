/*
 * Builds one play's argument list and refuses any show name isSafeName rejects. The resume flag
 * only picks the word after "-reason".
 */
#include "shell/core/PlayArguments.h"

#include "shell/core/Files.h"

namespace ZORBEL
{

std::optional<std::vector<std::string>> playArguments(const std::string& showName, bool resume)
{
    if (!isSafeName(showName))
    {
        return std::nullopt;
    }
    return std::vector<std::string>{"dummy_arg", "-package", showName, "-reason",
                                    resume ? PLAY_REASON_RESUME : PLAY_REASON_BROWSER};
}

} // namespace ZORBEL
