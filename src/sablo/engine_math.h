#pragma once

#include "math/Transform.h"
#include "sablo/srt.h"

// The crossing between the engine's math types and the story layer's: the only place that knows
// both layouts.
namespace sablo
{
// Scale and position take w 1, as every SRT the story layer reads from the scene graph does.
SRT toSRT(const ZORBEL::Transform& t);
// Scale and position give x, y, z; their w has no engine counterpart.
ZORBEL::Transform toTransform(const SRT& srt);
} // namespace sablo
