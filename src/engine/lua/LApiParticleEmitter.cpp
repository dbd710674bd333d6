/*
 * Lua functions for the ParticleEmitter module. Each function pops an emitter carrier and resolves
 * it to an SGParticleEmitter node, and it does nothing, or returns no value, when the handle is
 * stale. getMaterial registers the emitter's material under a new carrier whose parent is the
 * emitter's handle. destroy asks the node to destroy itself and then frees the script's handle.
 * The two particle-enable functions act on all particles rather than on one emitter.
 */
#include "engine/lua/LApiParticleEmitter.h"

#include "core/Locator.h"
#include "engine/lua/LApiMaterial.h"
#include "engine/lua/LUtil.h"
#include "engine/resources/Material.h"
#include "engine/scene/SGParticleEmitter.h"
#include "graphics/EnableManager.h"

namespace ZORBEL
{
namespace
{
SGParticleEmitter* readEmitter(lua_State* L, LApiParticleEmitter& carrier)
{
    // Only the carrier is popped; the getters and reset take no other argument.
    LUtil::popType(L, carrier);
    return carrier.resolveAs<SGParticleEmitter>();
}

int getMaterial(lua_State* L)
{
    LApiParticleEmitter e;
    SGParticleEmitter* emitter = readEmitter(L, e);
    if (!emitter)
        return 0;
    // Without a system the object still comes back and resolves to nothing: no handle is made
    // for a null material, which every such object would otherwise share.
    LApiMaterial carrier;
    // The emitter's handle is passed as parent, so the material carrier counts among its
    // dependents.
    if (Material* material = emitter->getMaterial())
        carrier.newHandle(material, e.getHandle());
    LUtil::pushType(L, carrier);
    return 1;
}

int setEmitRate(lua_State* L)
{
    LApiParticleEmitter e;
    f32 rate = 0.0f;
    // Arguments are emitter, then rate; a stale emitter still has both popped.
    LUtil::pop(L, e, rate);
    if (SGParticleEmitter* emitter = e.resolveAs<SGParticleEmitter>())
        emitter->setEmitRate(rate);
    return 0;
}

int getEmitRate(lua_State* L)
{
    LApiParticleEmitter e;
    SGParticleEmitter* emitter = readEmitter(L, e);
    if (!emitter)
        return 0;
    LUtil::push(L, emitter->getEmitRate());
    return 1;
}

int setTimeScale(lua_State* L)
{
    LApiParticleEmitter e;
    f32 scale = 0.0f;
    LUtil::pop(L, e, scale);
    if (SGParticleEmitter* emitter = e.resolveAs<SGParticleEmitter>())
        emitter->setTimeScale(scale);
    return 0;
}

int getTimeScale(lua_State* L)
{
    LApiParticleEmitter e;
    SGParticleEmitter* emitter = readEmitter(L, e);
    if (!emitter)
        return 0;
    LUtil::push(L, emitter->getTimeScale());
    return 1;
}

int setColor(lua_State* L)
{
    LApiParticleEmitter e;
    // Components the table leaves out count as 0.
    Vector4 color(0.0f, 0.0f, 0.0f, 0.0f);
    LUtil::pop(L, e, color);
    if (SGParticleEmitter* emitter = e.resolveAs<SGParticleEmitter>())
        emitter->setColor(color);
    return 0;
}

int getColor(lua_State* L)
{
    LApiParticleEmitter e;
    SGParticleEmitter* emitter = readEmitter(L, e);
    if (!emitter)
        return 0;
    LUtil::push(L, emitter->getColor());
    return 1;
}

int reset(lua_State* L)
{
    LApiParticleEmitter e;
    if (SGParticleEmitter* emitter = readEmitter(L, e))
        emitter->reset();
    return 0;
}

int destroy(lua_State* L)
{
    LApiParticleEmitter e;
    SGParticleEmitter* emitter = readEmitter(L, e);
    if (!emitter)
        return 0;
    // The node is only asked to destroy itself. Freeing the handle afterwards makes later calls
    // with this carrier, and with its dependents, resolve to nothing.
    emitter->requestDestroy();
    e.freeHandle();
    return 0;
}

int setParticleEnable(lua_State* L)
{
    bool on = false;
    LUtil::pop(L, on);
    // Without an EnableManager the switch is left as it was.
    if (EnableManager* switches = Locator::find<EnableManager>())
        switches->setEnabled(EnableManager::SWITCH_PARTICLES, on);
    return 0;
}

int getParticleEnable(lua_State* L)
{
    // The value is read from SGParticleEmitter rather than from the EnableManager that
    // setParticleEnable writes.
    LUtil::push(L, SGParticleEmitter::isParticlesEnabled());
    return 1;
}
} // namespace

const luaL_Reg LApiParticleEmitter::FUNCTIONS[] = {
    {"getMaterial", getMaterial},
    {"setEmitRate", setEmitRate},
    {"getEmitRate", getEmitRate},
    {"setTimeScale", setTimeScale},
    {"getTimeScale", getTimeScale},
    {"setColor", setColor},
    {"getColor", getColor},
    {"reset", reset},
    {"destroy", destroy},
    {"setParticleEnable", setParticleEnable},
    {"getParticleEnable", getParticleEnable},
    {nullptr, nullptr},
};
} // namespace ZORBEL
