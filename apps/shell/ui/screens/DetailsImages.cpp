/*
 * Resolves the name to a bundle path and serves it from one static cache shared by every call.
 */
#include "shell/ui/screens/DetailsImages.h"

#include "shell/core/Bundle.h"
#include "shell/ui/kit/Images.h"

namespace ZORBEL
{

const QImage& bundleImage(const Bundle& bundle, const char* name)
{
    static ImageCache s_images;
    return s_images.image(bundle.imagePath(name));
}

} // namespace ZORBEL
