#pragma once

// Geometry of the catalogue screens in points: the poster sizes for a screen width, the section
// insets and spacing, where a flow of equal cells puts each cell, and the frames inside a poster
// cell and the resume banner. The widgets only place what these compute.

#include <cstdint>
#include <vector>

namespace ZORBEL
{

struct CatalogueSize
{
    double width = 0;
    double height = 0;
    bool operator==(const CatalogueSize&) const = default;
};

struct CatalogueRect
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const CatalogueRect&) const = default;
};

struct CatalogueInsets
{
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const CatalogueInsets&) const = default;
};

// Poster width over height, kept as the single-precision 0.6 it was first written as, so that a
// poster 281 wide is 468.333315 high.
inline constexpr double POSTER_ASPECT_RATIO = static_cast<double>(0.6f);

// The grid's spacing and side insets; its top inset is one and a half of it.
inline constexpr int CELL_MARGIN = 30;
inline constexpr double CAROUSEL_SPACING = 30.0;

// Carousel: three quarters of the width on a phone, half on a tablet, in whole points.
CatalogueSize carouselPosterSize(double viewWidth, bool tablet);
CatalogueInsets carouselInsets(bool tablet);

// Grid: two columns on a phone (half the width less 45), three on a tablet (a third less 45).
CatalogueSize gridItemSize(double viewWidth, bool tablet);
CatalogueInsets gridInsets();

// A flow of equal cells. Vertical flows fill rows left to right and grow downwards; horizontal
// flows fill columns top to bottom and grow rightwards. As many cells as fit go on one line; the
// room a full line leaves is shared out between its cells, and a shorter last line keeps the
// columns of the full ones.
struct FlowLayout
{
    CatalogueSize itemSize;
    CatalogueInsets insets;
    double lineSpacing = 0;
    double interitemSpacing = 0;
    bool horizontal = false;
};

struct FlowResult
{
    std::vector<CatalogueRect> frames;
    CatalogueSize contentSize;
};

FlowResult layoutFlow(const FlowLayout& layout, std::size_t itemCount, const CatalogueSize& viewSize);

// The frames inside a poster cell of size w x h.
struct PosterCellFrames
{
    CatalogueRect nameLabel;     // the story's name when no poster is at hand
    CatalogueRect premiumBanner; // the hidden "premium" strip along the bottom
    CatalogueRect progressBar;   // the flat download bar, 100 points above the bottom
};

PosterCellFrames posterCellFrames(double width, double height);

// The resume banner: 50 points high across the screen, its bottom 50 points plus the bars above
// the screen's bottom edge.
inline constexpr double RESUME_BANNER_HEIGHT = 50.0;
CatalogueRect resumeBannerFrame(double viewWidth, double viewHeight, double navigationBarHeight,
                                double statusBarHeight);

// Inside the banner (w x h): the picture rises a fifth of its height above the bar, the text fills
// the middle and the close button sits at the right edge, centred on the bar.
struct ResumeBannerFrames
{
    CatalogueRect image;
    CatalogueRect text;
    CatalogueRect closeButton;
};

ResumeBannerFrames resumeBannerFrames(double width, double height, const CatalogueSize& closeIconSize);

} // namespace ZORBEL
