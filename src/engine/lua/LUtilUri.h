#pragma once

namespace ZORBEL
{
class String;
class Uri;

// Resource URIs that scripts pass. A script may name only files of the mounted packages: a URI
// that the URI manager refuses (no scheme, an absolute path, a ".." part) is not handed on.
class LUtilUri
{
public:
    // Fills out from text and says whether it may be loaded. Without a URI manager the resource
    // manager cannot load anything either, so the text is passed on unchecked.
    static bool toPackageUri(const String& text, Uri& out);
};
} // namespace ZORBEL
