/*
 * Drives the Browse and Featured carousels and the My stories grid on a navigation stack with a
 * test animation clock. Tests send synthetic mouse and wheel events and call the screens' story
 * and download callbacks directly, then check cells, offsets, the resume banner, the progress bar
 * and grabbed pixels. Each test builds a CatalogueFixture for texts, settings and its story list,
 * plus an OnStack wrapper that pushes one screen and runs its appearance hooks. Stories go through
 * fixture.known so that the screens' lookups by id find them.
 */
#include "CatalogueFixture.h"

#include "shell/ui/kit/Animation.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/kit/ShrinkingLabel.h"
#include "shell/ui/screens/CatalogueImageView.h"
#include "shell/ui/screens/BrowseContentController.h"
#include "shell/ui/screens/FeaturedContentController.h"
#include "shell/ui/screens/MyStoriesController.h"
#include "shell/ui/screens/UICarouselPosterCell.h"
#include "shell/ui/screens/UIGridPosterCell.h"
#include "shell/ui/screens/UIResumeBanner.h"
#include "shell/ui/views/ProgressViews.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace ZORBEL;
using ZORBEL::test::CatalogueFixture;
using ZORBEL::test::shellResource;

namespace
{

// Each event carries an explicit timestamp, so the time between moves and the release is set by
// the test. A release reports no held buttons, while a press or move reports the left one.
void sendMouse(QWidget* target, QEvent::Type type, const QPointF& point, quint64 timestamp)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, target->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
    event.setTimestamp(timestamp);
    QApplication::sendEvent(target, &event);
}

// A screen as the menu shows it: the root of a navigation stack on a 375 x 667 phone.
template <typename Screen> struct OnStack
{
    // Members are built in declaration order: the clock exists before the stack and outlives it.
    // Moving the clock 400 ms lets any animation started by the push run out. The appearance hooks
    // are then called directly.
    explicit OnStack(CatalogueFixture& fixture) : stack(QRectF(0, 0, 375, 667), nullptr)
    {
        screen = new Screen(fixture.context);
        stack.push(screen);
        stack.show();
        clock.advanceBy(400);
        screen->viewWillAppear();
        screen->viewDidAppear();
    }

    // The poster cells shown in the collection.
    std::vector<PosterCell*> shownCells() const
    {
        // Only cells that are not hidden count. A removed cell can stay a hidden child until it is
        // deleted.
        std::vector<PosterCell*> shown;
        for (PosterCell* cell : screen->collectionView()->contentView()->template findChildren<PosterCell*>())
        {
            if (!cell->isHidden())
            {
                shown.push_back(cell);
            }
        }
        return shown;
    }

    TestAnimationClock clock;
    NavigationStack stack;
    Screen* screen;
};

// The arguments the screen passes to its details opener, recorded so a test can check which story
// opened and how.
struct DetailsRequest
{
    std::shared_ptr<Story> story;
    bool playImmediately;
    bool resume;
};

} // namespace

