#pragma once

// What every screen that follows the catalogue hears from the application delegate. All calls
// arrive on the main thread, in the order the content library reported the changes; the records
// are the interface's own copies and may be kept.

#include "shell/core/ModelObjects.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ZORBEL
{

class StoryProtocol
{
public:
    virtual ~StoryProtocol() = default;

    virtual void storyAdded(const std::shared_ptr<Story>& story) = 0;
    virtual void storyRemoved(std::int64_t storyId) = 0;
    virtual void storyError(const std::shared_ptr<Story>& story) = 0;
    virtual void storyMetadataUpdated(const std::shared_ptr<Story>& story,
                                      const std::shared_ptr<StoryMetaDataObj>& metadata) = 0;
    virtual void storyResourceUpdated(const std::shared_ptr<Story>& story,
                                      const std::shared_ptr<ContentResourceObj>& resource) = 0;
    virtual void downloadState(const std::shared_ptr<Story>& story,
                               const std::shared_ptr<ContentResourceObj>& resource, std::int64_t state) = 0;
    // progress as the content library reports it.
    virtual void downloadProgress(const std::shared_ptr<Story>& story,
                                  const std::shared_ptr<ContentResourceObj>& resource, double progress) = 0;
    // errorCode: -1, -2 or -3 as the delegate maps the library's status; cause: what went wrong,
    // naming the URL or file (may be empty).
    virtual void downloadError(const std::shared_ptr<Story>& story,
                               const std::shared_ptr<ContentResourceObj>& resource, std::int64_t errorCode,
                               const std::string& cause) = 0;
};

} // namespace ZORBEL
