#pragma once

#include "core/Mutex.h"
#include "core/RTTI.h"
#include "core/Service.h"
#include "core/String.h"
#include "core/THashTable.h"
#include "core/Uri.h"

namespace ZORBEL
{
// Turns an engine URI into the path under which the default file system finds it: the scheme
// names the package directory, so common:scripts/x.lua is common/scripts/x.lua. Answers are kept
// for the engine's life. Any thread may ask; one mutex guards the cache.
class UriManager : public Service<UriManager>
{
    ZORBEL_RTTI(UriManager, IService)

public:
    // A resolved URI, owned by the manager; valid until clear() or the manager's destruction.
    struct UriInfo
    {
        Uri uri;
        String path;
    };

    UriManager();
    ~UriManager() override;

    // The cached entry of the URI (keyed by the hash of its whole text), made on first request.
    // A URI without a scheme, or one whose path would leave its package directory (an absolute
    // path, a ".." part, a scheme that is no plain name), gets an entry with an empty path.
    // Null only when no entry can be allocated.
    UriInfo* addUriToCache(const Uri& uri);
    // Copies the cached URI whose text hashes to hash into out; false (out untouched) when no
    // entry has that hash. Resource handles keep only the hash and find their URI here.
    bool findUri(u32 hash, Uri& out);
    // Whether scheme and path name a place inside the scheme's package directory: a plain
    // scheme name, and a relative path without a ".." part.
    static bool isInsidePackage(const char* scheme, const char* path);
    // Destroys every entry.
    void clear();

    u32 getCount();

private:
    Mutex m_mutex;
    THashTable<UriInfo*> m_cache;
};
} // namespace ZORBEL
