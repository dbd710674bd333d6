/*
 * Holds a draw's effect handle, technique and texture bindings, and resolves them lazily. read,
 * setShader and setBinding only set handles and mark the shader or the bindings dirty. The effect
 * getters and applyToShader first call resolveResources, which takes the loaded effect, points the
 * parameter block at it and looks up the technique. It then maps each binding's name hash to a
 * parameter index and, unless the technique is fixed, picks one from the bound textures' formats.
 * applyToShader then publishes the parameter values and puts each resolved texture on its sampler.
 */
#include "engine/resources/Material.h"

#include "core/Log.h"
#include "engine/EngineLocator.h"
#include "engine/resources/ResourceManager.h"
#include "engine/resources/ShaderFxResource.h"
#include "engine/resources/TextureResource.h"
#include "core/CheckedStream.h"
#include "graphics/PixelFormat.h"
#include "graphics/ShaderFx.h"
#include "graphics/ShaderParam.h"
#include "graphics/Texture.h"

namespace ZORBEL
{
const char* const Material::TECHNIQUE_DEFAULT = "default";
const char* const Material::TECHNIQUE_ALPHA_TEST = "default_alphaTest";
const char* const Material::TECHNIQUE_ALPHA_BLEND = "default_alphaBlend";

namespace
{
// The constructor reserves room for this many bindings, so a material's first bindings are
// appended without regrowing the array.
constexpr u32 INITIAL_BINDINGS = 8;

// Flipbooks are loaded by their own resource class; it is named by hash so that materials do
// not depend on the flipbook code.
u32 flipbookResourceType()
{
    // Computed once, on the first call, and reused by every setFlipbook after that.
    static const u32 s_hash = hashstr("FlipbookResource");
    return s_hash;
}

// True for every format whose enum value lies from PF_RGBA8 through PF_RGBA32I, and for the listed
// compressed formats with alpha; any such texture makes selectTechnique draw with alpha blending.
bool blendsAlpha(EPixelFormat format)
{
    if (format >= PF_RGBA8 && format <= PF_RGBA32I)
        return true;
    switch (format)
    {
    case PF_ATC_RGBA_INTERPOLATED:
    case PF_DXT5:
    case PF_ETC2_RGBA:
    case PF_ETC1_ALPHA:
    case PF_PVRTC_RGBA_4BPP:
    case PF_PVRTC_RGBA_2BPP:
    case PF_PVRTC_4BPP_T:
    case PF_PVRTC_2BPP_T:
        return true;
    default:
        return false;
    }
}
} // namespace

Material::Material()
{
    m_bindings.reserve(INITIAL_BINDINGS, false);
}

bool Material::read(Stream* stream)
{
    CheckedStream in(stream);
    // Reads go through the CheckedStream, and isShort is asked only where a short read changes
    // what happens next.
    m_name.read(&in);
    m_nameHash = hashstr(m_name.c_str());
    m_properties.read(&in);
    in.readBuffer(&m_viewFlags, sizeof(m_viewFlags), 1);
    m_shader.read(&in);
    m_techniqueName.read(&in);
    // The technique index and the effect are dropped here because the shader handle just changed;
    // resolveResources finds them again.
    m_techniqueIndex = -1;
    m_effect = nullptr;
    u32 count = 0;
    in.readBuffer(&count, sizeof(count), 1);
    m_bindings.clear();
    // The count comes from the file: bindings are added as their records arrive.
    for (u32 i = 0; i < count && !in.isShort(); ++i)
    {
        ResourceBinding binding;
        binding.name.read(&in);
        binding.nameHash = hashstr(binding.name.c_str());
        in.readBuffer(&binding.type, sizeof(binding.type), 1);
        // Stops before the handle when the name or type came up short, so no binding is appended
        // from that record.
        if (in.isShort())
            break;
        binding.resource.read(&in);
        m_bindings.pushBack(binding);
    }
    // Both are dirty so the next use resolves the effect and the bindings; the technique is not
    // fixed, so selectTechnique picks it from the textures once the bindings resolve.
    m_shaderDirty = true;
    m_bindingsDirty = true;
    m_techniqueFixed = false;
    if (in.isShort())
    {
        Log::error("Material '%s': the record ends early", m_name.c_str());
        return false;
    }
    return true;
}

bool Material::write(Stream* stream) const
{
    // Fields go out in the order read expects; a binding's parameter index and texture object are
    // not stored.
    CheckedStream out(stream);
    m_name.write(&out);
    m_properties.write(&out);
    out.writeBuffer(&m_viewFlags, sizeof(m_viewFlags), 1);
    m_shader.write(&out);
    m_techniqueName.write(&out);
    const u32 count = m_bindings.count();
    out.writeBuffer(&count, sizeof(count), 1);
    for (const ResourceBinding& binding : m_bindings)
    {
        binding.name.write(&out);
        out.writeBuffer(&binding.type, sizeof(binding.type), 1);
        binding.resource.write(&out);
    }
    return !out.isShort();
}

void Material::setName(const String& name)
{
    m_name = name;
    // Keeps the hash in step with the name; ModelResource looks materials up by this hash.
    m_nameHash = hashstr(m_name.c_str());
}

void Material::reset()
{
    m_viewFlags = DEFAULT_VIEW_FLAGS;
    m_renderGroup = 0;
    m_uniqueId = 0;
    m_effect = nullptr;
    m_techniqueName.clear();
    m_techniqueIndex = -1;
    m_resolvingEnabled = true;
    m_shader.reset();
    m_parameters.setBlock(nullptr);
    m_parameters.clear();
    m_bindings.clear();
}

void Material::setShader(const Uri& uri, const char* technique)
{
    // reset drops the old bindings and effect first, so no sampler stays resolved against the
    // previous effect.
    reset();
    if (ResourceManager* manager = EngineLocator::m_cachedResourceMgr)
        m_shader = manager->make(uri, ShaderFxResource::_RTTI()->hash);
    m_techniqueName = technique ? technique : "";
    // The same shader and technique always give the same id: the handle's id XOR hashstr of the
    // technique name, for example hashstr("default").
    m_uniqueId = m_shader.getId() ^ hashstr(m_techniqueName.c_str());
    // Fixed, so resolveResources keeps this technique instead of choosing one from the textures.
    m_techniqueFixed = true;
    m_shaderDirty = true;
}

Uri Material::getShaderUri() const
{
    return m_shader.getUri();
}

void Material::setBinding(const String& name, u32 type, const Uri* uri, u32 resourceType,
                          const Texture* texture)
{
    // Finds or appends the binding of that name; when appending fails the call does nothing.
    ResourceBinding* binding = getResourceBinding(hashstr(name.c_str()));
    if (!binding)
        return;
    binding->name = name;
    binding->nameHash = hashstr(name.c_str());
    binding->type = type;
    // The handle is cleared first, so a texture-object binding, or a call made without a resource
    // manager, ends with an empty handle.
    binding->resource.reset();
    if (uri)
    {
        if (ResourceManager* manager = EngineLocator::m_cachedResourceMgr)
            binding->resource = manager->make(*uri, resourceType);
    }
    binding->texture = texture;
    // Index -1 and bindingsDirty make the next resolve look the name up again; setting a binding
    // by hand also fixes the technique, so selectTechnique is not run afterwards.
    binding->parameterIndex = -1;
    m_bindingsDirty = true;
    m_techniqueFixed = true;
}

void Material::setTexture(const String& name, const Uri& uri)
{
    setBinding(name, BINDING_TEXTURE, &uri, TextureResource::_RTTI()->hash, nullptr);
}

void Material::setFlipbook(const String& name, const Uri& uri)
{
    setBinding(name, BINDING_FLIPBOOK, &uri, flipbookResourceType(), nullptr);
}

void Material::setTexture(const String& name, const Texture* texture)
{
    // No URI and no resource type: the device texture is held by pointer only and is not owned.
    setBinding(name, BINDING_TEXTURE_OBJECT, nullptr, 0, texture);
}

Material::ResourceBinding* Material::getResourceBinding(u32 hash)
{
    for (ResourceBinding& binding : m_bindings)
    {
        if (binding.nameHash == hash)
            return &binding;
    }
    // The count shows whether pushBack grew the array, so a failed append gives null rather than a
    // pointer to another binding.
    const u32 before = m_bindings.count();
    m_bindings.pushBack(ResourceBinding());
    return m_bindings.count() > before ? &m_bindings.back() : nullptr;
}

const char* Material::getResourceName(u32 i) const
{
    return i < m_bindings.count() ? m_bindings[i].name.c_str() : "";
}

u32 Material::getResourceType(u32 i) const
{
    return i < m_bindings.count() ? m_bindings[i].type : BINDING_NONE;
}

Uri Material::getResourceUri(u32 i) const
{
    return i < m_bindings.count() ? m_bindings[i].resource.getUri() : Uri();
}

ResourceHandle Material::getResourceHandle(u32 i) const
{
    return i < m_bindings.count() ? m_bindings[i].resource : ResourceHandle();
}

void Material::prefetch(u32 group)
{
    // Nothing is queued without a resource manager, and empty handles are skipped.
    ResourceManager* manager = EngineLocator::m_cachedResourceMgr;
    if (!manager)
        return;
    if (m_shader)
        manager->prefetch(m_shader, group);
    for (const ResourceBinding& binding : m_bindings)
    {
        if (binding.resource)
            manager->prefetch(binding.resource, group);
    }
}

void Material::resolveResources()
{
    if (!m_resolvingEnabled)
        return;
    if (m_shaderDirty)
    {
        // Cleared first; the effect is taken from the shader handle's resource and is null when
        // the handle or its resource gives none.
        m_shaderDirty = false;
        ShaderFxResource* resource = m_shader.getResource<ShaderFxResource>();
        ShaderFx* effect = resource ? resource->getShaderFx() : nullptr;
        // Only a different effect rebinds the parameter block and looks up the technique; the same
        // effect keeps the current index.
        if (effect != m_effect)
        {
            m_effect = effect;
            if (m_effect)
            {
                m_parameters.setBlock(&m_effect->getParameters());
                m_techniqueIndex = m_effect->getTechniqueIndexByName(m_techniqueName.c_str());
                m_bindingsDirty = true;
                // On a missing technique the bindings stay dirty and are resolved at the next
                // call.
                if (m_techniqueIndex < 0)
                {
                    Log::warning("Material '%s': effect '%s' has no technique '%s'", m_name.c_str(),
                                 getShaderUri().text(), m_techniqueName.c_str());
                    return;
                }
            }
        }
    }
    if (m_bindingsDirty)
    {
        m_bindingsDirty = false;
        ShaderParamBlock* block = m_parameters.getBlock();
        for (ResourceBinding& binding : m_bindings)
        {
            // Each binding's index is looked up by name hash in the effect's block; with no block
            // every index is -1 and nothing is warned.
            binding.parameterIndex = block ? block->findIndex(binding.nameHash) : -1;
            if (block && binding.parameterIndex < 0 && binding.type != BINDING_NONE)
                Log::warning("Material '%s': effect '%s' has no parameter '%s'", m_name.c_str(),
                             getShaderUri().text(), binding.name.c_str());
        }
        // Runs only when neither setShader nor a binding set by hand fixed the technique, as after
        // read.
        if (!m_techniqueFixed)
            selectTechnique();
    }
}

const Texture* Material::bindingTexture(const ResourceBinding& binding) const
{
    // Texture objects are returned as given, texture resources through their handle; flipbooks and
    // empty bindings give null.
    if (binding.type == BINDING_TEXTURE_OBJECT)
        return binding.texture;
    if (binding.type == BINDING_TEXTURE)
    {
        TextureResource* resource = binding.resource.getResource<TextureResource>();
        return resource ? resource->getTexture() : nullptr;
    }
    return nullptr;
}

void Material::selectTechnique()
{
    // Example: a DXT5 texture sets blend, and alpha blending wins even if another texture is
    // PF_ATC_RGBA_EXPLICIT; that format alone gives alpha test, and no alpha format gives default.
    bool blend = false;
    bool test = false;
    for (const ResourceBinding& binding : m_bindings)
    {
        const Texture* texture = bindingTexture(binding);
        if (!texture)
            continue;
        const EPixelFormat format = texture->getPixelFormat();
        blend = blend || blendsAlpha(format);
        test = test || format == PF_ATC_RGBA_EXPLICIT;
    }
    const char* name = blend ? TECHNIQUE_ALPHA_BLEND : (test ? TECHNIQUE_ALPHA_TEST : TECHNIQUE_DEFAULT);
    // The index is looked up in the effect, leaving m_techniqueName unchanged; without an effect
    // it is -1.
    m_techniqueIndex = m_effect ? m_effect->getTechniqueIndexByName(name) : -1;
}

ShaderFx* Material::getShaderFx()
{
    resolveResources();
    return m_effect;
}

int Material::getTechniqueIndex()
{
    resolveResources();
    return m_techniqueIndex;
}

ShaderBlockInstance& Material::getParameters()
{
    resolveResources();
    return m_parameters;
}

int Material::getIndexOfParameter(const char* name)
{
    resolveResources();
    return m_parameters.getIndexByName(name);
}

void Material::applyToShader()
{
    resolveResources();
    if (!m_effect)
        return;
    m_parameters.apply();
    // The effect's textures are cleared before binding, so samplers of bindings skipped below hold
    // no texture from an earlier material.
    m_effect->clearTextures();
    ShaderParamBlock& block = m_effect->getParameters();
    for (const ResourceBinding& binding : m_bindings)
    {
        // Unresolved bindings and flipbooks are skipped; a texture that cannot be had leaves its
        // sampler cleared.
        if (binding.parameterIndex < 0 || binding.type == BINDING_FLIPBOOK)
            continue;
        const Texture* texture = bindingTexture(binding);
        ShaderParam* param = block.getParam(static_cast<u32>(binding.parameterIndex));
        if (texture && param)
            param->set(texture, 1);
    }
}
} // namespace ZORBEL
