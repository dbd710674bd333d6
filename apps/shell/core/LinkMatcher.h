#pragma once

// Finds the links in a plain text, as a link detector would: web addresses with "http://" or
// "https://" and mail addresses with "mailto:". No other scheme is ever a link, so a text cannot
// make the shell open "javascript:", "file:" or anything else.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ZORBEL
{

struct LinkMatch
{
    // Byte offset and length in the text; the link is exactly those bytes.
    std::size_t start = 0;
    std::size_t length = 0;

    bool operator==(const LinkMatch&) const = default;
};

// The links in order, never overlapping. A link starts after a character that is not a letter,
// digit, "+", "-" or "." (so "xhttp://" is not one), runs to the next blank, control character
// or one of < > " ` { } | \ ^, and loses trailing sentence punctuation and unbalanced closing
// brackets. A web link needs a host that starts with a letter or digit; a mail link needs one
// "@" with text on both sides.
std::vector<LinkMatch> findLinks(std::string_view text);

// Whether the whole text is one link findLinks would return (for opening a clicked link).
bool isAllowedLink(std::string_view text);

} // namespace ZORBEL
