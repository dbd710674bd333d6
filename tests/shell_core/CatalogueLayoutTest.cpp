#include "shell/core/CarouselPaging.h"
#include "shell/core/CatalogueLayout.h"
#include "shell/core/DragVelocityTracker.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ZORBEL;

TEST(ShellCatalogueLayout, PosterSizesFollowTheScreenWidth)
{
    const struct
    {
        double width;
        bool tablet;
        double posterWidth;
    } carousel[] = {{320, false, 240}, {375, false, 281}, {414, false, 310}, {768, true, 384}};
    for (const auto& c : carousel)
    {
        const CatalogueSize size = carouselPosterSize(c.width, c.tablet);
        EXPECT_EQ(size.width, c.posterWidth) << c.width;
        // Single-precision 0.6, so not exactly five thirds of the width.
        EXPECT_DOUBLE_EQ(size.height, c.posterWidth / static_cast<double>(0.6f)) << c.width;
    }
    EXPECT_NEAR(carouselPosterSize(375, false).height, 468.333315, 1e-6);
    EXPECT_NE(carouselPosterSize(375, false).height, 281.0 / 0.6);

    EXPECT_EQ(gridItemSize(320, false).width, 115);
    EXPECT_NEAR(gridItemSize(320, false).height, 191.666659, 1e-6);
    EXPECT_EQ(gridItemSize(768, true).width, 211);
    EXPECT_NEAR(gridItemSize(768, true).height, 351.666653, 1e-6);
    EXPECT_EQ(gridItemSize(375, false).width, 142); // 142.5 truncated

    EXPECT_EQ(carouselInsets(false), (CatalogueInsets{0, 30, 60, 30}));
    EXPECT_EQ(carouselInsets(true), (CatalogueInsets{0, 30, 90, 30}));
    EXPECT_EQ(gridInsets(), (CatalogueInsets{45, 30, 30, 30}));
}

TEST(ShellCatalogueLayout, GridRowsShareTheirRoomAndTheLastRowKeepsTheColumns)
{
    FlowLayout grid{gridItemSize(320, false), gridInsets(), CELL_MARGIN, CELL_MARGIN, false};
    FlowResult phone = layoutFlow(grid, 3, {320, 504});
    ASSERT_EQ(phone.frames.size(), 3u);
    const double h = gridItemSize(320, false).height;
    EXPECT_EQ(phone.frames[0], (CatalogueRect{30, 45, 115, h}));
    EXPECT_EQ(phone.frames[1], (CatalogueRect{175, 45, 115, h}));
    EXPECT_EQ(phone.frames[2], (CatalogueRect{30, 45 + h + 30, 115, h}));
    EXPECT_DOUBLE_EQ(phone.contentSize.height, 45 + 2 * h + 30 + 30);
    EXPECT_EQ(phone.contentSize.width, 320);

    // Three columns fit on a tablet; the 15 points left over widen both gaps.
    grid.itemSize = gridItemSize(768, true);
    FlowResult tablet = layoutFlow(grid, 4, {768, 960});
    ASSERT_EQ(tablet.frames.size(), 4u);
    EXPECT_EQ(tablet.frames[1].x, 30 + 211 + 37.5);
    EXPECT_EQ(tablet.frames[2].x, 30 + 2 * (211 + 37.5));
    EXPECT_EQ(tablet.frames[3].x, 30);
    EXPECT_EQ(tablet.frames[3].y, 45 + grid.itemSize.height + 30);

    FlowResult empty = layoutFlow(grid, 0, {768, 960});
    EXPECT_TRUE(empty.frames.empty());
    EXPECT_EQ(empty.contentSize.height, 45 + 30);
}

TEST(ShellCatalogueLayout, TheCarouselIsOneRowOfPostersThirtyPointsApart)
{
    const FlowLayout carousel{carouselPosterSize(375, false), carouselInsets(false), CAROUSEL_SPACING,
                              CAROUSEL_SPACING, true};
    const FlowResult result = layoutFlow(carousel, 3, {375, 603});
    ASSERT_EQ(result.frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(result.frames[i].x, 30 + 311.0 * static_cast<double>(i));
        EXPECT_EQ(result.frames[i].y, 0);
    }
    EXPECT_EQ(result.contentSize, (CatalogueSize{30 + 3 * 281 + 2 * 30 + 30, 603}));
}

