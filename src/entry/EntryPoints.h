#pragma once

// The entry points as the engine defines them (declared in the C interface library), and the
// platform adapters every engine of the process is given.

#include "api/EntryPoints.h"
#include "core/String.h"
#include "core/Types.h"

namespace ZORBEL
{
class IosInput;
class IosSensor;

// The process's platform adapters, which every engine of the process is given; the client
// library feeds the sensor adapter's motion manager for a desktop host.
IosInput& getPlatformInput();
IosSensor& getPlatformSensor();

// The story layer's Lua profiler read-out ("-luaprofile"): the call paths with the most time, at
// most top lines; empty when nothing was recorded. The records outlive the story that made them.
String luaProfilerReport(u32 top);
} // namespace ZORBEL
