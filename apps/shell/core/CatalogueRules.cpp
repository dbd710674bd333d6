/*
 * Pure decisions on story and resource data: how a resource update changes the grid, what the
 * resume banner should do, and where a local poster's file lies.
 */
#include "shell/core/CatalogueRules.h"

namespace ZORBEL
{

EGridMembership gridMembership(const ContentResourceObj& resource, bool storyIsListed)
{
    // Posters are checked first, whatever their local state. Any type other than package or poster
    // leaves the grid alone.
    if (resource.type() == RESOURCE_TYPE_POSTER)
    {
        return GRID_MEMBERSHIP_UPDATE_POSTER;
    }
    if (resource.type() != RESOURCE_TYPE_PACKAGE)
    {
        return GRID_MEMBERSHIP_NOTHING;
    }
    if (!resource.local())
    {
        return GRID_MEMBERSHIP_REMOVE;
    }
    return storyIsListed ? GRID_MEMBERSHIP_NOTHING : GRID_MEMBERSHIP_ADD;
}

EResumeBanner resumeBannerAction(const Story* lastStory, bool hasDisplayItem)
{
    if (!lastStory || !lastStory->isResumable())
    {
        return RESUME_BANNER_HIDE;
    }
    const auto poster = lastStory->getResource(RESOURCE_TYPE_POSTER, 0);
    if (poster && poster->local() && hasDisplayItem)
    {
        return RESUME_BANNER_SHOW;
    }
    return RESUME_BANNER_KEEP;
}

std::optional<std::string> localPosterPath(const Story& story)
{
    static constexpr char FILE_SCHEME[] = "file://";
    const auto poster = story.getResource(RESOURCE_TYPE_POSTER, 0);
    if (!poster || !poster->local())
    {
        return std::nullopt;
    }
    const std::string& uri = poster->localUri();
    if (uri.compare(0, sizeof(FILE_SCHEME) - 1, FILE_SCHEME) != 0 || uri.size() == sizeof(FILE_SCHEME) - 1)
    {
        return std::nullopt;
    }
    return uri.substr(sizeof(FILE_SCHEME) - 1);
}

} // namespace ZORBEL
