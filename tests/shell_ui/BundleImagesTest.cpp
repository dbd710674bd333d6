/*
 * Loads the shell bundle's English texts and display data for stories 0 to 4. It checks that each
 * story has a 96 x 96 resume image with a disc in its background colour, credits and a resolved
 * name. It also checks that ImageCache reads each path only once and returns null images for no
 * path or a missing file.
 */
#include "shell/core/Bundle.h"
#include "shell/core/MetaData.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/Images.h"

#include <gtest/gtest.h>

using namespace ZORBEL;

TEST(ShellBundleImages, EveryStoryHasItsDrawnResumeImageReadOnce)
{
    const Bundle bundle(ZORBEL_SHELL_RESOURCES, ZORBEL_SHELL_IMAGES);
    Strings strings;
    ASSERT_TRUE(strings.load(bundle.stringsDir(), "en"));
    MetaDataCache table(bundle, strings);
    ImageCache images;
    for (int id = 0; id < 5; ++id)
    {
        const auto item = table.getItemById(id);
        ASSERT_TRUE(item->resumeBannerImagePath) << id;
        const QImage& image = images.image(item->resumeBannerImagePath);
        EXPECT_EQ(image.size(), QSize(96, 96)) << id;
        // The disc is drawn in the story's theme colour.
        const QColor centre = image.pixelColor(20, 48);
        EXPECT_EQ(centre, QColor(item->backgroundColor.r, item->backgroundColor.g, item->backgroundColor.b))
            << id;
        EXPECT_TRUE(item->credits) << id;
        EXPECT_EQ(item->name.find("_NAME"), std::string::npos) << item->name; // a text, not its key
    }
    // Five lookups but four entries, because the cache keys by path and two items give the same
    // one.
    EXPECT_EQ(images.size(), 4u); // items 0 and 3 share one image
    EXPECT_TRUE(images.image(std::nullopt).isNull());
    EXPECT_TRUE(images.image(std::string("/nonexistent.png")).isNull());
}
