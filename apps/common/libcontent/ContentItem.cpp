/*
 * Tracks the resources of one content item and carries each one through download, verification and
 * install into the store. downloadResource opens or continues a ".part" file in the provider's
 * downloads directory and hands it to the shared HTTPDownloader. The downloader's callbacks reach
 * the item only through a DownloadRegistry token, so a callback that arrives after the item is
 * destroyed finds no item. A completed transfer is moved to its final path, remembered in
 * m_completed with the version it was started for, and passed to the provider's
 * loadContentResource; loadResource reads that version back when it installs the file.
 * m_resourceMutex guards the resource list, and m_downloadMutex guards the download and completed
 * lists.
 */
#include "libcontent/ContentItem.h"

#include "core/Condition.h"
#include "core/String.h"
#include "core/Log.h"
#include "core/network/HTTPDownloader.h"
#include "libcontent/ArchiveSignature.h"
#include "libcontent/ContentProvider.h"
#include "libcontent/File.h"
#include "libcontent/Store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>

namespace ZORBEL
{
namespace
{
// Room kept free beyond what an install needs: 10 % of it and this much.
constexpr u64 SPACE_MARGIN_BYTES = 16ull * 1024 * 1024;
// Longest extension, in characters, that a downloaded or copied file keeps; a longer one is
// dropped rather than cut.
constexpr u32 MAX_EXTENSION_LENGTH = 16;

// These can be replaced at run time through setAvailableBytesFunction and setOpenStreamFunction;
// null means the store's own free-space figure and fdopen are used. They are atomic so a store on
// one thread and a load on another do not race.
std::atomic<ContentItem::AvailableBytesFunction> s_availableBytes{nullptr};
std::atomic<ContentItem::OpenStreamFunction> s_openStream{nullptr};

// The path of a "file://" Uri ("" for anything else).
String localPath(const Uri& uri)
{
    const char* text = uri.text();
    if (std::strncmp(text, "file://", 7) != 0)
        return String();
    return String(text + 7);
}

String fileUri(const String& path)
{
    String text;
    text.format("file://%s", path.c_str());
    return text;
}

// An extension is kept only when it has 1 to 16 letters, digits, '-' or '_': "mp4" passes, while
// "tar gz" and an empty one do not.
bool isFileCopyExtension(const char* text, size_t length)
{
    if (length == 0 || length > MAX_EXTENSION_LENGTH)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '-' && c != '_')
            return false;
    }
    return true;
}

// The extension of a local path's file name, under the same rules as a remote one.
String pathExtension(const String& path)
{
    const char* text = path.c_str();
    const char* slash = std::strrchr(text, '/');
    const char* name = slash ? slash + 1 : text;
    const char* dot = std::strrchr(name, '.');
    // No dot, or a dot that starts the name as in "/d/.hidden", means no extension;
    // "/d/story.v2.zip" gives "zip".
    if (!dot || dot == name)
        return String();
    const size_t length = std::strlen(dot + 1);
    return isFileCopyExtension(dot + 1, length) ? String(dot + 1) : String();
}

FILE* openStream(int fd)
{
    // A set hook takes the descriptor instead and decides the buffering itself.
    const ContentItem::OpenStreamFunction function = s_openStream.load();
    if (function)
        return function(fd);
    FILE* stream = ::fdopen(fd, "w");
    // Unbuffered: each of libcurl's blocks goes straight to the file, so a process killed mid-transfer
    // leaves a ".part" that holds every byte received before it.
    if (stream)
        std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}
} // namespace

// Transfer callbacks carry a token rather than the item's address: the item may be gone by the
// time a late callback runs. Each token owns its download's open file until the completion, so the
// file is closed only once the transfer that writes it has ended, whatever became of the item.
struct DownloadRegistry
{
    // One running transfer; its slot stays in the map from add until finish, or until end finds
    // its item detached.
    struct Slot
    {
        ContentItem* item = nullptr; // null once the item is destroyed
        FILE* file = nullptr;
        String path;
        int busy = 0; // callbacks of the item running now
    };

    Mutex mutex;
    Condition changed{&mutex};
    std::map<u64, Slot> slots;
    // Starts at 1, so no token is ever 0, the value a fresh DownloadInfo holds.
    u64 nextToken = 1;

    static DownloadRegistry& get()
    {
        // Never destroyed: a transfer thread may still report after static destruction began.
        static DownloadRegistry* s_registry = new DownloadRegistry();
        return *s_registry;
    }

    // Called before the request goes to the downloader, so a token exists for every callback the
    // downloader can make.
    u64 add(ContentItem* item, FILE* file, const String& path)
    {
        Mutex::Auto lock(mutex);
        const u64 token = nextToken++;
        Slot& slot = slots[token];
        slot.item = item;
        slot.file = file;
        slot.path = path;
        return token;
    }

