#pragma once

struct lua_State;

namespace ZORBEL
{
class Material;
class ShaderBlockInstance;

// Where a parse writes. The parse asks for it again before each write: a read of the script's
// table may run a metamethod that destroys the object (the actor or scene that owns a material,
// the view that owns an effect). Once it is gone (null) the parse stops.
template <typename T> class IParseTarget
{
public:
    virtual T* find() const = 0;

protected:
    ~IParseTarget() = default;
};

// The table readers every graphics binding shares. Both read the table at the top of the stack
// and leave it there; keys that are absent leave the target as it was.
class LUtilGraphics
{
public:
    static void parseMaterial(lua_State* L, const IParseTarget<Material>& target, bool withParameters);
    static void parseShaderParameters(lua_State* L, const IParseTarget<ShaderBlockInstance>& target);
    // The same for an object no script reaches (one the caller owns).
    // A material description: name, shader and technique (which reset the material first),
    // render group, view and shader flags, textures, flipbooks and, when withParameters is set,
    // parameter values.
    static void parseMaterial(lua_State* L, Material& material, bool withParameters);
    // Named values into a parameter block, each written as its parameter's type; unknown names
    // and unsupported types are skipped.
    static void parseShaderParameters(lua_State* L, ShaderBlockInstance& block);
};
} // namespace ZORBEL
