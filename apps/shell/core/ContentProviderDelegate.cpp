/*
 * Bridges the content library to an opaque owner pointer. The constructor builds the story
 * provider and registers this object as its provider listener. Request methods forward to the
 * provider, and each listener callback passes its arguments to the matching provider_view
 * trampoline with the owner first. A story's content callbacks arrive only after listenToStory
 * registers this object for that id. Only the required-version callback decides anything: it turns
 * the version pair into an upgrade state before telling the owner.
 */
#include "shell/core/ContentProviderDelegate.h"

#include "libbackend/base/AppInfo.h"
#include "libcontent/StoryProvider.h"
#include "shell/core/ProviderViewInterface.h"
#include "shell/core/StoryRules.h"

#include <string>

namespace ZORBEL
{

Uri certificateUri(const char* certificatePath)
{
    // Null and empty paths both give an empty Uri.
    if (!certificatePath || !*certificatePath)
    {
        return Uri();
    }
    return Uri(("file://" + std::string(certificatePath)).c_str());
}

ContentProviderDelegate::ContentProviderDelegate(void* owner, const char* root, const char* certificatePath,
                                                 const ContentBridgeConfig& config)
    : m_owner(owner),
      m_applicationVersion(String(config.applicationVersion.empty() ? applicationVersion()
                                                                    : config.applicationVersion.c_str()))
{
    // A null root is passed on as an empty string.
    m_provider =
        std::make_unique<StoryProvider>(root ? root : "", certificateUri(certificatePath), config.content);
    m_provider->addListener(this);
}

ContentProviderDelegate::~ContentProviderDelegate()
{
    // Resetting in the body destroys the provider before any member of this object, whatever the
    // declaration order.
    m_provider.reset();
}

void ContentProviderDelegate::listenToStory(long id)
{
    // make_unique never yields null and only the destructor clears m_provider, so this check can
    // fail only during destruction.
    if (m_provider)
    {
        m_provider->addContentListener(id, this);
    }
}

void ContentProviderDelegate::stopListeningToStory(long id)
{
    if (m_provider)
    {
        m_provider->removeContentListener(id, this);
    }
}

void ContentProviderDelegate::downloadResource(long id, ContentResource::Type type, unsigned long instance,
                                               const Uri& signature)
{
    if (m_provider)
    {
        m_provider->downloadContentResource(id, type, instance, signature);
    }
}

void ContentProviderDelegate::cancelDownload(long id, ContentResource::Type type, unsigned long instance)
{
    if (m_provider)
    {
        m_provider->cancelDownloadContentResource(id, type, instance);
    }
}

void ContentProviderDelegate::removeResource(long id, ContentResource::Type type, unsigned long instance)
{
    if (m_provider)
    {
        m_provider->unloadContentResource(id, type, instance);
    }
}

void ContentProviderDelegate::removeAllResources(bool silent)
{
    if (m_provider)
    {
        m_provider->unloadContentResources(silent);
    }
}

void ContentProviderDelegate::loadResource(long id, ContentResource::Type type, unsigned long instance,
                                           const Uri& archive, const Uri& signature)
{
    if (m_provider)
    {
        m_provider->loadContentResource(id, type, instance, archive, signature, false);
    }
}

void ContentProviderDelegate::onRequiredAppVersion(ContentProvider*, const Version& required)
{
    // A reply that did not parse as a version asks for nothing.
    const std::optional<EUpgradeState> state = upgradeState(m_applicationVersion, required);
    // Only a state that upgradeState returns reaches the owner, together with the required version
    // as text.
    if (state)
    {
        provider_view::onAppVersionChanged(m_owner, *state, required.str().c_str());
    }
}

void ContentProviderDelegate::onContentAdded(ContentProvider*, long id)
{
    provider_view::onContentAdded(m_owner, id);
}

void ContentProviderDelegate::onContentRemoved(ContentProvider*, long id)
{
    provider_view::onContentRemoved(m_owner, id);
}

void ContentProviderDelegate::onShutdown(ContentProvider*) {}

void ContentProviderDelegate::onError(ContentProvider*, const char*, int) {}

void ContentProviderDelegate::onDownload(Reason reason, ContentProvider* provider, long id,
                                         const ContentResource& resource)
{
    // The owner comes first and the id before the reason, unlike the listener's own argument
    // order.
    provider_view::onDownload(m_owner, id, reason, provider, resource);
}

void ContentProviderDelegate::onDownloadProgress(ContentProvider* provider, long id,
                                                 const ContentResource& resource, float progress)
{
    provider_view::onDownloadProgress(m_owner, id, provider, resource, progress);
}

void ContentProviderDelegate::onDownloadError(ContentProvider* provider, long id,
                                              const ContentResource& resource, const char* message,
                                              Status status, const char* cause)
{
    provider_view::onDownloadError(m_owner, id, provider, resource, message, status, cause);
}

void ContentProviderDelegate::onMetaDataUpdated(long id, const StoryMetaData& metadata)
{
    provider_view::onMetaDataUpdated(m_owner, id, metadata);
}

void ContentProviderDelegate::onResourceUpdated(long id, const ContentResource& resource)
{
    provider_view::onResourceUpdated(m_owner, id, resource);
}

ContentProviderDelegate* createContentProviderDelegate(void* owner, const char* root,
                                                       const char* certificatePath)
{
    // A default config has an empty applicationVersion, so the build's own version is used.
    return createContentProviderDelegate(owner, root, certificatePath, ContentBridgeConfig());
}

ContentProviderDelegate* createContentProviderDelegate(void* owner, const char* root,
                                                       const char* certificatePath,
                                                       const ContentBridgeConfig& config)
{
    // The caller owns the result and frees it with destroyContentProviderDelegate.
    return new ContentProviderDelegate(owner, root, certificatePath, config);
}

void destroyContentProviderDelegate(ContentProviderDelegate* delegate)
{
    delete delegate;
}

} // namespace ZORBEL