    // The item of a live token, marked busy; null when the token is gone or detached.
    ContentItem* enter(u64 token)
    {
        Mutex::Auto lock(mutex);
        auto found = slots.find(token);
        if (found == slots.end() || !found->second.item)
            return nullptr;
        // The busy count makes detach wait until this callback has called leave.
        ++found->second.busy;
        return found->second.item;
    }

    void leave(u64 token)
    {
        Mutex::Auto lock(mutex);
        auto found = slots.find(token);
        if (found != slots.end())
            --found->second.busy;
        // Broadcasts on every leave so that a detach waiting in changed.wait checks the counts
        // again.
        changed.broadcast();
    }

    // The transfer has ended: closes the file. Returns the live item (marked busy) or null, in
    // which case the download's file has been deleted and the token dropped.
    ContentItem* end(u64 token, bool& writeFailed)
    {
        Mutex::Auto lock(mutex);
        auto found = slots.find(token);
        if (found == slots.end())
            return nullptr;
        Slot& slot = found->second;
        writeFailed = false;
        if (slot.file)
        {
            // A stream error during the transfer and a failing close, which flushes any buffered
            // bytes, both count as a failed write.
            writeFailed = std::ferror(slot.file) != 0;
            writeFailed = std::fclose(slot.file) != 0 || writeFailed;
            slot.file = nullptr;
        }
        if (!slot.item)
        {
            // The item is destroyed, so nothing will install or resume this file.
            file::remove(slot.path, false);
            slots.erase(found);
            return nullptr;
        }
        // The item stays busy until finish, so detach also waits for the completion handling to
        // end.
        ++slot.busy;
        return slot.item;
    }

    void finish(u64 token)
    {
        Mutex::Auto lock(mutex);
        // Dropping the slot also drops its busy count, which ends any wait in detach on it.
        slots.erase(token);
        changed.broadcast();
    }

    // No callback of the item runs or starts after this returns.
    void detach(ContentItem* item)
    {
        Mutex::Auto lock(mutex);
        // Clearing the item pointer first stops enter and end from handing the item out again. The
        // loop then waits while any detached slot, including slots of items detached earlier,
        // still has a callback inside.
        for (auto& [token, slot] : slots)
            if (slot.item == item)
                slot.item = nullptr;
        for (;;)
        {
            // Busy counts of detached slots belong to callbacks that entered before the detach.
            bool busy = false;
            for (auto& [token, slot] : slots)
                if (slot.item == nullptr && slot.busy > 0)
                    busy = true;
            if (!busy)
                return;
            changed.wait();
        }
    }
};

// Per-transfer state, kept in m_downloads from downloadResource until onTransferEnded removes it;
// once listed, it is read and changed under m_downloadMutex.
struct ContentItem::DownloadInfo
{
    u32 type = 0;
    u64 instance = 0;
    u64 token = 0;
    int handle = -1; // filled in once the downloader has taken the request
    String url;
    String partPath;
    String finalPath;
    Uri signature;
    // The catalogue version the download was started for; the install checks and records it.
    Version version;
    // The limit passed to the downloader: maxPackageBytes for packages, maxResourceBytes
    // otherwise. It also decides whether a failed ".part" is too large to keep.
    u64 maxBytes = 0;
    // Makes REASON_PROGRESS go out once, with the first progress report.
    bool progressReported = false;
    bool cancelled = false;
    // Asked for again while a cancelled transfer was ending: started once it has.
    bool restart = false;
    Uri restartSignature;
};

ContentItem::ContentItem(ContentProvider* provider) : m_provider(provider) {}

ContentItem::~ContentItem()
{
    // A silent cancel comes first so that no listener hears of it. detach then waits for callbacks
    // already inside this item; after that, late completions only close and delete their files and
    // never reach the DownloadInfo objects deleted below.
    cancelAllDownloads(true);
    DownloadRegistry::get().detach(this);
    for (u32 i = 0; i < m_downloads.count(); ++i)
        delete m_downloads[i];
}

bool ContentItem::addListener(IContentListener* listener)
{
    // The replay runs only when the host accepts the listener, so a refused listener gets no
    // calls.
    if (!ListenerHost<IContentListener>::addListener(listener))
        return false;
    doAddListener(listener);
    return true;
}

bool ContentItem::removeListener(IContentListener* listener)
{
    if (!ListenerHost<IContentListener>::removeListener(listener))
        return false;
    doRemoveListener(listener);
    return true;
}

void ContentItem::doAddListener(IContentListener* listener)
{
    // A snapshot, so the listener calls run without m_resourceMutex held.
    const TArray<ContentResource> list = resources();
    for (u32 i = 0; i < list.count(); ++i)
        listener->onResourceUpdated(contentId(), list[i]);
}

void ContentItem::doRemoveListener(IContentListener*) {}

// 0 means the size is unknown: install then measures the file itself, and onTransferEnded skips
// its 416 check.
u64 ContentItem::expectedSize(Type) const
{
    return 0;
}

u64 ContentItem::listedDownloadSize(Type) const
{
    return 0;
}

