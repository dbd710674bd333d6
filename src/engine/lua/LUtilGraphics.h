#pragma once

struct lua_State;

namespace ZORBEL
{
class Material;
class ShaderBlockInstance;

// The table readers every graphics binding shares. Both read the table at the top of the stack
// and leave it there; keys that are absent leave the target as it was.
class LUtilGraphics
{
public:
    // A material description: name, shader and technique (which reset the material first),
    // render group, view and shader flags, textures, flipbooks and, when withParameters is set,
    // parameter values.
    static void parseMaterial(lua_State* L, Material& material, bool withParameters);
    // Named values into a parameter block, each written as its parameter's type; unknown names
    // and unsupported types are skipped.
    static void parseShaderParameters(lua_State* L, ShaderBlockInstance& block);
};
} // namespace ZORBEL
