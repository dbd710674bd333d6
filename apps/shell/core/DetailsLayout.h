#pragma once

// The details screen's layout rules in points: the frames of its parts on a phone or a tablet,
// the app bar's state as the page scrolls, the poster's parallax, the share band's buttons and
// the description block's rows.

#include "shell/core/LayoutRect.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ZORBEL
{

struct DetailsLayoutInput
{
    LayoutRect screen;
    double statusBarHeight = 0;
    bool tablet = false;
    // The display item's offset for the phone's screen class; 0 when it has none.
    double posterOffset = 0;
    // The poster image's pixel size; a null image lays out with no height.
    double imageWidth = 0;
    double imageHeight = 0;
    // The audio icon image's size; the icon is shown at half of it.
    double audioIconWidth = 0;
    double audioIconHeight = 0;
};

struct DetailsLayout
{
    // Both scroll areas reach under the status strip.
    LayoutRect scrollFrame;
    double imageContentHeight = 0;
    LayoutRect poster;
    LayoutRect actionButton;
    // Where the description block lays itself out; its height is its own.
    LayoutRect description;
    LayoutRect audioIcon;
    LayoutRect appBar;
    // A tablet keeps the app bar in one state.
    bool fixedAppBar = false;
};

DetailsLayout detailsLayout(const DetailsLayoutInput& input);

// The share band takes the last 80 points of the description block.
LayoutRect shareBandFrame(const LayoutRect& description);
// Where the credits block lays itself out under the share band.
LayoutRect creditsFrame(const LayoutRect& shareBand);

struct ShareButtonsPlace
{
    double shareCentreX = 0;
    double removeCentreX = 0;
    double centreY = 0;
    bool removeShown = false;
};

// A story that is installed shows share and remove side by side; otherwise share alone.
ShareButtonsPlace shareButtonsPlace(double bandWidth, double bandHeight, bool local);

// The app bar's state after the page scrolled to offsetY (truncated to whole points); none when
// it stays as it is. lastOffset is then set to the truncated offset.
std::optional<std::int64_t> appBarStateForScroll(double offsetY, double contentHeight, double frameHeight,
                                                 double& lastOffset);

// The poster area's offset for the page's offset: half of it, within 0 and the area's maximum.
double parallaxOffset(double contentOffsetY, double imageMaxOffset);

struct DescriptionRow
{
    bool shown = false;
    // The row's height once it laid itself out.
    double height = 0;
};

struct DescriptionRowsLayout
{
    // Each row's y, none for a hidden row.
    std::vector<std::optional<double>> rowY;
    // The y of the last row placed plus 105: the block's height, measured from its top.
    double height = 0;
};

// Rows stacked from 15 points under the summary; a hidden row takes no room.
DescriptionRowsLayout descriptionRowsLayout(double summaryBottom, const std::vector<DescriptionRow>& rows);

} // namespace ZORBEL
