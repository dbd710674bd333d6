#pragma once

// The bundle's images by name ("SidebarIcon" is "<images dir>/SidebarIcon.png"), as the screens
// name them. The application installs its bundle once at launch; each image is read once.
// Main thread only.

#include "shell/core/Bundle.h"

#include <QImage>
#include <QString>

namespace ZORBEL
{

class NamedImages
{
public:
    // Images are looked up in bundle from now on; the images read before are dropped.
    static void setBundle(const Bundle& bundle);
    // The image of that name, or a null image when the bundle has none (or none is installed).
    static const QImage& image(const QString& name);
};

} // namespace ZORBEL
