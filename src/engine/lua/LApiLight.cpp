/*
 * Lua functions for the Light module. Each function pops a light carrier, resolves it to an
 * SGLight node and writes or reads that node's Light fields. When the handle no longer resolves,
 * the arguments are still consumed and nothing changes. Spot angles come in as degrees and are
 * stored as radians.
 */
#include "engine/lua/LApiLight.h"

#include "engine/lua/LBind.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/SGLight.h"

namespace ZORBEL
{
namespace
{
// Degrees to radians: 90 times this is about 1.5708.
constexpr f32 DEGREES_TO_RADIANS = 0.017453292f;

Light& lightOf(SGLight& node)
{
    return node.getLight();
}

// setType, setWrap, setAmbient and setDiffuse: one field of the light.
template <auto FIELD> constexpr lua_CFunction setField = LBind::field<LApiLight, SGLight, FIELD, &lightOf>;

Light* readLight(const LApiLight& carrier)
{
    SGLight* node = carrier.resolveAs<SGLight>();
    return node ? &node->getLight() : nullptr;
}

int setRange(lua_State* L)
{
    LApiLight l;
    f32 first = 0.0f;
    f32 second = 0.0f;
    LUtil::pop(L, l, first, second);
    // Arguments are light, near, far; the pair is stored together as the range.
    if (Light* light = readLight(l))
        light->range = Vector2(first, second);
    return 0;
}

int setSpotAngle(lua_State* L)
{
    LApiLight l;
    f32 first = 0.0f;
    f32 second = 0.0f;
    LUtil::pop(L, l, first, second);
    // setSpotAngle(l, 90, 45) stores about 1.571 and 0.785; inspect reports these radian values.
    if (Light* light = readLight(l))
        light->spotAngles = Vector2(first * DEGREES_TO_RADIANS, second * DEGREES_TO_RADIANS);
    return 0;
}

int inspect(lua_State* L)
{
    LApiLight l;
    LUtil::pop(L, l);
    const Light* light = readLight(l);
    if (!light)
        return 0;
    // The two-component range and spot angles are widened to three components with z set to 0.
    lua_newtable(L);
    LUtil::pushKeyValue(L, "type", light->type);
    LUtil::pushKeyValue(L, "ambient", light->ambient);
    LUtil::pushKeyValue(L, "diffuse", light->diffuse);
    LUtil::pushKeyValue(L, "range", Vector3(light->range.x, light->range.y, 0.0f));
    LUtil::pushKeyValue(L, "wrap", light->wrap);
    LUtil::pushKeyValue(L, "spotAngle", Vector3(light->spotAngles.x, light->spotAngles.y, 0.0f));
    return 1;
}
} // namespace

const luaL_Reg LApiLight::FUNCTIONS[] = {
    {"setType", setField<&Light::type>},
    {"setWrap", setField<&Light::wrap>},
    {"setRange", setRange},
    {"setSpotAngle", setSpotAngle},
    {"setAmbient", setField<&Light::ambient>},
    {"setDiffuse", setField<&Light::diffuse>},
    {"inspect", inspect},
    {nullptr, nullptr},
};
} // namespace ZORBEL