// Returns the index of the (type, instance) entry, or -1. A pair appears at most once, because
// addResource, the only place that appends, refuses duplicates.
int ContentItem::findResource(u32 type, u64 instance) const
{
    Mutex::Auto lock(m_resourceMutex);
    for (u32 i = 0; i < m_resources.count(); ++i)
        if (m_resources[i].type() == type && m_resources[i].instance() == instance)
            return static_cast<int>(i);
    return -1;
}

u32 ContentItem::numResources(Type type) const
{
    Mutex::Auto lock(m_resourceMutex);
    u32 count = 0;
    for (u32 i = 0; i < m_resources.count(); ++i)
        count += m_resources[i].type() == type ? 1 : 0;
    return count;
}

TArray<ContentResource> ContentItem::resources() const
{
    Mutex::Auto lock(m_resourceMutex);
    TArray<ContentResource> copy;
    // A copy, so callers can iterate over it without holding the mutex while the list changes.
    copy.copy(m_resources);
    return copy;
}

bool ContentItem::copyResource(u32 type, u64 instance, ContentResource& out) const
{
    Mutex::Auto lock(m_resourceMutex);
    for (u32 i = 0; i < m_resources.count(); ++i)
    {
        if (m_resources[i].type() == type && m_resources[i].instance() == instance)
        {
            out = m_resources[i];
            return true;
        }
    }
    return false;
}

bool ContentItem::isDownloading(Type type, u64 instance) const
{
    Mutex::Auto lock(m_downloadMutex);
    const int index = findDownload(type, instance);
    // A cancelled transfer stays listed until its completion runs, but it no longer counts as
    // downloading.
    return index >= 0 && !m_downloads[u32(index)]->cancelled;
}

// Takes no lock of its own: every caller holds m_downloadMutex.
int ContentItem::findDownload(u32 type, u64 instance) const
{
    for (u32 i = 0; i < m_downloads.count(); ++i)
        if (m_downloads[i]->type == type && m_downloads[i]->instance == instance)
            return static_cast<int>(i);
    return -1;
}

int ContentItem::findDownloadByToken(u64 token) const
{
    for (u32 i = 0; i < m_downloads.count(); ++i)
        if (m_downloads[i]->token == token)
            return static_cast<int>(i);
    return -1;
}

void ContentItem::notifyReason(download::EReason reason, const ContentResource& resource)
{
    notify([&](IContentListener* listener)
           { listener->onDownload(reason, m_provider, contentId(), resource); });
}

void ContentItem::notifyError(const ContentResource& resource, download::EStatus status, const String& cause)
{
    // The listener always gets the message; the log line is written only when a cause is given.
    const char* message = download::statusMessage(status);
    if (cause.hasText())
        Log::error("ContentItem: %s %s", message, cause.c_str());
    notify([&](IContentListener* listener)
           { listener->onDownloadError(m_provider, contentId(), resource, message, status, cause.c_str()); });
}

bool ContentItem::addResource(const ContentResource& resource)
{
    // An existing (type, instance) is left untouched and still reported as added, with no
    // notification.
    if (findResource(resource.type(), resource.instance()) >= 0)
        return true;
    // The local Uri, size and version come only from the store, whatever the caller's copy says,
    // so a catalogue entry cannot make a resource look installed.
    ContentResource added = resource;
    added.setLocalUri(Uri());
    added.setSize(0);
    added.setLocalVersion(Version());
    if (const StoreItem* stored = m_provider->store().get(storeId(), resource.type()))
    {
        added.setLocalUri(Uri(fileUri(stored->path()).c_str()));
        added.setSize(stored->size());
        added.setLocalVersion(Version(stored->version()));
    }
    {
        Mutex::Auto lock(m_resourceMutex);
        m_resources.pushBack(added);
    }
    notify([&](IContentListener* listener) { listener->onResourceUpdated(contentId(), added); });
    return true;
}

bool ContentItem::updateResource(const ContentResource& resource)
{
    {
        Mutex::Auto lock(m_resourceMutex);
        for (u32 i = 0; i < m_resources.count(); ++i)
        {
            if (m_resources[i].type() != resource.type() || m_resources[i].instance() != resource.instance())
                continue;
            // When nothing has changed, nothing is done and no listener is told.
            if (m_resources[i] == resource)
                return false;
            // The entry is removed and added again so its local fields are read fresh from the
            // store and listeners get onResourceUpdated. A pair not yet in the list is simply
            // added.
            m_resources.remove(i);
            break;
        }
    }
    return addResource(resource);
}

String ContentItem::downloadName(const String& id, u32 type, u64 instance, const Uri& remote)
{
    // The id is used only when it is a plain run of digits no longer than a 64-bit number's, so
    // the name stays one short file name.
    bool digits = id.hasText() && id.length() <= 20;
    for (u32 i = 0; digits && i < id.length(); ++i)
        digits = std::isdigit(static_cast<unsigned char>(id[i])) != 0;
    String name;
    // Example: id "4711", type 2, instance 7 and a Uri hash of 0x1a2b give "4711-2-7-00001a2b". A
    // different Uri for the same resource gets a different ".part".
    name.format("%s-%u-%llu-%08x", digits ? id.c_str() : "0", type, static_cast<unsigned long long>(instance),
                remote.hash());
    return name;
}

