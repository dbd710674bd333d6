#pragma once

#include "core/Types.h"

namespace ZORBEL
{
class DeviceCapabilities;

// The facts the operating system tells: memory, processors, clock tick rate and free storage.
class OSCapabilities
{
public:
    // Each fact is set only when its query succeeds.
    static void addCapabilities(DeviceCapabilities* table);
};
} // namespace ZORBEL