TEST(ShellCarousel, ADragOfOneHundredPointsLeftPagesToTheNextPoster)
{
    CatalogueFixture fixture;
    OnStack<BrowseContentController> browse(fixture);
    EXPECT_EQ(browse.screen->titleLabel()->text().toStdString(), fixture.strings.get("BROWSE"));
    // The height is computed with the same float 0.6 so the comparison matches the screen's value
    // exactly.
    EXPECT_EQ(browse.screen->posterSize(), (CatalogueSize{281, 281 / static_cast<double>(0.6f)}));
    const QColor colours[] = {QColor(200, 30, 30), QColor(30, 200, 30), QColor(30, 30, 200)};
    for (int i = 0; i < 3; ++i)
    {
        browse.screen->storyAdded(fixture.known(10 + i, i + 1, STORY_STATE_NONE,
                                                fixture.poster("poster" + std::to_string(i), colours[i])));
    }
    CollectionView* collection = browse.screen->collectionView();
    // The collection sits below the bars, 64 points down, and fills the rest of the 667-point
    // screen: 667 - 64 = 603.
    EXPECT_EQ(collection->geometry(), QRect(0, 64, 375, 603)); // below the bars

    QWidget* viewport = collection->viewport();
    // The drag is a press at x = 200, then ten moves of 10 points each 10 ms apart, then a release
    // at x = 100 at 1110 ms: 100 points left in 110 ms.
    sendMouse(viewport, QEvent::MouseButtonPress, QPointF(200, 200), 1000);
    for (int i = 1; i <= 10; ++i)
    {
        sendMouse(viewport, QEvent::MouseMove, QPointF(200 - 10 * i, 200), 1000 + 10 * i);
    }
    sendMouse(viewport, QEvent::MouseButtonRelease, QPointF(100, 200), 1110);
    // At release the content has followed the finger exactly 100 points. The 400 ms of clock then
    // let it page on to 311 and stop there.
    EXPECT_EQ(collection->contentOffset(), 100);
    browse.clock.advanceBy(400);
    EXPECT_EQ(collection->contentOffset(), 311);
    // The second poster now sits where the first did.
    const QImage shown = browse.stack.grab().toImage();
    // This samples the middle of the 281 x 469 poster slot, whose left edge is at x = 30 and whose
    // top is at the bars' bottom at 64.
    EXPECT_EQ(shown.pixelColor(30 + 140, 64 + 234), colours[1]);
}

// The collection's content is narrower than the screen with one poster, and the grid's is shorter
// than it: around the cells, inside the content and beyond it, the screen's own grey shows.
TEST(ShellCatalogue, TheScreensGreyShowsAroundTheCellsAndBeyondTheContent)
{
    CatalogueFixture fixture;
    const QColor grey(MenuItemViewController::BACKGROUND_GREY, MenuItemViewController::BACKGROUND_GREY,
                      MenuItemViewController::BACKGROUND_GREY);
    {
        OnStack<BrowseContentController> browse(fixture);
        browse.screen->storyAdded(fixture.known(1, 1, STORY_STATE_NONE, fixture.poster("p", Qt::red)));
        // With one poster the content is only 341 points wide, narrower than the 375-point screen,
        // so the strip past it must show the screen's grey.
        ASSERT_EQ(browse.screen->collectionView()->contentView()->width(), 341);
        const QImage shown = browse.stack.grab().toImage();
        EXPECT_EQ(shown.pixelColor(170, 300), QColor(Qt::red));
        // The left inset, the space right of the poster, the strip past the content, under it.
        for (const QPoint point : {QPoint(5, 300), QPoint(333, 300), QPoint(360, 300), QPoint(170, 620)})
        {
            EXPECT_EQ(shown.pixelColor(point).name(), grey.name()) << point.x() << "," << point.y();
        }
    }
    {
        OnStack<MyStoriesController> mine(fixture);
        const auto story = fixture.known(2, 3);
        // A package resource with a local path counts as installed, so this one story gets a grid
        // cell.
        mine.screen->storyResourceUpdated(
            story, shellResource(3, ContentResource::TYPE_PACKAGE, fixture.dir.path()));
        ASSERT_EQ(mine.shownCells().size(), 1u);
        const QImage shown = mine.stack.grab().toImage();
        for (const QPoint point : {QPoint(10, 200), QPoint(250, 200), QPoint(100, 500)})
        {
            EXPECT_EQ(shown.pixelColor(point).name(), grey.name()) << point.x() << "," << point.y();
        }
    }
}

TEST(ShellCarousel, AWiderScreenBuildsItsPostersAgainAtTheNewSize)
{
    CatalogueFixture fixture;
    OnStack<BrowseContentController> browse(fixture);
    const auto story = fixture.known(1, 3, STORY_STATE_NONE, fixture.poster("p", Qt::red));
    browse.screen->storyAdded(story);
    // A QPointer is used so the test can tell whether the old cell is still the one shown after
    // the rebuild.
    QPointer<UICarouselPosterCell> before = browse.screen->posterCell(*story);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size(), QSize(281, 469));
    // Resizing to a wider screen gives a new poster size: the old cell is replaced, not resized,
    // and exactly one cell stays shown.
    browse.screen->resize(414, 736);
    UICarouselPosterCell* after = browse.screen->posterCell(*story);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before.data());
    EXPECT_EQ(after->posterView()->size(), QSize(310, 517));
    EXPECT_EQ(browse.shownCells().size(), 1u);
}

