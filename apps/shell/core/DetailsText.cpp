/*
 * Derives the details screen's texts from plain inputs, with no state shared between calls: a slug
 * for links, a size in whole mebibytes, a file path from a local URI, and a localised format
 * filled in by hand. formatLocalized walks the format once, copying text and replacing only the
 * markers it can fully satisfy.
 */
#include "shell/core/DetailsText.h"

#include <cctype>

namespace ZORBEL
{

std::string storySlug(const std::string& name)
{
    std::string slug = name;
    for (char& c : slug)
    {
        // Each byte is handled alone, so a multi-byte UTF-8 name keeps its bytes; tolower is given
        // an unsigned char so a byte above 127 is never a negative argument.
        c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return slug;
}

std::string storySizeString(std::uint64_t bytes, const std::string& unit)
{
    // Shifting by 20 divides by 1048576 and drops the remainder: 1572863 bytes give "1 MB".
    return std::to_string(bytes >> 20) + " " + unit;
}

std::string pathOfLocalUri(const std::string& uri)
{
    std::string path;
    if (uri.starts_with("file://"))
    {
        path = uri.substr(7);
    }
    else if (uri.starts_with("/"))
    {
        path = uri;
    }
    path = path.substr(0, path.find('#'));
    return path.starts_with("/") ? path : std::string();
}

std::string formatLocalized(const std::string& format, const std::vector<std::string>& arguments)
{
    std::string out;
    std::size_t next = 0;
    std::size_t at = 0;
    while (at < format.size())
    {
        const char c = format[at];
        // A lone '%' at the very end is copied as it is.
        if (c != '%' || at + 1 >= format.size())
        {
            out += c;
            ++at;
            continue;
        }
        if (format[at + 1] == '%')
        {
            out += '%';
            at += 2;
            continue;
        }
        if (format[at + 1] == '@')
        {
            // With no argument left this falls through to the copy at the end, so the "%@" stays
            // in the output.
            if (next < arguments.size())
            {
                out += arguments[next++];
                at += 2;
                continue;
            }
        }
        else if (std::isdigit(static_cast<unsigned char>(format[at + 1])))
        {
            // "%N$@": a numbered argument, 1-based.
            std::size_t end = at + 1;
            std::size_t index = 0;
            // The index < 1000 bound stops the digits before they can overflow; a longer run
            // leaves a digit where '$' is expected, so the marker is copied. Example: "%2$@" with
            // two arguments stops end at '$', gives index 2, outputs arguments[1] and moves at
            // past the '@'.
            while (end < format.size() && std::isdigit(static_cast<unsigned char>(format[end])) &&
                   index < 1000)
            {
                index = index * 10 + static_cast<std::size_t>(format[end] - '0');
                ++end;
            }
            if (end + 1 < format.size() && format[end] == '$' && format[end + 1] == '@' && index >= 1 &&
                index <= arguments.size())
            {
                out += arguments[index - 1];
                at = end + 2;
                continue;
            }
        }
        // Only the '%' is copied here; the characters after it are read as ordinary text on later
        // passes, so "%3$@" with two arguments comes out unchanged.
        out += c;
        ++at;
    }
    return out;
}

} // namespace ZORBEL
