/*
 * Implements the node's component lifecycle, its update and render gates, and its stream form.
 * Adding a component makes the node its owner and marks the node and its ancestors pending, so the
 * component pass walks down to it. updateComponents runs the node's own part and then keeps the
 * mark while components exist, since they run on every pass. runComponents asks the scene for a
 * late update, which destroyComponents withdraws before deleting anything.
 */
#include "engine/scene/SGNode.h"

#include "core/Locator.h"
#include "core/Log.h"
#include "core/TObjectManager.h"
#include "engine/render/RenderView.h"
#include "core/CheckedStream.h"
#include "graphics/EnableManager.h"
#include "engine/scene/SGComponentFactoryService.h"
#include "engine/scene/SceneGraph.h"

namespace ZORBEL
{
SGNode::~SGNode()
{
    // The node's script handle (and those depending on it) goes before anything can call a
    // script: the node is already partly torn down, so no binding may reach it any more.
    TObjectManager<void>::releaseObject(this);
    destroyComponents();
}

void SGNode::addComponent(SGComponent* component)
{
    if (!component)
        return;
    component->setOwner(this);
    m_components.pushBack(component);
    // A new component must be reached by the next component pass, so the mark climbs to the
    // ancestors whose subtrees would otherwise be skipped.
    markComponentWalkPending();
}

void SGNode::removeComponent(SGComponent* component)
{
    const u32 index = m_components.findIndex(component);
    if (index == TArray<SGComponent*>::INVALID_INDEX)
        return;
    component->setOwner(nullptr);
    m_components.remove(index);
}

void SGNode::destroyComponents()
{
    // Withdraws any late-update request runComponents made, so the scene is not left holding this
    // node once its components are deleted.
    if (m_scene && m_components.count() > 0)
        m_scene->abortLateUpdate(this);
    for (SGComponent* component : m_components)
    {
        component->onDestroy();
        delete component;
    }
    m_components.clear();
}

void SGNode::updateComponents(u32 flags)
{
    updateOwnComponents(flags);
    // Nothing below is considered here, so the mark is kept only when the node has components of
    // its own.
    keepComponentWalkPending(false);
}

void SGNode::markComponentWalkPending()
{
    // Climbing stops at the first node already marked, which cuts the walk short on repeated
    // calls.
    for (SGNode* node = this; node && !node->m_componentWalkPending; node = node->m_parent)
        node->m_componentWalkPending = true;
}

void SGNode::runComponents()
{
    for (u32 i = 0; i < m_components.count(); ++i)
        m_components[i]->onUpdate();
    if (m_scene && m_components.count() > 0)
        m_scene->requestLateUpdate(this);
}

void SGNode::lateUpdateComponents()
{
    for (u32 i = 0; i < m_components.count(); ++i)
        m_components[i]->onLateUpdate();
}

void SGNode::update(u32 flags)
{
    takeSwitches();
    // The switches are taken even when the node is inactive, so its bits match the switch it has
    // now.
    if (!m_active)
        return;
    internalUpdate(flags);
}

bool SGNode::isCulling() const
{
    if (m_scene)
        return m_scene->isCulling();
    const EnableManager* switches = Locator::find<EnableManager>();
    // Without an EnableManager, culling counts as on.
    return !switches || switches->isEnabled(EnableManager::SWITCH_CULLING);
}

void SGNode::render(RenderView* view, u32 flags)
{
    if (isCulling())
    {
        // STATE_VISIBLE holds the switch as of the last update, so setVisible only takes effect
        // once the next update has run.
        if (!(m_stateBits & STATE_VISIBLE))
            return;
        if (view && !(m_viewFlags & view->getFlags()))
            return;
    }
    internalRender(view, flags);
}

void SGNode::logTree(u32 /*depth*/) {}

bool SGNode::readNode(Stream* stream)
{
    CheckedStream in(stream);
    m_name.read(&in);
    u32 count = 0;
    in.readBuffer(&count, sizeof(count), 1);
    SGComponentFactoryService* factory = Locator::find<SGComponentFactoryService>();
    // The count comes from the stream: components are made as their hashes arrive.
    for (u32 i = 0; i < count && !in.isShort(); ++i)
    {
        u32 hash = 0;
        if (in.readBuffer(&hash, sizeof(hash), 1) != 1)
            break;
        SGComponent* component = factory ? factory->create(hash) : nullptr;
        if (!component)
        {
            Log::warning("Node '%s': no component class with hash 0x%08x, skipped", m_name.c_str(), hash);
            continue;
        }
        addComponent(component);
    }
    // Components already added stay on the node even when this returns false.
    return !in.isShort();
}

bool SGNode::writeNode(Stream* stream) const
{
    CheckedStream out(stream);
    m_name.write(&out);
    const u32 count = m_components.count();
    out.writeBuffer(&count, sizeof(count), 1);
    for (const SGComponent* component : m_components)
    {
        const u32 hash = component->getRTTI()->hash;
        out.writeBuffer(&hash, sizeof(hash), 1);
    }
    return !out.isShort();
}
} // namespace ZORBEL