TEST(ShellCarousel, AStoryAddedTwiceGivesOneCellAndAnUnknownRemovalReloadsNothing)
{
    CatalogueFixture fixture;
    OnStack<BrowseContentController> browse(fixture);
    const auto story = fixture.known(1, 3);
    browse.screen->storyAdded(story);
    browse.screen->storyAdded(story);
    // The same show announced through a new object replaces the entry.
    auto again = std::make_shared<Story>(1);
    again->setStoryId(3);
    browse.screen->storyAdded(again);
    EXPECT_EQ(browse.screen->stories().size(), 1u);
    EXPECT_EQ(browse.shownCells().size(), 1u);

    // Removing an id the screen never had must not reload the collection.
    const std::size_t reloads = browse.screen->collectionView()->reloadCount();
    browse.screen->removeStoryById(99);
    EXPECT_EQ(browse.screen->collectionView()->reloadCount(), reloads);
    browse.screen->storyRemoved(3);
    EXPECT_TRUE(browse.screen->stories().empty());
    EXPECT_TRUE(browse.shownCells().empty());
}

TEST(ShellCarousel, StoriesWithoutAnIdYetEachHaveTheirOwnCard)
{
    CatalogueFixture fixture;
    OnStack<BrowseContentController> browse(fixture);
    // Both stories have id -1. They are kept apart as distinct objects and not merged by that
    // shared id.
    const auto a = fixture.known(1, -1);
    const auto b = fixture.known(2, -1);
    browse.screen->storyAdded(a);
    browse.screen->storyAdded(b);
    EXPECT_EQ(browse.shownCells().size(), 2u);
    // The first resource names the show; its poster rebuilds the card with the image.
    a->setStoryId(3);
    const auto poster = shellResource(3, ContentResource::TYPE_POSTER, fixture.poster("a", Qt::yellow));
    a->setResource(poster);
    browse.screen->storyResourceUpdated(a, poster);
    ASSERT_NE(browse.screen->posterCell(*a), nullptr);
    // With a poster image the card shows no name label, which is why storyName is null here.
    EXPECT_EQ(browse.screen->posterCell(*a)->storyName(), nullptr);
    EXPECT_FALSE(browse.screen->posterCell(*a)->posterView()->image().isNull());
    EXPECT_EQ(browse.shownCells().size(), 2u);
}

TEST(ShellCarousel, AStoryRemovedWhileItsDetailsFadeInIsFreedSafely)
{
    CatalogueFixture fixture;
    OnStack<BrowseContentController> browse(fixture);
    const auto story = fixture.known(1, 3, STORY_STATE_INSTALLED, fixture.poster("p", Qt::red));
    browse.screen->storyAdded(story);
    QPointer<PosterCell> cell = browse.screen->posterCell(*story);
    ASSERT_TRUE(cell);
    // A click on the poster starts the details screen's fade.
    QTest::mouseClick(browse.screen->collectionView()->contentView(), Qt::LeftButton, {}, QPoint(150, 200));
    ASSERT_EQ(browse.stack.depth(), 2u);
    // 100 ms in, the details fade is still running when the story is removed.
    browse.clock.advanceBy(100);
    browse.screen->storyRemoved(3);
    // Hidden and out of the collection at once, freed on the next turn of the loop.
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isHidden());
    EXPECT_NE(cell->parentWidget(), browse.screen->collectionView()->contentView());
    browse.stack.grab();
    browse.clock.advanceBy(400);
    // Delivering the deferred deletes frees the cell, which clears the QPointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(cell);
    browse.stack.grab();
    EXPECT_TRUE(browse.screen->stories().empty());
    QLabel* name = browse.stack.top()->findChild<QLabel*>(QStringLiteral("storyName"));
    ASSERT_NE(name, nullptr);
    // The details screen still shows the story's name after the story has left the carousel.
    EXPECT_EQ(name->text().toStdString(), fixture.strings.get("SABLO_NAME"));
}

