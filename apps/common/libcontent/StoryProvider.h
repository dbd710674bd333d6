#pragma once

#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "core/Uri.h"
#include "libcontent/ContentItem.h"
#include "libcontent/ContentProvider.h"
#include "libcontent/ContentRecords.h"
#include "libcontent/ShowListingBackend.h"
#include "libcontent/Version.h"

namespace ZORBEL
{
// The application's content provider: the stories of the catalogue. At construction it publishes
// the stories of the provider manifest ("story-provider-manifest.xml" in the root) and asks the
// registered show-listing backend (ShowListingHooks) for the required application version and the
// inventory. The answers come back on the constructing thread's run loop, which the owner must
// pump, and are merged on "provider"; a successful inventory rewrites the manifest. Stories are
// never removed.
class StoryProvider : public ContentProvider
{
public:
    static constexpr const char* MANIFEST_NAME = "story-provider-manifest.xml";

    StoryProvider(const char* root, const Uri& certificate);
    StoryProvider(const char* root, const Uri& certificate, const ContentConfig& config);
    // Cancels both backend calls (neither calls back afterwards), tells every provider listener
    // onShutdown, stops "provider" for good, then destroys the stories.
    ~StoryProvider() override;

    static u32 storyProviderType();
    u32 contentType() const override { return storyProviderType(); }

    // The rest runs on "provider" only (and in the constructor before any call was queued).

    // Index of the story of that show, or -1.
    int findStory(ShowId id) const;
    const Version& requiredVersion() const { return m_requiredVersion; }
    u32 numStories() const { return m_stories.count(); }

    void updateStories(const TArray<glintway_show>& shows, bool onlyStored);
    static void createResourceList(const glintway_show& show, TArray<ContentResource>& resources);

    // The backend's answers; context is the provider (null: nothing happens). They queue the
    // merge to "provider" with copies of the arguments.
    static void appVersionUpdateCB(const String& version, const endpoint_status& status, void* context);
    static void showInventoryUpdateCB(TArray<glintway_show>&& shows, const endpoint_status& status,
                                      void* context);

protected:
    void doAddListener(IProviderListener* listener) override;
    void doAddContentListener(long content, IContentListener* listener) override;
    void doRemoveContentListener(long content, IContentListener* listener) override;
    void doUnloadContentResource(long content, Type type, unsigned long instance) override;
    void doUnloadContentResources(bool silent) override;
    void doLoadContentResource(long content, Type type, unsigned long instance, const Uri& local,
                               const Uri& signature, bool removeSource) override;
    void doDownloadResource(long content, Type type, unsigned long instance, const Uri& signature) override;
    void doCancelDownloadResource(long content, Type type, unsigned long instance) override;

    void doAppVersionUpdate(Version version, endpoint_status status);
    void doShowInventoryUpdate(TArray<glintway_show> shows, endpoint_status status);

    void addStory(ShowId id, const StoryMetaData& metadata, const TArray<ContentResource>& resources);
    void updateStory(StoryContent* story, const StoryMetaData& metadata,
                     const TArray<ContentResource>& resources);

private:
    void start();
    // The story a content identifier names; null for one the provider does not hold (never
    // dereferenced before it is found among the stories).
    StoryContent* storyOf(long content) const;
    void notifyError(const endpoint_status& status);
    // Deletes ".part" files of resources no story offers any more.
    void pruneStaleDownloads();
    String manifestPath() const;

    TArray<StoryContent*> m_stories; // owned
    Version m_requiredVersion;
    // The backend calls still able to answer; cancelled first on destruction.
    IShowListingBackend* m_backend = nullptr; // not owned: lives for the process
    IShowListingBackend::CallId m_versionCall = 0;
    IShowListingBackend::CallId m_inventoryCall = 0;
};
} // namespace ZORBEL