String ContentItem::remoteExtension(const Uri& remote)
{
    // The path without query or fragment, then its last name's extension.
    const char* path = remote.path();
    if (!path)
        return String();
    // A query or fragment still in the path is cut off, so "/s/a.zip?x=1" ends before the '?'.
    const size_t end = std::strcspn(path, "?#");
    // "//authority/path": the authority is no file name ("https://example.com" has none).
    size_t first = 0;
    if (path[0] == '/' && path[1] == '/')
    {
        const char* slash = std::strchr(path + 2, '/');
        if (!slash || static_cast<size_t>(slash - path) >= end)
            return String();
        first = static_cast<size_t>(slash - path);
    }
    size_t nameStart = first;
    for (size_t i = first; i < end; ++i)
        if (path[i] == '/')
            nameStart = i + 1;
    size_t dot = end;
    for (size_t i = nameStart; i < end; ++i)
        if (path[i] == '.')
            dot = i;
    // No dot, or a dot that starts the last name as in "/.env", gives no extension;
    // "/media/clip.tar.gz" gives "gz".
    if (dot == end || dot == nameStart)
        return String();
    if (!isFileCopyExtension(path + dot + 1, end - dot - 1))
        return String();
    return String(path + dot + 1).slice(0, static_cast<i32>(end - dot - 1));
}

bool ContentItem::isLoopbackUrl(const char* url)
{
    // Only the authority between "://" and the first '/', '?' or '#' is checked, and any user info
    // up to the last '@' is skipped.
    const char* start = std::strstr(url, "://");
    if (!start)
        return false;
    start += 3;
    const size_t authorityLength = std::strcspn(start, "/?#");
    String authority = String(start).slice(0, static_cast<i32>(authorityLength));
    const char* host = authority.c_str();
    if (const char* at = std::strrchr(host, '@'))
        host = at + 1;
    // The IPv6 loopback must be written exactly, with or without a port.
    if (std::strncmp(host, "[::1]", 5) == 0)
        return host[5] == '\0' || host[5] == ':';
    const size_t hostLength = std::strcspn(host, ":");
    const String name = String(host).slice(0, static_cast<i32>(hostLength));
    // Compared as written, so "LOCALHOST" does not match.
    if (name == "localhost")
        return true;
    // Four decimal parts, the first 127.
    unsigned parts[4];
    char tail = 0;
    if (std::sscanf(name.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4)
        return false;
    for (unsigned part : parts)
        if (part > 255)
            return false;
    // sscanf also accepts spaces and signs before a number, so every character must be a digit or
    // a dot; "127.+1.0.1" is refused here.
    for (u32 i = 0; i < name.length(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])) && name[i] != '.')
            return false;
    return parts[0] == 127;
}

void ContentItem::setAvailableBytesFunction(AvailableBytesFunction function)
{
    s_availableBytes.store(function);
}

void ContentItem::setOpenStreamFunction(OpenStreamFunction function)
{
    s_openStream.store(function);
}