TEST(ShellCarousel, TheBannerOffersTheLastStoryAndItsTapOpensItPlaying)
{
    CatalogueFixture fixture;
    const auto story = fixture.known(1, 3, STORY_STATE_RESUMABLE, fixture.poster("p", Qt::red));
    // The banner appears only for the last story played when that story is resumable. Both
    // conditions are set before the screen exists.
    fixture.settings.setLastStoryPlayed(3);
    OnStack<BrowseContentController> browse(fixture);
    std::vector<DetailsRequest> requests;
    browse.screen->setDetailsOpener(
        [&](const std::shared_ptr<Story>& s, bool play, bool resume) {
            requests.push_back({s, play, resume});
        });
    browse.screen->storyAdded(story);
    UIResumeBanner* banner = browse.screen->resumeBanner();
    ASSERT_FALSE(banner->isHidden());
    // The bar is 50 points high and ends 64 points above the screen's bottom edge: y = 667 - 44 -
    // 20 - 50 = 553.
    EXPECT_EQ(banner->barFrame(), QRectF(0, 667 - 44 - 20 - 50, 375, 50));
    EXPECT_EQ(banner->textView()->text().toStdString(),
              fixture.strings.get("RESUME_BANNER_TITLE") + " " + fixture.strings.get("SABLO_NAME"));
    EXPECT_FALSE(banner->imageView()->pixmap().isNull());

    // Tapping the banner body asks the opener to show the story, playing and resuming.
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(200, 35));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].story, story);
    EXPECT_TRUE(requests[0].playImmediately);
    EXPECT_TRUE(requests[0].resume);

    // Closed: state 7, saved, and not offered again when the screen shows.
    QTest::mouseClick(banner->closeButton(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(story->getStoryState(), STORY_STATE_RESUME_DECLINED);
    EXPECT_EQ(fixture.settings.readStoryState(3), STORY_STATE_RESUME_DECLINED);
    browse.screen->viewDidAppear();
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(requests.size(), 1u);
}

TEST(ShellCarousel, TheBannerWaitsForTheLastStorysPosterAndHidesWhenTheStoryGoes)
{
    CatalogueFixture fixture;
    const auto story = fixture.known(1, 3, STORY_STATE_RESUMABLE);
    fixture.settings.setLastStoryPlayed(3);
    OnStack<BrowseContentController> browse(fixture);
    browse.screen->storyAdded(story);
    UIResumeBanner* banner = browse.screen->resumeBanner();
    // The story is resumable and was last played, but the banner stays hidden while its poster has
    // no local file.
    EXPECT_TRUE(banner->isHidden()); // no local poster yet
    // Installing the package checks again; the poster is local by then.
    story->setResource(shellResource(3, ContentResource::TYPE_POSTER, fixture.poster("p", Qt::red)));
    const auto package = shellResource(3, ContentResource::TYPE_PACKAGE, fixture.dir.path());
    story->setResource(package);
    // The package update makes the screen check the banner again, and this time the poster is
    // local.
    browse.screen->storyResourceUpdated(story, package);
    EXPECT_FALSE(banner->isHidden());
    // The story leaves the application: the banner goes at the next showing.
    fixture.stories.clear();
    browse.screen->viewDidAppear();
    EXPECT_TRUE(banner->isHidden());
}

TEST(ShellCarousel, DownloadCallbacksDriveThePostersBar)
{
    CatalogueFixture fixture;
    OnStack<BrowseContentController> browse(fixture);
    const auto story = fixture.known(1, 3);
    browse.screen->storyAdded(story);
    UICarouselPosterCell* cell = browse.screen->posterCell(*story);
    ASSERT_NE(cell, nullptr);
    SizeableProgressView* bar = cell->progressView();
    const auto package = shellResource(3, ContentResource::TYPE_PACKAGE);
    // A resource of another type than package, used to show that its progress leaves the bar
    // alone.
    const auto poster = shellResource(3, ContentResource::TYPE_STRINGS);

    // 0.5 shows the bar at half. A full 1.0 hides it, and so does a final 0.0.
    browse.screen->downloadProgress(story, package, 0.5);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_DOUBLE_EQ(bar->progress(), 0.5);
    browse.screen->downloadProgress(story, package, 1.0);
    EXPECT_TRUE(bar->isHidden());
    browse.screen->downloadProgress(story, package, 0.2);
    browse.screen->downloadProgress(story, package, 0.0);
    EXPECT_TRUE(bar->isHidden());
    // Neither a non-package resource nor a null story may show the bar again.
    browse.screen->downloadProgress(story, poster, 0.5); // not a package
    browse.screen->downloadProgress(nullptr, package, 0.5);
    EXPECT_TRUE(bar->isHidden());

    browse.screen->downloadProgress(story, package, 0.3);
    // A downloading state keeps the bar shown. Cancellation, an error, or a package that arrives
    // with a local path each hide it.
    browse.screen->downloadState(story, package, STORY_STATE_DOWNLOADING);
    EXPECT_FALSE(bar->isHidden());
    browse.screen->downloadState(story, package, STORY_STATE_DOWNLOAD_CANCELLED);
    EXPECT_TRUE(bar->isHidden());
    browse.screen->downloadProgress(story, package, 0.3);
    browse.screen->downloadError(story, package, -1, "");
    EXPECT_TRUE(bar->isHidden());
    browse.screen->downloadProgress(story, package, 0.3);
    browse.screen->storyResourceUpdated(story,
                                        shellResource(3, ContentResource::TYPE_PACKAGE, fixture.dir.path()));
    EXPECT_TRUE(bar->isHidden());
}

TEST(ShellCarousel, AFrozenScreenTakesNoTouches)
{
    CatalogueFixture fixture;
    OnStack<FeaturedContentController> featured(fixture);
    EXPECT_EQ(featured.screen->titleLabel()->text().toStdString(), fixture.strings.get("FEATURED_STORIES"));
    std::vector<DetailsRequest> requests;
    featured.screen->setDetailsOpener(
        [&](const std::shared_ptr<Story>& s, bool play, bool resume) {
            requests.push_back({s, play, resume});
        });
    featured.screen->storyAdded(fixture.known(1, 3));
    // While disabled, the click reaches no opener and the banner is disabled too. After
    // re-enabling, the same click opens details with neither play nor resume.
    featured.screen->setViewEnabled(false);
    QTest::mouseClick(featured.screen->collectionView()->contentView(), Qt::LeftButton, {}, QPoint(150, 200));
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(featured.screen->resumeBanner()->isEnabled());
    featured.screen->setViewEnabled(true);
    QTest::mouseClick(featured.screen->collectionView()->contentView(), Qt::LeftButton, {}, QPoint(150, 200));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].playImmediately);
    EXPECT_FALSE(requests[0].resume);
    // No story: nothing opens.
    featured.screen->goToShowDetails(nullptr, true, true);
    EXPECT_EQ(requests.size(), 1u);
}

