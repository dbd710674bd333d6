#pragma once

#include "core/RTTI.h"
#include "core/Types.h"

namespace ZORBEL
{
class ShaderParamBlock;
struct SamplerState;
struct Technique;

// One linked program of an effect's technique, made and destroyed by the render device.
class Shader
{
    ZORBEL_RTTI_ROOT(Shader)

public:
    Shader() = default;
    virtual ~Shader() = default;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // Makes the program current.
    virtual void set() = 0;
    // Registers every attribute and uniform of the program in the effect's block; samplers take
    // their units from the technique's texture-unit table.
    virtual void linkTechnique(ShaderParamBlock* block, Technique* technique) = 0;
    // Points the vertex attributes at the bound streams.
    virtual void syncBuffers() = 0;
    // Binds the textures with the technique's eight sampler states.
    virtual void syncTextures(const SamplerState* states) = 0;
    // Uploads the parameters whose change counters moved.
    virtual void syncParameters() = 0;
};
} // namespace ZORBEL
