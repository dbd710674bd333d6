#include "shell/ui/kit/Images.h"

#include <QString>

namespace ZORBEL
{

const QImage& ImageCache::image(const std::optional<std::string>& path)
{
    if (!path)
    {
        return m_none;
    }
    const auto found = m_images.find(*path);
    if (found != m_images.end())
    {
        return found->second;
    }
    // A file that does not decode is kept as a null image too, so it is not read again.
    return m_images.emplace(*path, QImage(QString::fromStdString(*path))).first->second;
}

} // namespace ZORBEL
