/*
 * Implements the provider's front door. Each public operation hands its protected partner to
 * dispatch for the "provider" worker and returns true before that call runs, so success or failure
 * reaches users only through listeners. The constructor derives the downloads and store
 * directories from root, creates the downloads directory, reads the archive password and clears
 * what an earlier run left behind. cleanDownloads keeps only regular ".part" files. pruneDownloads
 * then narrows those to the names a caller still wants.
 */
#include "libcontent/ContentProvider.h"

#include "core/Log.h"

#include <cstring>

namespace ZORBEL
{
namespace
{
constexpr const char* PART_SUFFIX = ".part";

// The length check keeps the pointer arithmetic inside text; for example, "a" against ".part"
// gives false without reading before the start of text.
bool endsWith(const char* text, const char* suffix)
{
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && std::strcmp(text + length - suffixLength, suffix) == 0;
}

// Joins with a single "/" and no normalisation, so a directory that already ends in "/" gives "//"
// in the path.
String joinPath(const String& directory, const char* name)
{
    String path;
    path.format("%s/%s", directory.c_str(), name);
    return path;
}
} // namespace

ContentProvider::ContentProvider(const char* root, const Uri& certificate)
    : ContentProvider(root, certificate, ContentConfig())
{
}

ContentProvider::ContentProvider(const char* root, const Uri& certificate, const ContentConfig& config)
    : Dispatcher("provider"), m_root(root), m_downloads(joinPath(String(root), "downloads")),
      m_store(joinPath(String(root), "store")), m_certificate(certificate), m_config(config)
{
    // A failure shows later as a download whose target cannot be opened.
    file::mkdir(m_downloads, 0755, false);
    // A failed read is only logged and construction goes on, leaving m_password as the loader set
    // it.
    if (!loadArchivePassword(m_config.passwordSource, m_password))
        Log::error("ContentProvider: the archive password cannot be read; packages will not open");
    // Runs inside the constructor, before any operation of this provider can be queued, so it
    // cannot race a transfer this provider started.
    cleanDownloads();
}

ContentProvider::~ContentProvider()
{
    // Normally done by the concrete provider already; nothing queued may run past this point.
    cancel();
}

bool ContentProvider::addListener(IProviderListener* listener)
{
    dispatch<ContentProvider>(this, &ContentProvider::doAddListener, listener);
    return true;
}

bool ContentProvider::removeListener(IProviderListener* listener)
{
    dispatch<ContentProvider>(this, &ContentProvider::doRemoveListener, listener);
    return true;
}

bool ContentProvider::addContentListener(long content, IContentListener* listener)
{
    dispatch<ContentProvider>(this, &ContentProvider::doAddContentListener, content, listener);
    return true;
}

bool ContentProvider::removeContentListener(long content, IContentListener* listener)
{
    dispatch<ContentProvider>(this, &ContentProvider::doRemoveContentListener, content, listener);
    return true;
}

bool ContentProvider::downloadContentResource(long content, Type type, unsigned long instance,
                                              const Uri& signature)
{
    dispatch<ContentProvider>(this, &ContentProvider::doDownloadResource, content, type, instance, signature);
    return true;
}

bool ContentProvider::cancelDownloadContentResource(long content, Type type, unsigned long instance)
{
    dispatch<ContentProvider>(this, &ContentProvider::doCancelDownloadResource, content, type, instance);
    return true;
}

bool ContentProvider::unloadContentResource(long content, Type type, unsigned long instance)
{
    dispatch<ContentProvider>(this, &ContentProvider::doUnloadContentResource, content, type, instance);
    return true;
}

bool ContentProvider::unloadContentResources(bool silent)
{
    dispatch<ContentProvider>(this, &ContentProvider::doUnloadContentResources, silent);
    return true;
}

bool ContentProvider::loadContentResource(long content, Type type, unsigned long instance, const Uri& local,
                                          const Uri& signature, bool removeSource)
{
    dispatch<ContentProvider>(this, &ContentProvider::doLoadContentResource, content, type, instance, local,
                              signature, removeSource);
    return true;
}

bool ContentProvider::validate(const String& path, const String& password) const
{
    // Uses the certificate and unzip limits fixed at construction; the password is the caller's
    // argument, not necessarily archivePassword().
    return verifyArchive(m_certificate, password, path, nullptr, nullptr, m_config.unzipLimits);
}

void ContentProvider::doAddListener(IProviderListener* listener)
{
    // The host's own operation: the overrides above would queue this call again.
    ListenerHost<IProviderListener>::addListener(listener);
}

void ContentProvider::doRemoveListener(IProviderListener* listener)
{
    ListenerHost<IProviderListener>::removeListener(listener);
}

void ContentProvider::cleanDownloads()
{
    const TArray<String> names = file::entries(m_downloads);
    for (u32 i = 0; i < names.count(); ++i)
    {
        const String& name = names[i];
        const String path = joinPath(m_downloads, name.c_str());
        // A ".part" name survives only as a regular file; a directory with that suffix is removed
        // like any other leftover.
        if (endsWith(name.c_str(), PART_SUFFIX) && file::kindOf(path) == file::KIND_FILE)
            continue;
        // A failed delete is only warned about, and the loop goes on with the next entry.
        if (!file::remove(path, true))
            Log::warning("ContentProvider: cannot delete %s from the downloads directory", name.c_str());
    }
}

void ContentProvider::pruneDownloads(const TArray<String>& keep)
{
    const TArray<String> names = file::entries(m_downloads);
    for (u32 i = 0; i < names.count(); ++i)
    {
        const String& name = names[i];
        // Entries without the suffix are left in place here, unlike in cleanDownloads.
        if (!endsWith(name.c_str(), PART_SUFFIX))
            continue;
        // Strips the suffix: "42-1-0-0a1b2c3d.part" has length 20, so slice(0, 15) gives
        // "42-1-0-0a1b2c3d" for matching against keep.
        const String stem = name.slice(0, static_cast<i32>(name.length() - std::strlen(PART_SUFFIX)));
        bool kept = false;
        // A linear search that stops at the first match; an empty keep deletes every ".part" file.
        for (u32 k = 0; k < keep.count() && !kept; ++k)
            kept = keep[k] == stem;
        if (!kept)
            file::remove(joinPath(m_downloads, name.c_str()), false);
    }
}
} // namespace ZORBEL
