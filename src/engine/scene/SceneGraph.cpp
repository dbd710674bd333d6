#include "engine/scene/SceneGraph.h"

#include "engine/EngineLocator.h"
#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "engine/scene/SceneManager.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/SGModelInstance.h"
#include "graphics/RenderDevice.h"
#include "engine/videocube/VideoCubeManager.h"
#include "graphics/EnableManager.h"

namespace ZORBEL
{
SceneGraph::SceneGraph(SGGroup* root)
{
    if (root)
    {
        m_root = root;
        addNode(root, true);
    }
    else
        m_root = createNode<SGTransform>(String("root"), nullptr);
}

SceneGraph::~SceneGraph()
{
    // The scene's script handle goes first, and with it the handles of the nodes made in it.
    TObjectManager<void>::releaseObject(this);
    if (m_root)
    {
        forgetScene(m_root);
        m_root->release();
        m_root = nullptr;
    }
    m_lateUpdates.deallocate();
    m_destroys.deallocate();
}

void SceneGraph::forgetScene(SGNode* node)
{
    if (node->getScene() == this)
        node->setScene(nullptr);
    if (SGGroup* group = node->castTo<SGGroup>())
    {
        for (u32 i = 0; i < group->getChildCount(); ++i)
            forgetScene(group->getChild(i));
    }
}

void SceneGraph::addNode(SGNode* node, bool recursive)
{
    if (!node)
        return;
    node->setScene(this);
    node->addRef();
    if (!recursive)
        return;
    if (SGGroup* group = node->castTo<SGGroup>())
    {
        for (u32 i = 0; i < group->getChildCount(); ++i)
            addNode(group->getChild(i), true);
    }
}

void SceneGraph::abortLateUpdate(SGNode* node)
{
    const u32 index = m_lateUpdates.findIndex(node);
    if (index != TArray<SGNode*>::INVALID_INDEX)
        m_lateUpdates.swapRemove(index);
}

void SceneGraph::update(u32 flags)
{
    ++m_updating;
    m_transformsVisited = 0;
    if (m_root)
    {
        if (m_root->isComponentWalkPending())
            m_root->updateComponents(flags);
        m_root->update(flags);
    }

    for (u32 i = 0; i < m_lateUpdates.count(); ++i)
    {
        SGNode* node = m_lateUpdates[i];
        if (node->isDestroyRequested())
            continue;
        SGTransform* transform = node->castTo<SGTransform>();
        if (!transform)
            continue;
        node->lateUpdateComponents();
        // A late component moved the node: its subtree's world transforms and bounds follow
        // before the frame is drawn.
        if (transform->isDirty())
            node->update(SGNode::UPDATE_LATE);
    }
    m_lateUpdates.clear();

    for (u32 i = 0; i < m_destroys.count(); ++i)
    {
        SGNode* node = m_destroys[i];
        if (SGNode* parent = node->getParent())
        {
            if (SGGroup* group = parent->castTo<SGGroup>())
                group->removeChild(node);
        }
        node->release();
    }
    m_destroys.clear();

    if (SceneManager* manager = EngineLocator::m_cachedSceneManager)
        manager->addTransformsVisited(m_transformsVisited);
    --m_updating;
}
} // namespace ZORBEL

namespace ZORBEL
{
void SceneGraph::render(RenderView* view, u32 flags)
{
    const EnableManager* switches = Locator::find<EnableManager>();
    m_culling = !switches || switches->isEnabled(EnableManager::SWITCH_CULLING);
    // The model limit counts per scene render.
    if (RenderManager* renderManager = Locator::find<RenderManager>())
        renderManager->resetModelCount();
    // The movies lie behind the scene.
    if (VideoCubeManager* videos = Locator::find<VideoCubeManager>())
        videos->render();
    if (m_root)
        m_root->render(view, flags);
}
} // namespace ZORBEL

namespace ZORBEL
{
SGNode* SceneGraph::pick(const Camera& camera, const Viewport& viewport, const Vector2& point)
{
    const RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    if (!device || !m_root)
        return nullptr;
    const Ray ray = device->unproject(camera, viewport, point);
    Vector3 hit;
    return pickTraversal(m_root, ray, hit);
}

SGNode* SceneGraph::pickTraversal(SGNode* node, const Ray& ray, Vector3& hit)
{
    SGTransform* transform = node ? node->castTo<SGTransform>() : nullptr;
    if (!transform || !transform->isVisible())
        return nullptr;
    if (!transform->getWorldBounds().intersects(ray, &hit))
        return nullptr;
    if (transform->getChildCount() == 0)
        return node;

    // Squared distance; a model instance entered farther away than this is not picked.
    f32 best = PICK_RANGE_SQUARED;
    SGNode* winner = nullptr;
    for (u32 i = 0; i < transform->getChildCount(); ++i)
    {
        Vector3 childHit;
        SGNode* result = pickTraversal(transform->getChild(i), ray, childHit);
        if (!result || !result->isTypeOf<SGModelInstance>())
            continue;
        // A ray that starts inside a box hits it at its origin: that box surrounds the eye
        // rather than lying under the point, so it is not picked.
        const f32 d = (childHit - ray.origin).lengthSquared();
        if (d != 0.0f && d < best)
        {
            best = d;
            winner = result;
        }
    }
    return winner ? winner : node;
}
} // namespace ZORBEL