void ContentItem::downloadResource(Type type, u64 instance, const Uri& signature)
{
    ContentResource resource;
    {
        Mutex::Auto lock(m_downloadMutex);
        // One transfer per (type, instance): a running transfer absorbs the new request.
        const int running = findDownload(type, instance);
        if (running >= 0)
        {
            // A cancelled transfer still ending owns the ".part": start again once it has.
            DownloadInfo* info = m_downloads[u32(running)];
            if (info->cancelled)
            {
                // The restart uses the signature of the latest request.
                info->restart = true;
                info->restartSignature = signature;
            }
            return;
        }
    }
    // An unknown resource is ignored without any notice.
    if (!copyResource(type, instance, resource))
        return;
    // An installed resource downloads again only to update it to a newer catalogue version.
    if (resource.local() && !(resource.localVersion() < resource.version()))
    {
        Log::message("ContentItem: version %s of %s is installed; the catalogue's %s is not newer, nothing "
                     "to download",
                     resource.localVersion().str().c_str(), storeId().c_str(),
                     resource.version().str().c_str());
        return;
    }

    const Uri& remote = resource.remoteUri();
    const ContentConfig& config = m_provider->config();
    const u32 kind = remote.kind();
    const bool web = remote.isValid() && (kind == Uri::KIND_HTTP || kind == Uri::KIND_HTTPS);
    // Any scheme other than http or https is refused. Plain http to a host that is not loopback is
    // refused only when httpOnlyForLoopback is set.
    if (!web || (kind == Uri::KIND_HTTP && config.httpOnlyForLoopback && !isLoopbackUrl(remote.text())))
    {
        Log::warning(
            "ContentItem: %s is not a download this library makes (https, or http to a loopback host)",
            remote.text());
        String cause;
        cause.format("%s: not a download this library makes (https, or http to a loopback host)",
                     remote.text());
        notifyError(resource, download::STATUS_DOWNLOAD_FAILED, cause);
        return;
    }

    const String id = storeId();
    const String name = downloadName(id, type, instance, remote);
    String partPath;
    partPath.format("%s/%s.part", m_provider->downloadsDir().c_str(), name.c_str());
    const String extension = remoteExtension(remote);
    String finalPath;
    // The final name has no Uri hash, so a newer download of the same resource replaces the older
    // file when it is moved into place.
    finalPath.format("%s/%s-%u-%llu%s%s", m_provider->downloadsDir().c_str(), id.c_str(), type,
                     static_cast<unsigned long long>(instance), extension.hasText() ? "." : "",
                     extension.c_str());

    // A ".part" left by an interrupted transfer of the same resource and Uri is continued.
    const int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    struct stat info;
    FILE* stream = nullptr;
    // With O_NOFOLLOW, open fails when the path is a symbolic link, and S_ISREG rejects anything
    // but a plain file. Without O_TRUNC, earlier bytes stay, and the seek to the end appends after
    // them.
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::lseek(fd, 0, SEEK_END) >= 0)
        stream = openStream(fd);
    if (!stream)
    {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        String cause;
        cause.format("cannot open %s for the download: %s", partPath.c_str(),
                     error != 0 ? std::strerror(error) : "not a regular file");
        notifyError(resource, download::STATUS_DOWNLOAD_FAILED, cause);
        return;
    }
    // The server is asked for bytes from the current size onward: a ".part" of 3,000,000 bytes
    // resumes at offset 3,000,000, and a new one starts at 0.
    const u64 resumeFrom = static_cast<u64>(info.st_size);

    DownloadInfo* entry = new DownloadInfo();
    entry->type = type;
    entry->instance = instance;
    entry->url = remote.text();
    entry->partPath = partPath;
    entry->finalPath = finalPath;
    entry->signature = signature;
    entry->version = resource.version();
    entry->maxBytes =
        type == ContentResource::TYPE_PACKAGE ? config.maxPackageBytes : config.maxResourceBytes;
    // From here the registry owns the stream; end closes it when the transfer finishes.
    entry->token = DownloadRegistry::get().add(this, stream, partPath);

    DownloadRequest request;
    request.m_url = remote.text();
    request.m_destination = DOWNLOAD_TO_FILE;
    request.m_file = stream;
    request.m_fileName = partPath;
    request.m_onComplete = &ContentItem::downloadCallback;
    request.m_onProgress = &ContentItem::progressCallback;
    // Only the token travels through the downloader, never this item's address.
    request.m_completeUserData = reinterpret_cast<void*>(static_cast<uintptr_t>(entry->token));
    request.m_progressUserData = request.m_completeUserData;
    request.m_resumeFrom = resumeFrom;
    request.m_maxBytes = entry->maxBytes;
    request.m_caFile = config.caFile;

    // The entry is findable before the transfer can report; its handle follows.
    {
        Mutex::Auto lock(m_downloadMutex);
        m_downloads.pushBack(entry);
    }
    notifyReason(download::REASON_STARTED, resource);
    const u64 token = entry->token;
    // The mutex is not held during addDownload, so the completion may already have removed the
    // entry by the time the mutex is taken again below.
    const int handle = HTTPDownloader::getInstance()->addDownload(request, false);
    Mutex::Auto lock(m_downloadMutex);
    const int index = findDownloadByToken(token);
    if (index < 0)
        return; // already ended
    m_downloads[u32(index)]->handle = handle;
    // A cancel that arrived before the handle was known could only mark the entry, so the
    // downloader is told now.
    if (m_downloads[u32(index)]->cancelled)
        HTTPDownloader::getInstance()->cancelDownload(handle);
}

void ContentItem::progressCallback(int, void* token, float progress)
{
    const u64 key = static_cast<u64>(reinterpret_cast<uintptr_t>(token));
    DownloadRegistry& registry = DownloadRegistry::get();
    // Null when the item is destroyed or the slot is gone; otherwise the item cannot be deleted
    // until leave is called.
    ContentItem* item = registry.enter(key);
    if (!item)
        return;
    item->onTransferProgress(key, progress);
    registry.leave(key);
}

void ContentItem::downloadCallback(int handle, void* token)
{
    const u64 key = static_cast<u64>(reinterpret_cast<uintptr_t>(token));
    DownloadRegistry& registry = DownloadRegistry::get();
    bool writeFailed = false;
    // end closes the file in every case; a null item means the file is already deleted and nothing
    // else remains to do.
    ContentItem* item = registry.end(key, writeFailed);
    if (!item)
        return;
    item->onTransferEnded(key, handle, writeFailed);
    registry.finish(key);
}

