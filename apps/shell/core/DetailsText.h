#pragma once

// The details screen's derived texts: the share link's slug, the download size and the localised
// formats filled with a story's name and link.

#include <cstdint>
#include <string>
#include <vector>

namespace ZORBEL
{

// Every blank becomes "-", then ASCII letters are lower-cased: "My First Story" gives
// "my-first-story".
std::string storySlug(const std::string& name);

// Whole mebibytes, rounded down, a blank and the unit: 157286400 bytes and "MB" give "150 MB".
std::string storySizeString(std::uint64_t bytes, const std::string& unit);

// The file path of a resource's local URI: "file:///a/b" gives "/a/b" (a fragment dropped), a
// plain absolute path stays; anything else gives an empty path.
std::string pathOfLocalUri(const std::string& uri);

// A localised format filled in without printf: each "%@" (or "%1$@", "%2$@", ...) takes the next
// (or the numbered) argument and "%%" is "%". Anything else, a missing argument's marker included,
// stays as written, so a translation can never read past the arguments it was given.
std::string formatLocalized(const std::string& format, const std::vector<std::string>& arguments);

} // namespace ZORBEL
