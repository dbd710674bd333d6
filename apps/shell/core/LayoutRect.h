#pragma once

// A rectangle in points for the shell's layout rules: origin top left, y down.

namespace ZORBEL
{

struct LayoutRect
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    double centreX() const { return x + width / 2; }
    double centreY() const { return y + height / 2; }
    bool operator==(const LayoutRect&) const = default;
};

// A rectangle of that size centred at (cx, cy).
inline LayoutRect centredRect(double cx, double cy, double width, double height)
{
    return {cx - width / 2, cy - height / 2, width, height};
}

} // namespace ZORBEL