void ContentItem::onTransferProgress(u64 token, float progress)
{
    Mutex::Auto lock(m_downloadMutex);
    const int index = findDownloadByToken(token);
    // Late reports from a cancelled or ended transfer are dropped.
    if (index < 0 || m_downloads[u32(index)]->cancelled)
        return;
    DownloadInfo* info = m_downloads[u32(index)];
    ContentResource resource;
    if (copyResource(info->type, info->instance, resource))
    {
        if (!info->progressReported)
            notifyReason(download::REASON_PROGRESS, resource);
        // Listeners run with m_downloadMutex held.
        notify([&](IContentListener* listener)
               { listener->onDownloadProgress(m_provider, contentId(), resource, progress); });
    }
    // Set even when the resource has left the list, so a later report does not send
    // REASON_PROGRESS.
    info->progressReported = true;
}

void ContentItem::onTransferEnded(u64 token, int handle, bool writeFailed)
{
    HTTPDownloader* downloader = HTTPDownloader::getInstance();
    // The status and transfer details are read before m_downloadMutex is taken.
    const u32 status = downloader->checkDownloadStatus(handle);
    DownloadTransferInfo transfer;
    downloader->transferInfo(handle, transfer);

    Mutex::Auto lock(m_downloadMutex);
    const int index = findDownloadByToken(token);
    if (index < 0)
        return;
    DownloadInfo* info = m_downloads[u32(index)];
    // The entry leaves the list at once, so isDownloading reports the resource as idle and a new
    // downloadResource can start a fresh transfer.
    m_downloads.remove(u32(index));

    if (info->cancelled || status == DOWNLOAD_CANCELLED)
    {
        // Cancelled: the partial file goes, silently (the cancel told the listeners).
        file::remove(info->partPath, false);
        // A download requested during the cancel now goes back through the provider, with its
        // saved signature, since the ".part" is gone.
        if (info->restart)
            m_provider->downloadContentResource(contentId(), Type(info->type), info->instance,
                                                info->restartSignature);
        delete info;
        return;
    }

    ContentResource resource;
    const bool exists = copyResource(info->type, info->instance, resource);
    // A transfer that completed but whose file write failed still counts as a failure.
    bool failed = status != DOWNLOAD_COMPLETED || writeFailed;
    String cause;
    if (writeFailed)
        cause.format("writing %s failed", info->partPath.c_str());
    else if (failed)
        cause.format("%s: %s", info->url.c_str(),
                     transfer.failure.hasText() ? transfer.failure.c_str() : "the transfer failed");
    // A range the server cannot serve because the ".part" already holds the whole listed download:
    // it is complete, and verification decides on it.
    const u64 listed = listedDownloadSize(Type(info->type));
    // Example: the listed size is 5,000,000 and the ".part" already holds 5,000,000 bytes, so the
    // request resuming at offset 5,000,000 gets 416; the file then goes on to verification.
    if (failed && !writeFailed && status == DOWNLOAD_FAILED && transfer.httpStatus == 416 && listed > 0 &&
        file::size(info->partPath) == listed)
    {
        failed = false;
        cause = String();
    }
    if (!failed)
    {
        // Overwrites any older file at the final path.
        if (file::move(info->partPath, info->finalPath, true))
        {
            // Remembered by path so loadResource installs the file under the version the download
            // was started for, not whatever the catalogue lists by then.
            m_completed.pushBack(CompletedDownload{info->finalPath, info->version});
            // A resource dropped from the list in the meantime is not installed, and its file is
            // removed.
            if (exists)
                m_provider->loadContentResource(contentId(), Type(info->type), info->instance,
                                                Uri(fileUri(info->finalPath).c_str()), info->signature, true);
            else
                file::remove(info->finalPath, false);
        }
        else
        {
            cause.format("cannot move %s into place", info->partPath.c_str());
            failed = true;
        }
    }
    if (failed)
    {
        // A transfer of the file's own bytes (200 or 206) that stopped part way keeps them for the
        // next attempt; anything else (a write failure, an error or redirect reply, a refused
        // range, a full limit) leaves nothing worth resuming.
        // A range that does not continue the ".part" says nothing good of what it holds either.
        const u64 kept = file::size(info->partPath);
        // Example: a 206 reply cut off after 2 MiB, under a 10 MiB limit, keeps its 2 MiB. A 404
        // body, or a ".part" that has reached the limit, is deleted.
        const bool body = transfer.httpStatus == 200 || transfer.httpStatus == 206;
        if (writeFailed || !body || transfer.rangeRefused || kept == 0 ||
            (info->maxBytes > 0 && kept >= info->maxBytes))
            file::remove(info->partPath, false);
        // Listeners hear only of resources that are still listed; for the others the failure is
        // only logged.
        if (exists)
            notifyError(resource, download::STATUS_DOWNLOAD_FAILED, cause);
        else
            Log::error("ContentItem: %s", cause.c_str());
    }
    delete info;
}

