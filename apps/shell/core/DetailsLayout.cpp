/*
 * Places the story details screen from the screen rect and the status-bar height. A tablet fills
 * the scroll frame with the poster and hangs the button and description off fixed fractions of the
 * screen. A phone scales the poster to the width and anchors the button and description at nine
 * tenths of it. The remaining functions derive the share band and credits from the description,
 * place the share buttons, pick the app bar state from successive scroll offsets and stack the
 * description rows.
 */
#include "shell/core/DetailsLayout.h"

#include "shell/core/AppBarGeometry.h"

#include <algorithm>
#include <cmath>

namespace ZORBEL
{

namespace
{
constexpr double BUTTON_SIZE = 66;
constexpr double DESCRIPTION_HEIGHT = 300;
constexpr double SHARE_BAND_HEIGHT = 80;
constexpr double APP_BAR_HEIGHT = 50;
} // namespace

DetailsLayout detailsLayout(const DetailsLayoutInput& input)
{
    const LayoutRect& screen = input.screen;
    const double s = input.statusBarHeight;
    DetailsLayout layout;
    // The scroll frame reaches up under the status bar by that bar's height.
    layout.scrollFrame = {screen.x, screen.y - s, screen.width, screen.height + s};
    layout.imageContentHeight = screen.height + s;
    double anchorX = 0;
    double anchorY = 0;
    if (input.tablet)
    {
        layout.poster = layout.scrollFrame;
        anchorY = 0.45 * (screen.height + s);
        const double margin = 0.18 * screen.width;
        anchorX = margin;
        // The 66-point button is centred vertically on the anchor line, 33 above it, with its left
        // edge 96 inside the right margin.
        layout.actionButton = {screen.width - margin - 96, anchorY - 33, BUTTON_SIZE, BUTTON_SIZE};
        layout.description = {margin, anchorY, screen.width - 2 * margin, DESCRIPTION_HEIGHT};
        layout.fixedAppBar = true;
    }
    else
    {
        const double w = layout.scrollFrame.width;
        // Example: a 375-wide screen and a 750x1000 image give a 500-high poster. A zero image
        // width gives no height.
        const double posterHeight = input.imageWidth > 0 ? w * input.imageHeight / input.imageWidth : 0;
        layout.poster = {0, input.posterOffset, w, posterHeight};
        anchorY = 0.9 * w;
        layout.actionButton = {w - 96, anchorY - 33, BUTTON_SIZE, BUTTON_SIZE};
        layout.description = {0, anchorY, w, DESCRIPTION_HEIGHT};
    }
    layout.audioIcon =
        centredRect(anchorX + 45, anchorY - 40, input.audioIconWidth / 2, input.audioIconHeight / 2);
    layout.appBar = {0, 0, screen.width, s + APP_BAR_HEIGHT};
    return layout;
}

LayoutRect shareBandFrame(const LayoutRect& description)
{
    return {description.x, description.bottom() - SHARE_BAND_HEIGHT, description.width, SHARE_BAND_HEIGHT};
}

LayoutRect creditsFrame(const LayoutRect& shareBand)
{
    return {shareBand.x, shareBand.y + SHARE_BAND_HEIGHT, shareBand.width, SHARE_BAND_HEIGHT};
}

ShareButtonsPlace shareButtonsPlace(double bandWidth, double bandHeight, bool local)
{
    ShareButtonsPlace place;
    // When not local, share is centred and remove sits at the same place but hidden.
    place.centreY = bandHeight / 2 - 10;
    place.removeShown = local;
    if (local)
    {
        place.shareCentreX = bandWidth / 3;
        place.removeCentreX = 2 * bandWidth / 3;
    }
    else
    {
        place.shareCentreX = bandWidth / 2;
        place.removeCentreX = bandWidth / 2;
    }
    return place;
}

std::optional<std::int64_t> appBarStateForScroll(double offsetY, double contentHeight, double frameHeight,
                                                 double& lastOffset)
{
    const double y = std::trunc(offsetY);
    std::optional<std::int64_t> state;
    if (y <= 49)
    {
        state = APP_BAR_STATE_BACK_ONLY;
    }
    else if (y > std::round(contentHeight - frameHeight) - 50)
    {
        // The bottom of the page: the bar gets out of the way.
        state = APP_BAR_STATE_HIDDEN;
    }
    else if (y > lastOffset)
    {
        state = APP_BAR_STATE_HIDDEN;
    }
    else if (y < lastOffset)
    {
        state = APP_BAR_STATE_FILLED;
    }
    // Recorded in every case, so the next call judges direction from this one. An unchanged offset
    // returns nothing.
    lastOffset = y;
    return state;
}

double parallaxOffset(double contentOffsetY, double imageMaxOffset)
{
    // Example: scrolling 300 moves the image 150, capped at imageMaxOffset.
    return std::min(std::max(0.0, 0.5 * contentOffsetY), imageMaxOffset);
}

DescriptionRowsLayout descriptionRowsLayout(double summaryBottom, const std::vector<DescriptionRow>& rows)
{
    DescriptionRowsLayout layout;
    double rowY = summaryBottom + 15;
    double runningHeight = 0;
    for (const DescriptionRow& row : rows)
    {
        if (!row.shown)
        {
            layout.rowY.push_back(std::nullopt);
            continue;
        }
        // Hidden rows get no position and take no room. Example: summary bottom 100 with rows 40
        // high shown, hidden and shown gives 115, none and 155, and a height of 260.
        rowY += runningHeight;
        layout.rowY.push_back(rowY);
        runningHeight = row.height;
    }
    // The last row's own height is not added: the margin under it covers it.
    layout.height = rowY + 105;
    return layout;
}

} // namespace ZORBEL
