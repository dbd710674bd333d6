/*
 * Tests how Lua-facing handle carriers refer to engine objects through the TObjectManager<void>
 * handle table. Three carrier types form a small class tree, Node with a derived Actor and a
 * separate Scene, and each is bound to a Lua table whose registry metatable names its class and
 * that class's parent. The fixture starts the handle table and binds the types. Its make helper
 * registers an object under a carrier class with an optional owner, and publish stores a carrier
 * in a Lua global. The tests check serial numbering, class checks on resolve, cascading frees of
 * owned handles, and release when an engine object is destroyed.
 */
#include "LuaTestSupport.h"

#include "core/TObjectManager.h"
#include "engine/lua/LApiObject.h"
#include "engine/lua/LUtil.h"

#include <memory>

namespace ZORBEL
{
// Actor derives from Node and Scene stands apart; the RTTI of each class names its parent, and
// resolve uses that chain to accept derived classes.
class LApiHandleNode : public LApiObject
{
    ZORBEL_RTTI(LApiHandleNode, LApiObject)
};
class LApiHandleActor : public LApiHandleNode
{
    ZORBEL_RTTI(LApiHandleActor, LApiHandleNode)
};
class LApiHandleScene : public LApiObject
{
    ZORBEL_RTTI(LApiHandleScene, LApiObject)
};
} // namespace ZORBEL

namespace ZORBEL::test
{
namespace
{
// An engine object that gives its handle up in its own teardown, as engine objects do.
struct EngineThing
{
    // Destruction releases any handle registered for this address, so carriers that still hold the
    // handle resolve to null afterwards.
    ~EngineThing() { TObjectManager<void>::releaseObject(this); }
    int value = 0;
};

class LuaHandles : public LuaFixture<>
{
protected:
    void SetUp() override
    {
        // The bindings below and every helper use L, so it is taken from the fixture's state
        // before anything else runs.
        L = m_lua;
        // The handle table must be running before any test registers an object.
        ASSERT_TRUE(m_handles.onStartup());
        LUtil::bindType_(L, "Object", nullptr, "LApiObject", nullptr);
        static const luaL_Reg NODE[] = {{"getValue", &getValue}, {nullptr, nullptr}};
        // Only Node gets functions; Actor.getValue still works in the tests because Actor's
        // binding names Node as its parent.
        LUtil::bindType_(L, "Node", NODE, "LApiHandleNode", "LApiObject");
        LUtil::bindType_(L, "Actor", nullptr, "LApiHandleActor", "LApiHandleNode");
        LUtil::bindType_(L, "Scene", nullptr, "LApiHandleScene", "LApiObject");
    }

    // A binding: resolves its node argument on every call and does nothing when it does not.
    static int getValue(lua_State* L)
    {
        // Popping into a Node carrier means resolve succeeds only for Node-class or derived
        // handles. Scene carriers, plain tables and stale handles give null, and the binding then
        // returns no values.
        LApiHandleNode node;
        LUtil::pop(L, node);
        const EngineThing* thing = node.resolveAs<EngineThing>();
        if (!thing)
            return 0;
        lua_pushnumber(L, thing->value);
        return 1;
    }

    template <typename T>
    T make(EngineThing* thing, const TObjectHandle<void>& parent = TObjectHandle<void>::INVALID)
    {
        T carrier;
        // Registers thing in the handle table under T's class, with parent as its owner when
        // parent is valid.
        carrier.newHandle(thing, parent);
        return carrier;
    }
    template <typename T> void publish(const char* name, const T& carrier)
    {
        LUtil::pushType(L, carrier);
        lua_setglobal(L, name);
    }

