/*
 * Maps the details screen's bar state to a background and to whether the back button and the title
 * show, then places the back button and the title inside the bar.
 */
#include "shell/core/AppBarGeometry.h"

namespace ZORBEL
{

AppBarLook appBarLook(std::int64_t state)
{
    switch (state)
    {
    case APP_BAR_STATE_HIDDEN:
        return {APP_BAR_BACKGROUND_CLEAR, false, false};
    case APP_BAR_STATE_FILLED:
        return {APP_BAR_BACKGROUND_THEME, true, true};
    case APP_BAR_STATE_BACK_ONLY:
        return {APP_BAR_BACKGROUND_CLEAR, true, false};
    default:
        return {APP_BAR_BACKGROUND_NONE, true, false};
    }
}

AppBarLayout appBarLayout(const LayoutRect& bar, double statusBarHeight, double imageWidth,
                          double imageHeight)
{
    AppBarLayout layout;
    layout.backButton = {10, statusBarHeight + 10, imageWidth, imageHeight};
    // The title starts 12 right of the back button's right edge (10 + imageWidth + 12) and keeps
    // the same margin on the right. With bar width 375 and image width 24, x is 46 and width is
    // 303.
    layout.title = {imageWidth + 22, statusBarHeight, bar.width - 2 * (imageWidth + 12), bar.height};
    return layout;
}

double appBarTitleY(const LayoutRect& backButton, double titleHeight)
{
    // Example: a back button at y 30 with height 24 has its centre at 42, so a 20-high title goes
    // at y 32.
    return backButton.centreY() - titleHeight / 2;
}

} // namespace ZORBEL
