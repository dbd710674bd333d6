/*
 * Turns Lua tables into material settings and shader parameter values. parseMaterial reads the
 * description keys one by one and hands its parameters subtable to parseShaderParameters through a
 * target that resolves the material's parameter block. parseShaderParameters walks the table,
 * looks each name up in the block, and writeParameter converts the value to that parameter's type.
 * Any read may run a script metamethod, so each write resolves its object again through
 * IParseTarget::find, by BlockWrite or the apply lambda, and skips or stops once the object is
 * gone. The reference overloads wrap the object in OwnedTarget, whose find returns it every time.
 */
#include "engine/lua/LUtilGraphics.h"

#include "core/Log.h"
#include "core/String.h"
#include "core/Uri.h"
#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/LUtilUri.h"
#include "engine/resources/Material.h"
#include "graphics/ShaderBlockInstance.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

namespace ZORBEL
{
namespace
{
// Per-state set, reached through LSingletonHolder, of the parameter names already warned about.
struct ReportedParameters
{
    std::set<std::string> names;
};

// One warning per unknown parameter name and state: a story sets its parameters every frame.
void warnUnknownParameter(lua_State* L, const char* name)
{
    // Without a holder for this state nothing is reported. When insert gives false for .second,
    // the name was warned about before, so a name set every frame logs only once.
    ReportedParameters* reported = LSingletonHolder<ReportedParameters>::get(L);
    if (!reported || !reported->names.insert(name).second)
        return;
    // luaL_where pushes the location of the running function (level 1) as the message's prefix; it
    // is popped after logging.
    luaL_where(L, 1);
    Log::warning("%sthe material has no parameter \"%s\"; it is ignored", lua_tostring(L, -1), name);
    lua_pop(L, 1);
}

enum EParameterType : u32
{
    PARAMETER_INT = 0,
    PARAMETER_FLOAT = 4,
    PARAMETER_VEC2 = 5,
    PARAMETER_VEC3 = 6,
    PARAMETER_VEC4 = 7,
    PARAMETER_MAT4 = 10,
    PARAMETER_BOOL = 12,
    PARAMETER_SLOT = 22,
};

// The number field name of the table at the top, or 0 when that field is absent or nil; the table
// stays on the stack.
f32 field(lua_State* L, const char* name)
{
    f32 value = 0.0f;
    LUtil::popKeyValue(L, name, value);
    return value;
}

// Colours are kept at the 8-bit precision the device stores them in.
f32 colourChannel(f32 c)
{
    // The negated test sends NaN as well as negatives to 0. Other values are clamped to 1 and
    // truncated to a step of 1/255: 0.5 gives 127.5, truncated to 127, so 127/255 (about 0.498);
    // 2.0 gives exactly 1.
    if (!(c >= 0.0f))
        return 0.0f;
    return std::trunc(std::fmin(c, 1.0f) * 255.0f) / 255.0f;
}

// The block written to: found again after the value's reads, which may run a script.
struct BlockWrite
{
    const IParseTarget<ShaderBlockInstance>& target;
    void write(int index, const void* data, u32 size) const
    {
        // The block is looked up on every write; when it is gone, the write is dropped without a
        // report.
        if (ShaderBlockInstance* block = target.find())
            block->write(index, data, size);
    }
};

// Writes the value at the top (popped) as the parameter's type.
void writeParameter(lua_State* L, const BlockWrite& block, int index, u32 type)
{
    const bool isTable = lua_istable(L, -1);
    switch (type)
    {
    case PARAMETER_INT:
    {
        // Non-numbers read as 0. For example, 3.9 gives 3 and -3.9 gives -3, 1e12 saturates to
        // 2147483647, and NaN and infinities give 0.
        const lua_Number n = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
        // Truncated toward zero; out of range values saturate instead of overflowing.
        const i32 value =
            std::isfinite(n) ? static_cast<i32>(std::fmax(std::fmin(n, 2147483647.0), -2147483648.0)) : 0;
        block.write(index, &value, sizeof(value));
        break;
    }
    case PARAMETER_FLOAT:
    {
        const f32 value = lua_isnumber(L, -1) ? static_cast<f32>(lua_tonumber(L, -1)) : 0.0f;
        block.write(index, &value, sizeof(value));
        break;
    }
    case PARAMETER_VEC2:
    case PARAMETER_VEC3:
    case PARAMETER_VEC4:
    {
        f32 values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // A non-table is reported, and all zeros are still written. A VEC4 table with a non-nil r
        // is a colour, with each of r, g, b and a quantised by colourChannel; every other table is
        // read by x, y, z and w. The comma expression leaves the probed r on the stack, which is
        // why both VEC4 branches pop it.
        if (!isTable)
            LUtil::argumentError(L, "parameter value is not a table");
        else if (type == PARAMETER_VEC4 && (LUtil::getField(L, -1, "r"), !lua_isnil(L, -1)))
        {
            lua_pop(L, 1);
            const char* const names[4] = {"r", "g", "b", "a"};
            for (u32 i = 0; i < 4; ++i)
                values[i] = colourChannel(field(L, names[i]));
        }
        else
        {
            // Only VEC4 probed r. For VEC2 and VEC3 the && stopped before getField, so there is
            // nothing to pop.
            if (type == PARAMETER_VEC4)
                lua_pop(L, 1); // the absent r
            const char* const names[4] = {"x", "y", "z", "w"};
            // All four names are read for every width, so a metamethod may run for z and w of a
            // VEC2; absent components stay 0.
            for (u32 i = 0; i < 4; ++i)
                values[i] = field(L, names[i]);
        }
        // Only the parameter's width is written: 8 bytes for VEC2, 12 for VEC3 and 16 for VEC4.
        const u32 count = type == PARAMETER_VEC2 ? 2 : (type == PARAMETER_VEC3 ? 3 : 4);
        block.write(index, values, count * sizeof(f32));
        break;
    }
    case PARAMETER_MAT4:
    {
        Matrix4 value = Matrix4::getIdentity();
        // popType pops what it reads, so it is given a copy; the value itself stays for the common
        // pop at the end.
        lua_pushvalue(L, -1);
        LUtil::popType(L, value);
        block.write(index, value.m, sizeof(value.m));
        break;
    }
    case PARAMETER_BOOL:
    {
        // Any value but nil and false counts as true; it is stored as one byte.
        const u8 value = lua_toboolean(L, -1) ? 1 : 0;
        block.write(index, &value, sizeof(value));
        break;
    }
    case PARAMETER_SLOT:
    {
        const lua_Number n = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
        // The literal rounds to 2^64 as a double, so the strict comparison keeps the cast in
        // range. Fractions truncate, and zero, negatives, NaN and non-numbers give 0.
        const uint64_t value = n > 0.0 && n < 18446744073709551615.0 ? static_cast<uint64_t>(n) : 0;
        block.write(index, &value, sizeof(value));
        break;
    }
    // Unsupported types write nothing; their value is still popped below.
    default:
        break;
    }
    // Leaves the key on top for the caller's lua_next.
    lua_pop(L, 1);
}

// For each pair of the table field key (both read as strings): apply(name, value).
template <typename F> void forEachStringPair(lua_State* L, const char* key, F apply)
{
    // popTableBegin pushes the field in every case, hence the unconditional pop at the end; the
    // loop runs only for a table.
    if (LUtil::popTableBegin(L, key))
    {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            if (lua_type(L, -2) == LUA_TSTRING || lua_type(L, -2) == LUA_TNUMBER)
            {
                lua_pushvalue(L, -2); // tostring on a copy, so lua_next keeps its key
                // A number key becomes its text, so key 1 reaches apply as "1".
                String name(lua_tostring(L, -1));
                lua_pop(L, 1);
                String value;
                LUtil::popType(L, value);
                apply(name, value);
            }
            else
            {
                // Pairs with other key kinds are skipped by popping their value.
                lua_pop(L, 1);
            }
        }
    }
    lua_pop(L, 1);
}
} // namespace

