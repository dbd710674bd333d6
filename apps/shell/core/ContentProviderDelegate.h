#pragma once

// The content bridge: owns the application's one story provider, listens to it as provider and
// content listener, and passes the interface's requests to it. Every call it hears goes through
// the trampolines of ProviderViewInterface.h to its owner, on the thread the content library
// called from; requests only queue work on the provider and may come from any thread.

#include "core/Uri.h"
#include "libcontent/ContentListeners.h"
#include "libcontent/ContentProvider.h"
#include "libcontent/Version.h"

#include <memory>
#include <string>

namespace ZORBEL
{

class StoryProvider;

struct ContentBridgeConfig
{
    ContentConfig content;
    // This application's version, against which the catalogue's required one is weighed; empty
    // means the build's own.
    std::string applicationVersion;
};

class ContentProviderDelegate : public IProviderListener, public IContentListener
{
public:
    ContentProviderDelegate(void* owner, const char* root, const char* certificatePath,
                            const ContentBridgeConfig& config);
    // Destroys the provider: it announces its shut-down and stops its worker, so that nothing
    // reaches the owner afterwards.
    ~ContentProviderDelegate() override;

    ContentProviderDelegate(const ContentProviderDelegate&) = delete;
    ContentProviderDelegate& operator=(const ContentProviderDelegate&) = delete;

    StoryProvider* provider() const { return m_provider.get(); }

    void listenToStory(long id);
    void stopListeningToStory(long id);
    void downloadResource(long id, ContentResource::Type type, unsigned long instance, const Uri& signature);
    void cancelDownload(long id, ContentResource::Type type, unsigned long instance);
    void removeResource(long id, ContentResource::Type type, unsigned long instance);
    void removeAllResources(bool silent);
    // The archive stays where it is (the application's resources are read-only).
    void loadResource(long id, ContentResource::Type type, unsigned long instance, const Uri& archive,
                      const Uri& signature);

    void onRequiredAppVersion(ContentProvider* provider, const Version& required) override;
    void onContentAdded(ContentProvider* provider, long id) override;
    void onContentRemoved(ContentProvider* provider, long id) override;
    // Neither the shut-down notice nor backend errors reach the interface.
    void onShutdown(ContentProvider* provider) override;
    void onError(ContentProvider* provider, const char* message, int code) override;

    void onDownload(Reason reason, ContentProvider* provider, long id,
                    const ContentResource& resource) override;
    void onDownloadProgress(ContentProvider* provider, long id, const ContentResource& resource,
                            float progress) override;
    void onDownloadError(ContentProvider* provider, long id, const ContentResource& resource,
                         const char* message, Status status, const char* cause) override;
    void onMetaDataUpdated(long id, const StoryMetaData& metadata) override;
    void onResourceUpdated(long id, const ContentResource& resource) override;

private:
    void* m_owner;
    Version m_applicationVersion;
    // Declared last: destroyed first, while everything its calls use still exists.
    std::unique_ptr<StoryProvider> m_provider;
};

// "file://" and the path, or an empty Uri for an empty path.
Uri certificateUri(const char* certificatePath);

ContentProviderDelegate* createContentProviderDelegate(void* owner, const char* root,
                                                       const char* certificatePath);
ContentProviderDelegate* createContentProviderDelegate(void* owner, const char* root,
                                                       const char* certificatePath,
                                                       const ContentBridgeConfig& config);
// Null does nothing.
void destroyContentProviderDelegate(ContentProviderDelegate* delegate);

} // namespace ZORBEL