void ContentItem::cancelDownloadResource(Type type, u64 instance, bool silent)
{
    Mutex::Auto lock(m_downloadMutex);
    const int index = findDownload(type, instance);
    if (index >= 0)
        cancelLocked(m_downloads[u32(index)], silent);
}

void ContentItem::cancelLocked(DownloadInfo* info, bool silent)
{
    // A second cancel does nothing, so listeners hear REASON_CANCELLED only once.
    if (info->cancelled)
        return;
    // Only marked: the transfer thread may still write the file, and the completion, which
    // the downloader runs for a cancelled transfer too, closes and deletes it.
    info->cancelled = true;
    // An explicit cancel also drops any restart requested earlier.
    info->restart = false;
    // The handle is -1 until addDownload returns; in that case downloadResource sends the cancel
    // itself.
    if (info->handle >= 0)
        HTTPDownloader::getInstance()->cancelDownload(info->handle);
    ContentResource resource;
    if (!silent && copyResource(info->type, info->instance, resource))
        notifyReason(download::REASON_CANCELLED, resource);
}

void ContentItem::cancelAllDownloads(bool silent)
{
    Mutex::Auto lock(m_downloadMutex);
    // Each entry is only marked here; each one leaves the list when its completion runs.
    for (u32 i = 0; i < m_downloads.count(); ++i)
        cancelLocked(m_downloads[i], silent);
}

bool ContentItem::hasSpaceFor(u64 bytes)
{
    const Store& store = m_provider->store();
    const AvailableBytesFunction function = s_availableBytes.load();
    const u64 available = function ? function(store) : store.availableBytes();
    // Example: 100 MiB (104,857,600 bytes) needs 104,857,600 + 10,485,760 + 16,777,216 =
    // 132,120,576 bytes free.
    const u64 needed = bytes + bytes / 10 + SPACE_MARGIN_BYTES;
    if (available >= needed)
        return true;
    Log::error("ContentItem: %llu bytes free in the store, %llu needed",
               static_cast<unsigned long long>(available), static_cast<unsigned long long>(needed));
    return false;
}

bool ContentItem::install(const ContentResource& resource, const String& source, const Version& version)
{
    Store& store = m_provider->store();
    const String id = storeId();
    const u32 type = resource.type();
    String staging;
    if (type == ContentResource::TYPE_PACKAGE)
    {
        // The metadata's unpacked size, when known, or else the archive's own size, is what must
        // fit.
        const u64 announced = expectedSize(Type(type));
        if (!hasSpaceFor(announced ? announced : file::size(source)))
        {
            notifyError(resource, download::STATUS_STORE_ERROR);
            return false;
        }
        PackageExpectation expected;
        // strtoll reads the leading digits of the store id; an id without leading digits gives 0
        // as the expected show id.
        expected.showId = static_cast<i64>(std::strtoll(id.c_str(), nullptr, 10));
        expected.version = version.str();
        String reason;
        // A failed call has already aborted its own staging, so this path needs no abort.
        if (!verifyAndUnpack(m_provider->certificate(), m_provider->archivePassword(), source, store, id,
                             type, &expected, staging, &reason, m_provider->config().unzipLimits))
        {
            // A refusal of the disk rather than of the package is a store error.
            const bool diskFailed = reason == file::unzipResultText(file::UNZIP_WRITE_FAILED) ||
                                    reason == file::unzipResultText(file::UNZIP_TARGET_FAILED) ||
                                    reason == "the store cannot stage the package";
            String cause;
            if (reason.hasText())
                cause.format("%s: %s", source.c_str(), reason.c_str());
            notifyError(resource,
                        diskFailed ? download::STATUS_STORE_ERROR : download::STATUS_SIGNATURE_FAILED, cause);
            return false;
        }
        // A package is committed as its whole staging directory; other types commit the single
        // copied file below.
        if (!store.commit(staging, id, version.str(), type))
        {
            store.abort(staging);
            notifyError(resource, download::STATUS_STORE_ERROR);
            return false;
        }
    }
    else
    {
        if (!file::isfile(source) || !hasSpaceFor(file::size(source)))
        {
            notifyError(resource, download::STATUS_STORE_ERROR);
            return false;
        }
        // An empty staging path means the store could not stage; the check below catches it
        // without calling abort.
        staging = store.stage(id, type);
        const String extension = pathExtension(source);
        String target;
        // Example: id "4711", type 3, instance 2 and a source ending in ".png" give
        // "<staging>/4711-3-2.png".
        target.format("%s/%s-%u-%llu%s%s", staging.c_str(), id.c_str(), type,
                      static_cast<unsigned long long>(resource.instance()), extension.hasText() ? "." : "",
                      extension.c_str());
        if (!staging.hasText() || !file::copy(source, target, false) ||
            !store.commit(target, id, version.str(), type))
        {
            if (staging.hasText())
                store.abort(staging);
            notifyError(resource, download::STATUS_STORE_ERROR);
            return false;
        }
    }
    return true;
}

