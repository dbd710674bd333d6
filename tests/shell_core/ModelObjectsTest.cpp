/*
 * Checks the model object wrappers around C++ records: a resource object made from a
 * ContentResource, a Story that keys its resources by type and instance, version objects built
 * from strings or parts and then compared, and a metadata object made from a show record. Each
 * createFromCpp call takes a record, and its getters return the record's values. The checks also
 * show how an unparsable URI, a missing tag and a null input come out.
 */
#include "shell/core/ModelObjects.h"

#include <gtest/gtest.h>

using namespace ZORBEL;

namespace
{
// Builds a resource for show 7 with version 1.2.0 and no tag; only the type, instance and remote
// URI vary.
ContentResource resource(ContentResource::EType type, u64 instance, const char* remote)
{
    return ContentResource(ShowId(7), type, "show", Version(1, 2, 0, ""), Uri(remote), instance);
}
} // namespace

TEST(ShellModelObjects, ResourcesCopyTheirRecordAndKeepTheirTrueType)
{
    ContentResource record = resource(ContentResource::TYPE_RESUME_BANNER, 3, "https://127.0.0.1/banner.png");
    record.setLocalUri(Uri("file:///tmp/banner.png"));
    record.setLocalVersion(Version(1, 1, 0, "beta"));
    const auto object = ContentResourceObj::createFromCpp(record);
    EXPECT_EQ(object->id(), 7u);
    // type() returns the raw enum value, which the check expects to be 3 for TYPE_RESUME_BANNER.
    EXPECT_EQ(object->type(), 3);
    EXPECT_EQ(object->instance(), 3u);
    EXPECT_EQ(object->remoteUri(), "https://127.0.0.1/banner.png");
    EXPECT_EQ(object->localUri(), "file:///tmp/banner.png");
    // local() is true once a local URI has been set.
    EXPECT_TRUE(object->local());
    // An empty tag is left out of the string form, so 1.2.0 with tag "" prints "1.2.0".
    EXPECT_EQ(object->version().strep(), "1.2.0");
    EXPECT_EQ(object->localVersion().tag(), "beta");

    // A remote string that does not parse as a URI comes back empty, and with no local URI set,
    // local() is false.
    const auto noRemote =
        ContentResourceObj::createFromCpp(resource(ContentResource::TYPE_POSTER, 0, "not a uri"));
    EXPECT_EQ(noRemote->remoteUri(), "");
    EXPECT_FALSE(noRemote->local());
}

TEST(ShellModelObjects, StoryReplacesOnlyTheResourceOfTheSameTypeAndInstance)
{
    Story story(42);
    // The story is constructed with 42, yet getStoryId reports -1 and the state is NONE.
    EXPECT_EQ(story.getStoryId(), -1);
    EXPECT_EQ(story.getStoryState(), STORY_STATE_NONE);
    // A resume banner and a strings file of one instance are different resources and both stay.
    story.setResource(
        ContentResourceObj::createFromCpp(resource(ContentResource::TYPE_RESUME_BANNER, 0, "a:1")));
    story.setResource(ContentResourceObj::createFromCpp(resource(ContentResource::TYPE_STRINGS, 0, "a:2")));
    story.setResource(ContentResourceObj::createFromCpp(resource(ContentResource::TYPE_PACKAGE, 0, "a:3")));
    ASSERT_EQ(story.getResources().size(), 3u);
    // This has the same type and instance as the second resource, so it replaces that entry in its
    // place and the count stays 3.
    story.setResource(ContentResourceObj::createFromCpp(resource(ContentResource::TYPE_STRINGS, 0, "a:4")));
    ASSERT_EQ(story.getResources().size(), 3u);
    EXPECT_EQ(story.getResources()[1]->remoteUri(), "a:4"); // replaced in place, order kept
    EXPECT_EQ(story.getResource(ContentResource::TYPE_RESUME_BANNER, 0)->remoteUri(), "a:1");
    // A lookup needs both the type and the instance to match, and instance 1 was never added.
    EXPECT_EQ(story.getResource(ContentResource::TYPE_PACKAGE, 1), nullptr);
    story.setStoryState(STORY_STATE_RESUMABLE);
    // Only the resumable state reports resumable; finished does not.
    EXPECT_TRUE(story.isResumable());
    story.setStoryState(STORY_STATE_FINISHED);
    EXPECT_FALSE(story.isResumable());
}

TEST(ShellModelObjects, VersionsCompareByNumbersThenTag)
{
    const auto a = VersionObj::fromString("1.2");
    const auto b = VersionObj::fromString("1.2.0");
    // Missing parts count as zero, so "1.2" compares equal to "1.2.0".
    EXPECT_EQ(a->compare(b.get()), 0);
    // With equal numbers, a version with a tag ranks above one without. compare returns -1, 0 or
    // 1, and any version ranks above null.
    EXPECT_EQ(VersionObj::fromComps(1, 2, 0, "rc")->compare(b.get()), 1);
    EXPECT_EQ(b->compare(VersionObj::fromString("1.3").get()), -1);
    EXPECT_EQ(b->compare(nullptr), 1);
    // A null string gives an invalid version, while a null tag passed to fromComps reads as empty.
    EXPECT_FALSE(VersionObj::fromString(nullptr)->valid());
    const auto built = VersionObj::fromComps(2, 5, 9, nullptr);
    EXPECT_TRUE(built->valid());
    EXPECT_EQ(built->tag(), "");
    EXPECT_EQ(built->strep(), "2.5.9");
    EXPECT_EQ(built->minor(), 5u);
    EXPECT_EQ(built->subminor(), 9u);
}

TEST(ShellModelObjects, MetaDataObjectCopiesTheRecord)
{
    glintway_show show;
    show.id = ShowId(3);
    show.name = "Tolverin";
    show.version = "2.0.1";
    show.flags = 5;
    show.price = 1.5;
    show.size = 1000;
    show.downloadSize = 400;
    show.date = 12345.0;
    // The show record is wrapped in StoryMetaData first, and the object's releaseDate comes from
    // the record's date field.
    const auto object = StoryMetaDataObj::createFromCpp(StoryMetaData(show));
    EXPECT_EQ(object->name(), "Tolverin");
    EXPECT_EQ(object->version().strep(), "2.0.1");
    EXPECT_EQ(object->flags(), 5u);
    EXPECT_DOUBLE_EQ(object->price(), 1.5);
    EXPECT_EQ(object->size(), 1000u);
    EXPECT_EQ(object->downloadSize(), 400u);
    EXPECT_DOUBLE_EQ(object->releaseDate(), 12345.0);
}
