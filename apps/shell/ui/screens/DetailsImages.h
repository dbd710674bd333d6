#pragma once

// The bundle images of the details screen's views by name ("PlayImage" is the bundle's
// "images/PlayImage.png"), each read once. Main thread only.

#include <QImage>

namespace ZORBEL
{

class Bundle;

// A null image when the bundle has none of that name.
const QImage& bundleImage(const Bundle& bundle, const char* name);

} // namespace ZORBEL
