#pragma once

#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "core/Uri.h"
#include "engine/resources/ResourceHandle.h"
#include "graphics/ShaderBlockInstance.h"

namespace ZORBEL
{
class ShaderFx;
class Stream;
class Texture;

// What a draw needs besides geometry: an effect (fx file) and the technique to draw with, the
// values of the effect's parameters, and textures or flipbooks put on its sampler parameters by
// name. The effect and the parameter indices are resolved lazily, at the first use after the
// shader or a binding changed, so materials can be built before their resources load.
//
// Materials are plain values: copying one copies the parameter values and shares the handles.
class Material
{
public:
    static constexpr u32 DEFAULT_VIEW_FLAGS = 0xFFFFFFFFu;

    // Binding kinds, as stored in model files.
    enum EBindingType : u32
    {
        BINDING_TEXTURE = 0,        // a texture resource named by URI
        BINDING_FLIPBOOK = 1,       // a flipbook resource named by URI; its sampler binds the frame
        BINDING_TEXTURE_OBJECT = 2, // a device texture handed over directly
        BINDING_NONE = 0xFFFFFFFFu,
    };

    struct ResourceBinding
    {
        String name; // the sampler parameter's name
        u32 nameHash = 0;
        u32 type = BINDING_NONE;
        ResourceHandle resource;          // for texture and flipbook bindings
        const Texture* texture = nullptr; // for texture objects; not owned
        int parameterIndex = -1;          // in the effect's block; -1 until resolved or when absent
    };

    static const char* const TECHNIQUE_DEFAULT;
    static const char* const TECHNIQUE_ALPHA_TEST;
    static const char* const TECHNIQUE_ALPHA_BLEND;

    Material();

    // Stream form: name, properties, view flags, shader handle, technique name, binding count,
    // then each binding's name, type and handle. False when the record is cut short; what was
    // read stays. The effect and the technique are resolved again at the next use, the technique
    // chosen from the textures.
    bool read(Stream* stream);
    bool write(Stream* stream) const;

    void setName(const String& name);
    const String& getName() const { return m_name; }
    u32 getNameHash() const { return m_nameHash; }
    const String& getProperties() const { return m_properties; }
    void setProperties(const String& properties) { m_properties = properties; }
    const String& getTechniqueName() const { return m_techniqueName; }
    u32 getViewFlags() const { return m_viewFlags; }
    void setViewFlags(u32 flags) { m_viewFlags = flags; }
    u32 getShaderFlags() const { return m_shaderFlags; }
    void setShaderFlags(u32 flags) { m_shaderFlags = flags; }
    u32 getRenderGroup() const { return m_renderGroup; }
    void setRenderGroup(u32 group) { m_renderGroup = group; }
    // The shader's URI hash XOR the technique name's hash; 0 without a shader.
    u32 getUniqueId() const { return m_uniqueId; }

    // Back to an empty material: no shader, technique or bindings, default view flags and render
    // group, parameters zeroed. Name, properties and shader flags stay.
    void reset();
    // reset(), then the effect of the URI drawn with the named technique, which stays chosen.
    void setShader(const Uri& uri, const char* technique);
    Uri getShaderUri() const;
    const ResourceHandle& getShaderHandle() const { return m_shader; }

    // Put a texture or flipbook on the sampler parameter name, replacing that name's binding.
    void setTexture(const String& name, const Uri& uri);
    void setFlipbook(const String& name, const Uri& uri);
    void setTexture(const String& name, const Texture* texture);

    // The binding of that name hash; a new empty one is appended when there is none.
    ResourceBinding* getResourceBinding(u32 hash);
    u32 getResourceCount() const { return m_bindings.count(); }
    // The i-th binding's fields; "", BINDING_NONE, an empty URI or handle, or null past the end.
    const char* getResourceName(u32 i) const;
    u32 getResourceType(u32 i) const;
    Uri getResourceUri(u32 i) const;
    ResourceHandle getResourceHandle(u32 i) const;
    const ResourceBinding* getResource(u32 i) const
    {
        return i < m_bindings.count() ? &m_bindings[i] : nullptr;
    }

    // Queues the shader and every bound resource for the "load" thread under the group.
    void prefetch(u32 group);

    // Takes the effect from the shader (loading it when needed), binds the parameters and
    // finds the technique and the bindings' parameters. Nothing while resolving is disabled.
    void resolveResources();
    // Each resolves first.
    ShaderFx* getShaderFx();
    int getTechniqueIndex();
    ShaderBlockInstance& getParameters();
    int getIndexOfParameter(const char* name);

    // Publishes the parameter values and binds the textures, before a draw with the material.
    void applyToShader();
    // Chooses "default_alphaBlend", "default_alphaTest" or "default" by the bound textures'
    // formats (the technique name is left as it is).
    void selectTechnique();

    // Lets a caller keep the material from reaching for its resources (and enable it again).
    void setResolvingEnabled(bool enabled) { m_resolvingEnabled = enabled; }
    bool isTechniqueFixed() const { return m_techniqueFixed; }

private:
    void setBinding(const String& name, u32 type, const Uri* uri, u32 resourceType, const Texture* texture);
    // The texture a binding shows now: its object, or its texture resource's texture (which
    // may load it); null for flipbooks, empty bindings and textures that cannot be had.
    const Texture* bindingTexture(const ResourceBinding& binding) const;

    String m_name;
    u32 m_nameHash = 0;
    String m_properties;
    u32 m_viewFlags = DEFAULT_VIEW_FLAGS;
    u32 m_shaderFlags = 0;
    u32 m_renderGroup = 0;
    u32 m_uniqueId = 0;
    ResourceHandle m_shader;
    ShaderFx* m_effect = nullptr; // the loaded resource's, not owned
    String m_techniqueName;
    int m_techniqueIndex = -1;
    ShaderBlockInstance m_parameters;
    bool m_shaderDirty = false;
    bool m_bindingsDirty = false;
    bool m_resolvingEnabled = true;
    bool m_techniqueFixed = false;
    TArray<ResourceBinding> m_bindings;
};
} // namespace ZORBEL
