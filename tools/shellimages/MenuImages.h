#pragma once

// The side menu's images (the menu button, the logo above the rows and the catalogue rows' icons)
// and the feedback button's share image.

#include <QString>

namespace ZORBEL
{

// Writes "SidebarIcon", "image_GSlogo", "BrowseIcon", "MyStoriesIcon" and "ShareImage" (".png" each) into
// directory; false (with a message on stderr) when one cannot be written.
bool drawMenuImages(const QString& directory);

} // namespace ZORBEL
