/*
 * Builds a Uri from script text and, when a URI manager exists, accepts it only if the manager's
 * cache entry for it has a non-empty path.
 */
#include "engine/lua/LUtilUri.h"

#include "core/String.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/UriManager.h"

namespace ZORBEL
{
bool LUtilUri::toPackageUri(const String& text, Uri& out)
{
    out = Uri(text.c_str());
    UriManager* uris = EngineLocator::m_cachedUriMgr;
    if (!uris)
        return true;
    const UriManager::UriInfo* info = uris->addUriToCache(out);
    return info && info->path.hasText();
}
} // namespace ZORBEL
