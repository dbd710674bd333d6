/*
 * Native bodies for four small Lua modules. glowalpha and glowfader write the shared
 * LApiActorVignette::glowOpacity: the first sets it directly, the second counts a delay down and
 * then lowers the opacity by dt / fadeTime on each update. introenvcontrol remembers a dome
 * material chosen by setMaterial. On each updateMaterial it eases a fade and a texture scroll
 * toward targets derived from the angle between the look direction and -Z, and writes them to the
 * material only while domeBlock still finds the dome. masterblender's entries all return without
 * doing anything.
 */
#include "sablo/glow.h"

#include "core/String.h"
#include "engine/lua/LUtil.h"
#include "engine/resources/Material.h"
#include "engine/resources/ModelResource.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "sablo/actorvignette.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lua_helper.h"

#include <algorithm>
#include <cmath>

namespace sablo
{
// The fader's state is static, so only one fade runs at a time.
double LApiGlowFader::delay = 0.0;
double LApiGlowFader::fadeTime = 0.0;

namespace
{
// The dome chosen by setMaterial, held by the scene's handle and the node it found there, so that
// nothing of a destroyed scene is ever read.
struct Dome
{
    // The scene handle when setMaterial succeeded; it is compared with the current handle on every
    // use.
    unsigned sceneHandle = 0;
    ZORBEL::String nodeName;
    ZORBEL::String materialName;
    ZORBEL::SGModelInstance* node = nullptr; // the scene's; compared, read only while it is found
};

// A null node means there is no dome.
Dome s_dome;
// Eased on every updateMaterial; setMaterial seeds both values even when it finds no dome.
float s_fadeValue = 0.0f;
float s_scrollValue = 0.0f;

// A number argument at full precision (0 for anything else), popped.
double popDouble(lua_State* L)
{
    // With an empty stack it returns 0 and pops nothing.
    if (lua_gettop(L) == 0)
        return 0.0;
    const double value = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0.0;
    lua_pop(L, 1);
    return value;
}

int doNothing(lua_State*)
{
    return 0;
}

int glowAlphaUpdate(lua_State* L)
{
    // The last argument becomes the shared opacity.
    LApiActorVignette::glowOpacity = popNumber(L);
    return 0;
}

int glowAlphaDestroy(lua_State*)
{
    // Destroy restores the default opacity.
    LApiActorVignette::glowOpacity = LApiActorVignette::DEFAULT_GLOW_OPACITY;
    return 0;
}

// Popped from the top: fadeTime is the last argument and delay the one before it.
int glowFaderStart(lua_State* L)
{
    LApiGlowFader::fadeTime = popDouble(L);
    LApiGlowFader::delay = popDouble(L);
    return 0;
}

int glowFaderUpdate(lua_State* L)
{
    const double dt = popDouble(L);
    if (LApiGlowFader::delay > 0.0)
    {
        // The delay counts in fade units. With delay 0.5, fadeTime 2 and dt 0.1 it drops by 0.05
        // per update, so the opacity starts falling on the eleventh update; the update that takes
        // the delay to 0 or below still changes nothing.
        LApiGlowFader::delay -= dt / LApiGlowFader::fadeTime;
        return 0;
    }
    double opacity = LApiActorVignette::glowOpacity - dt / LApiGlowFader::fadeTime;
    // A NaN result becomes 1; any other value is clamped to [0, 1].
    opacity = std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0);
    LApiActorVignette::glowOpacity = static_cast<float>(opacity);
    return 0;
}

// The dome's parameter block while its scene and node are still those setMaterial found.
ZORBEL::ShaderBlockInstance* domeBlock()
{
    // The dome is forgotten as soon as its scene or its node no longer matches what setMaterial
    // found.
    if (!s_dome.node)
        return nullptr;
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    if (!scene || LApiSablo::getSceneHandle() != s_dome.sceneHandle ||
        scene->findByName<ZORBEL::SGModelInstance>(s_dome.nodeName.c_str()) != s_dome.node)
    {
        LApiIntroEnvControl::forgetDome();
        return nullptr;
    }
    // The material index is looked up by name on every call.
    const ZORBEL::u32 index = s_dome.node->findMaterialIndexByName(s_dome.materialName.c_str());
    ZORBEL::Material* material = s_dome.node->getMaterial(index);
    return material ? &material->getParameters() : nullptr;
}

int setMaterial(lua_State* L)
{
    ZORBEL::String node;
    ZORBEL::String material;
    float fade = 0.0f;
    float scroll = 0.0f;
    ZORBEL::LUtil::pop(L, node, material, fade, scroll);
    s_fadeValue = fade;
    s_scrollValue = scroll;
    // The old dome is forgotten first, so a failed lookup leaves no dome.
    LApiIntroEnvControl::forgetDome();
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    ZORBEL::SGModelInstance* dome =
        scene ? scene->findByName<ZORBEL::SGModelInstance>(node.c_str()) : nullptr;
    if (!dome)
        return 0;
    const ZORBEL::u32 index = dome->findMaterialIndexByName(material.c_str());
    const ZORBEL::ModelResource* model = dome->getModelResource();
    // The instance's copy of the material, when the model itself has it.
    if (!model || index >= model->getMaterials().count() || !dome->getMaterial(index))
        return 0;
    // The dome is stored only after every check has passed.
    s_dome.sceneHandle = LApiSablo::getSceneHandle();
    s_dome.nodeName = node;
    s_dome.materialName = material;
    s_dome.node = dome;
    return 0;
}

int updateMaterial(lua_State* L)
{
    // The look vector is the last argument and dt the one before it.
    const Vector look = popVector(L);
    float dt = 0.0f;
    ZORBEL::LUtil::pop(L, dt);
    Vector n = Vector(look.x, look.y, look.z, 1.0f).normalized();
    n.w = 1.0f;
    // a is the angle in half-turns: 0 when looking along -Z, 1 when looking along +Z.
    const float a = Vector::angle(n, Vector(0.0f, 0.0f, -1.0f, 1.0f)) * Vector::RAD_TO_DEG / 180.0f;

    const float past = std::max(a, 0.35f);
    // The fade is 0 up to a = 0.35 and ramps to 1 at 0.45; for example, a = 0.4 gives (0.4 - 0.35)
    // / 0.1 = 0.5.
    float fade = past > 0.45f ? 1.0f : (past - 0.35f) / 0.1f;
    fade = std::clamp(fade, 0.0f, 1.0f);
    // g is 2a, capped at 1 above a = 0.5; for example, a = 0.25 gives g 0.5 and a scroll of 0.75.
    float g = a > 0.5f ? 1.0f : 2.0f * std::max(a, 0.0f);
    g = std::max(g, 0.0f);
    const float scroll = g > 1.0f ? 1.5f : 1.5f * g;
    // Each call closes a fraction 3·dt of the gap, capped at all of it; dt 0.1 closes 30%, and dt
    // of 1/3 or more jumps straight to the target. The scroll uses 2·dt.
    s_fadeValue += (fade - s_fadeValue) * std::clamp(3.0f * dt, 0.0f, 1.0f);
    s_scrollValue += (scroll - s_scrollValue) * std::clamp(2.0f * dt, 0.0f, 1.0f);

    if (ZORBEL::ShaderBlockInstance* block = domeBlock())
    {
        // The dome's alpha falls as the fade rises; the scroll is written negated into the fourth
        // component.
        const float alpha = 1.0f - s_fadeValue;
        const float offset[4] = {1.0f, 1.0f, 0.0f, -s_scrollValue};
        block->write(block->getIndexByName("u_Alpha"), &alpha, sizeof(alpha));
        block->write(block->getIndexByName("u_TexOffset"), offset, sizeof(offset));
        block->apply();
    }
    // The eased fade is returned even when no dome is written.
    lua_pushnumber(L, s_fadeValue);
    return 1;
}
} // namespace

void LApiIntroEnvControl::forgetDome()
{
    s_dome = Dome();
}

const luaL_Reg LApiGlowAlpha::s_registry[] = {
    {"Start", &doNothing},
    {"Update", &glowAlphaUpdate},
    {"Destroy", &glowAlphaDestroy},
    {nullptr, nullptr},
};

const luaL_Reg LApiGlowFader::s_registry[] = {
    {"Start", &glowFaderStart},
    {"Update", &glowFaderUpdate},
    {"Destroy", &doNothing},
    {nullptr, nullptr},
};

const luaL_Reg LApiIntroEnvControl::s_registry[] = {
    {"setMaterial", &setMaterial},
    {"updateMaterial", &updateMaterial},
    {nullptr, nullptr},
};

const luaL_Reg LApiMasterBlender::s_registry[] = {
    {"Start", &doNothing},   {"Update", &doNothing}, {"SegmentPlaying", &doNothing},
    {"Destroy", &doNothing}, {nullptr, nullptr},
};
} // namespace sablo
