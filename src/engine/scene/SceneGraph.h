#pragma once

#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "engine/scene/SGGroup.h"
#include "engine/scene/SGTransform.h"

#include <cstring>

namespace ZORBEL
{
// One scene tree under a root transform and its per-frame passes: the update pass (components,
// then nodes), the late pass for nodes whose components ran, then the deferred destruction of
// nodes that asked for it. The graph holds one reference on every node registered with it.
class Camera;
class RenderView;
struct Ray;
struct Viewport;
struct Vector2;
struct Vector3;

class SceneGraph : public NonCopyable
{
public:
    // Squared distance from the ray's origin beyond which picking ignores model instances.
    static constexpr f32 PICK_RANGE_SQUARED = 1000000.0f;

    // With a root, registers it and its subtree; with null, makes an SGTransform named "root".
    explicit SceneGraph(SGGroup* root);
    // Releases the root (the tree goes when counts reach zero); nodes that outlive the graph
    // forget it.
    ~SceneGraph();

    SGGroup* getRoot() const { return m_root; }

    // Sets the node's scene and takes a reference; recursive walks a group's children.
    void addNode(SGNode* node, bool recursive);

    // A new T named name (or "<class><n>" from T's counter when empty), registered and attached
    // to parent, or to the root when parent is null. The caller gets no reference of its own.
    template <typename T> T* createNode(const String& name, SGGroup* parent)
    {
        static u32 s_counter = 0;
        T* node = new T();
        if (name.hasText())
            node->setName(name);
        else
        {
            String generated;
            generated.format("%s%u", T::_RTTI()->name, s_counter++);
            node->setName(generated);
        }
        addNode(node, false);
        if (SGGroup* group = parent ? parent : m_root)
            group->addChild(node);
        return node;
    }

    void requestLateUpdate(SGNode* node) { m_lateUpdates.pushBack(node); }
    void abortLateUpdate(SGNode* node);
    void destroyNode(SGNode* node) { m_destroys.pushBack(node); }

    void update(u32 flags);
    // Whether an update pass of the graph is running (its components' scripts run inside it).
    bool isUpdating() const { return m_updating != 0; }
    // Lets the video players draw their backgrounds, then records the tree into the view.
    void render(RenderView* view, u32 flags);
    // The node under the screen point (pixels, y down) of the viewport seen through the camera:
    // the nearest model instance whose bounds, and whose ancestors' bounds, the ray meets, else
    // the outermost transform it meets. Null when nothing is hit or no render device runs.
    SGNode* pick(const Camera& camera, const Viewport& viewport, const Vector2& point);
    // The pick below node: null when node is not a visible transform or the ray misses its
    // bounds; node itself when it has no children or none of them yields a model instance with a
    // hit beyond the ray's origin. hit receives where the ray enters node's bounds.
    static SGNode* pickTraversal(SGNode* node, const Ray& ray, Vector3& hit);
    // The engine's culling switch as read at the start of the last render.
    bool isCulling() const { return m_culling; }

    // The root when it has the name, else the first node of that name depth first; null when
    // that node is not a T.
    template <typename T> T* findByName(const char* name)
    {
        if (!m_root || !name)
            return nullptr;
        if (std::strcmp(m_root->getName().c_str(), name) == 0)
            return m_root->castTo<T>();
        return findChild<T>(m_root, name);
    }
    // The first child of that name ends this group's walk (null when it is of another class);
    // other children that are groups are searched before their next sibling.
    template <typename T> T* findChild(SGGroup* group, const char* name)
    {
        if (!group || !name)
            return nullptr;
        for (u32 i = 0; i < group->getChildCount(); ++i)
        {
            SGNode* child = group->getChild(i);
            if (std::strcmp(child->getName().c_str(), name) == 0)
                return child->castTo<T>();
            if (SGGroup* inner = child->castTo<SGGroup>())
            {
                if (T* found = findChild<T>(inner, name))
                    return found;
            }
        }
        return nullptr;
    }

    u32 getLateUpdateCount() const { return m_lateUpdates.count(); }
    u32 getDestroyCount() const { return m_destroys.count(); }
    // Transforms updated since the graph's last update pass began.
    void countTransformVisit() { ++m_transformsVisited; }

private:
    void forgetScene(SGNode* node);

    SGGroup* m_root = nullptr;
    TArray<SGNode*> m_lateUpdates; // no references
    TArray<SGNode*> m_destroys;    // no references
    u32 m_transformsVisited = 0;
    u32 m_updating = 0; // update passes running, nested ones included
    bool m_culling = true;
};
} // namespace ZORBEL
