#include "sablo/node_ref.h"

#include "engine/scene/SGNode.h"
#include "engine/scene/SceneGraph.h"

#include <cstring>

namespace sablo
{
void NodeRef::reset()
{
    m_node = nullptr;
    m_handle = ZORBEL::TObjectHandle<void>::INVALID;
    m_scene = nullptr;
    m_handles = nullptr;
}

bool NodeRef::isKept(ZORBEL::SceneGraph* scene, const char* name) const
{
    // The handle resolves to the node only while the node lives: a freed or reused slot has
    // another serial, and a new handle table another address.
    ZORBEL::TObjectManager<void>* handles = ZORBEL::TObjectManager<void>::getInstance();
    if (!m_node || scene != m_scene || !handles || handles != m_handles ||
        handles->resolve(m_handle) != m_node)
        return false;
    if (m_node->getScene() != scene || std::strcmp(m_node->getName().c_str(), name) != 0)
        return false;
    // Still in the tree: a node taken off its parent is not found by name any more.
    const ZORBEL::SGNode* top = m_node;
    while (top->getParent())
        top = top->getParent();
    return top == scene->getRoot();
}

ZORBEL::SGNode* NodeRef::find(ZORBEL::SceneGraph* scene, const char* name)
{
    if (!scene || !name)
        return nullptr;
    if (isKept(scene, name))
        return m_node;
    reset();
    ZORBEL::SGNode* node = scene->findByName<ZORBEL::SGNode>(name);
    ZORBEL::TObjectManager<void>* handles = ZORBEL::TObjectManager<void>::getInstance();
    if (node && handles)
    {
        // Only a handle the node already has (the scripts' nodes have one): a handle made here
        // would fix the class that scripts later see the node as.
        m_handle = handles->findHandle(node);
        if (m_handle.isValid())
        {
            m_node = node;
            m_scene = scene;
            m_handles = handles;
        }
    }
    return node;
}
} // namespace sablo
