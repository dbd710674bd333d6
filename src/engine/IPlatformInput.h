#pragma once

#include "application/DeviceRotation.h"

namespace ZORBEL
{
struct PlatformInputInfo;

// What the input manager polls once per frame: the platform's touch, key and rotation state.
// The operations keep this slot order.
class IPlatformInput
{
public:
    // Copies the platform's current state into info.
    virtual void update(PlatformInputInfo* info) = 0;
    // Ends the frame's transitions once the frame's input has been consumed.
    virtual void clear() = 0;
    virtual void setDeviceRotation(EDeviceRotation rotation) = 0;
    virtual ~IPlatformInput() = default;
};
} // namespace ZORBEL
