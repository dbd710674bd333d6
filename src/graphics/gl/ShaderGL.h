#pragma once

#include "core/TArray.h"
#include "core/Types.h"
#include "graphics/Shader.h"
#include "graphics/gl/GLHeaders.h"

namespace ZORBEL
{
class RenderDeviceGL;
struct GLSamplerCache;
struct GLStateCache;
struct SamplerState;

// One linked OpenGL ES program of an effect's technique. Linking reflects the program's active
// attributes and uniforms into the effect's parameter block and remembers, per parameter, the
// location it feeds; before a draw only the parameters whose change counters moved are uploaded.
// The device deletes the program; this object owns only its bindings. A program made by a device
// leaves out the binding calls its device's state cache says are already in place.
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
        // Uniforms only: where the bytes last sent to the program are kept (m_uploaded), and
        // whether anything was sent yet.
        u32 uploadedOffset = 0;
        u32 uploadedBytes = 0;
        bool uploaded = false;
    };

    struct TextureBinding
    {
        u32 index = 0;
        i32 location = -1;
        u32 unitEpoch = 0; // the device epoch in which the unit was uploaded; 0: not yet
        u32 unit = 0;
    };

    // Without a device every sync sends all of its calls.
    explicit ShaderGL(u32 program, RenderDeviceGL* device = nullptr);
    ~ShaderGL() override = default;

    void set() override;
    void linkTechnique(ShaderParamBlock* block, Technique* technique) override;
    void syncBuffers() override;
    void syncTextures(const SamplerState* states) override;
    void syncParameters() override;

    // Filters and address modes of the texture bound to target on the active unit; with a cache,
    // only the values that texture does not hold already. Call bindUnit first when the cache
    // says something is to be sent.
    static void setSamplerState(GLenum target, const SamplerState& state, u32 mipCount,
                                GLSamplerCache* cache = nullptr, u32 epoch = 0);
    // The parameter type of a reflected API type; 0 for every type without one.
    static u32 paramTypeOf(GLenum type);

    u32 getProgram() const { return m_program; }
    const TArray<ParamBinding>& getAttributeBindings() const { return m_attributes; }
    const TArray<ParamBinding>& getUniformBindings() const { return m_uniforms; }
    const TArray<TextureBinding>& getTextureBindings() const { return m_textures; }

private:
    GLStateCache* stateCache() const;
    void syncTexturesCached(GLStateCache& cache, const SamplerState* states);

    u32 m_program;
    TArray<ParamBinding> m_attributes;
    TArray<ParamBinding> m_uniforms;
    TArray<TextureBinding> m_textures;
    // The uniform values this program holds, as last sent: a parameter marked changed with the
    // same bytes is not sent again (uniform values live in the program, so nothing on screen
    // differs).
    TArray<u8> m_uploaded;
    u32 m_uploadedEpoch = 0;
    ShaderParamBlock* m_block = nullptr; // not owned: the effect's block
    RenderDeviceGL* m_device;            // not owned: the device that made the program, or null
};
} // namespace ZORBEL
