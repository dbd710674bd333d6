/*
 * Keeps one function-local Source that holds the installed bundle and an image cache. Names
 * resolve to paths through the bundle, then load through the cache.
 */
#include "shell/ui/kit/NamedImages.h"

#include "shell/ui/kit/Images.h"

#include <memory>
#include <optional>

namespace ZORBEL
{

namespace
{
struct Source
{
    std::optional<Bundle> bundle;
    std::unique_ptr<ImageCache> cache = std::make_unique<ImageCache>();
};

Source& source()
{
    static Source s_source;
    return s_source;
}
} // namespace

void NamedImages::setBundle(const Bundle& bundle)
{
    source().bundle = bundle;
    source().cache = std::make_unique<ImageCache>();
}

const QImage& NamedImages::image(const QString& name)
{
    Source& from = source();
    // Without a bundle the path is empty, and the cache answers that with its null image.
    const std::optional<std::string> path =
        from.bundle ? from.bundle->imagePath(name.toStdString()) : std::optional<std::string>();
    return from.cache->image(path);
}

} // namespace ZORBEL
