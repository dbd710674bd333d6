#pragma once

#include "core/String.h"
#include "core/THashTable.h"
#include "core/Types.h"
#include "graphics/RenderState.h"
#include "graphics/SamplerState.h"

namespace ZORBEL
{
class Shader;

// One technique of an effect: a program per shader combination, the render state and sampler
// states it draws with, and the texture units of its samplers. A value: copies share the
// programs (only the effect destroys them) and get a texture-unit table of their own.
struct Technique
{
    static constexpr u32 MAX_COMBINATIONS = 8;
    static constexpr u32 MAX_SAMPLERS = 8;

    Technique();
    explicit Technique(const char* techniqueName);

    String name;
    // Not owned: the effect destroys them through its device. Null where no program was made.
    Shader* shaders[MAX_COMBINATIONS] = {};
    // Combination flags per slot; slot 0 is always the default combination, flags 0.
    u32 combinations[MAX_COMBINATIONS] = {};
    u32 combinationCount = 1;
    RenderState renderState;
    SamplerState samplerStates[MAX_SAMPLERS];
    // hashstr of a sampler uniform's name to its texture unit.
    THashTable<u32> textureUnits;
};
} // namespace ZORBEL
