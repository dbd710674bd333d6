/*
 * Splits credits text into bold and plain runs by scanning for "<". Each tag closes the current
 * run, and the next run starts right after the tag.
 */
#include "shell/core/CreditsRuns.h"

namespace ZORBEL
{

namespace
{
constexpr std::string_view OPEN_TAG = "<b>";
constexpr std::string_view CLOSE_TAG = "</b>";
} // namespace

std::vector<CreditsRun> parseCreditsRuns(std::string_view text)
{
    // Example: "ab\0<b>c" is read as "ab".
    const std::size_t end = text.find('\0');
    if (end != std::string_view::npos)
    {
        text = text.substr(0, end);
    }
    std::vector<CreditsRun> runs;
    bool bold = false;
    std::size_t runStart = 0;
    const auto closeRun = [&](std::size_t at)
    {
        // Adjacent tags, or a tag at either end, leave no empty run.
        if (at > runStart)
        {
            runs.push_back({std::string(text.substr(runStart, at - runStart)), bold});
        }
    };
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos)
    {
        // Tags are compared against what remains, so a text ending in "<" or "<b" stays text.
        const std::string_view rest = text.substr(at);
        if (rest.starts_with(OPEN_TAG) || rest.starts_with(CLOSE_TAG))
        {
            closeRun(at);
            const bool opening = rest.starts_with(OPEN_TAG);
            // "</b>" while not bold, or a repeated "<b>", only sets the flag. Example: "x<b>y"
            // gives plain "x" then bold "y".
            bold = opening;
            at += opening ? OPEN_TAG.size() : CLOSE_TAG.size();
            runStart = at;
        }
        else
        {
            // A "<" that starts no tag stays inside the current run.
            ++at;
        }
    }
    closeRun(text.size());
    return runs;
}

} // namespace ZORBEL
