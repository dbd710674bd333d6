#pragma once

// The content bridge's trampolines: plain functions that hand every content library call to the
// bridge's owner, an IProviderView given as an untyped pointer. They run on the thread the content
// library calls from ("provider" or a transfer thread) and switch no thread; the records are valid
// only during the call. A null owner hears nothing.

#include "libcontent/ContentRecords.h"

#include <string>

namespace ZORBEL
{

class ContentProvider;

// What the bridge's owner hears (the application delegate's model).
class IProviderView
{
public:
    virtual ~IProviderView() = default;

    virtual void onAppVersionChanged(int upgradeState, const char* requiredVersion) = 0;
    virtual void onContentAdded(long handle) = 0;
    virtual void onContentRemoved(long handle) = 0;
    virtual void onMetadataUpdated(long handle, const StoryMetaData& metadata) = 0;
    virtual void onResourceUpdated(long handle, const ContentResource& resource) = 0;
    virtual void onPostInstall(long handle, ContentProvider* provider, const ContentResource& resource) = 0;
    virtual void onResourceDownloaded(long handle, download::EReason reason, ContentProvider* provider,
                                      const ContentResource& resource) = 0;
    virtual void onDownloadProgress(long handle, ContentProvider* provider, const ContentResource& resource,
                                    double progress) = 0;
    // cause: what went wrong, naming the URL or file; may be empty.
    virtual void onDownloadError(long handle, ContentProvider* provider, const ContentResource& resource,
                                 int status, const std::string& cause) = 0;
};

namespace provider_view
{
void onAppVersionChanged(void* owner, int upgradeState, const char* requiredVersion);
void onContentAdded(void* owner, long handle);
void onContentRemoved(void* owner, long handle);
void onMetaDataUpdated(void* owner, long handle, const StoryMetaData& metadata);
void onResourceUpdated(void* owner, long handle, const ContentResource& resource);
// Reason 3 (installed) first reaches onPostInstall, then every reason onResourceDownloaded.
void onDownload(void* owner, long handle, download::EReason reason, ContentProvider* provider,
                const ContentResource& resource);
void onDownloadProgress(void* owner, long handle, ContentProvider* provider, const ContentResource& resource,
                        float progress);
// Logs "Download error: (status) - message" and the cause for every resource, then tells the owner.
void onDownloadError(void* owner, long handle, ContentProvider* provider, const ContentResource& resource,
                     const char* message, int status, const char* cause);
} // namespace provider_view

} // namespace ZORBEL