TEST(ShellMyStories, ShowsTheNoticeWhenEmptyAndOneCellPerInstalledStory)
{
    CatalogueFixture fixture;
    OnStack<MyStoriesController> mine(fixture);
    EXPECT_EQ(mine.screen->titleLabel()->text().toStdString(), fixture.strings.get("MY_STORIES"));
    // An empty grid shows the background view with the no-stories notice.
    EXPECT_FALSE(mine.screen->backgroundView()->isHidden());
    EXPECT_EQ(mine.screen->noticeLabel()->text().toStdString(), fixture.strings.get("NO_STORIES_STRING"));
    EXPECT_EQ(mine.screen->collectionView()->flowLayout().itemSize.width, 142);

    const auto story = fixture.known(1, 3);
    // Announced, downloading: not in the grid.
    mine.screen->storyAdded(story);
    // A package without a local path means the story is still downloading, so it stays out of the
    // grid.
    mine.screen->storyResourceUpdated(story, shellResource(3, ContentResource::TYPE_PACKAGE));
    EXPECT_TRUE(mine.screen->stories().empty());

    const auto installed = shellResource(3, ContentResource::TYPE_PACKAGE, fixture.dir.path());
    mine.screen->storyResourceUpdated(story, installed);
    // The same installed package reported twice still gives one cell. The first cell hides the
    // background notice.
    mine.screen->storyResourceUpdated(story, installed);
    EXPECT_EQ(mine.screen->stories().size(), 1u);
    EXPECT_EQ(mine.shownCells().size(), 1u);
    EXPECT_TRUE(mine.screen->backgroundView()->isHidden());
    UIGridPosterCell* cell = mine.screen->posterCell(3);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->storyName(), nullptr);
    // The grid cell is 142 wide and has a name label because there is no poster yet.
    EXPECT_EQ(cell->geometry(), QRect(30, 45, 142, 237));

    // Its poster arrives: the cell is built again with the image.
    mine.screen->storyResourceUpdated(
        story, shellResource(3, ContentResource::TYPE_POSTER, fixture.poster("p", Qt::blue)));
    story->setResource(shellResource(3, ContentResource::TYPE_POSTER, fixture.poster("p", Qt::blue)));
    // Only after the story itself holds the poster resource does the rebuilt cell drop its name
    // label.
    mine.screen->storyResourceUpdated(story, story->getResource(2, 0));
    ASSERT_NE(mine.screen->posterCell(3), nullptr);
    EXPECT_EQ(mine.screen->posterCell(3)->storyName(), nullptr);

    // Removed: the grid empties; the notice comes back when the screen is next shown.
    mine.screen->storyResourceUpdated(story, shellResource(3, ContentResource::TYPE_PACKAGE));
    EXPECT_TRUE(mine.screen->stories().empty());
    EXPECT_TRUE(mine.shownCells().empty());
    EXPECT_TRUE(mine.screen->backgroundView()->isHidden());
    mine.screen->viewWillAppear();
    EXPECT_FALSE(mine.screen->backgroundView()->isHidden());
}

