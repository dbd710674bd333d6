#include "engine/lua/LApiMaterial.h"

#include "core/Uri.h"
#include "engine/lua/LApiTexture.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/LUtilGraphics.h"
#include "engine/lua/LUtilUri.h"
#include "engine/resources/Material.h"

namespace ZORBEL
{
namespace
{
int getTechniqueName(lua_State* L)
{
    LApiMaterial m;
    LUtil::pop(L, m);
    Material* material = m.resolveAs<Material>();
    if (!material)
        return 0;
    LUtil::pushType(L, material->getTechniqueName());
    return 1;
}

int reset(lua_State* L)
{
    LApiMaterial m;
    LUtil::pop(L, m);
    if (Material* material = m.resolveAs<Material>())
        material->reset();
    return 0;
}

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
    const int kind = lua_type(L, -1);
    if (kind == LUA_TNIL || lua_gettop(L) < 3)
    {
        lua_settop(L, 2);
        LApiMaterial m;
        String name;
        LUtil::pop(L, m, name);
        if (Material* material = m.resolveAs<Material>())
            material->setTexture(name, static_cast<const Texture*>(nullptr));
        return 0;
    }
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
    if (material && object)
        material->setTexture(name, object);
    return 0;
}

int setParameters(lua_State* L)
{
    lua_settop(L, 2);
    LApiMaterial m;
    lua_pushvalue(L, 1);
    LUtil::popType(L, m);
    if (Material* material = m.resolveAs<Material>())
        LUtilGraphics::parseShaderParameters(L, material->getParameters());
    lua_settop(L, 0);
    return 0;
}

template <void (Material::*SETTER)(u32)> int setUnsigned(lua_State* L)
{
    LApiMaterial m;
    unsigned value = 0;
    LUtil::pop(L, m, value);
    if (Material* material = m.resolveAs<Material>())
        (material->*SETTER)(value);
    return 0;
}

int getIndexOfParameter(lua_State* L)
{
    LApiMaterial m;
    String name;
    LUtil::pop(L, m, name);
    Material* material = m.resolveAs<Material>();
    if (!material)
        return 0;
    LUtil::pushType(L, material->getIndexOfParameter(name.c_str()));
    return 1;
}

int getProperties(lua_State* L)
{
    LApiMaterial m;
    LUtil::pop(L, m);
    Material* material = m.resolveAs<Material>();
    if (!material)
        return 0;
    LUtil::pushType(L, material->getProperties());
    return 1;
}

int getTextureCount(lua_State* L)
{
    LApiMaterial m;
    LUtil::pop(L, m);
    Material* material = m.resolveAs<Material>();
    if (!material)
        return 0;
    LUtil::pushType(L, material->getResourceCount());
    return 1;
}

// The binding at a 0-based index; null (nothing returned) past the count.
const Material::ResourceBinding* readBinding(lua_State* L, Material*& material)
{
    LApiMaterial m;
    unsigned index = 0;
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
    if (binding->type == Material::BINDING_TEXTURE_OBJECT)
    {
        LUtil::pushType(L, "");
        return 1;
    }
    const Uri uri = binding->resource.getUri();
    LUtil::pushType(L, uri.text());
    return 1;
}

int destroy(lua_State* L)
{
    LApiMaterial m;
    LUtil::pop(L, m);
    if (m.resolve())
        m.freeHandle();
    return 0;
}
} // namespace

// setFlipbook comes with the flipbook resources.
const luaL_Reg LApiMaterial::FUNCTIONS[] = {
    {"getTechniqueName", getTechniqueName},
    {"reset", reset},
    {"setShader", setShader},
    {"setTexture", setTexture},
    {"setParameters", setParameters},
    {"setRenderGroup", setUnsigned<&Material::setRenderGroup>},
    {"setViewFlags", setUnsigned<&Material::setViewFlags>},
    {"setShaderFlags", setUnsigned<&Material::setShaderFlags>},
    {"getIndexOfParameter", getIndexOfParameter},
    {"getProperties", getProperties},
    {"getTextureCount", getTextureCount},
    {"getTextureName", getTextureName},
    {"getTextureType", getTextureType},
    {"getTextureUri", getTextureUri},
    {"getFlipbookUri", getTextureUri},
    {"getResourceCount", getTextureCount},
    {"getResourceName", getTextureName},
    {"getResourceType", getTextureType},
    {"getResourceUri", getTextureUri},
    {"destroy", destroy},
    {nullptr, nullptr},
};
} // namespace ZORBEL
