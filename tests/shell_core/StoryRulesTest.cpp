// The application delegate's rules: code mappings, the upgrade state against the catalogue's
// required version, the automatic resource decisions and the space check of a package transfer.

#include "shell/core/ModelObjects.h"
#include "shell/core/StoryRules.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ZORBEL;

namespace
{
// Builds a Version from text; text that is not a version still yields a Version object, which
// upgradeState has to handle.
Version version(const char* text)
{
    return Version(String(text));
}

// Builds a remote resource offering the given version. When installed is non-null, it also gets a
// local file URI and version, so it counts as local.
std::shared_ptr<ContentResourceObj> resource(ContentResource::EType type, const char* offered,
                                             const char* installed)
{
    ContentResource record(ShowId(1), type, String("demo"), version(offered), Uri("http://127.0.0.1/x"), 0);
    if (installed)
    {
        record.setLocalUri(Uri("file:///tmp/x"));
        record.setLocalVersion(version(installed));
    }
    return ContentResourceObj::createFromCpp(record);
}
} // namespace

TEST(StoryRules, CodesMapAsTheScreensExpect)
{
    // Reason codes 0 to 4 map to states 1, 2, 3, 4 and 6 (there is no 5), and any other code, such
    // as 5 or -1, maps to 0.
    const std::pair<std::int64_t, std::int64_t> states[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4},
                                                            {4, 6}, {5, 0}, {-1, 0}};
    for (const auto& [reason, state] : states)
        EXPECT_EQ(getStoryState(reason), state) << reason;

    // Statuses -1 to -3 pass through, other negative ones (including the lowest int) become -1,
    // and zero or positive ones become 0.
    const std::pair<std::int64_t, std::int64_t> errors[] = {
        {-1, -1}, {-2, -2}, {-3, -3}, {-7, -1}, {5, 0}, {0, 0}, {std::numeric_limits<int>::min(), -1}};
    for (const auto& [status, code] : errors)
        EXPECT_EQ(getErrorCode(status), code) << status;

    // Resource types 1 to 7 pass through unchanged, and anything outside that range becomes 0.
    for (std::int64_t type = 1; type <= 7; ++type)
        EXPECT_EQ(getContentResourceType(type), type);
    for (std::int64_t type : {0, 8, -1, 100})
        EXPECT_EQ(getContentResourceType(type), 0) << type;
}

TEST(StoryRules, UpgradeStateNamesTheFirstNumberBehind)
{
    // The first component that differs decides. Against 1.2.3, "1.1.9" asks for nothing because
    // minor 1 is behind 2, even though 9 is greater than 3.
    const Version app = version("1.2.3");
    EXPECT_EQ(upgradeState(app, version("2.0.0")), UPGRADE_MAJOR);
    EXPECT_EQ(upgradeState(app, version("1.3.0")), UPGRADE_MINOR);
    EXPECT_EQ(upgradeState(app, version("1.2.4")), UPGRADE_SUBMINOR);
    EXPECT_EQ(upgradeState(app, version("1.2.3")), std::nullopt);
    EXPECT_EQ(upgradeState(app, version("1.1.9")), std::nullopt);
    EXPECT_EQ(upgradeState(app, version("0.9.0")), std::nullopt);
    // A reply that is no version asks for nothing.
    EXPECT_EQ(upgradeState(app, version("not a version")), std::nullopt);
    // A default Version, like unparsable text, asks for nothing.
    EXPECT_EQ(upgradeState(app, Version()), std::nullopt);
}

TEST(StoryRules, AutomaticDecisionsFetchSmallResourcesAndDropOutdatedOnes)
{
    struct Case
    {
        ContentResource::EType type;
        const char* offered;
        const char* installed; // null: not local
        EResourceAction action;
    } cases[] = {
        {ContentResource::TYPE_POSTER, "1.1.0", "1.0.0", RESOURCE_REMOVE},
        {ContentResource::TYPE_POSTER, "1.0.0", "1.0.0", RESOURCE_KEEP},
        {ContentResource::TYPE_POSTER, "1.0.0", nullptr, RESOURCE_DOWNLOAD},
        {ContentResource::TYPE_RESUME_BANNER, "1.0.0", nullptr, RESOURCE_DOWNLOAD},
        {ContentResource::TYPE_STRINGS, "1.0.0", nullptr, RESOURCE_DOWNLOAD},
        {ContentResource::TYPE_BONUS_PREVIEW, "1.0.0", nullptr, RESOURCE_DOWNLOAD},
        {ContentResource::TYPE_BONUS_IMAGE, "1.0.0", nullptr, RESOURCE_KEEP},
        {ContentResource::TYPE_BONUS_VIDEO, "1.0.0", nullptr, RESOURCE_KEEP},
        {ContentResource::TYPE_BONUS_VIDEO, "1.0.1", "1.0.0", RESOURCE_REMOVE},
        {ContentResource::TYPE_PACKAGE, "1.0.0", nullptr, RESOURCE_KEEP},
        {ContentResource::TYPE_PACKAGE, "1.0.7", "1.0.0", RESOURCE_KEEP},
        {ContentResource::TYPE_PACKAGE, "1.0.0-b", "1.0.0-a", RESOURCE_KEEP},
        {ContentResource::TYPE_PACKAGE, "1.1.0", "1.0.0", RESOURCE_REMOVE},
        {ContentResource::TYPE_PACKAGE, "2.0.0", "1.9.9", RESOURCE_REMOVE},
        {ContentResource::TYPE_PACKAGE, "1.0.0", "1.0.0", RESOURCE_KEEP},
    };
    // Type, offered and installed versions are streamed so a failing row can be named.
    for (const Case& c : cases)
        EXPECT_EQ(automaticDecision(*resource(c.type, c.offered, c.installed)), c.action)
            << c.type << " offered " << c.offered << " installed " << (c.installed ? c.installed : "-");
}

TEST(StoryRules, SpaceCheckRefusesOnlyWhatDoesNotFit)
{
    glintway_show show;
    show.id = ShowId(1);
    show.name = "demo";
    // The check compares size plus downloadSize with the free bytes: 600 + 400 = 1000, so 999 free
    // bytes is refused and exactly 1000 fits.
    show.size = 600;
    show.downloadSize = 400;
    const auto metadata = StoryMetaDataObj::createFromCpp(StoryMetaData(show));
    ASSERT_EQ(metadata->size() + metadata->downloadSize(), 1000u);
    EXPECT_TRUE(spaceCheckRefuses(metadata.get(), 999));
    EXPECT_FALSE(spaceCheckRefuses(metadata.get(), 1000));
    EXPECT_FALSE(spaceCheckRefuses(metadata.get(), 5000));
    // Unknown free space and a story without metadata let the transfer go on.
    EXPECT_FALSE(spaceCheckRefuses(metadata.get(), -1));
    EXPECT_FALSE(spaceCheckRefuses(nullptr, 0));

    // Sizes whose sum passes 64 bits are refused, not wrapped round.
    show.size = std::numeric_limits<std::uint64_t>::max();
    show.downloadSize = 2;
    const auto huge = StoryMetaDataObj::createFromCpp(StoryMetaData(show));
    // The largest uint64 plus 2 would wrap round to 1, which would fit any free space, so this sum
    // must be refused even with the largest int64 free.
    EXPECT_TRUE(spaceCheckRefuses(huge.get(), std::numeric_limits<std::int64_t>::max()));
}