bool ContentItem::loadResource(Type type, u64 instance, const Uri& local, const Uri&, bool removeSource)
{
    const String source = localPath(local);
    // The version the download was started for, or the catalogue's for a file given directly.
    Version version;
    bool fromDownload = false;
    {
        Mutex::Auto lock(m_downloadMutex);
        // Each completed download is used only once; the same path given again later gets the
        // catalogue version.
        for (u32 i = 0; i < m_completed.count(); ++i)
        {
            if (m_completed[i].path == source)
            {
                version = m_completed[i].version;
                fromDownload = true;
                m_completed.remove(i);
                break;
            }
        }
    }

    ContentResource resource;
    bool result = false;
    // A resource that is no longer listed is not installed, though removeSource still deletes its
    // file.
    if (copyResource(type, instance, resource))
    {
        if (!fromDownload)
            version = resource.version();
        notifyReason(download::REASON_INSTALLING, resource);
        // The installed copy stays local and playable until the new one is committed.
        if (source.hasText() && install(resource, source, version))
        {
            // The store entry written by commit supplies the local path and size.
            const StoreItem* stored = m_provider->store().get(storeId(), type);
            if (!stored)
            {
                notifyError(resource, download::STATUS_STORE_ERROR);
            }
            else
            {
                {
                    Mutex::Auto lock(m_resourceMutex);
                    for (u32 i = 0; i < m_resources.count(); ++i)
                    {
                        ContentResource& entry = m_resources[i];
                        if (entry.type() != type || entry.instance() != instance)
                            continue;
                        entry.setLocalUri(Uri(fileUri(stored->path()).c_str()));
                        entry.setSize(stored->size());
                        // The version recorded is the one that was installed.
                        entry.setLocalVersion(version);
                        resource = entry;
                    }
                }
                notifyReason(download::REASON_INSTALLED, resource);
                notify([&](IContentListener* listener)
                       { listener->onResourceUpdated(contentId(), resource); });
                result = true;
            }
        }
        else if (!source.hasText())
        {
            notifyError(resource, download::STATUS_STORE_ERROR);
        }
    }
    // The source is deleted whether or not the install worked.
    if (removeSource && source.hasText())
        file::remove(source, false);
    return result;
}

bool ContentItem::unloadResource(Type type, u64 instance, bool silent)
{
    ContentResource resource;
    // Returns false only for an unknown resource; a resource that is not installed already counts
    // as unloaded.
    if (!copyResource(type, instance, resource))
        return false;
    if (!resource.local())
        return true;
    m_provider->store().remove(storeId(), type);
    {
        Mutex::Auto lock(m_resourceMutex);
        for (u32 i = 0; i < m_resources.count(); ++i)
        {
            ContentResource& entry = m_resources[i];
            if (entry.type() != type || entry.instance() != instance)
                continue;
            // Cleared the same way addResource marks a resource as not installed.
            entry.setLocalUri(Uri());
            entry.setSize(0);
            entry.setLocalVersion(Version());
            resource = entry;
        }
    }
    if (!silent)
        notify([&](IContentListener* listener) { listener->onResourceUpdated(contentId(), resource); });
    return true;
}

bool ContentItem::unloadResources(bool silent)
{
    // Transfers are cancelled first, with the same silence setting.
    cancelAllDownloads(silent);
    // Every resource in the list, bonus media included.
    const TArray<ContentResource> list = resources();
    bool all = true;
    for (u32 i = 0; i < list.count(); ++i)
        all = unloadResource(list[i].type(), list[i].instance(), silent) && all;
    return all;
}

StoryContent::StoryContent(identifier<unsigned long long> id, const StoryMetaData& metadata,
                           ContentProvider* provider)
    : ContentItem(provider), m_id(id), m_metadata(metadata)
{
}

u32 StoryContent::storyContentType()
{
    // Computed once, on first use, and reused after that.
    static const u32 s_type = hashstr("com.vexmoor.glintwaystories.content.story");
    return s_type;
}

bool StoryContent::updateMetaData(const StoryMetaData& metadata)
{
    if (metadata == m_metadata)
        return false;
    m_metadata = metadata;
    notify([&](IContentListener* listener) { listener->onMetaDataUpdated(contentId(), m_metadata); });
    return true;
}

void StoryContent::doAddListener(IContentListener* listener)
{
    // Metadata goes out before the resources, so a new listener knows the item before hearing
    // about its files.
    listener->onMetaDataUpdated(contentId(), m_metadata);
    ContentItem::doAddListener(listener);
}

u64 StoryContent::expectedSize(Type type) const
{
    // Only the package has sizes in the metadata; the 0 for other types turns off the checks that
    // use them, here and in listedDownloadSize.
    return type == ContentResource::TYPE_PACKAGE ? m_metadata.size() : 0;
}

u64 StoryContent::listedDownloadSize(Type type) const
{
    return type == ContentResource::TYPE_PACKAGE ? m_metadata.downloadSize() : 0;
}
} // namespace ZORBEL
