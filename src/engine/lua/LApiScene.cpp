#include "engine/lua/LCallBudget.h"
#include "engine/lua/LApiScene.h"

#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/InputManager.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"
#include "engine/scene/SceneManager.h"
#include "engine/lua/LApiRenderView.h"
#include "engine/lua/LApiTransform.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/LUtilUri.h"
#include "engine/lua/LuaHooks.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SGLight.h"
#include "engine/scene/SGParticleEmitter.h"
#include "engine/particles/ParticleSystemResource.h"
#include "engine/resources/ResourceManager.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "math/Vector2.h"

namespace ZORBEL
{
namespace
{
SceneManager* sceneManager()
{
    return EngineLocator::m_cachedSceneManager;
}

int create(lua_State* L)
{
    lua_settop(L, 0);
    SceneManager* manager = sceneManager();
    SceneGraph* scene = manager ? manager->createScene() : nullptr;
    if (!scene)
        return 0;
    LApiScene carrier;
    carrier.newHandle(scene, LApiObject::Handle::INVALID);
    LUtil::pushType(L, carrier);
    return 1;
}

int destroy(lua_State* L)
{
    LApiScene scene;
    LUtil::pop(L, scene);
    SceneGraph* graph = scene.resolveAs<SceneGraph>();
    if (!graph)
        return 0;
    // Handles first, so nothing a script holds names the nodes while they go.
    scene.freeHandle();
    if (SceneManager* manager = sceneManager())
        manager->destroyScene(graph);
    return 0;
}

// Creates a node of type T under the scene's root; its handle depends on the scene's.
template <typename T> T* createNode(const LApiScene& scene, const String& name)
{
    SceneGraph* graph = scene.resolveAs<SceneGraph>();
    if (!graph)
        return nullptr;
    T* node = graph->createNode<T>(name, graph->getRoot());
    return node;
}

// createTransform, createCamera and createLight: a node of type T named by the script, nothing
// when the scene is gone.
template <typename T> int createPlainNode(lua_State* L)
{
    LApiScene scene;
    String name;
    LUtil::pop(L, scene, name);
    T* node = createNode<T>(scene, name);
    if (!node)
        return 0;
    LApiTransform::pushNode(L, node, scene.getHandle());
    return 1;
}

int createActor(lua_State* L)
{
    LApiScene scene;
    String name;
    String uri;
    LUtil::pop(L, scene, name, uri);
    if (!uri.hasText())
    {
        lua_pushnil(L);
        return 1;
    }
    // A URI outside the packages gives an actor without model, as a missing file would.
    Uri model;
    const bool loadable = LUtilUri::toPackageUri(uri, model);
    SGModelInstance* node = createNode<SGModelInstance>(scene, name);
    if (!node)
        return 0;
    if (loadable)
        node->setModel(model);
    LApiTransform::pushNode(L, node, scene.getHandle());
    return 1;
}

int createParticleEmitter(lua_State* L)
{
    LApiScene scene;
    String name;
    String uri;
    LUtil::pop(L, scene, name, uri);
    SGParticleEmitter* node = createNode<SGParticleEmitter>(scene, name);
    if (!node)
        return 0;
    // A URI outside the packages gives an emitter without a system, as a missing file would.
    Uri system;
    ResourceManager* resources = EngineLocator::m_cachedResourceMgr;
    if (resources && LUtilUri::toPackageUri(uri, system))
        node->setParticleSystem(resources->make(system, ParticleSystemResource::_RTTI()->hash));
    LApiTransform::pushNode(L, node, scene.getHandle());
    return 1;
}

int setActiveSegment(lua_State* L)
{
    LApiScene scene;
    String name;
    LUtil::pop(L, scene, name);
    if (!name.hasText())
    {
        lua_pushnil(L);
        return 1;
    }
    // The scene is not resolved: the name belongs to the story, not to this scene graph.
    if (LuaHooks::registered().segmentName)
        LuaHooks::registered().segmentName(name);
    return 0;
}

int update(lua_State* L)
{
    LApiScene scene;
    LUtil::pop(L, scene);
    if (SceneGraph* graph = scene.resolveAs<SceneGraph>())
    {
        graph->update(0);
        // A script of the pass may have destroyed the graph: it goes now that the pass is over.
        if (SceneManager* manager = sceneManager())
            manager->collectRetired();
    }
    return 0;
}

int render(lua_State* L)
{
    LApiScene scene;
    LApiRenderView view;
    LUtil::pop(L, scene, view);
    SceneGraph* graph = scene.resolveAs<SceneGraph>();
    RenderView* target = view.resolveAs<RenderView>();
    if (!graph || !target)
        return 0;
    LCallBudget::EngineSection section(L);
    // The frame ends however the binding is left, so that a failure never leaves a view begun.
    struct FrameEnd
    {
        RenderView* view;
        ~FrameEnd() { view->end(); }
    } frameEnd{target};
    target->begin();
    target->clear();
    graph->render(target, 0);
    if (RenderManager* manager = Locator::find<RenderManager>())
        manager->draw();
    return 0;
}

Vector2 touchPoint()
{
    const InputManager* input = Locator::find<InputManager>();
    if (!input)
        return Vector2(0.0f, 0.0f);
    if (const TouchInfo* touch = input->getTouchCount() > 0 ? input->getTouchInfo(0) : nullptr)
        return Vector2(touch->x, touch->y);
    const Vector3 mouse = input->getMousePosition();
    return Vector2(mouse.x, mouse.y);
}

int pick(lua_State* L)
{
    LApiScene scene;
    LApiRenderView view;
    LUtil::pop(L, scene, view);
    SceneGraph* graph = scene.resolveAs<SceneGraph>();
    RenderView* target = view.resolveAs<RenderView>();
    if (!graph || !target || !target->getCamera())
        return 0;
    const SGNode* hit = graph->pick(*target->getCamera(), target->getViewport(), touchPoint());
    if (!hit)
        return 0;
    LUtil::pushType(L, hit->getName());
    return 1;
}

int getRoot(lua_State* L)
{
    LApiScene scene;
    LUtil::pop(L, scene);
    SceneGraph* graph = scene.resolveAs<SceneGraph>();
    SGTransform* root = graph && graph->getRoot() ? graph->getRoot()->castTo<SGTransform>() : nullptr;
    if (!root)
        return 0;
    LApiTransform::pushNode(L, root, scene.getHandle());
    return 1;
}

int find(lua_State* L)
{
    LApiScene scene;
    String name;
    LUtil::pop(L, scene, name);
    SceneGraph* graph = scene.resolveAs<SceneGraph>();
    SGTransform* node = graph ? graph->findByName<SGTransform>(name.c_str()) : nullptr;
    if (!node)
        return 0;
    LApiTransform::pushNode(L, node, scene.getHandle());
    return 1;
}

// Pushes the table of the group's children, each name mapping to its own children's table.
void pushChildren(lua_State* L, SGNode* node, u32 depth)
{
    lua_newtable(L);
    SGGroup* group = node->castTo<SGGroup>();
    // Scene trees are shallow; the cap only keeps a malformed one off the C stack.
    if (!group || depth > 256 || !lua_checkstack(L, 4))
        return;
    for (u32 i = 0; i < group->getChildCount(); ++i)
    {
        SGNode* child = group->getChild(i);
        pushChildren(L, child, depth + 1);
        lua_setfield(L, -2, child->getName().c_str());
    }
}

int inspect(lua_State* L)
{
    LApiScene scene;
    LUtil::pop(L, scene);
    SceneGraph* graph = scene.resolveAs<SceneGraph>();
    if (!graph || !graph->getRoot())
        return 0;
    lua_newtable(L);
    pushChildren(L, graph->getRoot(), 0);
    lua_setfield(L, -2, graph->getRoot()->getName().c_str());
    return 1;
}
} // namespace

const luaL_Reg LApiScene::FUNCTIONS[] = {
    {"create", create},
    {"destroy", destroy},
    {"createTransform", createPlainNode<SGTransform>},
    {"createActor", createActor},
    {"createCamera", createPlainNode<SGCamera>},
    {"createLight", createPlainNode<SGLight>},
    {"createParticleEmitter", createParticleEmitter},
    {"setActiveSegment", setActiveSegment},
    {"update", update},
    {"render", render},
    {"pick", pick},
    {"getRoot", getRoot},
    {"find", find},
    {"inspect", inspect},
    {nullptr, nullptr},
};
} // namespace ZORBEL
