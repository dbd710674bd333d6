#pragma once

#include "core/String.h"
#include "core/Types.h"
#include "core/Uri.h"
#include "libcontent/ArchiveSignature.h"
#include "libcontent/ContentListeners.h"
#include "libcontent/ContentRecords.h"
#include "libcontent/Dispatcher.h"
#include "libcontent/File.h"
#include "libcontent/ListenerHost.h"
#include "libcontent/Store.h"

namespace ZORBEL
{
// Settings of a content provider; the defaults are what the short constructor uses.
struct ContentConfig
{
    static constexpr u64 DEFAULT_MAX_PACKAGE_BYTES = 4ull * 1024 * 1024 * 1024;
    static constexpr u64 DEFAULT_MAX_RESOURCE_BYTES = 64ull * 1024 * 1024;

    // Where the package archives' password is read from (an unset variable gives "").
    ArchivePasswordSource passwordSource{"", "ZORBEL_ARCHIVE_PASSWORD"};
    // PEM file of the CAs that TLS peers are checked against; "" uses the system's.
    String caFile;
    // Plain http is fetched only from a loopback host (127.0.0.0/8, ::1, localhost).
    bool httpOnlyForLoopback = true;
    // A package transfer, and any other resource's transfer, fails beyond these.
    u64 maxPackageBytes = DEFAULT_MAX_PACKAGE_BYTES;
    u64 maxResourceBytes = DEFAULT_MAX_RESOURCE_BYTES;
    // What unpacking a package may produce.
    file::UnzipLimits unzipLimits;
};

// The content library's front door. Every public operation queues its protected partner, with
// copies of its arguments, on the worker thread "provider" and returns true at once; the calls run
// there one at a time in the order they were queued. Results reach users through listeners.
//
// Which thread calls each listener:
//   "provider": onRequiredAppVersion, onContentAdded, onError, onDownload with reason 0, 2, 3 or 4,
//     onDownloadError with status -2 or -3, onMetaDataUpdated, onResourceUpdated;
//   the downloader's transfer thread: onDownload with reason 1, onDownloadProgress,
//     onDownloadError with status -1;
//   the thread destroying the provider: onShutdown.
// A listener must not call back synchronously into the same content item or wait for "provider".
//
// The long of every content operation is the content identifier handed out by onContentAdded; an
// identifier the provider does not hold is ignored. A concrete provider calls cancel() first in
// its destructor, before anything its queued calls use is destroyed.
class ContentProvider : public Dispatcher, public ListenerHost<IProviderListener>
{
public:
    using Type = ContentResource::EType;

    // The configuration's defaults.
    ContentProvider(const char* root, const Uri& certificate);
    ContentProvider(const char* root, const Uri& certificate, const ContentConfig& config);
    ~ContentProvider() override;

    virtual u32 contentType() const = 0;

    bool addListener(IProviderListener* listener) override;
    bool removeListener(IProviderListener* listener) override;
    virtual bool addContentListener(long content, IContentListener* listener);
    virtual bool removeContentListener(long content, IContentListener* listener);
    virtual bool downloadContentResource(long content, Type type, unsigned long instance,
                                         const Uri& signature);
    virtual bool cancelDownloadContentResource(long content, Type type, unsigned long instance);
    virtual bool unloadContentResource(long content, Type type, unsigned long instance);
    virtual bool unloadContentResources(bool silent);
    virtual bool loadContentResource(long content, Type type, unsigned long instance, const Uri& local,
                                     const Uri& signature, bool removeSource);

    // The archive signature check with the provider's certificate; true when accepted.
    bool validate(const String& path, const String& password) const;

    const String& root() const { return m_root; }
    const String& downloadsDir() const { return m_downloads; }
    Store& store() { return m_store; }
    const Uri& certificate() const { return m_certificate; }
    const ContentConfig& config() const { return m_config; }
    // Read once from the configured source; never logged.
    const String& archivePassword() const { return m_password; }

    // Deletes every ".part" file of the downloads directory that no name in keep (the parts'
    // names without ".part", as ContentItem::downloadName gives them) accounts for.
    void pruneDownloads(const TArray<String>& keep);

protected:
    virtual void doAddListener(IProviderListener* listener);
    virtual void doRemoveListener(IProviderListener* listener);
    virtual void doAddContentListener(long content, IContentListener* listener) = 0;
    virtual void doRemoveContentListener(long content, IContentListener* listener) = 0;
    virtual void doUnloadContentResource(long content, Type type, unsigned long instance) = 0;
    virtual void doUnloadContentResources(bool silent) = 0;
    virtual void doLoadContentResource(long content, Type type, unsigned long instance, const Uri& local,
                                       const Uri& signature, bool removeSource) = 0;
    virtual void doDownloadResource(long content, Type type, unsigned long instance,
                                    const Uri& signature) = 0;
    virtual void doCancelDownloadResource(long content, Type type, unsigned long instance) = 0;

private:
    // Only ".part" files of interrupted downloads survive a restart; anything else left in the
    // downloads directory is a finished file whose install never ran.
    void cleanDownloads();

    String m_root;
    String m_downloads;
    Store m_store;
    Uri m_certificate;
    ContentConfig m_config;
    String m_password;
};
} // namespace ZORBEL
