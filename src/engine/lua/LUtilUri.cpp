#include "engine/lua/LUtilUri.h"

#include "core/Locator.h"
#include "core/String.h"
#include "core/Uri.h"
#include "engine/UriManager.h"

namespace ZORBEL
{
bool LUtilUri::toPackageUri(const String& text, Uri& out)
{
    out = Uri(text.c_str());
    UriManager* uris = Locator::find<UriManager>();
    if (!uris)
        return true;
    const UriManager::UriInfo* info = uris->addUriToCache(out);
    return info && info->path.hasText();
}
} // namespace ZORBEL
