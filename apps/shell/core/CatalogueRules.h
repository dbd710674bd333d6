#pragma once

// The catalogue screens' decisions on a story: which stories the grid of installed stories
// holds, when the carousel offers to resume the last story, and where a story's poster lies.

#include "shell/core/ModelObjects.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ZORBEL
{

// Resource types as the content library numbers them.
inline constexpr std::int64_t RESOURCE_TYPE_PACKAGE = 1;
inline constexpr std::int64_t RESOURCE_TYPE_POSTER = 2;

enum EGridMembership : int
{
    GRID_MEMBERSHIP_NOTHING = 0,
    GRID_MEMBERSHIP_ADD = 1,
    GRID_MEMBERSHIP_REMOVE = 2,
    GRID_MEMBERSHIP_UPDATE_POSTER = 3,
};

// What a resource update does to the grid: a package that is local adds a story the grid does
// not hold yet, a package that is not local removes it, a poster rebuilds its cell.
EGridMembership gridMembership(const ContentResourceObj& resource, bool storyIsListed);

enum EResumeBanner : int
{
    RESUME_BANNER_HIDE = 0,
    RESUME_BANNER_SHOW = 1,
    RESUME_BANNER_KEEP = 2, // resumable, but its poster or display data are not at hand yet
};

// lastStory: the story of the last-played id, or none when no story has it. hasDisplayItem:
// whether the display data know the id.
EResumeBanner resumeBannerAction(const Story* lastStory, bool hasDisplayItem);

// The file of the story's poster (type 2, instance 0) when it is local with a file URI.
std::optional<std::string> localPosterPath(const Story& story);

} // namespace ZORBEL