void LUtilGraphics::parseShaderParameters(lua_State* L, const IParseTarget<ShaderBlockInstance>& target)
{
    // Returns with the stack unchanged when the top is not a table.
    if (!lua_istable(L, -1))
        return;
    const BlockWrite write{target};
    lua_pushnil(L);
    while (lua_next(L, -2) != 0)
    {
        // The block is resolved per pair, because an earlier value's reads may have destroyed it.
        // In that case key and value are popped to end the iteration, leaving the table.
        const ShaderBlockInstance* block = target.find();
        if (!block)
        {
            lua_pop(L, 2);
            return;
        }
        // A key that is not a string gets -1 and is skipped like an unknown name, but without a
        // warning.
        const int index = lua_type(L, -2) == LUA_TSTRING ? block->getIndexByName(lua_tostring(L, -2)) : -1;
        if (index < 0)
        {
            // Without a block (the effect is not loaded) no name can be checked.
            if (block->getBlock() && lua_type(L, -2) == LUA_TSTRING)
                warnUnknownParameter(L, lua_tostring(L, -2));
            lua_pop(L, 1);
            continue;
        }
        // writeParameter pops the value and writes through BlockWrite, which looks the block up
        // again.
        writeParameter(L, write, index, block->getTypeByIndex(index));
    }
}