TEST(ShellMyStories, TheGridScrollsDownWithDragsAndTheWheel)
{
    CatalogueFixture fixture;
    OnStack<MyStoriesController> mine(fixture);
    for (int i = 0; i < 8; ++i)
    {
        const auto story = fixture.known(1 + i, 10 + i);
        mine.screen->storyResourceUpdated(
            story, shellResource(10 + i, ContentResource::TYPE_PACKAGE, fixture.dir.path()));
    }
    CollectionView* grid = mine.screen->collectionView();
    // Eight installed stories make the grid taller than the screen, with more than 300 points to
    // scroll.
    ASSERT_GT(grid->maxContentOffset(), 300);
    QWidget* viewport = grid->viewport();
    // The finger moves up 100 points in 20 ms and the content follows it to offset 100.
    sendMouse(viewport, QEvent::MouseButtonPress, QPointF(100, 300), 1000);
    sendMouse(viewport, QEvent::MouseMove, QPointF(100, 250), 1010);
    sendMouse(viewport, QEvent::MouseMove, QPointF(100, 200), 1020);
    EXPECT_EQ(grid->contentOffset(), 100);
    // The release comes 480 ms after the last move with no movement, so there is no glide and the
    // offset stays at 100.
    sendMouse(viewport, QEvent::MouseButtonRelease, QPointF(100, 200), 1500); // held still: no glide
    mine.clock.advanceBy(400);
    EXPECT_EQ(grid->contentOffset(), 100);

    // A wheel delta of -120 on the vertical axis scrolls the grid further down from the dragged
    // offset.
    QWheelEvent wheel(QPointF(100, 200), viewport->mapToGlobal(QPointF(100, 200)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_GT(grid->contentOffset(), 100);
}