TEST(ShellCatalogueLayout, CellAndBannerFrames)
{
    const PosterCellFrames cell = posterCellFrames(281, 468);
    EXPECT_EQ(cell.nameLabel, (CatalogueRect{0, 156, 281, 100}));
    EXPECT_EQ(cell.premiumBanner, (CatalogueRect{0, 418, 281, 50}));
    EXPECT_EQ(cell.progressBar, (CatalogueRect{0, 368, 281, 5}));

    EXPECT_EQ(resumeBannerFrame(375, 667, 44, 20), (CatalogueRect{0, 553, 375, 50}));
    const ResumeBannerFrames banner = resumeBannerFrames(375, 50, {24, 20});
    EXPECT_EQ(banner.image, (CatalogueRect{20, -10, 50, 50}));
    EXPECT_EQ(banner.text, (CatalogueRect{80, 5, 275, 50}));
    EXPECT_EQ(banner.closeButton, (CatalogueRect{331, 15, 24, 20}));
}

TEST(ShellCarouselPaging, ReleasesSnapToTheNearestPosterWithinOneOfTheStart)
{
    // Three posters on a 375-point phone: a page is 311 points, the last rests at 963 - 375.
    const CarouselPaging phone{311, 3, 963, 375};
    const struct
    {
        double start;
        double release;
        double velocity;
        std::size_t page;
        double offset;
    } cases[] = {
        {0, 100, 0, 0, 0},          // a slow short drag goes back
        {0, 100, 1000, 1, 311},     // the same drag let go at speed moves on
        {0, 155.5, 0, 1, 311},      // exactly half way rounds away from zero
        {0, 155.4, 0, 0, 0},        //
        {0, 300, 9000, 1, 311},     // a hard fling still moves one poster only
        {311, 250, -1000, 0, 0},    // back to the first
        {311, 400, 3000, 2, 588},   // the last page rests against the right edge
        {588, 700, 5000, 2, 588},   // nothing beyond the last
        {0, -40, -2000, 0, 0},      // nothing before the first
        {588, 500, -10000, 1, 311}, // from the last, one back
        {0, NAN, 0, 0, 0},          // a broken offset rests on the first page
        {0, 1e300, 1e300, 1, 311},  // huge values stay in range
    };
    for (const auto& c : cases)
    {
        const PagingTarget target = pagingTarget(phone, c.start, projectedOffset(c.release, c.velocity));
        EXPECT_EQ(target.page, c.page) << c.start << " " << c.release << " " << c.velocity;
        EXPECT_EQ(target.offset, c.offset) << c.start << " " << c.release << " " << c.velocity;
    }
    EXPECT_DOUBLE_EQ(projectedOffset(100, 1000), 199);
}

TEST(ShellCarouselPaging, AListOfOneStoryAlwaysEndsAtTheLastPagesOffset)
{
    // One poster is narrower than the view: the last page's offset (content less view width) is
    // below zero, and the scroll view brings it back to zero.
    for (double width : {320.0, 375.0, 414.0, 768.0})
    {
        const bool tablet = width == 768.0;
        const CatalogueSize poster = carouselPosterSize(width, tablet);
        const FlowResult flow = layoutFlow(
            {poster, carouselInsets(tablet), CAROUSEL_SPACING, CAROUSEL_SPACING, true}, 1, {width, 600});
        const CarouselPaging one{poster.width + CAROUSEL_SPACING, 1, flow.contentSize.width, width};
        ASSERT_LT(one.contentWidth - one.viewWidth, 0);
        for (const double release : {-300.0, -10.0, 0.0, 50.0, 400.0})
        {
            for (const double velocity : {-4000.0, 0.0, 4000.0})
            {
                const PagingTarget target = pagingTarget(one, 0, projectedOffset(release, velocity));
                EXPECT_EQ(target.page, 0u);
                EXPECT_EQ(target.offset, 0);
            }
        }
    }
    EXPECT_EQ(pagingTarget({311, 0, 60, 375}, 0, 500).offset, 0);
}

TEST(ShellCarouselPaging, VelocityIsTheDistanceOfTheLastHundredMilliseconds)
{
    DragVelocityTracker tracker;
    EXPECT_EQ(tracker.velocity(0), 0);
    for (int i = 0; i <= 20; ++i)
    {
        tracker.addSample(1000 + 10 * i, 10.0 * i); // 10 points every 10 ms
    }
    EXPECT_DOUBLE_EQ(tracker.velocity(1200), 1000);
    // A pause before the release leaves no speed.
    EXPECT_EQ(tracker.velocity(1400), 0);
    // Only the window counts: a fast start does not lift a slow end.
    DragVelocityTracker slowing;
    slowing.addSample(0, 0);
    slowing.addSample(10, 300);
    for (int i = 1; i <= 10; ++i)
    {
        slowing.addSample(10 + 20 * i, 300 + 2.0 * i);
    }
    EXPECT_DOUBLE_EQ(slowing.velocity(210), 100); // 10 points over the last 100 ms
    // Times that go back count as the last one.
    DragVelocityTracker backwards;
    backwards.addSample(100, 0);
    backwards.addSample(50, 40);
    EXPECT_EQ(backwards.velocity(100), 0);
}
