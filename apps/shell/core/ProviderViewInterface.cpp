/*
 * Forwards each content library callback to the IProviderView behind the owner pointer, turning
 * null C strings into empty ones and float progress into double. Download events are split so that
 * an install reaches onPostInstall before onResourceDownloaded.
 */
#include "shell/core/ProviderViewInterface.h"

#include "core/Log.h"

namespace ZORBEL::provider_view
{

namespace
{
IProviderView* viewOf(void* owner)
{
    // The cast from void* is only correct when owner was made from an IProviderView pointer. A
    // null owner stays null, and each trampoline then returns without a call.
    return static_cast<IProviderView*>(owner);
}
} // namespace

void onAppVersionChanged(void* owner, int upgradeState, const char* requiredVersion)
{
    if (IProviderView* view = viewOf(owner))
    {
        view->onAppVersionChanged(upgradeState, requiredVersion ? requiredVersion : "");
    }
}

void onContentAdded(void* owner, long handle)
{
    if (IProviderView* view = viewOf(owner))
    {
        view->onContentAdded(handle);
    }
}

void onContentRemoved(void* owner, long handle)
{
    if (IProviderView* view = viewOf(owner))
    {
        view->onContentRemoved(handle);
    }
}

void onMetaDataUpdated(void* owner, long handle, const StoryMetaData& metadata)
{
    if (IProviderView* view = viewOf(owner))
    {
        view->onMetadataUpdated(handle, metadata);
    }
}

void onResourceUpdated(void* owner, long handle, const ContentResource& resource)
{
    if (IProviderView* view = viewOf(owner))
    {
        view->onResourceUpdated(handle, resource);
    }
}

void onDownload(void* owner, long handle, download::EReason reason, ContentProvider* provider,
                const ContentResource& resource)
{
    IProviderView* view = viewOf(owner);
    if (!view)
    {
        return;
    }
    if (reason == download::REASON_INSTALLED)
    {
        view->onPostInstall(handle, provider, resource);
    }
    view->onResourceDownloaded(handle, reason, provider, resource);
}

void onDownloadProgress(void* owner, long handle, ContentProvider* provider, const ContentResource& resource,
                        float progress)
{
    if (IProviderView* view = viewOf(owner))
    {
        view->onDownloadProgress(handle, provider, resource, static_cast<double>(progress));
    }
}

void onDownloadError(void* owner, long handle, ContentProvider* provider, const ContentResource& resource,
                     const char* message, int status, const char* cause)
{
    // The log line is written even when no owner hears the error. The short form is used when
    // cause is null or empty.
    if (cause && *cause)
        Log::message("Download error: (%d) - %s (%s)", status, message ? message : "", cause);
    else
        Log::message("Download error: (%d) - %s", status, message ? message : "");
    if (IProviderView* view = viewOf(owner))
    {
        // The owner gets the status and cause but not the message, which goes only to the log.
        view->onDownloadError(handle, provider, resource, status, cause ? cause : "");
    }
}

} // namespace ZORBEL::provider_view
