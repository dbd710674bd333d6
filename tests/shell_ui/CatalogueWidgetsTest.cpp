/*
 * Exercises the catalogue screens' widgets without a display server: the resume banner's layout
 * and hit areas, carousel and grid poster cells with and without a local poster, the poster cell
 * map's ownership of cells, and the collection view's dragging, paging, selection and on-demand
 * cell creation. sendMouse and drag build timestamped mouse events, so a test sets the time
 * between a move and its release itself. PosterSource is the collection's data source: it hands
 * out cells kept in a PosterCellMap under each story id and works out where a released drag comes
 * to rest with CarouselPaging. Each PosterSource needs its collection pointer set before any drag
 * ends.
 */
#include "CatalogueFixture.h"

#include "shell/core/CarouselPaging.h"
#include "shell/ui/kit/Animation.h"
#include "shell/ui/screens/CatalogueImageView.h"
#include "shell/ui/screens/CollectionView.h"
#include "shell/ui/screens/PosterCellMap.h"
#include "shell/ui/screens/UICarouselPosterCell.h"
#include "shell/ui/screens/UIGridPosterCell.h"
#include "shell/ui/screens/UIResumeBanner.h"
#include "shell/ui/views/ProgressViews.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace ZORBEL;
using ZORBEL::test::CatalogueFixture;

namespace
{

// Looks up the bundle's close icon image; a bundle without a path for it gives a null QImage,
// which the banner test asserts against.
QImage closeIcon(const Bundle& bundle)
{
    const auto path = bundle.imagePath("CloseIcon");
    return path ? QImage(QString::fromStdString(*path)) : QImage();
}

void sendMouse(QWidget* target, QEvent::Type type, const QPointF& point, quint64 timestamp)
{
    // A release reports no button held, while a press or a move reports the left button held, as a
    // real mouse would.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, target->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
    // The timestamp comes from the caller, so a test sets how long a drag took and how long it was
    // held before the release.
    event.setTimestamp(timestamp);
    QApplication::sendEvent(target, &event);
}

// A drag along x by dx in steps of 10 points, 10 ms apart, let go 10 ms after the last move.
void drag(QWidget* target, QPointF from, double dx, quint64 start = 1000)
{
    sendMouse(target, QEvent::MouseButtonPress, from, start);
    // The step count truncates: a dx of -100 gives 10 moves ending at from.x - 100, and a dx of
    // 200 gives 20. Any remainder below 10 points is never moved.
    const int steps = static_cast<int>(std::abs(dx) / 10);
    QPointF point = from;
    for (int i = 1; i <= steps; ++i)
    {
        point.rx() += dx > 0 ? 10 : -10;
        sendMouse(target, QEvent::MouseMove, point, start + 10 * i);
    }
    // The release lands on the last moved point, 10 ms after the last move; with a start of 1000
    // and 10 steps that is at 1110.
    sendMouse(target, QEvent::MouseButtonRelease, point, start + 10 * steps + 10);
}

// Posters of the carousel's sizes on a 375-point phone, paged as the carousel pages.
class PosterSource : public CollectionDataSource
{
public:
    // Story ids run from 0 to count - 1, one per item index. The cell map has no parent widget.
    PosterSource(CatalogueFixture& fixture, std::size_t count) : m_fixture(fixture), m_cells(nullptr)
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            stories.push_back(fixture.known(100 + i, static_cast<std::int64_t>(i)));
        }
    }

    std::size_t numberOfItems() const override { return stories.size(); }
    // Reuses the cell kept under the item's story id and builds a 281 x 468 carousel cell only on
    // a miss. The map keeps ownership of the returned cell.
    View* cellForItem(std::size_t index) override
    {
        ++asked;
        const std::int64_t id = stories[index]->getStoryId();
        if (PosterCell* cell = m_cells.find(id))
        {
            return cell;
        }
        return m_cells.insert(id, std::make_unique<UICarouselPosterCell>(
                                      *stories[index], QRectF(0, 0, 281, 468), m_fixture.context));
    }
    void didSelectItem(std::size_t index) override { selected.push_back(index); }
    // Pages 311 points apart: the view's release position and velocity give a projected offset,
    // and CarouselPaging snaps it to a page within the content and viewport widths. This
    // dereferences collection, so that pointer must be set before the first drag ends.
    double restingOffset(double start, double release, double velocity) override
    {
        CarouselPaging paging{311, stories.size(), collection->contentSize().width,
                              double(collection->viewport()->width())};
        return pagingTarget(paging, start, projectedOffset(release, velocity)).offset;
    }

    CatalogueFixture& m_fixture;
    PosterCellMap m_cells;
    std::vector<std::shared_ptr<Story>> stories;
    std::vector<std::size_t> selected;
    std::size_t asked = 0;
    // Set by each test right after it constructs the CollectionView that reads from this source.
    CollectionView* collection = nullptr;
};

} // namespace

