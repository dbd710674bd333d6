/*
 * Free functions with no shared state. Each one maps a version, code or resource that it is given
 * to the interface's code, action or verdict, so they may be called in any order.
 */
#include "shell/core/StoryRules.h"

#include "shell/core/ModelObjects.h"

namespace ZORBEL
{

std::optional<EUpgradeState> upgradeState(const Version& application, const Version& required)
{
    // Only an application strictly below required gets an answer; equal or newer versions, and any
    // invalid one, give nothing.
    if (!application.isValid() || !required.isValid() || !(application < required))
    {
        return std::nullopt;
    }
    // Checked from the most to the least significant number: 1.9.0 against 2.0.0 is UPGRADE_MAJOR,
    // 2.3.1 against 2.4.0 is UPGRADE_MINOR, and 2.4.0 against 2.4.2 is UPGRADE_SUBMINOR.
    if (application.major() < required.major())
    {
        return UPGRADE_MAJOR;
    }
    if (application.major() == required.major() && application.minor1() < required.minor1())
    {
        return UPGRADE_MINOR;
    }
    if (application.major() == required.major() && application.minor1() == required.minor1() &&
        application.minor2() < required.minor2())
    {
        return UPGRADE_SUBMINOR;
    }
    // Reached when all three numbers match, so only the tag makes application lower.
    return UPGRADE_NONE;
}

std::int64_t getContentResourceType(std::int64_t type)
{
    // An inclusive range check; a value inside it passes unchanged.
    return type >= ContentResource::TYPE_PACKAGE && type <= ContentResource::TYPE_BONUS_VIDEO ? type : 0;
}

std::int64_t getStoryState(std::int64_t reason)
{
    switch (reason)
    {
    case download::REASON_STARTED:
        return STORY_STATE_DOWNLOAD_REQUESTED;
    case download::REASON_PROGRESS:
        return STORY_STATE_DOWNLOADING;
    case download::REASON_INSTALLING:
        return STORY_STATE_INSTALLING;
    case download::REASON_INSTALLED:
        return STORY_STATE_INSTALLED;
    case download::REASON_CANCELLED:
        return STORY_STATE_DOWNLOAD_CANCELLED;
    // Any reason not listed above, including unknown ones, leaves the story without a state.
    default:
        return STORY_STATE_NONE;
    }
}

std::int64_t getErrorCode(std::int64_t status)
{
    if (status >= 0)
    {
        return 0;
    }
    // With the header's values, -2 stays -2, while -5 falls below STATUS_STORE_ERROR and becomes
    // STATUS_DOWNLOAD_FAILED.
    return status < download::STATUS_STORE_ERROR ? std::int64_t{download::STATUS_DOWNLOAD_FAILED} : status;
}

EResourceAction automaticDecision(const ContentResourceObj& resource)
{
    const Version& offered = resource.version().version();
    const Version& installed = resource.localVersion().version();
    if (resource.type() != ContentResource::TYPE_PACKAGE)
    {
        if (resource.local())
        {
            // Uses the whole version ordering, so any offered version above the installed one
            // drops a local non-package resource.
            return installed < offered ? RESOURCE_REMOVE : RESOURCE_KEEP;
        }
        const bool bonusMedia = resource.type() == ContentResource::TYPE_BONUS_IMAGE ||
                                resource.type() == ContentResource::TYPE_BONUS_VIDEO;
        return bonusMedia ? RESOURCE_KEEP : RESOURCE_DOWNLOAD;
    }
    // A package that moved only in its second minor number is kept: 1.2.0 installed against 1.2.5
    // offered stays.
    if (resource.local() && (installed.major() < offered.major() || installed.minor1() < offered.minor1()))
    {
        return RESOURCE_REMOVE;
    }
    return RESOURCE_KEEP;
}

bool spaceCheckRefuses(const StoryMetaDataObj* metadata, std::int64_t freeBytes)
{
    if (!metadata || freeBytes < 0)
    {
        return false;
    }
    // Two sizes from the catalogue may add up past 64 bits: compared without the sum.
    const auto available = static_cast<std::uint64_t>(freeBytes);
    // The right side runs only when size is at most available, so the subtraction cannot wrap.
    // With 100 free, size 60 and download 50, the check is 50 > 40, so the transfer is refused.
    return metadata->size() > available || metadata->downloadSize() > available - metadata->size();
}

} // namespace ZORBEL
