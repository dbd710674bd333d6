#pragma once

// The credits text of a story's display data: plain text in which "<b>" and "</b>" switch bold on
// and off. The tags do not nest and need not balance; any other "<" is text.

#include <string>
#include <string_view>
#include <vector>

namespace ZORBEL
{

struct CreditsRun
{
    std::string text;
    bool bold = false;

    bool operator==(const CreditsRun&) const = default;
};

// The runs in order, never an empty one. A zero byte ends the text, as it ends the file's text
// for the label.
std::vector<CreditsRun> parseCreditsRuns(std::string_view text);

} // namespace ZORBEL
