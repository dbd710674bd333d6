/*
 * Computes the engine's pixel geometry. The scale comes first, and the pixel size, density, dead
 * zone and live zone are each derived from it in that order.
 */
#include "shell/core/PlayerGeometry.h"

namespace ZORBEL
{

double baseDotsPerInch(EDeviceIdiom idiom, const std::string& machineModel)
{
    switch (idiom)
    {
    case EDeviceIdiom::TABLET:
        // A prefix test, so any model beginning with those letters matches, "iPad11,3" included.
        return machineModel.rfind("iPad1", 0) == 0 || machineModel.rfind("iPad2", 0) == 0 ? 132.0 : 163.0;
    case EDeviceIdiom::PHONE:
        return 163.0;
    case EDeviceIdiom::OTHER:
        break;
    }
    return 160.0;
}

PlayerGeometry computePlayerGeometry(double widthPoints, double heightPoints, double devicePixelRatio,
                                     EDeviceIdiom idiom, const std::string& machineModel)
{
    PlayerGeometry geometry;
    // A zero or negative ratio counts as 1.
    geometry.resolutionScale = devicePixelRatio > 0.0 ? devicePixelRatio : 1.0;
    if (widthPoints == 414.0 && heightPoints == 736.0)
    {
        geometry.resolutionScale /= static_cast<double>(1.15f);
    }
    geometry.pixelWidth = static_cast<int>(widthPoints * geometry.resolutionScale);
    geometry.pixelHeight = static_cast<int>(heightPoints * geometry.resolutionScale);
    geometry.dpi = baseDotsPerInch(idiom, machineModel) * geometry.resolutionScale;
    // For example, 414 x 736 points at ratio 3 gives a scale of about 2.609, pixels 1080 x 1920
    // and about 425 dpi on a phone. That makes a dead zone of 42 and a live zone of 42, 42, 996,
    // 1836. A window under twice the dead zone gets a negative live size.
    geometry.deadZone = static_cast<int>(geometry.dpi * DEAD_ZONE_INCHES);
    geometry.liveZone =
        PixelRect{geometry.deadZone, geometry.deadZone, geometry.pixelWidth - 2 * geometry.deadZone,
                  geometry.pixelHeight - 2 * geometry.deadZone};
    return geometry;
}

ETouchPhase touchPhaseForGestureState(int state)
{
    static constexpr ETouchPhase TABLE[8] = {ETouchPhase::BEGIN, ETouchPhase::BEGIN, ETouchPhase::MOVE,
                                             ETouchPhase::END,   ETouchPhase::NONE,  ETouchPhase::NONE,
                                             ETouchPhase::END,   ETouchPhase::BEGIN};
    // The range check keeps negative or large states out of the table.
    return state >= 0 && state < 8 ? TABLE[state] : ETouchPhase::NONE;
}

} // namespace ZORBEL
