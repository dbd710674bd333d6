#pragma once

// The application delegate's rules as plain functions: how the content library's codes map onto
// the interface's, which resources are fetched or dropped on their own, when a package transfer
// is refused for lack of space, and how far behind the catalogue's required version this build is.

#include "libcontent/ContentRecords.h"
#include "libcontent/Version.h"

#include <cstdint>
#include <optional>

namespace ZORBEL
{

class ContentResourceObj;
class StoryMetaDataObj;

// How far this application's version is behind the one the catalogue requires.
enum EUpgradeState : int
{
    UPGRADE_NONE = 0,
    UPGRADE_MAJOR = 1,
    UPGRADE_MINOR = 2,
    UPGRADE_SUBMINOR = 3,
};

// Nothing when application is not below required (or either is not a valid version); otherwise
// the first number that is behind, UPGRADE_NONE when only the tag orders lower.
std::optional<EUpgradeState> upgradeState(const Version& application, const Version& required);

// 1..7 are the content library's resource types; anything else is 0.
std::int64_t getContentResourceType(std::int64_t type);
// A download reason as a story state: started 1, progress 2, installing 3, installed 4,
// cancelled 6; anything else 0.
std::int64_t getStoryState(std::int64_t reason);
// A download status as the screens' error code: -1, -2 and -3 kept, lower is -1, 0 and above 0.
std::int64_t getErrorCode(std::int64_t status);

enum EResourceAction : int
{
    RESOURCE_KEEP = 0,
    RESOURCE_REMOVE = 1,
    RESOURCE_DOWNLOAD = 2,
};

// What happens on its own when a resource is announced: an outdated local resource is dropped (a
// package only when its major or first minor number moved), a missing small resource is fetched
// (bonus images and videos are not), packages download only on request.
EResourceAction automaticDecision(const ContentResourceObj& resource);

// True when a package transfer must stop for lack of space: the package's size and download size
// together exceed the free bytes. Without metadata, or with free space unknown (negative), the
// transfer goes on (the content library checks again before it stages the install).
bool spaceCheckRefuses(const StoryMetaDataObj* metadata, std::int64_t freeBytes);

} // namespace ZORBEL
