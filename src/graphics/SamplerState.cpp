/*
 * Defines the shared default sampler record, built from the member initializers.
 */
#include "graphics/SamplerState.h"

namespace ZORBEL
{
const SamplerState SamplerState::DEFAULT{};
} // namespace ZORBEL
