#pragma once

// Stories as the application delegate hands them to the shell's screens, built from content
// records the way the delegate copies them.

#include "shell/core/ModelObjects.h"

#include <memory>
#include <string>

namespace ZORBEL::test
{

// A resource of the show with that id; localPath makes it local (a "file://" URI).
inline std::shared_ptr<ContentResourceObj> shellResource(std::int64_t storyId, ContentResource::EType type,
                                                         const std::string& localPath = {})
{
    ContentResource record(ShowId(static_cast<unsigned long long>(storyId)), type, "show",
                           Version(1, 0, 0, ""), Uri("https://127.0.0.1/resource"), 0);
    if (!localPath.empty())
    {
        record.setLocalUri(Uri(("file://" + localPath).c_str()));
        record.setLocalVersion(Version(1, 0, 0, ""));
    }
    return ContentResourceObj::createFromCpp(record);
}

// A story with that handle and id in that state, with a poster that is local when posterPath is
// given.
inline std::shared_ptr<Story> shellStory(std::uint64_t handle, std::int64_t storyId,
                                         std::int64_t state = STORY_STATE_NONE,
                                         const std::string& posterPath = {})
{
    auto story = std::make_shared<Story>(handle);
    story->setStoryId(storyId);
    story->setStoryState(state);
    if (!posterPath.empty())
    {
        story->setResource(shellResource(storyId, ContentResource::TYPE_POSTER, posterPath));
    }
    return story;
}

} // namespace ZORBEL::test
