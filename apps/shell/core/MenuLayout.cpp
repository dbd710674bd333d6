/*
 * Turns the container and logo sizes into the menu's frames. The constructor clamps negative sizes
 * to zero and fixes the logo's height once. Each frame method then reads only those stored numbers
 * or its own arguments.
 */
#include "shell/core/MenuLayout.h"

#include <algorithm>

namespace ZORBEL
{

// A 400 by 100 logo gives 200 * 100 / 400 = 50 points of logo height.
MenuLayout::MenuLayout(double containerWidth, double containerHeight, double logoWidth, double logoHeight)
    : m_width(std::max(0.0, containerWidth)), m_height(std::max(0.0, containerHeight)),
      // A missing or empty logo image takes no room, rather than a height divided by zero.
      m_logoHeight(logoWidth > 0 && logoHeight > 0 ? MENU_WIDTH * logoHeight / logoWidth : 0.0)
{
}

MenuRect MenuLayout::logoFrame() const
{
    return {0, 0, MENU_WIDTH, m_logoHeight};
}

MenuRect MenuLayout::menuFrame() const
{
    return {0, m_logoHeight, m_width, std::max(0.0, m_height - m_logoHeight)};
}

MenuRect MenuLayout::offScreenFrame() const
{
    return {m_width, 0, m_width, m_height};
}

MenuRect MenuLayout::contentFrame(bool menuVisible, double width, double height)
{
    return {menuVisible ? MENU_WIDTH : 0.0, 0, width, height};
}

MenuRect MenuLayout::ruleFrame(double rowHeight)
{
    return {0, rowHeight - 1.0, MENU_WIDTH, 1.0};
}

} // namespace ZORBEL