TEST(ShellResumeBanner, PlacesItsPartsAndTellsCloseFromResume)
{
    CatalogueFixture fixture;
    QWidget screen;
    screen.resize(375, 667);
    const QImage icon = closeIcon(fixture.bundle);
    ASSERT_FALSE(icon.isNull());
    // The bar runs along the bottom 50 points of a 375 x 667 screen, above a 64-point strip at the
    // bottom.
    UIResumeBanner banner(QRectF(0, 553, 375, 50), icon, &screen);
    screen.show();
    EXPECT_EQ(banner.barFrame(), QRectF(0, 553, 375, 50));
    // 553 - 10 = 543, and the height is 50 + 10 = 60: the picture stands 10 points above the bar.
    EXPECT_EQ(banner.frame(), QRectF(0, 543, 375, 60)); // the picture's overhang is part of the widget
    EXPECT_EQ(banner.imageView()->geometry(), QRect(20, 0, 50, 50));
    EXPECT_EQ(banner.textView()->geometry(), QRect(80, 15, 275, 50));
    // In the widget's own coordinates the bar starts at y 10, so the icon is centred on 10 + 25
    // and sits 20 points in from the right edge.
    const QRect close(375 - 20 - icon.width(), 10 + 25 - icon.height() / 2, icon.width(), icon.height());
    EXPECT_EQ(banner.closeButton()->geometry(), close);
    EXPECT_EQ(banner.textView()->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner.textView()->font().pointSizeF(), 16);

    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    banner.setImage(picture);
    // A null image after the red one leaves the red picture in place, as the next two checks show.
    banner.setImage(QImage());
    ASSERT_FALSE(banner.imageView()->pixmap().isNull());
    EXPECT_EQ(banner.imageView()->pixmap().toImage().pixelColor(4, 4), QColor(Qt::red));
    // The text is kept as given, markup included; the plain text format shows the tags as
    // characters.
    banner.setText(QStringLiteral("<b>Resume</b> Sablo"));
    EXPECT_EQ(banner.textView()->text(), QStringLiteral("<b>Resume</b> Sablo"));

    QSignalSpy closed(&banner, &UIResumeBanner::closeTapped);
    QSignalSpy resumed(&banner, &UIResumeBanner::resumeTapped);
    // A click on the icon's centre closes. So does one 8 points to the icon's left, which is still
    // in the close button's reach.
    QTest::mouseClick(&banner, Qt::LeftButton, {}, close.center());
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(close.left() - 8, close.center().y())); // in reach
    EXPECT_EQ(closed.count(), 2);
    EXPECT_EQ(resumed.count(), 0);
    // 14 points left of the icon is outside the close reach and counts as resume, as does the
    // click on the picture.
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(close.left() - 14, close.center().y()));
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(40, 30)); // on the picture
    EXPECT_EQ(resumed.count(), 2);
    // y 4 lies in the picture's overhang above the bar, and the click fires neither signal.
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(40, 4)); // the picture's overhang
    EXPECT_EQ(resumed.count(), 2);
    EXPECT_EQ(closed.count(), 2);
}

TEST(ShellPosterCell, ABlackCardWithThePlainNameWhenNoPosterIsLocal)
{
    CatalogueFixture fixture;
    // The display name of id 3 comes from the texts; one with markup shows its characters.
    ASSERT_TRUE(fixture.strings.parse("\"SABLO_NAME\" = \"<i>Sablo</i> & co\";"));
    // Without a poster the cell is a black card showing the story's name.
    const auto story = fixture.known(1, 3);
    UICarouselPosterCell cell(*story, QRectF(0, 0, 281, 468), fixture.context);
    ASSERT_NE(cell.storyName(), nullptr);
    EXPECT_EQ(cell.posterView()->backgroundColor(), QColor(Qt::black));
    EXPECT_TRUE(cell.posterView()->image().isNull());
    EXPECT_EQ(cell.storyName()->text(), QStringLiteral("<i>Sablo</i> & co"));
    EXPECT_EQ(cell.storyName()->textFormat(), Qt::PlainText);
    EXPECT_EQ(cell.storyName()->geometry(), QRect(0, 156, 281, 100));
    // The checks only require a font no larger than 46 whose text fits the 281-point width.
    EXPECT_LE(cell.storyName()->font().pointSizeF(), 46);
    EXPECT_LE(QFontMetricsF(cell.storyName()->font()).horizontalAdvance(cell.storyName()->text()), 281);
    EXPECT_TRUE(cell.hasShadow());
    EXPECT_TRUE(cell.premiumBanner()->isHidden());
    // The premium banner fills the bottom 50 points (418 + 50 = 468). The 5-point progress bar
    // sits 100 points above the bottom.
    EXPECT_EQ(cell.premiumBanner()->geometry(), QRect(0, 418, 281, 50));
    ASSERT_NE(cell.progressView(), nullptr);
    EXPECT_TRUE(cell.progressView()->isHidden());
    EXPECT_EQ(cell.progressView()->geometry(), QRect(0, 368, 281, 5));

    // The grid's cell: a smaller name, no bar, and the bar's calls change nothing.
    UIGridPosterCell grid(*story, QRectF(0, 0, 115, 191.67), fixture.context);
    // The grid cell is 115 x 191.67, and its name's font is no larger than 16.
    EXPECT_EQ(grid.storyName()->font().pointSizeF() <= 16, true);
    EXPECT_EQ(grid.progressView(), nullptr);
    grid.setProgress(0.5);
    grid.showProgressView(true);
    // showProgressView creates no progress view in the grid cell.
    EXPECT_EQ(grid.findChildren<SizeableProgressView*>().size(), 0);

    // An unknown id has no display data: an empty name.
    UICarouselPosterCell unknown(*fixture.known(2, 77), QRectF(0, 0, 281, 468), fixture.context);
    EXPECT_EQ(unknown.storyName()->text(), QString());
}

