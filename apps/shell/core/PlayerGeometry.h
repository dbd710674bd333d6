#pragma once

// The player's screen arithmetic: the engine's pixel size and scale from the window's size in
// points and its device-pixel ratio, the screen density, the dead zone along the edges and the
// live zone inside it, and the touch phase of each gesture state.

#include <string>

namespace ZORBEL
{

enum class EDeviceIdiom
{
    PHONE,
    TABLET,
    OTHER,
};

// Pixels, x and y of the top-left corner and the size.
struct PixelRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // Edges included.
    bool contains(double px, double py) const
    {
        return px >= x && py >= y && px <= x + width && py <= y + height;
    }
    bool operator==(const PixelRect&) const = default;
};

struct PlayerGeometry
{
    // Pixels per point for the engine's window and touches.
    double resolutionScale = 1.0;
    int pixelWidth = 0;
    int pixelHeight = 0;
    double dpi = 0.0;
    int deadZone = 0;
    PixelRect liveZone;
};

// The dead zone's width along each edge.
inline constexpr double DEAD_ZONE_INCHES = 0.1;

// Dots per inch before scaling: 132 for first- and second-generation tablets (models beginning
// "iPad1" or "iPad2"), 163 for other tablets and phones, 160 for any other idiom. A desktop's
// machine model ("x86_64") is never a tablet's.
double baseDotsPerInch(EDeviceIdiom idiom, const std::string& machineModel);

// The scale is the device-pixel ratio, divided by 1.15 (the single-precision value) on a window of
// exactly 414 x 736 points; the pixel size is the point size times the scale, truncated.
PlayerGeometry computePlayerGeometry(double widthPoints, double heightPoints, double devicePixelRatio,
                                     EDeviceIdiom idiom = EDeviceIdiom::PHONE,
                                     const std::string& machineModel = std::string());

enum class ETouchPhase
{
    BEGIN = 0,
    MOVE = 1,
    END = 3,
    NONE = 4,
};

// Gesture states (0 possible, 1 began, 2 changed, 3 ended, 4 cancelled, 5 failed, 6 and 7) to the
// touch they send: 0, 0, 1, 3, 4, 4, 3, 0. Any other state sends nothing.
ETouchPhase touchPhaseForGestureState(int state);

} // namespace ZORBEL
