#pragma once

#include "core/TArray.h"
#include "core/Types.h"
#include "graphics/Shader.h"
#include "graphics/gl/GLHeaders.h"

namespace ZORBEL
{
struct SamplerState;

// One linked OpenGL ES program of an effect's technique. Linking reflects the program's active
// attributes and uniforms into the effect's parameter block and remembers, per parameter, the
// location it feeds; before a draw only the parameters whose change counters moved are uploaded.
// The device deletes the program; this object owns only its bindings.
class ShaderGL : public Shader
{
    ZORBEL_RTTI(ShaderGL, Shader)

public:
    // Vertex attribute locations the stream sync walks: one per vertex data attribute.
    static constexpr u32 MAX_ATTRIBUTE_LOCATIONS = 10;
    // Longest attribute or uniform name read back from the driver.
    static constexpr u32 MAX_NAME_LENGTH = 256;

    struct ParamBinding
    {
        u32 index = 0;
        i32 location = -1;
        u32 changeCount = 0;
    };

    struct TextureBinding
    {
        u32 index = 0;
        i32 location = -1;
        u32 reserved = 0;
        u32 unit = 0;
    };

    explicit ShaderGL(u32 program);
    ~ShaderGL() override = default;

    void set() override;
    void linkTechnique(ShaderParamBlock* block, Technique* technique) override;
    void syncBuffers() override;
    void syncTextures(const SamplerState* states) override;
    void syncParameters() override;

    // Filters and address modes of one bound texture; applied on every bind, not cached.
    static void setSamplerState(GLenum target, const SamplerState& state, u32 mipCount);
    // The parameter type of a reflected API type; 0 for every type without one.
    static u32 paramTypeOf(GLenum type);

    u32 getProgram() const { return m_program; }
    const TArray<ParamBinding>& getAttributeBindings() const { return m_attributes; }
    const TArray<ParamBinding>& getUniformBindings() const { return m_uniforms; }
    const TArray<TextureBinding>& getTextureBindings() const { return m_textures; }

private:
    u32 m_program;
    TArray<ParamBinding> m_attributes;
    TArray<ParamBinding> m_uniforms;
    TArray<TextureBinding> m_textures;
    ShaderParamBlock* m_block = nullptr; // not owned: the effect's block
};
} // namespace ZORBEL
