#pragma once

// The bundle's images, each read from disk once and then kept.

#include <QImage>

#include <map>
#include <optional>
#include <string>

namespace ZORBEL
{

class ImageCache
{
public:
    // The image at path, or a null image when there is none or it does not decode.
    const QImage& image(const std::optional<std::string>& path);
    std::size_t size() const { return m_images.size(); }

private:
    std::map<std::string, QImage> m_images;
    QImage m_none;
};

} // namespace ZORBEL
