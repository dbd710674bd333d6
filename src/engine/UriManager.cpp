#include "engine/UriManager.h"

#include "core/Locator.h"
#include "core/Log.h"
#include "engine/EngineLocator.h"

#include <cstring>
#include <new>

namespace ZORBEL
{
namespace
{
// Resources and their loaders reach the manager through EngineLocator, however it was made.
[[maybe_unused]] const bool s_cachedSlotBound =
    (Locator::bindCachedSlot(&EngineLocator::m_cachedUriMgr), true);
} // namespace

namespace
{
bool isDotDot(const char* part, u32 length)
{
    return length == 2 && part[0] == '.' && part[1] == '.';
}

} // namespace

bool UriManager::isInsidePackage(const char* scheme, const char* path)
{
    // The scheme becomes one directory name.
    if (!scheme || !scheme[0] || std::strchr(scheme, '/') || std::strcmp(scheme, ".") == 0 ||
        std::strcmp(scheme, "..") == 0)
        return false;
    if (!path)
        return true;
    if (path[0] == '/')
        return false;
    // No ".." part anywhere, even one that would come back inside: packages are read as they
    // are named.
    const char* part = path;
    for (const char* p = path;; ++p)
    {
        if (*p == '/' || *p == '\0')
        {
            if (isDotDot(part, static_cast<u32>(p - part)))
                return false;
            if (*p == '\0')
                break;
            part = p + 1;
        }
    }
    return true;
}

UriManager::UriManager() : m_cache(THashTable<UriInfo*>::DEFAULT_BUCKETS) {}

UriManager::~UriManager()
{
    clear();
    m_cache.deallocate();
}

UriManager::UriInfo* UriManager::addUriToCache(const Uri& uri)
{
    Mutex::Auto lock(m_mutex);
    UriInfo* info = nullptr;
    if (m_cache.find(uri.hash(), &info))
        return info;
    info = new (std::nothrow) UriInfo();
    if (!info)
        return nullptr;
    info->uri.copyFrom(uri);
    if (uri.isValid() && isInsidePackage(uri.scheme(), uri.path()))
    {
        info->path.copy(uri.scheme());
        info->path.append("/");
        info->path.append(uri.path());
    }
    else
    {
        // Callers read the entry's path without checking the entry, so a refused URI still gets
        // one; its empty path opens nothing. It is kept, so the warning comes once per URI.
        Log::warning("UriManager: refusing \"%s\": it names no file of a package", uri.text());
    }
    m_cache.insert(uri.hash(), info);
    return info;
}

bool UriManager::findUri(u32 hash, Uri& out)
{
    Mutex::Auto lock(m_mutex);
    UriInfo* info = nullptr;
    if (!m_cache.find(hash, &info) || !info)
        return false;
    out.copyFrom(info->uri);
    return true;
}

void UriManager::clear()
{
    Mutex::Auto lock(m_mutex);
    for (THashTable<UriInfo*>::Iterator it = m_cache.begin(); it; it.step())
        delete it.value();
    m_cache.clear();
}

u32 UriManager::getCount()
{
    Mutex::Auto lock(m_mutex);
    return m_cache.count();
}
} // namespace ZORBEL
