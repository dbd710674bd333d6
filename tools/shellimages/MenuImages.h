#pragma once

// The side menu's images: the menu button, the logo above the rows and the catalogue rows' icons.

#include <QString>

namespace ZORBEL
{

// Writes "SidebarIcon", "image_GSlogo", "BrowseIcon" and "MyStoriesIcon" (".png" each) into directory; false
// (with a message on stderr) when one cannot be written.
bool drawMenuImages(const QString& directory);

} // namespace ZORBEL
