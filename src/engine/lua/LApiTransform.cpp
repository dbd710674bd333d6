/*
 * Implements the script module Transform over scene nodes reached through handles in the shared
 * TObjectManager<void>. Each function pops its carrier and arguments, resolves the carrier to an
 * SGTransform and does nothing when it no longer resolves. Single-call getters and setters go
 * through LBind::method via onNode; the functions written out here check input, use more than one
 * object or touch handles. Reparenting keeps the manager's handle dependencies in step with the
 * scene graph, addChild making one and removeChild dropping it. pushNode is how nodes go back to
 * scripts: it reuses a node's existing handle and type, so a node keeps one script identity.
 */
#include "engine/lua/LApiTransform.h"

#include "core/TObjectManager.h"
#include "engine/lua/LApiActor.h"
#include "engine/lua/LApiCamera.h"
#include "engine/lua/LApiLight.h"
#include "engine/lua/LApiParticleEmitter.h"
#include "engine/lua/LBind.h"
#include "engine/lua/LComponent.h"
#include "engine/lua/LSandbox.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SGLight.h"
#include "engine/scene/SGParticleEmitter.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SGReplay.h"
#include "engine/scene/SGTransform.h"

#include <cmath>
#include <memory>

namespace ZORBEL
{
namespace
{
TObjectManager<void>* handles()
{
    // May be null; each caller checks before using it.
    return TObjectManager<void>::getInstance();
}

template <typename Carrier> void pushNew(lua_State* L, SGTransform* node, const LApiObject::Handle& parent)
{
    // A fresh carrier takes a new handle for the node under parent and is pushed as its own
    // carrier type.
    Carrier carrier;
    carrier.newHandle(node, parent);
    LUtil::pushType(L, carrier);
}

// Reads the transform (the first argument) below the given number of further arguments.
SGTransform* readTransform(lua_State* L, LApiTransform& carrier)
{
    // Takes the carrier from the top of the stack, so any arguments above it must already be
    // popped; forceWorldUpdate pops its flag first.
    LUtil::popType(L, carrier);
    return carrier.resolveAs<SGTransform>();
}

// A Transform function that makes one call on the node.
template <auto CALL> constexpr lua_CFunction onNode = LBind::method<LApiTransform, SGTransform, CALL>;

// The parts of the local transform the getters give one by one.
Vector3 localPosition(const SGTransform& node)
{
    return node.getLocalTransform().position;
}

Quaternion localRotation(const SGTransform& node)
{
    return node.getLocalTransform().rotation;
}

Vector3 localScale(const SGTransform& node)
{
    return node.getLocalTransform().scale;
}

int setScale(lua_State* L)
{
    LApiTransform t;
    Vector3 value(1.0f, 1.0f, 1.0f);
    LUtil::pop(L, t, value);
    if (SGTransform* node = t.resolveAs<SGTransform>())
        node->setLocalScale(value);
    return 0;
}

// Accepts a quaternion only when all four parts are finite and at least one is nonzero: (0,0,0,0)
// and (NaN,0,0,1) are refused, while (0,0,0,2) passes, since unit length is not required.
bool isUsableRotation(const Quaternion& q)
{
    const f32 parts[4] = {q.x, q.y, q.z, q.w};
    bool anyNonZero = false;
    for (f32 part : parts)
    {
        if (!std::isfinite(part))
            return false;
        anyNonZero = anyNonZero || part != 0.0f;
    }
    return anyNonZero;
}

int setLocal(lua_State* L)
{
    LApiTransform t;
    Transform value;
    LUtil::pop(L, t, value);
    SGTransform* node = t.resolveAs<SGTransform>();
    // A handle that no longer resolves is ignored before the rotation check, so a dead node raises
    // no error.
    if (!node)
        return 0;
    if (!isUsableRotation(value.rotation))
        LUtil::argumentError(L, "rotation is not a usable quaternion");
    node->setLocalTransform(value);
    return 0;
}

int addComponent(lua_State* L)
{
    LApiTransform t;
    String typeName;
    LUtil::pop(L, t, typeName);
    // The component is made from its type name by LComponent, which receives the carrier rather
    // than the resolved node.
    LComponent::addComponent(L, t, typeName.c_str());
    return 0;
}

// Transform.record and Transform.replay: a new recorder on the node, kept only when its file
// opened, so that a refused or missing file leaves no idle component behind.
template <bool (SGReplay::*Start)(const char*)> int startReplay(lua_State* L)
{
    String fsPath;
    // The path is the top argument, so it is taken before the carrier; allowed is false when the
    // sandbox refuses the path.
    const bool allowed = LSandbox::popPath(L, "Transform", fsPath);
    LApiTransform t;
    LUtil::pop(L, t);
    SGTransform* node = t.resolveAs<SGTransform>();
    if (!allowed || !node)
        return 0;
    // When Start fails the unique_ptr frees the recorder; release passes it to the node and stops
    // the unique_ptr from freeing it.
    auto replay = std::make_unique<SGReplay>();
    if ((replay.get()->*Start)(fsPath.c_str()))
        node->addComponent(replay.release());
    return 0;
}

int addChild(lua_State* L)
{
    LApiTransform parent;
    LApiTransform child;
    LUtil::pop(L, parent, child);
    SGTransform* parentNode = parent.resolveAs<SGTransform>();
    SGTransform* childNode = child.resolveAs<SGTransform>();
    // No change for a dead handle, a child already under this parent, or a node added to itself.
    if (!parentNode || !childNode || childNode->getParent() == parentNode || childNode == parentNode)
        return 0;
    // A node cannot go below one of its own descendants: that would cut the subtree off the scene.
    for (const SGNode* up = parentNode->getParent(); up; up = up->getParent())
    {
        // With A above B above C, addChild(C, A) walks up from C, meets A after B and stops
        // without changing anything.
        if (up == childNode)
            return 0;
    }
    // Only an old parent that is an SGGroup is detached here before the child goes under its new
    // parent.
    if (SGGroup* old = childNode->getParent() ? childNode->getParent()->castTo<SGGroup>() : nullptr)
        old->removeChild(childNode);
    parentNode->addChild(childNode);
    if (TObjectManager<void>* manager = handles())
        manager->makeDependency(parent.getHandle(), child.getHandle());
    return 0;
}

int removeChild(lua_State* L)
{
    LApiTransform parent;
    LApiTransform child;
    LUtil::pop(L, parent, child);
    SGTransform* parentNode = parent.resolveAs<SGTransform>();
    SGTransform* childNode = child.resolveAs<SGTransform>();
    // Only a direct child of this parent is removed; any other pair is a no-op.
    if (!parentNode || !childNode || childNode->getParent() != parentNode)
        return 0;
    parentNode->removeChild(childNode);
    if (TObjectManager<void>* manager = handles())
        manager->removeDependency(parent.getHandle(), child.getHandle());
    return 0;
}

int getParent(lua_State* L)
{
    LApiTransform t;
    LUtil::pop(L, t);
    SGTransform* node = t.resolveAs<SGTransform>();
    // Null when the node is dead, has no parent, or its parent is not an SGTransform; the script
    // then gets no result.
    SGTransform* parent = node && node->getParent() ? node->getParent()->castTo<SGTransform>() : nullptr;
    if (!parent)
        return 0;
    // A parent that has no handle yet gets a new one under the child's handle.
    LApiTransform::pushNode(L, parent, t.getHandle());
    return 1;
}

int destroy(lua_State* L)
{
    LApiTransform t;
    LUtil::pop(L, t);
    SGTransform* node = t.resolveAs<SGTransform>();
    if (!node)
        return 0;
    // The node is asked to destroy itself, then this carrier's handle is freed.
    node->requestDestroy();
    t.freeHandle();
    return 0;
}

int setDrawDebug(lua_State* L)
{
    LApiTransform t;
    bool flag = false;
    LUtil::pop(L, t, flag);
    SGTransform* node = t.resolveAs<SGTransform>();
    if (!node)
        return 0;
    const u32 bits = node->getStateBits();
    // Sets or clears STATE_DRAW_DEBUG alone, leaving the other state bits as they were.
    node->setStateBits(flag ? (bits | SGNode::STATE_DRAW_DEBUG) : (bits & ~SGNode::STATE_DRAW_DEBUG));
    return 0;
}

int forceWorldUpdate(lua_State* L)
{
    // The flag counts only when it is given: a bare call recomputes this node alone.
    bool recursive = false;
    // Two values mean the transform and the flag; the flag is on top, so it is popped first.
    if (lua_gettop(L) == 2)
        LUtil::popType(L, recursive);
    LApiTransform t;
    SGTransform* node = readTransform(L, t);
    // Drops anything left on the stack, such as extra arguments.
    lua_settop(L, 0);
    if (node)
        node->forceWorldUpdate(recursive);
    return 0;
}
} // namespace

void LApiTransform::pushNode(lua_State* L, SGTransform* node, const Handle& parent)
{
    if (!node)
    {
        lua_pushnil(L);
        return;
    }
    TObjectManager<void>* manager = handles();
    // Looking up the raw pointer finds a handle made earlier for this node through any carrier
    // class.
    const Handle existing = manager ? manager->findHandle(static_cast<void*>(node)) : Handle::INVALID;
    if (existing.isValid())
    {
        const RTTI* type = manager->getType(existing);
        // Pushed under the name of the handle's registered type, or under this class's name when
        // the manager has no type for it.
        LUtil::pushNativeType_(L, existing.getValue(), type ? type->getName() : _RTTI()->getName());
        return;
    }
    // The first matching kind picks the carrier class; a node of none of these kinds becomes a
    // plain Transform.
    if (node->isTypeOf<SGModelInstance>())
        pushNew<LApiActor>(L, node, parent);
    else if (node->isTypeOf<SGCamera>())
        pushNew<LApiCamera>(L, node, parent);
    else if (node->isTypeOf<SGLight>())
        pushNew<LApiLight>(L, node, parent);
    else if (node->isTypeOf<SGParticleEmitter>())
        pushNew<LApiParticleEmitter>(L, node, parent);
    else
        pushNew<LApiTransform>(L, node, parent);
}

// setTranslation and setPosition, getTranslation and getPosition, and setDrawDebug and
// setRenderDebug are pairs of names for one function each; the position, rotation and scale
// getters read the local transform.
const luaL_Reg LApiTransform::FUNCTIONS[] = {
    {"getName", onNode<&SGTransform::getName>},
    {"setTranslation", onNode<&SGTransform::setLocalPosition>},
    {"setPosition", onNode<&SGTransform::setLocalPosition>},
    {"getTranslation", onNode<&localPosition>},
    {"getPosition", onNode<&localPosition>},
    {"setRotation", onNode<&SGTransform::setLocalRotation>},
    {"getRotation", onNode<&localRotation>},
    {"setScale", setScale},
    {"getScale", onNode<&localScale>},
    {"setLocal", setLocal},
    {"getLocal", onNode<&SGTransform::getLocalTransform>},
    {"setWorld", onNode<&SGTransform::setWorldTransform>},
    {"getWorld", onNode<&SGTransform::getWorldTransform>},
    {"addComponent", addComponent},
    {"addChild", addChild},
    {"removeChild", removeChild},
    {"getNumChildren", onNode<&SGTransform::getChildCount>},
    {"getParent", getParent},
    {"setVisibility", onNode<&SGTransform::setVisible>},
    {"isVisible", onNode<&SGTransform::isVisible>},
    {"setActive", onNode<&SGTransform::setActive>},
    {"isActive", onNode<&SGTransform::isActive>},
    {"setViewFlags", onNode<&SGTransform::setViewFlags>},
    {"getViewFlags", onNode<&SGTransform::getViewFlags>},
    {"destroy", destroy},
    {"setDrawDebug", setDrawDebug},
    {"setRenderDebug", setDrawDebug},
    {"record", startReplay<&SGReplay::record>},
    {"replay", startReplay<&SGReplay::replay>},
    {"forceWorldUpdate", forceWorldUpdate},
    {nullptr, nullptr},
};
} // namespace ZORBEL
