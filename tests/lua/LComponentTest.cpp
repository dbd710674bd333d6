/*
 * Drives LComponent through a real SceneGraph. A transform node is published as the global hero,
 * and the script's Transform callbacks append their names to a calls table. Scene updates are then
 * checked for which callbacks ran and in what order. Failures go to the state's LErrorReporter
 * singleton and to the script's Log.debug, which counts them in handled. calls() reads and clears
 * the record, so each check sees only the frames since the last one.
 */
#include "LuaTestSupport.h"

#include "core/TObjectManager.h"
#include "engine/lua/LApiTransform.h"
#include "engine/lua/LComponent.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/lua/LErrorReporter.h"
#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/SGTransform.h"
#include "engine/scene/SceneGraph.h"

#include <memory>
#include <string>

namespace ZORBEL::test
{
namespace
{
// A real scene with one transform node that a script holds, in an engine environment. The test
// defines the Transform functions the component calls.
class LuaScriptedComponent : public LuaFixture<>
{
protected:
    // The environment must be open before L is used. The scene owns the node, and the carrier only
    // holds a handle to it. __onDestroy records whether __status still answers for the transform
    // it receives.
    void SetUp() override
    {
        openEnvironment();
        m_scene = std::make_unique<SceneGraph>(nullptr);
        m_node = m_scene->createNode<SGTransform>(String("hero"), nullptr);
        m_transform.newHandle(static_cast<SGTransform*>(m_node), TObjectHandle<void>::INVALID);
        LUtil::pushType(L, m_transform);
        lua_setglobal(L, "hero");
        ASSERT_EQ(runLua(L, "calls = {}\n"
                            "Log = { debug = function(m) handled = (handled or 0) + 1 end }\n"
                            "function Transform.__onUpdate(t) calls[#calls + 1] = 'update'; seen = t end\n"
                            "function Transform.__onLateUpdate(t) calls[#calls + 1] = 'late' end\n"
                            "function Transform.__onDestroy(t)\n"
                            "  calls[#calls + 1] = 'destroy'; destroyedAlive = __status(t) ~= nil\n"
                            "end\n"),
                  "");
    }
    // The scene, with its nodes and their components, is destroyed while the Lua environment is
    // still open.
    void TearDown() override
    {
        m_scene.reset();
        closeEnvironment();
    }

    std::string calls()
    {
        // evalLua leaves the result on the stack. It is popped so that tests can check the stack
        // is balanced.
        evalLua(L, "table.concat(calls, ' ')");
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        runLua(L, "calls = {}");
        return text;
    }

    TObjectManager<void> m_handles;
    std::unique_ptr<SceneGraph> m_scene;
    SGTransform* m_node = nullptr; // owned by the scene
    LApiTransform m_transform;
};

TEST_F(LuaScriptedComponent, ReceivesEveryFrameWithItsTransformsObject)
{
    LComponent::addComponent(L, m_transform, "LComponent");
    ASSERT_EQ(m_node->getComponentCount(), 1u);
    ASSERT_NE(m_node->getComponentByType<LComponent>(), nullptr);
    EXPECT_EQ(m_node->getComponent(0)->getOwner(), m_node);
    for (int frame = 0; frame < 3; ++frame)
        m_scene->update(0);
    // Each frame runs the update callback before the late one, and the script receives the same
    // Lua value that was published as hero.
    EXPECT_EQ(calls(), "update late update late update late");
    EXPECT_TRUE(check("rawequal(seen, hero)"));
    EXPECT_EQ(lua_gettop(L), 0);

    // An inactive node gets neither callback.
    m_node->setActive(false);
    m_scene->update(0);
    EXPECT_EQ(calls(), "");
}

TEST_F(LuaScriptedComponent, AFailingCallbackIsLoggedWithACountAndTheFrameGoesOn)
{
    LComponent::addComponent(L, m_transform, "LComponent");
    ASSERT_EQ(runLua(L, "function Transform.__onUpdate(t) error('no update today') end"), "");
    for (int frame = 0; frame < 12; ++frame)
        m_scene->update(0);
    // The failing update does not stop the late callback in the same frame.
    EXPECT_EQ(calls(), "late late late late late late late late late late late late");
    EXPECT_TRUE(check("handled == 12"));
    const LErrorReporter* reporter = LSingletonHolder<LErrorReporter>::get(L);
    // Twelve identical failures count as one error plus 11 repeats, and Log.debug hears each one.
    EXPECT_EQ(reporter->getRepeatCount(), 11u);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaScriptedComponent, MissingFunctionsAreSkipped)
{
    LComponent::addComponent(L, m_transform, "LComponent");
    // Both a nil entry and a non-function entry are skipped without counting an error.
    ASSERT_EQ(runLua(L, "Transform.__onUpdate = nil Transform.__onLateUpdate = 5"), "");
    const u32 errors = LSingletonHolder<LErrorReporter>::get(L)->getErrorCount();
    m_scene->update(0);
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(LSingletonHolder<LErrorReporter>::get(L)->getErrorCount(), errors);
}

TEST_F(LuaScriptedComponent, DestroyingTheNodeFreesTheHandleThenCallsOnDestroy)
{
    LComponent::addComponent(L, m_transform, "LComponent");
    m_node->requestDestroy();
    m_scene->update(0);
    EXPECT_EQ(calls(), "destroy");
    // The script hears of it with its object, which no longer reaches the half-destroyed node.
    EXPECT_TRUE(check("destroyedAlive == false"));
    EXPECT_TRUE(check("select('#', __status(hero)) == 0"));
    EXPECT_EQ(m_transform.resolve(), nullptr);
}

TEST_F(LuaScriptedComponent, OtherNamesAndDeadTransformsAddNothing)
{
    // Only the name "LComponent" adds a component. Any other name, or nullptr, adds nothing.
    LComponent::addComponent(L, m_transform, "SGReplay");
    LComponent::addComponent(L, m_transform, nullptr);
    EXPECT_EQ(m_node->getComponentCount(), 0u);
    // dead shares m_transform's handle, so freeing it also leaves m_transform resolving to
    // nothing.
    LApiTransform dead(m_transform.getHandle());
    dead.freeHandle();
    LComponent::addComponent(L, m_transform, "LComponent");
    EXPECT_EQ(m_node->getComponentCount(), 0u);
    // A scene handle where a transform is expected resolves to nothing either.
    LApiObject sceneCarrier;
    sceneCarrier.newHandle(m_scene.get(), TObjectHandle<void>::INVALID);
    LComponent::addComponent(L, LApiTransform(sceneCarrier.getHandle()), "LComponent");
    EXPECT_EQ(m_scene->getRoot()->getComponentCount(), 0u);
}
} // namespace
} // namespace ZORBEL::test
