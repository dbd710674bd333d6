#pragma once

#include "core/TObjectHandle.h"
#include "core/TObjectManager.h"
#include "engine/scene/SGNode.h"

namespace ZORBEL
{
class SceneGraph;
} // namespace ZORBEL

namespace sablo
{
// A scene node found by name once and then kept through its object handle, so that a layer that
// names the same node every frame does not search the scene every frame. The kept node is used
// while its handle still resolves to it (the node frees its handle when it goes), it belongs to
// the given scene, still carries the name and still hangs under the scene's root; otherwise the
// scene is searched again. A node without a handle, or a story without a handle table, is
// searched at every use.
class NodeRef
{
public:
    // The scene's first node of that name when it is a T, as SceneGraph::findByName gives it.
    template <typename T> T* get(ZORBEL::SceneGraph* scene, const char* name)
    {
        ZORBEL::SGNode* node = find(scene, name);
        return node ? node->template castTo<T>() : nullptr;
    }
    void reset();

private:
    ZORBEL::SGNode* find(ZORBEL::SceneGraph* scene, const char* name);
    bool isKept(ZORBEL::SceneGraph* scene, const char* name) const;

    ZORBEL::SGNode* m_node = nullptr; // not a reference: checked through the handle before use
    ZORBEL::TObjectHandle<void> m_handle;
    ZORBEL::SceneGraph* m_scene = nullptr;
    ZORBEL::TObjectManager<void>* m_handles = nullptr;
};
} // namespace sablo
