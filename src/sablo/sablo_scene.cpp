#include "sablo/sablo_scene.h"

#include "engine/lua/LUtil.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SGTransform.h"
#include "engine/scene/SceneGraph.h"
#include "sablo/lapi_sablo.h"
#include "sablo/particlescontroller.h"
#include "sablo/sablo_global.h"
#include "sablo/table_read.h"

#include <cstring>

namespace sablo
{
namespace
{
// Calls the component's function fn with the component as its argument, when it is a function.
void callComponent(lua_State* L, int component, const char* fn)
{
    pushField(L, component, fn);
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushvalue(L, component);
    callDropped(L, 1);
}

void runComponent(lua_State* L, int component)
{
    bool active = false;
    bool started = false;
    ZORBEL::String baseName;
    readBool(L, component, "active", active);
    readString(L, component, "base_name", baseName);
    readBool(L, component, "__started", started);
    if (!started)
    {
        lua_pushboolean(L, 1);
        lua_setfield(L, component, "__started");
        if (active)
            callComponent(L, component, "onStart");
    }
    if (!active)
        return;
    if (std::strcmp(baseName.c_str(), "ParticlesController") == 0)
    {
        lua_pushvalue(L, component);
        LApiParticlesController::onUpdate();
        lua_settop(L, component);
    }
    else
    {
        callComponent(L, component, "onUpdate");
    }
}

void runComponents(lua_State* L, int self)
{
    const int top = lua_gettop(L);
    pushField(L, self, "components");
    const int components = lua_gettop(L);
    if (lua_istable(L, components))
    {
        lua_pushnil(L);
        while (lua_next(L, components) != 0)
        {
            const int component = lua_gettop(L);
            if (lua_istable(L, component))
                runComponent(L, component);
            lua_settop(L, component - 1);
        }
    }
    lua_settop(L, top);
}

// The world transform of the node's nearest transform ancestor; false at the root.
bool ancestorWorld(const ZORBEL::SGTransform* node, ZORBEL::Transform& out)
{
    for (ZORBEL::SGNode* parent = node->getParent(); parent; parent = parent->getParent())
    {
        if (const ZORBEL::SGTransform* transform = parent->castTo<ZORBEL::SGTransform>())
        {
            out = transform->getWorldTransform();
            return true;
        }
    }
    return false;
}

// Places the node at the world transform W; its local transform is W seen from its ancestor, so
// that the scene's next update composes the same W again.
void pin(ZORBEL::SGTransform* node, const ZORBEL::Transform& world)
{
    ZORBEL::Transform local = world;
    ZORBEL::Transform ancestor;
    if (ancestorWorld(node, ancestor))
    {
        ZORBEL::Matrix4 inverse;
        ancestor.getMatrix().getInverse(inverse);
        local.setMatrix(inverse * world.getMatrix());
    }
    node->setLocalTransform(local);
    node->setWorldTransform(world);
}

void pinAttachments(lua_State* L, int self)
{
    const int top = lua_gettop(L);
    ZORBEL::String sceneName;
    readString(L, self, "name", sceneName);
    pushField(L, self, "scene");
    pushField(L, -1, "attachments");
    const int attachments = lua_gettop(L);
    if (!lua_istable(L, attachments))
    {
        lua_settop(L, top);
        return;
    }
    pushField(L, attachments, sceneName.c_str());
    const int list = lua_gettop(L);
    if (lua_istable(L, list))
    {
        lua_pushnil(L);
        while (lua_next(L, list) != 0)
        {
            const int entry = lua_gettop(L);
            ZORBEL::String path;
            ZORBEL::String childName;
            readString(L, entry, "path", path);
            pushField(L, entry, "child");
            const bool named = readString(L, -1, "name", childName);
            // The scene and its nodes are found after the entry's reads, whose metamethods may
            // destroy them, and are not kept from one entry to the next.
            ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
            ZORBEL::SGModelInstance* model =
                scene ? scene->findByName<ZORBEL::SGModelInstance>(sceneName.c_str()) : nullptr;
            ZORBEL::SGTransform* child =
                named && scene ? scene->findByName<ZORBEL::SGTransform>(childName.c_str()) : nullptr;
            // Without the scene's model there is no bone: the node stays where it is.
            const ZORBEL::u32 bone = model ? model->findTransformIndexByName(path.c_str())
                                           : ZORBEL::SGModelInstance::INVALID_INDEX;
            if (child && model && bone < model->getTransformCount())
            {
                ZORBEL::Transform boneT;
                boneT.setMatrix(model->getModelMatrices()[bone]);
                pin(child, boneT * model->getWorldTransform());
            }
            lua_settop(L, entry - 1);
        }
    }
    lua_settop(L, top);
}

int onUpdateNative(lua_State* L)
{
    const int self = beginComponentCall(L);
    if (self == 0)
        return 0;
    runComponents(L, self);
    pinAttachments(L, self);
    lua_settop(L, self);
    return 0;
}
} // namespace

const luaL_Reg LApiSabloScene::s_registry[] = {
    {"__onUpdateNative", &onUpdateNative},
    {nullptr, nullptr},
};

void LApiSabloScene::init(lua_State*) {}
} // namespace sablo
