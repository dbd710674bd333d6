/*
 * Lua functions for the Material module, each reading a material carrier and resolving it to the
 * Material it names. URIs given as text are turned into package URIs first, and a failed
 * conversion leaves the material unchanged. Texture and resource queries address bindings by a
 * 0-based index, with no value returned past the end. setTexture accepts a URI string, a texture
 * carrier, or nil to clear. destroy frees the script's handle only, while the material itself
 * stays with its owner.
 */
#include "engine/lua/LApiMaterial.h"

#include "core/Uri.h"
#include "engine/lua/LApiTexture.h"
#include "engine/lua/LBind.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/LUtilGraphics.h"
#include "engine/lua/LUtilUri.h"
#include "engine/resources/Material.h"

namespace ZORBEL
{
namespace
{
// A Material function that makes one call on the material.
template <auto CALL> constexpr lua_CFunction onMaterial = LBind::method<LApiMaterial, Material, CALL>;

int setShader(lua_State* L)
{
    LApiMaterial m;
    String uri;
    String technique;
    LUtil::pop(L, m, uri, technique);
    Material* material = m.resolveAs<Material>();
    Uri resolved;
    if (material && LUtilUri::toPackageUri(uri, resolved))
        material->setShader(resolved, technique.c_str());
    return 0;
}

int setTexture(lua_State* L)
{
    // The argument count and the type at the top decide the form. If it is nil or missing, the
    // texture is cleared; a string or number is treated as a URI; anything else is read as a
    // texture carrier.
    const int kind = lua_type(L, -1);
    if (kind == LUA_TNIL || lua_gettop(L) < 3)
    {
        // Trimming, or padding with nil, to two slots leaves exactly material and name for the
        // pop.
        lua_settop(L, 2);
        LApiMaterial m;
        String name;
        LUtil::pop(L, m, name);
        if (Material* material = m.resolveAs<Material>())
            material->setTexture(name, static_cast<const Texture*>(nullptr));
        return 0;
    }
    // Numbers pass here too and are popped as text.
    if (kind == LUA_TSTRING || kind == LUA_TNUMBER)
    {
        LApiMaterial m;
        String name;
        String uri;
        LUtil::pop(L, m, name, uri);
        Material* material = m.resolveAs<Material>();
        Uri resolved;
        if (material && LUtilUri::toPackageUri(uri, resolved))
            material->setTexture(name, resolved);
        return 0;
    }
    LApiMaterial m;
    String name;
    LApiTexture texture;
    LUtil::pop(L, m, name, texture);
    Material* material = m.resolveAs<Material>();
    const Texture* object = texture.resolveAs<Texture>();
    // A texture carrier that no longer resolves leaves the binding unchanged rather than clearing
    // it.
    if (material && object)
        material->setTexture(name, object);
    return 0;
}

int setFlipbook(lua_State* L)
{
    LApiMaterial m;
    String name;
    String uri;
    LUtil::pop(L, m, name, uri);
    Material* material = m.resolveAs<Material>();
    Uri resolved;
    if (material && LUtilUri::toPackageUri(uri, resolved))
        material->setFlipbook(name, resolved);
    return 0;
}

int setParameters(lua_State* L)
{
    // The stack is fixed at material then parameter table. The material is copied to the top so
    // popType can read it, and the table stays at slot 2 for the parser.
    lua_settop(L, 2);
    LApiMaterial m;
    lua_pushvalue(L, 1);
    LUtil::popType(L, m);
    // Found again after each read (see IParseTarget).
    struct Parameters final : IParseTarget<ShaderBlockInstance>
    {
        const LApiMaterial& material;
        explicit Parameters(const LApiMaterial& m) : material(m) {}
        ShaderBlockInstance* find() const override
        {
            Material* found = material.resolveAs<Material>();
            return found ? &found->getParameters() : nullptr;
        }
    };
    // Passing a finder instead of a pointer means a material destroyed mid-parse yields null
    // instead of a stale pointer.
    LUtilGraphics::parseShaderParameters(L, Parameters(m));
    // The stack is cleared whatever the parser left, and nothing is returned.
    lua_settop(L, 0);
    return 0;
}

// The binding at a 0-based index; null (nothing returned) past the count.
const Material::ResourceBinding* readBinding(lua_State* L, Material*& material)
{
    LApiMaterial m;
    unsigned index = 0;
    // Arguments are material, then index; an unresolved material also yields no binding.
    LUtil::pop(L, m, index);
    material = m.resolveAs<Material>();
    return material ? material->getResource(index) : nullptr;
}

int getTextureName(lua_State* L)
{
    Material* material = nullptr;
    const Material::ResourceBinding* binding = readBinding(L, material);
    if (!binding)
        return 0;
    LUtil::pushType(L, binding->name);
    return 1;
}

int getTextureType(lua_State* L)
{
    Material* material = nullptr;
    const Material::ResourceBinding* binding = readBinding(L, material);
    if (!binding)
        return 0;
    LUtil::pushType(L, binding->type);
    return 1;
}

int getTextureUri(lua_State* L)
{
    Material* material = nullptr;
    const Material::ResourceBinding* binding = readBinding(L, material);
    if (!binding)
        return 0;
    // A binding that holds a texture object has no URI, so an empty string is returned instead.
    if (binding->type == Material::BINDING_TEXTURE_OBJECT)
    {
        LUtil::pushType(L, "");
        return 1;
    }
    const Uri uri = binding->resource.getUri();
    LUtil::pushType(L, uri.text());
    return 1;
}

} // namespace

// The flipbook and generic resource names are aliases for the texture functions, and both counts
// share getResourceCount.
const luaL_Reg LApiMaterial::FUNCTIONS[] = {
    {"getTechniqueName", onMaterial<&Material::getTechniqueName>},
    {"reset", onMaterial<&Material::reset>},
    {"setShader", setShader},
    {"setTexture", setTexture},
    {"setFlipbook", setFlipbook},
    {"setParameters", setParameters},
    {"setRenderGroup", onMaterial<&Material::setRenderGroup>},
    {"setViewFlags", onMaterial<&Material::setViewFlags>},
    {"setShaderFlags", onMaterial<&Material::setShaderFlags>},
    {"getIndexOfParameter", onMaterial<&Material::getIndexOfParameter>},
    {"getProperties", onMaterial<&Material::getProperties>},
    {"getTextureCount", onMaterial<&Material::getResourceCount>},
    {"getTextureName", getTextureName},
    {"getTextureType", getTextureType},
    {"getTextureUri", getTextureUri},
    {"getFlipbookUri", getTextureUri},
    {"getResourceCount", onMaterial<&Material::getResourceCount>},
    {"getResourceName", getTextureName},
    {"getResourceType", getTextureType},
    {"getResourceUri", getTextureUri},
    {"destroy", LBind::freeHandle<LApiMaterial>},
    {nullptr, nullptr},
};
} // namespace ZORBEL
