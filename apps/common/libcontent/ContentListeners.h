#pragma once

// What the content library tells its users. Provider listeners hear about the catalogue and the
// provider's life, content listeners about one content item. Which thread makes each call is
// listed in ContentProvider.h.

#include "libcontent/ContentRecords.h"

namespace ZORBEL
{
class ContentProvider;

class IProviderListener
{
public:
    virtual ~IProviderListener() = default;
    virtual void onRequiredAppVersion(ContentProvider* provider, const Version& version) = 0;
    virtual void onContentAdded(ContentProvider* provider, long content) = 0;
    // Part of the interface; this library never raises it.
    virtual void onContentRemoved(ContentProvider* provider, long content) = 0;
    virtual void onShutdown(ContentProvider* provider) = 0;
    virtual void onError(ContentProvider* provider, const char* message, int code) = 0;
};

class IDownloadListener
{
public:
    using Reason = download::EReason;
    using Status = download::EStatus;

    virtual void onDownload(Reason reason, ContentProvider* provider, long content,
                            const ContentResource& resource) = 0;
    virtual void onDownloadProgress(ContentProvider* provider, long content, const ContentResource& resource,
                                    float progress) = 0;
    // message is the fixed text of status; cause says what went wrong, naming the URL or file
    // ("http://host/x.zip: HTTP status 500"), and is "" where there is nothing more to say.
    virtual void onDownloadError(ContentProvider* provider, long content, const ContentResource& resource,
                                 const char* message, Status status, const char* cause) = 0;

protected:
    // Not deleted through this interface.
    ~IDownloadListener() = default;
};

class IContentListener : public IDownloadListener
{
public:
    virtual ~IContentListener() = default;
    virtual void onMetaDataUpdated(long content, const StoryMetaData& metadata) = 0;
    virtual void onResourceUpdated(long content, const ContentResource& resource) = 0;
};
} // namespace ZORBEL
