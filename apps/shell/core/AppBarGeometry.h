#pragma once

// The details screen's top bar: what each view state shows, and where the back button and the
// title go for the bar's frame, the status strip above it and the back image's size.

#include "shell/core/LayoutRect.h"

#include <cstdint>

namespace ZORBEL
{

enum EAppBarBackground : int
{
    // No colour at all: the bar paints nothing.
    APP_BAR_BACKGROUND_NONE = 0,
    APP_BAR_BACKGROUND_CLEAR = 1,
    APP_BAR_BACKGROUND_THEME = 2,
};

// The bar's view states as the details screen sets them while scrolling; any other value shows
// the default look.
enum EAppBarState : std::int64_t
{
    APP_BAR_STATE_HIDDEN = 1,
    APP_BAR_STATE_FILLED = 2,
    APP_BAR_STATE_BACK_ONLY = 3,
};

struct AppBarLook
{
    EAppBarBackground background = APP_BAR_BACKGROUND_NONE;
    bool backShown = true;
    bool titleShown = false;

    bool operator==(const AppBarLook&) const = default;
};

AppBarLook appBarLook(std::int64_t state);

struct AppBarLayout
{
    LayoutRect backButton;
    // Before the title is fitted to its text and centred on the back button.
    LayoutRect title;
};

// statusBarHeight: the visible status strip's height, 0 when it is hidden.
AppBarLayout appBarLayout(const LayoutRect& bar, double statusBarHeight, double imageWidth,
                          double imageHeight);

// The title's y once its fitted height is known: its centre on the back button's centre.
double appBarTitleY(const LayoutRect& backButton, double titleHeight);

} // namespace ZORBEL
