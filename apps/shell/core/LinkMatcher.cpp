/*
 * Finds web and mail links in plain text. findLinks scans byte by byte for a scheme at a word
 * start, extends the candidate to the first byte endsLink stops at, trims sentence punctuation
 * with trimmedLength, and keeps it only if validBody accepts what follows the scheme.
 * isAllowedLink accepts a text that is exactly one such link.
 */
#include "shell/core/LinkMatcher.h"

#include <array>

namespace ZORBEL
{

namespace
{
constexpr std::array<std::string_view, 3> SCHEMES = {"https://", "http://", "mailto:"};

bool isAsciiAlnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters that may stand before a scheme name in one word ("svn+https" style), so a scheme
// found after them is part of some other word.
bool joinsScheme(unsigned char c)
{
    return isAsciiAlnum(c) || c == '+' || c == '-' || c == '.';
}

bool endsLink(unsigned char c)
{
    // Control bytes, the blank and DEL end a link; bytes above 0x7f do not, so a UTF-8 path stays
    // inside it.
    if (c <= 0x20 || c == 0x7f)
    {
        return true;
    }
    switch (c)
    {
    case '<':
    case '>':
    case '"':
    case '`':
    case '{':
    case '}':
    case '|':
    case '\\':
    case '^':
        return true;
    default:
        return false;
    }
}

bool isTrailingPunctuation(char c)
{
    switch (c)
    {
    case '.':
    case ',':
    case ';':
    case ':':
    case '!':
    case '?':
    case '\'':
        return true;
    default:
        return false;
    }
}

// Trims what a sentence puts after a link: punctuation, and closing brackets without their
// opening one inside the link.
std::size_t trimmedLength(std::string_view link, std::size_t minimum)
{
    std::size_t length = link.size();
    // length never drops below minimum, so the scheme itself is never trimmed.
    while (length > minimum)
    {
        const char last = link[length - 1];
        if (isTrailingPunctuation(last))
        {
            --length;
            continue;
        }
        if (last == ')' || last == ']')
        {
            const char open = last == ')' ? '(' : '[';
            int balance = 0;
            for (std::size_t i = 0; i < length; ++i)
            {
                balance += link[i] == open ? 1 : link[i] == last ? -1 : 0;
            }
            if (balance < 0)
            {
                --length;
                continue;
            }
        }
        break;
    }
    return length;
}

bool validBody(std::string_view scheme, std::string_view body)
{
    if (body.empty())
    {
        return false;
    }
    if (scheme == "mailto:")
    {
        const std::size_t at = body.find('@');
        // A mail body needs exactly one '@', something before it and a letter or digit right after
        // it: "a@b" passes; "@b", "a@" and "a@@b" fail.
        return at != std::string_view::npos && at > 0 && at + 1 < body.size() &&
               body.find('@', at + 1) == std::string_view::npos &&
               isAsciiAlnum(static_cast<unsigned char>(body[at + 1]));
    }
    return isAsciiAlnum(static_cast<unsigned char>(body[0]));
}
} // namespace

std::vector<LinkMatch> findLinks(std::string_view text)
{
    std::vector<LinkMatch> links;
    std::size_t at = 0;
    while (at < text.size())
    {
        std::string_view scheme;
        if (at == 0 || !joinsScheme(static_cast<unsigned char>(text[at - 1])))
        {
            for (std::string_view candidate : SCHEMES)
            {
                if (text.substr(at).starts_with(candidate))
                {
                    scheme = candidate;
                    break;
                }
            }
        }
        if (scheme.empty())
        {
            ++at;
            continue;
        }
        std::size_t end = at + scheme.size();
        while (end < text.size() && !endsLink(static_cast<unsigned char>(text[end])))
        {
            ++end;
        }
        const std::size_t length = trimmedLength(text.substr(at, end - at), scheme.size());
        if (validBody(scheme, text.substr(at + scheme.size(), length - scheme.size())))
        {
            links.push_back({at, length});
            // The scan resumes at end, not at the trimmed length, so the trimmed punctuation is
            // not scanned again.
            at = end;
        }
        else
        {
            // A rejected body moves the scan only past the scheme, so a link later in the same run
            // of bytes can still be found.
            at += scheme.size();
        }
    }
    return links;
}

bool isAllowedLink(std::string_view text)
{
    const std::vector<LinkMatch> links = findLinks(text);
    return links.size() == 1 && links[0].start == 0 && links[0].length == text.size();
}

} // namespace ZORBEL
