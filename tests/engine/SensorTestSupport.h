#pragma once

#include "core/Types.h"
#include "libcommon/linux/OperationQueue.h"

namespace ZORBEL::test
{
// A reading of the given time and values.
inline MotionReading reading(f64 timestamp, f64 x, f64 y, f64 z)
{
    MotionReading r;
    r.timestamp = timestamp;
    r.x = x;
    r.y = y;
    r.z = z;
    return r;
}
} // namespace ZORBEL::test
