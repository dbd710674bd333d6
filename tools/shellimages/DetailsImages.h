#pragma once

#include <QString>

namespace ZORBEL
{

// The details screen's images into directory; false when one cannot be written.
bool drawDetailsImages(const QString& directory);

} // namespace ZORBEL