void LUtilGraphics::parseMaterial(lua_State* L, const IParseTarget<Material>& target, bool withParameters)
{
    // Returns with the stack unchanged unless the top is a table and the target still exists.
    if (!lua_istable(L, -1) || !target.find())
        return;
    // Every write finds the material again after the reads before it (see IParseTarget).
    const auto apply = [&target](auto change)
    {
        // Each change runs only if the material still exists at the moment of the write.
        if (Material* material = target.find())
            change(*material);
    };
    String name;
    if (LUtil::popKeyValue(L, "name", name))
        apply([&](Material& m) { m.setName(name); });

    // Shader and technique start from the material's current values, so a table giving only one of
    // them keeps the other. setShader runs only when one of them is given and the shader text
    // converts to a package Uri.
    String shader(target.find()->getShaderUri().text());
    String technique(target.find()->getTechniqueName());
    const bool hasShader = LUtil::popKeyValue(L, "shader", shader);
    const bool hasTechnique = LUtil::popKeyValue(L, "technique", technique);
    Uri uri;
    if ((hasShader || hasTechnique) && LUtilUri::toPackageUri(shader, uri))
        apply([&](Material& m) { m.setShader(uri, technique.c_str()); });

    // One variable serves three keys. popKeyValue leaves it unchanged when a key is absent, and
    // the matching setter then does not run.
    unsigned value = 0;
    if (LUtil::popKeyValue(L, "renderGroup", value))
        apply([&](Material& m) { m.setRenderGroup(value); });
    if (LUtil::popKeyValue(L, "viewFlags", value))
        apply([&](Material& m) { m.setViewFlags(value); });
    if (LUtil::popKeyValue(L, "shaderFlags", value))
        apply([&](Material& m) { m.setShaderFlags(value); });

    // Each texture whose text converts is set under its key; one that does not convert is skipped.
    // uri is shared with the shader step and is overwritten here.
    forEachStringPair(L, "textures",
                      [&](const String& key, const String& text)
                      {
                          if (LUtilUri::toPackageUri(text, uri))
                              apply([&](Material& m) { m.setTexture(key, uri); });
                      });
    forEachStringPair(L, "flipbooks",
                      [&](const String& key, const String& text)
                      {
                          if (LUtilUri::toPackageUri(text, uri))
                              apply([&](Material& m) { m.setFlipbook(key, uri); });
                      });

    // popTableBegin pushes the field even when it is not a table, and the pop below removes it in
    // both cases. Without withParameters nothing is pushed or popped.
    if (withParameters && LUtil::popTableBegin(L, "parameters"))
    {
        // Resolves the parameter block through the material target on every find, so a material
        // destroyed mid-parse also ends the parameter parse.
        struct Parameters final : IParseTarget<ShaderBlockInstance>
        {
            const IParseTarget<Material>& material;
            explicit Parameters(const IParseTarget<Material>& m) : material(m) {}
            ShaderBlockInstance* find() const override
            {
                Material* m = material.find();
                return m ? &m->getParameters() : nullptr;
            }
        };
        parseShaderParameters(L, Parameters(target));
    }
    if (withParameters)
        lua_pop(L, 1);
}

namespace
{
// A target whose find always returns the object it was built with, for objects the caller owns.
template <typename T> struct OwnedTarget final : IParseTarget<T>
{
    T& object;
    explicit OwnedTarget(T& o) : object(o) {}
    T* find() const override { return &object; }
};
} // namespace

void LUtilGraphics::parseMaterial(lua_State* L, Material& material, bool withParameters)
{
    parseMaterial(L, OwnedTarget<Material>(material), withParameters);
}

void LUtilGraphics::parseShaderParameters(lua_State* L, ShaderBlockInstance& block)
{
    parseShaderParameters(L, OwnedTarget<ShaderBlockInstance>(block));
}
} // namespace ZORBEL
