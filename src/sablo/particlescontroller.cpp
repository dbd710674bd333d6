/*
 * Drives particle emitters from Lua components. Each emitter name gets one ParticleController from
 * a fixed pool, found later through a hash of its name. onUpdate reads the component table on top
 * of the shared Lua stack and creates the controller, with its settings, the first time it sees
 * the name. It then sets the emitter's colour from an actor bone's height, makes it visible, spins
 * and places it, and writes focal data into its material. updateFocusDriver, exposed through
 * s_registry, re-reads the settings into an existing controller or creates one, and init empties
 * the pool.
 */
#include "sablo/particlescontroller.h"

#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/THashTable.h"
#include "core/Time.h"
#include "engine/lua/LUtil.h"
#include "engine/resources/Material.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SGParticleEmitter.h"
#include "engine/scene/SceneGraph.h"
#include "math/Vector4.h"
#include "sablo/engine_math.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lua_helper.h"
#include "sablo/sablo_global.h"
#include "sablo/table_read.h"

#include <array>
#include <cmath>
#include <cstring>

namespace sablo
{
namespace
{
// Slots are handed out in order and never freed one by one. init resets the count and the name
// table, so later creations overwrite earlier records and anything still pointing at them.
std::array<ParticleController, LApiParticlesController::POOL_SIZE> s_pool;
ZORBEL::u32 s_used = 0;
ZORBEL::THashTable<ParticleController*> s_byName{ZORBEL::THashTable<ParticleController*>::DEFAULT_BUCKETS};

// Gives 0 when there is no global time or no clock 0.
float elapsedSeconds()
{
    const ZORBEL::GlobalTime* global = ZORBEL::Locator::m_cachedGlobalTime;
    const ZORBEL::Time* clock = global ? global->getTime(0) : nullptr;
    return clock ? clock->getElapsedSeconds() : 0.0f;
}

// The emitter is looked up again after every read that may run a script (a metamethod may
// destroy it or its scene).
ZORBEL::SGParticleEmitter* findEmitter(const ZORBEL::String& name)
{
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    return scene ? scene->findByName<ZORBEL::SGParticleEmitter>(name.c_str()) : nullptr;
}

ZORBEL::SGModelInstance* findModel(const char* name)
{
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    return scene ? scene->findByName<ZORBEL::SGModelInstance>(name) : nullptr;
}

// The field of the global "Global" when that is a table holding a number there.
bool readGlobalNumber(lua_State* L, const char* key, float& out)
{
    // Global is pushed and popped again, so the stack is left balanced whatever was found.
    ZORBEL::LUtil::getGlobal(L, "Global");
    const bool found = lua_istable(L, -1) && readFloat(L, -1, key, out);
    lua_pop(L, 1);
    return found;
}

// The height of the "depthYPath" bone of the last "boy" or "girl" of ActorManager.actorGroup
// that has one; false when none has.
bool depthY(lua_State* L, float& y)
{
    // Saving the top lets the single settop at the end drop every push below, however many of the
    // lookups produced tables.
    const int top = lua_gettop(L);
    ZORBEL::LUtil::getGlobal(L, "ActorManager");
    const int manager = lua_gettop(L);
    pushField(L, manager, "actorGroup");
    const int group = lua_gettop(L);
    pushField(L, manager, "scene");
    pushField(L, -1, "actors");
    const int actors = lua_gettop(L);
    bool found = false;
    if (lua_istable(L, group))
    {
        lua_pushnil(L);
        // Each pass pops the value and leaves the key for lua_next. Only string keys are then
        // looked up in actors.
        while (lua_next(L, group) != 0)
        {
            const char* kind = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
            const bool actor = kind && (std::strcmp(kind, "boy") == 0 || std::strcmp(kind, "girl") == 0);
            // A number key would be turned into a string in place by lua_tostring and break next.
            if (actor && lua_type(L, -2) == LUA_TSTRING)
            {
                const ZORBEL::String key(lua_tostring(L, -2));
                pushField(L, actors, key.c_str());
                ZORBEL::String path;
                if (lua_istable(L, -1) && readString(L, -1, "depthYPath", path))
                {
                    if (ZORBEL::SGModelInstance* model = findModel(key.c_str()))
                    {
                        y = lua_getBoneLocal(model, path).position.y;
                        found = true;
                    }
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    return found;
}

// The focal distance from the driver actor's "ParticleFocusPath" bone, when the component names
// one whose model exists.
void processFocalDriver(lua_State* L, int component, float& focal)
{
    // focal keeps its incoming value unless the actor table, both strings and the model are all
    // present.
    pushField(L, component, "focusDriverActor");
    ZORBEL::String path;
    ZORBEL::String name;
    if (lua_istable(L, -1) && readString(L, -1, "ParticleFocusPath", path) && readString(L, -1, "name", name))
    {
        if (ZORBEL::SGModelInstance* model = findModel(name.c_str()))
            focal = lua_getBoneLocal(model, path).position.z;
    }
    lua_pop(L, 1);
}

// Writes focal and dof into u_focalData. A missing material or parameter leaves the emitter
// unchanged.
void setFocalData(ZORBEL::SGParticleEmitter* emitter, float focal, float dof)
{
    ZORBEL::Material* material = emitter->getMaterial();
    if (!material)
        return;
    ZORBEL::ShaderBlockInstance& block = material->getParameters();
    const int index = block.getIndexByName("u_focalData");
    if (index < 0)
        return;
    const float data[2] = {focal, dof};
    block.write(index, data, sizeof(data));
    block.apply();
}
} // namespace

void LApiParticlesController::readData(lua_State* L, ParticleController& ctrl)
{
    // Reads from the table on top of the stack, which both callers leave as the component.
    const int table = lua_gettop(L);
    readSRT(L, table, "localTransform", ctrl.localTransform);
    readFloat(L, table, "rotSpeed", ctrl.rotSpeed);
    readVector(L, table, "rotAxis", ctrl.rotAxis, false);
    readBool(L, table, "applyDepthY", ctrl.applyDepthY);
    readBool(L, table, "applyFocus", ctrl.applyFocus);
    // Cleared before the read, so the flag is false unless the table sets it.
    ctrl.focusDriver = false;
    readBool(L, table, "focusDriver", ctrl.focusDriver);
    // Without a dof of its own, the controller takes Global.dof, or 0 when Global is not a table.
    if (!readFloat(L, table, "dof", ctrl.dof))
    {
        ctrl.dof = 0.0f;
        readGlobalNumber(L, "dof", ctrl.dof);
    }
    ctrl.focalFromGlobal = false;
    if (!readFloat(L, table, "focalDistance", ctrl.focalDistance))
    {
        ctrl.focalDistance = 0.0f;
        readGlobalNumber(L, "focalDistance", ctrl.focalDistance);
        // This flag makes onUpdate re-read Global.focalDistance every frame, so changes to it are
        // followed.
        ctrl.focalFromGlobal = true;
    }
}

ParticleController* LApiParticlesController::findController(const ZORBEL::String& name)
{
    ParticleController* ctrl = nullptr;
    s_byName.find(ZORBEL::hashstr(name.c_str()), &ctrl);
    return ctrl;
}

ParticleController* LApiParticlesController::getController(lua_State* L, const ZORBEL::String& name)
{
    // An existing controller is returned without re-reading its settings.
    if (ParticleController* existing = findController(name))
        return existing;
    // A full pool makes no controller: that emitter's components do nothing.
    if (s_used >= POOL_SIZE)
        return nullptr;
    ParticleController* ctrl = &s_pool[s_used++];
    *ctrl = ParticleController();
    // Settings are read only when the stack is not empty.
    if (lua_gettop(L) > 0)
        readData(L, *ctrl);
    s_byName.insert(ZORBEL::hashstr(name.c_str()), ctrl);
    return ctrl;
}

void LApiParticlesController::init(lua_State*)
{
    s_used = 0;
    s_byName.clear();
}

void LApiParticlesController::onUpdate()
{
    lua_State* L = s_luaState;
    // Needs the component table on top of the shared Lua stack; otherwise nothing happens.
    if (!L || lua_gettop(L) == 0)
        return;
    const int component = lua_gettop(L);
    pushField(L, component, "object");
    const int object = lua_gettop(L);
    bool isEmitter = false;
    ZORBEL::String name;
    readBool(L, object, "emitter", isEmitter);
    readString(L, object, "name", name);
    // Restores the stack to the component, so getController and readData see it on top.
    lua_settop(L, component);
    if (!isEmitter)
        return;
    ParticleController* ctrl = getController(L, name);
    if (!ctrl)
        return;

    float y = 0.0f;
    // Evaluated before the emitter is looked up, since depthY reads Lua tables whose metamethods
    // may run scripts.
    const bool depth = ctrl->applyDepthY && depthY(L, y);
    ZORBEL::SGParticleEmitter* emitter = findEmitter(name);
    if (!emitter)
        return;
    if (depth)
        emitter->setColor(ZORBEL::Vector4(y + 1.0f, y + 1.0f, y + 1.0f, y + 1.0f));
    emitter->setVisible(true);

    const float t = elapsedSeconds();
    // A copy: the stored transform stays as read, and the spin accumulates through the node.
    SRT local = ctrl->localTransform;
    if (ctrl->rotSpeed != 0.0f && !std::isnan(ctrl->rotSpeed))
        local.rotation = Quaternion::axisAngle(ctrl->rotAxis, t * ctrl->rotSpeed) * local.rotation;
    const SRT world = toSRT(emitter->getWorldTransform());
    emitter->setLocalTransform(toTransform(local * world));

    if (!ctrl->applyFocus)
        return;
    float focal = ctrl->focalDistance;
    // The order sets precedence: the stored value first, then the current Global value, then the
    // driver bone's z.
    if (ctrl->focalFromGlobal)
        readGlobalNumber(L, "focalDistance", focal);
    if (ctrl->focusDriver)
        processFocalDriver(L, component, focal);
    // Looked up again, because the reads above may have run scripts that removed the emitter.
    if ((emitter = findEmitter(name)))
        setFocalData(emitter, focal, ctrl->dof);
}

namespace
{
int updateFocusDriver(lua_State* L)
{
    beginComponentCall(L);
    const int component = lua_gettop(L);
    // Returns no values to Lua when the top is not a table.
    if (component == 0 || !lua_istable(L, component))
        return 0;
    pushField(L, component, "object");
    ZORBEL::String name;
    const bool named = readString(L, -1, "name", name);
    lua_settop(L, component);
    if (!named)
        return 0;
    // An existing controller's settings are replaced from the table. Otherwise one is created,
    // which reads them too when the pool has room.
    if (ParticleController* existing = LApiParticlesController::findController(name))
        LApiParticlesController::readData(L, *existing);
    else
        LApiParticlesController::getController(L, name);
    lua_settop(L, component);
    return 0;
}
} // namespace

// A null-terminated list of the functions exposed to Lua, as luaL_Reg arrays require.
const luaL_Reg LApiParticlesController::s_registry[] = {
    {"updateFocusDriver", &updateFocusDriver},
    {nullptr, nullptr},
};
} // namespace sablo
