#pragma once

#include "core/Types.h"

namespace ZORBEL
{
enum ESamplerFilter : u32
{
    SAMPLER_FILTER_NEAREST = 0,
    SAMPLER_FILTER_LINEAR = 1,
};

enum ESamplerAddress : u32
{
    SAMPLER_ADDRESS_WRAP = 0,
    SAMPLER_ADDRESS_CLAMP = 1,
    SAMPLER_ADDRESS_MIRROR = 2,
    SAMPLER_ADDRESS_CLAMP_TO_BORDER = 3,
};

// How one sampler slot of a technique reads its texture; copied by value. Effect files fill it
// from sampler-state blocks, starting from DEFAULT.
struct SamplerState
{
    u32 filterModeMin = SAMPLER_FILTER_LINEAR;
    u32 filterModeMag = SAMPLER_FILTER_LINEAR;
    u32 filterModeMip = SAMPLER_FILTER_LINEAR;
    u32 addressModeS = SAMPLER_ADDRESS_WRAP;
    u32 addressModeT = SAMPLER_ADDRESS_WRAP;
    u32 addressModeR = SAMPLER_ADDRESS_WRAP;
    f32 maxAnisotropy = 1.0f;

    // Linear filtering, wrapping, no anisotropy.
    static const SamplerState DEFAULT;

    bool operator==(const SamplerState& other) const = default;
};
} // namespace ZORBEL
