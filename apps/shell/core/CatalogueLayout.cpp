/*
 * Computes the catalogue's geometry as plain numbers: poster and grid cell sizes from the view
 * width, fixed section insets, the frames and content size of a flow layout, and the fixed frames
 * inside a poster cell and the resume banner. layoutFlow works on "along a line" and "across
 * lines" axes and maps them to x and y only when it stores each frame, so one loop serves both
 * directions.
 */
#include "shell/core/CatalogueLayout.h"

#include <algorithm>
#include <cmath>

namespace ZORBEL
{

CatalogueSize carouselPosterSize(double viewWidth, bool tablet)
{
    // A 375-point phone gives 281.25, cut to 281; a 768-point tablet gives 384.
    const double width = std::trunc(viewWidth * (tablet ? 0.5 : 0.75));
    return {width, width / POSTER_ASPECT_RATIO};
}

CatalogueInsets carouselInsets(bool tablet)
{
    // In order top, left, bottom, right: no top inset, the carousel spacing at the sides, and a
    // bottom inset of 90 on a tablet or 60 on a phone.
    return {0, CAROUSEL_SPACING, tablet ? 90.0 : 60.0, CAROUSEL_SPACING};
}

CatalogueSize gridItemSize(double viewWidth, bool tablet)
{
    // 45 is three margins over two, in integer arithmetic as the grid was first laid out.
    constexpr double SIDE = 3 * CELL_MARGIN / 2;
    // A 375-point phone gives 187.5 - 45 = 142.5, cut to 142.
    const double width = std::trunc(tablet ? viewWidth / 3.0 - SIDE : viewWidth * 0.5 - SIDE);
    return {width, width / POSTER_ASPECT_RATIO};
}

CatalogueInsets gridInsets()
{
    return {1.5 * CELL_MARGIN, CELL_MARGIN, CELL_MARGIN, CELL_MARGIN};
}

FlowResult layoutFlow(const FlowLayout& layout, std::size_t itemCount, const CatalogueSize& viewSize)
{
    // Work along the line (across the scroll direction) and across lines (along it), then map.
    const bool h = layout.horizontal;
    const double lineStart = h ? layout.insets.top : layout.insets.left;
    const double lineEnd = h ? layout.insets.bottom : layout.insets.right;
    const double flowStart = h ? layout.insets.left : layout.insets.top;
    const double flowEnd = h ? layout.insets.right : layout.insets.bottom;
    const double itemAlong = h ? layout.itemSize.height : layout.itemSize.width;
    const double itemAcross = h ? layout.itemSize.width : layout.itemSize.height;
    const double room = std::max(0.0, (h ? viewSize.height : viewSize.width) - lineStart - lineEnd);

    std::size_t perLine = 1;
    // Guards the division: when item plus spacing is not positive, each cell gets a line of its
    // own.
    if (itemAlong + layout.interitemSpacing > 0)
    {
        // Example: room 315, cells 142 wide and spacing 30 give floor(345 / 172) = 2 per line. A
        // cell wider than the room still gets one line.
        const double fit =
            std::floor((room + layout.interitemSpacing) / (itemAlong + layout.interitemSpacing));
        perLine = fit >= 1 ? static_cast<std::size_t>(fit) : 1;
    }
    // The gap is taken from the room, not from interitemSpacing. In the example the two cells
    // share the 31 points left over, so the last cell ends flush with the far inset.
    const double gap =
        perLine > 1 ? (room - static_cast<double>(perLine) * itemAlong) / static_cast<double>(perLine - 1)
                    : 0.0;

    FlowResult result;
    result.frames.reserve(itemCount);
    for (std::size_t i = 0; i < itemCount; ++i)
    {
        const double line = static_cast<double>(i / perLine);
        const double slot = static_cast<double>(i % perLine);
        const double along = lineStart + slot * (itemAlong + gap);
        const double across = flowStart + line * (itemAcross + layout.lineSpacing);
        if (h)
        {
            result.frames.push_back({across, along, layout.itemSize.width, layout.itemSize.height});
        }
        else
        {
            result.frames.push_back({along, across, layout.itemSize.width, layout.itemSize.height});
        }
    }
    // Ceiling division, safe because perLine is at least 1. No items give no lines and an extent
    // made of the two flow insets alone.
    const std::size_t lines = (itemCount + perLine - 1) / perLine;
    double extent = flowStart + flowEnd;
    if (lines > 0)
    {
        extent +=
            static_cast<double>(lines) * itemAcross + static_cast<double>(lines - 1) * layout.lineSpacing;
    }
    result.contentSize = h ? CatalogueSize{extent, viewSize.height} : CatalogueSize{viewSize.width, extent};
    return result;
}

PosterCellFrames posterCellFrames(double width, double height)
{
    PosterCellFrames frames;
    frames.nameLabel = {0, height / 3.0, width, 100};
    frames.premiumBanner = {0, height - 50, width, 50};
    frames.progressBar = {0, height - 100, width, 5};
    return frames;
}

CatalogueRect resumeBannerFrame(double viewWidth, double viewHeight, double navigationBarHeight,
                                double statusBarHeight)
{
    // With a 667-point view, a 44-point navigation bar and a 20-point status bar, the banner's top
    // is at 553.
    return {0, viewHeight - navigationBarHeight - statusBarHeight - RESUME_BANNER_HEIGHT, viewWidth,
            RESUME_BANNER_HEIGHT};
}

ResumeBannerFrames resumeBannerFrames(double width, double height, const CatalogueSize& closeIconSize)
{
    ResumeBannerFrames frames;
    // The picture is a square of the bar's height, raised above the bar by a fifth of that height.
    frames.image = {20, -0.2 * height, height, height};
    // The text is laid out at the top of the bar, then its centre moves 5 points below the bar's.
    const double textX = height + 30;
    const double textWidth = width - textX - 20;
    // The terms cancel to y = 5 for any height.
    frames.text = {textX, height / 2 + 5 - height / 2, textWidth, height};
    frames.closeButton = {width - 20 - closeIconSize.width, height / 2 - closeIconSize.height / 2,
                          closeIconSize.width, closeIconSize.height};
    return frames;
}

} // namespace ZORBEL
