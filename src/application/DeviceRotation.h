#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// How the device is held, as the platform reports it; numbered like the display orientations.
enum EDeviceRotation : u32
{
    DEVICE_ROTATION_PORTRAIT = 0,
    DEVICE_ROTATION_LANDSCAPE = 1,
    DEVICE_ROTATION_INV_PORTRAIT = 2,
    DEVICE_ROTATION_INV_LANDSCAPE = 3,
};
} // namespace ZORBEL
