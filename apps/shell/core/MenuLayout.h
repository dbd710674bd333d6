#pragma once

// The side menu's geometry and its row rule, as numbers: the 200-point column with the logo on
// top and the item table under it, the content screen's frames while the menu is open or closed
// and when it waits off the right edge, and what choosing a row does.

#include <cstddef>

namespace ZORBEL
{

struct MenuRect
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const MenuRect&, const MenuRect&) = default;
};

enum EMenuChoice : int
{
    // The row of the screen in view: the menu opens or closes.
    MENU_CHOICE_TOGGLE = 0,
    // Another row: its screen replaces the one in view.
    MENU_CHOICE_EXCHANGE = 1,
};

class MenuLayout
{
public:
    static constexpr double MENU_WIDTH = 200.0;
    static constexpr double SLIDE_SECONDS = 0.5;
    static constexpr double ROW_HEIGHT = 44.0;
    // The row whose bottom edge carries a rule, between the catalogue items and the rest.
    static constexpr std::size_t RULE_ROW = 1;

    // The container's size and the logo image's size in pixels.
    MenuLayout(double containerWidth, double containerHeight, double logoWidth, double logoHeight);

    // The logo across the column's width, keeping its aspect; no height without a logo image.
    MenuRect logoFrame() const;
    // The item table from the logo's bottom down, as wide as the container.
    MenuRect menuFrame() const;
    // Just off the right edge, the size of the container.
    MenuRect offScreenFrame() const;
    // Where a content screen of that size rests: at the column's width while the menu is open.
    static MenuRect contentFrame(bool menuVisible, double width, double height);
    // The rule under a row of the given height.
    static MenuRect ruleFrame(double rowHeight);
    static bool rowHasRule(std::size_t row) { return row == RULE_ROW; }
    static EMenuChoice choose(std::size_t visibleRow, std::size_t chosenRow)
    {
        return chosenRow == visibleRow ? MENU_CHOICE_TOGGLE : MENU_CHOICE_EXCHANGE;
    }

private:
    double m_width;
    double m_height;
    double m_logoHeight;
};

} // namespace ZORBEL
