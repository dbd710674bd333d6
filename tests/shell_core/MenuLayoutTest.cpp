/*
 * Checks MenuLayout, which places a logo and a menu table in a side column and moves the content
 * aside while the menu is open. The expected frames fix that column at 200 wide: the logo is
 * scaled to that width with its aspect kept, and the table fills what is left of the container
 * below it. Static helpers give the content frame, each row's rule frame, and the choice made when
 * a row is picked.
 */
#include "shell/core/MenuLayout.h"

#include <gtest/gtest.h>

using namespace ZORBEL;

TEST(ShellMenuLayout, LogoKeepsItsAspectAcrossTheColumnAndTheTableStartsUnderIt)
{
    const struct
    {
        double logoWidth;
        double logoHeight;
        double expectedLogoHeight;
    } cases[] = {
        {400, 200, 100},                             // twice as wide as high
        {200, 200, 200}, {100, 150, 300}, {0, 0, 0}, // no logo image
        {300, 0, 0},                                 // an empty one
        {0, 80, 0},
    };
    for (const auto& c : cases)
    {
        const MenuLayout layout(375, 667, c.logoWidth, c.logoHeight);
        EXPECT_EQ(layout.logoFrame(), (MenuRect{0, 0, 200, c.expectedLogoHeight})) << c.logoWidth;
        EXPECT_EQ(layout.menuFrame(), (MenuRect{0, c.expectedLogoHeight, 375, 667 - c.expectedLogoHeight}))
            << c.logoWidth;
    }
    // A logo taller than the container leaves the table no height rather than a negative one.
    EXPECT_EQ(MenuLayout(375, 100, 100, 100).menuFrame(), (MenuRect{0, 200, 375, 0}));
}

TEST(ShellMenuLayout, ContentRestsAtTheColumnEdgeWhenOpenAndWaitsOffTheRightEdge)
{
    const MenuLayout layout(320, 568, 400, 200);
    EXPECT_EQ(layout.offScreenFrame(), (MenuRect{320, 0, 320, 568}));
    EXPECT_EQ(MenuLayout::contentFrame(true, 320, 568), (MenuRect{200, 0, 320, 568}));
    EXPECT_EQ(MenuLayout::contentFrame(false, 320, 568), (MenuRect{0, 0, 320, 568}));
    // For a row 44 high, the one-point rule sits on the row's last line, at y 43, across the
    // column width.
    EXPECT_EQ(MenuLayout::ruleFrame(44), (MenuRect{0, 43, 200, 1}));
}

TEST(ShellMenuLayout, OnlyTheSecondRowHasARuleAndChoosingTheVisibleRowToggles)
{
    for (std::size_t row = 0; row < 4; ++row)
    {
        EXPECT_EQ(MenuLayout::rowHasRule(row), row == 1) << row;
    }
    // Picking the row that is already shown toggles the menu; picking any other row exchanges the
    // content.
    EXPECT_EQ(MenuLayout::choose(2, 2), MENU_CHOICE_TOGGLE);
    EXPECT_EQ(MenuLayout::choose(0, 3), MENU_CHOICE_EXCHANGE);
    EXPECT_EQ(MenuLayout::choose(3, 0), MENU_CHOICE_EXCHANGE);
}