TEST(ShellPosterCell, ALocalPosterIsShownAndTheBarHidesAtTheEnds)
{
    CatalogueFixture fixture;
    // The fixture's flat green poster; a cell with a local poster shows no name label.
    const auto story = fixture.known(1, 3, STORY_STATE_NONE, fixture.poster("green", QColor(0, 200, 0)));
    UICarouselPosterCell cell(*story, QRectF(0, 0, 281, 468), fixture.context);
    EXPECT_EQ(cell.storyName(), nullptr);
    ASSERT_FALSE(cell.posterView()->image().isNull());
    const QImage shown = cell.grab().toImage();
    // The centre of the 281 x 468 cell, 140 and 234, shows the poster's flat colour.
    EXPECT_EQ(shown.pixelColor(140, 234), QColor(0, 200, 0));

    const struct
    {
        double progress;
        bool shown;
    } cases[] = {{0.5, true}, {0.0, false}, {0.25, true}, {1.0, false}, {-0.1, false}, {1.5, false}};
    for (const auto& c : cases)
    {
        cell.setProgress(c.progress);
        EXPECT_EQ(!cell.progressView()->isHidden(), c.shown) << c.progress;
    }
    cell.setProgress(0.4);
    EXPECT_DOUBLE_EQ(cell.progressView()->progress(), 0.4);
    cell.showProgressView(false);
    EXPECT_TRUE(cell.progressView()->isHidden());
    cell.showPremiumBanner(true);
    EXPECT_FALSE(cell.premiumBanner()->isHidden());

    // A poster file that does not decode gives the black card.
    const std::string broken = fixture.dir.file("broken.png");
    std::FILE* file = std::fopen(broken.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("not a png", file);
    std::fclose(file);
    // A poster file that fails to decode falls back to the name card, so the name label exists.
    UICarouselPosterCell card(*fixture.known(2, 4, STORY_STATE_NONE, broken), QRectF(0, 0, 281, 468),
                              fixture.context);
    EXPECT_NE(card.storyName(), nullptr);
}

TEST(ShellPosterCellMap, ADroppedCellLeavesItsParentAtOnceAndIsFreedOnTheNextTurn)
{
    CatalogueFixture fixture;
    QWidget holder;
    QWidget shownIn(&holder);
    QPointer<PosterCell> first;
    {
        // The map parents the cells it keeps to holder.
        PosterCellMap map(&holder);
        const auto story = fixture.known(1, 3);
        first = map.insert(
            3, std::make_unique<UICarouselPosterCell>(*story, QRectF(0, 0, 281, 468), fixture.context));
        // Moves the cell into shownIn, as a view that displays it would.
        first->setParent(&shownIn);
        first->show();
        EXPECT_EQ(map.find(3), first.data());
        EXPECT_EQ(map.find(4), nullptr);

        // Replacing drops the old cell.
        PosterCell* second = map.insert(
            3, std::make_unique<UICarouselPosterCell>(*story, QRectF(0, 0, 281, 468), fixture.context));
        // A second insert under id 3 replaces the first cell rather than adding one.
        EXPECT_EQ(map.size(), 1u);
        ASSERT_TRUE(first);
        // The replaced cell is taken back to holder and hidden at once, so shownIn holds no poster
        // cell. It is still alive until the deferred deletion is processed.
        EXPECT_EQ(first->parentWidget(), &holder);
        EXPECT_TRUE(first->isHidden());
        EXPECT_TRUE(shownIn.findChildren<PosterCell*>().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(first);

        // Dropping an id that was never inserted changes nothing.
        map.drop(99); // nothing kept under it
        // QPointer now tracks the replacement cell, the one the map still keeps.
        first = second;
    }
    // The map's end frees what it kept.
    EXPECT_FALSE(first);
}

TEST(ShellCollectionView, ADragOfOneHundredPointsPagesToTheNextPosterOnceTheGlideRuns)
{
    TestAnimationClock clock;
    CatalogueFixture fixture;
    PosterSource source(fixture, 3);
    QWidget screen;
    screen.resize(375, 603);
    CollectionView collection(source, &screen);
    source.collection = &collection;
    collection.setGeometry(0, 0, 375, 603);
    collection.setFlowLayout(
        {carouselPosterSize(375, false), carouselInsets(false), CAROUSEL_SPACING, CAROUSEL_SPACING, true});
    screen.show();
    ASSERT_EQ(collection.itemFrames().size(), 3u);
    // 963 = three 281-point posters 30 apart (2 x 311 + 281 = 903), plus 30 on each side. The
    // largest offset is 963 - 375 = 588.
    EXPECT_EQ(collection.contentSize().width, 963);
    EXPECT_EQ(collection.maxContentOffset(), 588);

    QWidget* viewport = collection.viewport();
    // While the button is still down, the content offset follows the drag point: a 100-point move
    // to the left gives an offset of 100.
    drag(viewport, QPointF(200, 200), -100);
    EXPECT_EQ(collection.contentOffset(), 100); // the content followed the mouse
    // The 400 ms glide after the release lands on the second page at 311.
    clock.advanceBy(400);
    EXPECT_EQ(collection.contentOffset(), 311);
    EXPECT_FALSE(collection.isGliding());

    // A drag of the same length held still before the release goes back; a drag to the right
    // from the second returns to the first.
    sendMouse(viewport, QEvent::MouseButtonPress, QPointF(300, 200), 6000);
    sendMouse(viewport, QEvent::MouseMove, QPointF(200, 200), 6010);
    EXPECT_EQ(collection.contentOffset(), 411);
    sendMouse(viewport, QEvent::MouseButtonRelease, QPointF(200, 200), 6400);
    clock.advanceBy(400);
    EXPECT_EQ(collection.contentOffset(), 311);
    // A 200-point drag to the right from 311 rests on the first page at 0.
    drag(viewport, QPointF(100, 200), 200, 7000);
    clock.advanceBy(400);
    EXPECT_EQ(collection.contentOffset(), 0);
    // Drags select nothing.
    EXPECT_TRUE(source.selected.empty());

    // A click on a poster reaches the collection through the content view and selects it; a
    // frozen collection takes nothing.
    QTest::mouseClick(collection.contentView(), Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_EQ(source.selected.size(), 1u);
    EXPECT_EQ(source.selected[0], 0u);
    // With interaction disabled, the click and the drag that follow change neither the selection
    // nor the offset.
    collection.setUserInteractionEnabled(false);
    QTest::mouseClick(collection.viewport(), Qt::LeftButton, {}, QPoint(100, 100));
    drag(viewport, QPointF(200, 200), -100, 9000);
    clock.advanceBy(400);
    EXPECT_EQ(source.selected.size(), 1u);
    EXPECT_EQ(collection.contentOffset(), 0);
}

TEST(ShellCollectionView, CellsAreAskedForOnlyNearTheVisiblePart)
{
    CatalogueFixture fixture;
    PosterSource source(fixture, 50);
    // The view has no parent and is never shown, yet cells are still asked for from its geometry
    // alone.
    CollectionView collection(source, nullptr);
    source.collection = &collection;
    collection.resize(375, 603);
    collection.setFlowLayout(
        {carouselPosterSize(375, false), carouselInsets(false), CAROUSEL_SPACING, CAROUSEL_SPACING, true});
    // The screen in view and one on either side: posters 0 to 2 start before 750 points.
    EXPECT_EQ(source.m_cells.size(), 3u);
    // Jumping to poster 20's page, 6220, creates cells only around that spot, so the count stays
    // well below 50.
    collection.setContentOffset(311 * 20);
    EXPECT_GT(source.m_cells.size(), 3u);
    EXPECT_LT(source.m_cells.size(), 15u);
    // Viewport x 100 at offset 6220 is content x 6320. Poster 20 spans 6250 to 6531.
    EXPECT_EQ(collection.itemAt(QPointF(100, 100)), 20u);
    // Content x 6225 lies between poster 19's end at 6220 and poster 20's start at 6250. itemAt
    // reports a point on no poster as numberOfItems(), here 50.
    EXPECT_EQ(collection.itemAt(QPointF(5, 100)), 50u); // between posters
}