    // Declared before m_lua, so the Lua state is destroyed before the handle table.
    TObjectManager<void> m_handles;
    LuaState m_lua;
};

TEST_F(LuaHandles, GenerationsStartAtOneAndWrapPastZero)
{
    EngineThing things[3];
    // Serial numbers start at 1.
    EXPECT_EQ(make<LApiHandleNode>(&things[0]).getHandle().getSerial(), 1u);
    // Forcing the counter near its top: the next handle gets 65535, and the one after skips 0 and
    // restarts at 1.
    TObjectManager<void>::s_idcounter = 65534;
    EXPECT_EQ(make<LApiHandleNode>(&things[1]).getHandle().getSerial(), 65535u);
    EXPECT_EQ(make<LApiHandleNode>(&things[2]).getHandle().getSerial(), 1u);
    // A second registration returns the first handle and keeps its class.
    const LApiHandleScene again = make<LApiHandleScene>(&things[0]);
    EXPECT_EQ(again.getHandle().getSerial(), 1u);
    // The handle kept its Node class, so a Scene carrier holding it resolves to nothing.
    EXPECT_EQ(again.resolve(), nullptr);
    EXPECT_EQ(make<LApiHandleNode>(&things[0]).resolve(), &things[0]);
}

TEST_F(LuaHandles, BindingsResolveOnlyObjectsOfTheirClassOrDerived)
{
    EngineThing node{};
    node.value = 1;
    EngineThing actor{};
    actor.value = 2;
    EngineThing scene{};
    scene.value = 3;
    publish("node", make<LApiHandleNode>(&node));
    const LApiHandleActor actorCarrier = make<LApiHandleActor>(&actor);
    publish("actor", actorCarrier);
    const LApiHandleScene sceneCarrier = make<LApiHandleScene>(&scene);
    publish("scene", sceneCarrier);
    EXPECT_TRUE(check("Node.getValue(node) == 1 and Actor.getValue(actor) == 2"));
    // A scene carrier fails the Node class check and a plain table carries no handle; in both
    // cases getValue returns zero values.
    EXPECT_TRUE(check("select('#', Node.getValue(scene)) == 0 and select('#', Node.getValue({})) == 0"));
    // A forged table with the right metatable but another class's handle: the slot's class says no.
    lua_getfield(L, LUA_REGISTRYINDEX, "LApiHandleNode");
    lua_setglobal(L, "nodeClass");
    // The raw handle value as light userdata, the form the forged table stores in __object.
    lua_pushlightuserdata(
        L, reinterpret_cast<void*>(static_cast<uintptr_t>(sceneCarrier.getHandle().getValue())));
    lua_setglobal(L, "sceneHandle");
    EXPECT_TRUE(check("select('#', Node.getValue(setmetatable({__object = sceneHandle}, nodeClass))) == 0"));
    LApiHandleNode asNode;
    // setHandle takes a raw value; an Actor handle resolves through a Node carrier because Actor
    // derives from Node.
    asNode.setHandle(actorCarrier.getHandle().getValue());
    EXPECT_EQ(asNode.resolve(), &actor);
    LApiHandleActor asActor;
    asActor.setHandle(make<LApiHandleNode>(&node).getHandle().getValue());
    EXPECT_EQ(asActor.resolve(), nullptr); // a node is not an actor
}

TEST_F(LuaHandles, FreeingAnOwnerFreesItsDependentsFirst)
{
    EngineThing scene;
    EngineThing a;
    EngineThing b;
    EngineThing child;
    LApiHandleScene sceneCarrier = make<LApiHandleScene>(&scene);
    const LApiHandleNode nodeA = make<LApiHandleNode>(&a, sceneCarrier.getHandle());
    const LApiHandleNode nodeB = make<LApiHandleNode>(&b, sceneCarrier.getHandle());
    const LApiHandleNode nodeChild = make<LApiHandleNode>(&child, nodeA.getHandle());
    // child also depends on B, so when the scene goes it has two owners, both being freed.
    m_handles.makeDependency(nodeB.getHandle(), nodeChild.getHandle());
    publish("child", nodeChild);

    const u32 sceneIndex = sceneCarrier.getHandle().getIndex();
    // Freeing the scene frees A and B, which it owns, and child through them.
    sceneCarrier.freeHandle();
    EXPECT_FALSE(sceneCarrier.getHandle().isValid());
    EXPECT_EQ(nodeA.resolve(), nullptr);
    EXPECT_EQ(nodeB.resolve(), nullptr);
    EXPECT_EQ(nodeChild.resolve(), nullptr);
    EXPECT_TRUE(check("select('#', Node.getValue(child)) == 0"));
    // A's slot is already free, so freeing it again reports false.
    EXPECT_FALSE(m_handles.freeHandle(nodeA.getHandle()));
    // The owner's slot went last onto the free list, so it is the first reused, with a new serial.
    EngineThing next;
    const LApiHandleNode reused = make<LApiHandleNode>(&next);
    EXPECT_EQ(reused.getHandle().getIndex(), sceneIndex);
    EXPECT_EQ(nodeA.resolve(), nullptr);
}

TEST_F(LuaHandles, ACycleOfDependentsFreesBothAndReturns)
{
    EngineThing a;
    EngineThing b;
    const LApiHandleNode nodeA = make<LApiHandleNode>(&a);
    LApiHandleNode nodeB = make<LApiHandleNode>(&b, nodeA.getHandle());
    // A now depends on B while B is owned by A, which makes a cycle.
    m_handles.makeDependency(nodeB.getHandle(), nodeA.getHandle());
    nodeB.freeHandle();
    EXPECT_EQ(nodeA.resolve(), nullptr);
    // Every slot is back on the free list, so the cycle freed both handles and the call returned.
    EXPECT_EQ(m_handles.getFreeCount(), m_handles.getSlotCount());
}

TEST_F(LuaHandles, AnObjectDestroyedByTheEngineTakesItsHandlesWithIt)
{
    auto owner = std::make_unique<EngineThing>();
    owner->value = 5;
    EngineThing part;
    const LApiHandleNode ownerCarrier = make<LApiHandleNode>(owner.get());
    const LApiHandleNode partCarrier = make<LApiHandleNode>(&part, ownerCarrier.getHandle());
    publish("owner", ownerCarrier);
    EXPECT_TRUE(check("Node.getValue(owner) == 5"));
    // The destructor releases owner's handle, and with it the handle of part, which it owns.
    owner.reset();
    EXPECT_TRUE(check("select('#', Node.getValue(owner)) == 0"));
    EXPECT_EQ(partCarrier.resolve(), nullptr);
    // The carrier's handle no longer refers to a live object.
    EXPECT_FALSE(ownerCarrier.isAlive());
}
} // namespace
} // namespace ZORBEL::test
