#pragma once

#include "core/Mutex.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "core/Uri.h"
#include "libcontent/ContentListeners.h"
#include "libcontent/ContentRecords.h"
#include "libcontent/ListenerHost.h"

#include <cstdio>

namespace ZORBEL
{
class ContentProvider;
class Store;

// One piece of content the provider offers, with its resources. Downloads a resource through the
// engine's downloader into the provider's downloads directory (resuming a kept ".part"), and
// installs it into the store through a staged, verified swap, so a failed install never loses the
// copy installed before. Runs on "provider" except for the transfer's progress and completion.
//
// Download names: "<show id>-<type>-<instance>-<8 hex of the remote Uri's hash>.part" while the
// transfer runs, "<show id>-<type>-<instance>.<extension of the remote path>" once complete.
class ContentItem : public ListenerHost<IContentListener>
{
public:
    using Type = ContentResource::EType;

    explicit ContentItem(ContentProvider* provider);
    // Cancels every download silently and waits until its transfer callbacks in flight returned.
    ~ContentItem() override;

    // The host's operations; an added listener then hears the item's state (doAddListener).
    bool addListener(IContentListener* listener) override;
    bool removeListener(IContentListener* listener) override;

    virtual u32 contentType() const = 0;
    // The id the store files this item's resources under.
    virtual String storeId() const = 0;
    // The identifier listeners and the provider's operations use for this item.
    long contentId() const { return reinterpret_cast<long>(this); }

    // Index of the first resource with that type and instance, or -1.
    int findResource(u32 type, u64 instance) const;
    u32 numResources(Type type) const;
    // A copy of the resource list.
    TArray<ContentResource> resources() const;
    bool isDownloading(Type type, u64 instance) const;

    bool addResource(const ContentResource& resource);
    // False when an equal resource of that type and instance is present; otherwise replaces it.
    bool updateResource(const ContentResource& resource);
    void downloadResource(Type type, u64 instance, const Uri& signature);
    void cancelDownloadResource(Type type, u64 instance, bool silent);
    void cancelAllDownloads(bool silent);
    // Installs the file at local (a "file://" Uri); packages are always verified.
    bool loadResource(Type type, u64 instance, const Uri& local, const Uri& signature, bool removeSource);
    bool unloadResource(Type type, u64 instance, bool silent);
    bool unloadResources(bool silent);

    // The ".part" name (without ".part") of a download; one plain file name whatever the inputs.
    static String downloadName(const String& id, u32 type, u64 instance, const Uri& remote);
    // The extension of the remote path, without query or fragment; "" when there is none or it is
    // not a plain run of letters, digits, "-" and "_".
    static String remoteExtension(const Uri& remote);
    // Plain http is allowed only to these: "localhost", 127.0.0.0/8 and [::1].
    static bool isLoopbackUrl(const char* url);

    // Test seams: the free space the store is asked for, and how a download's file is opened from
    // its descriptor (null restores the defaults).
    using AvailableBytesFunction = u64 (*)(const Store& store);
    static void setAvailableBytesFunction(AvailableBytesFunction function);
    using OpenStreamFunction = FILE* (*)(int fd);
    static void setOpenStreamFunction(OpenStreamFunction function);

    // Called on the downloader's transfer thread with a registry token as user data.
    static void downloadCallback(int handle, void* token);
    static void progressCallback(int handle, void* token, float progress);

protected:
    virtual void doAddListener(IContentListener* listener);
    virtual void doRemoveListener(IContentListener* listener);
    // The unpacked size the catalogue announces for a resource; 0 when unknown.
    virtual u64 expectedSize(Type type) const;
    // The size of the download the catalogue lists for a resource; 0 when unknown.
    virtual u64 listedDownloadSize(Type type) const;

    ContentProvider* provider() const { return m_provider; }

private:
    struct DownloadInfo;
    struct CompletedDownload
    {
        String path;
        Version version;
    };
    friend struct DownloadRegistry;

    void onTransferProgress(u64 token, float progress);
    void onTransferEnded(u64 token, int handle, bool writeFailed);
    // The caller holds the download mutex.
    void cancelLocked(DownloadInfo* info, bool silent);
    int findDownload(u32 type, u64 instance) const;
    int findDownloadByToken(u64 token) const;
    // The resource under the resource mutex; false when absent.
    bool copyResource(u32 type, u64 instance, ContentResource& out) const;
    void notifyError(const ContentResource& resource, download::EStatus status,
                     const String& cause = String());
    void notifyReason(download::EReason reason, const ContentResource& resource);
    bool install(const ContentResource& resource, const String& source, const Version& version);
    bool hasSpaceFor(u64 bytes);

    ContentProvider* m_provider; // not owned: the provider owns the item
    TArray<ContentResource> m_resources;
    TArray<DownloadInfo*> m_downloads;
    TArray<CompletedDownload> m_completed;
    mutable Mutex m_downloadMutex;
    mutable Mutex m_resourceMutex;
};

// One story of the catalogue.
class StoryContent : public ContentItem
{
public:
    StoryContent(identifier<unsigned long long> id, const StoryMetaData& metadata, ContentProvider* provider);

    static u32 storyContentType();
    u32 contentType() const override { return storyContentType(); }
    String storeId() const override { return m_id.tostr(); }
    identifier<unsigned long long> id() const { return m_id; }
    const StoryMetaData& metadata() const { return m_metadata; }

    // False when equal to the current metadata; otherwise replaces it and tells every listener.
    bool updateMetaData(const StoryMetaData& metadata);

protected:
    void doAddListener(IContentListener* listener) override;
    u64 expectedSize(Type type) const override;
    u64 listedDownloadSize(Type type) const override;

private:
    identifier<unsigned long long> m_id;
    StoryMetaData m_metadata;
};
} // namespace ZORBEL
