/*
 * Tests RenderManager with a LoggingRenderDevice placed in EngineLocator's cached device pointer.
 * Start-up fails without that device and succeeds with it. Views stay in creation order when one
 * is destroyed, and shutdown releases both the views and the dispatcher. The fixture installs the
 * device before every test and clears it afterwards, so onStartup always finds it unless a test
 * clears it first, as the first test does.
 */
#include "engine/EngineLocator.h"
#include "engine/render/RenderDispatcher.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"
#include "graphics/Light.h"
#include "render/RenderTestSupport.h"

#include <gtest/gtest.h>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
class RenderManagerTest : public ::testing::Test
{
protected:
    // The pointer must be set before any onStartup call. TearDown sets it back to null so that no
    // later test reads a device that is destroyed along with the fixture.
    void SetUp() override { EngineLocator::m_cachedRenderDevice = &m_device; }
    void TearDown() override { EngineLocator::m_cachedRenderDevice = nullptr; }

    LoggingRenderDevice m_device;
    RenderManager m_manager;
};
} // namespace

TEST_F(RenderManagerTest, StartUpNeedsTheEnginesRenderDevice)
{
    // With no device, start-up reports failure and builds no dispatcher, so the draw that follows
    // has nothing to run.
    EngineLocator::m_cachedRenderDevice = nullptr;
    EXPECT_FALSE(m_manager.onStartup());
    EXPECT_EQ(nullptr, m_manager.getDispatcher());
    m_manager.draw(); // nothing to execute, no fault

    // A second onStartup after a failed one succeeds, and the dispatcher it builds uses this very
    // device.
    EngineLocator::m_cachedRenderDevice = &m_device;
    ASSERT_TRUE(m_manager.onStartup());
    ASSERT_NE(nullptr, m_manager.getDispatcher());
    EXPECT_EQ(&m_device, m_manager.getDispatcher()->getDevice());
}

TEST_F(RenderManagerTest, DestroyingAViewKeepsTheOthersInOrderAndIgnoresStrangers)
{
    ASSERT_TRUE(m_manager.onStartup());
    RenderView* a = m_manager.createRenderView("a");
    RenderView* b = m_manager.createRenderView("b");
    RenderView* c = m_manager.createRenderView("c");
    EXPECT_STREQ("b", b->getName().c_str());
    // Destroying the middle view closes the gap: c moves from index 2 to index 1, and a keeps
    // index 0.
    m_manager.destroyRenderView(b);
    ASSERT_EQ(2u, m_manager.getRenderViewCount());
    EXPECT_EQ(a, m_manager.getRenderView(0));
    EXPECT_EQ(c, m_manager.getRenderView(1));

    // Neither null, nor a view already destroyed, nor one the manager never made is freed.
    RenderView stranger(&m_device, "stranger");
    m_manager.destroyRenderView(nullptr);
    m_manager.destroyRenderView(b);
    m_manager.destroyRenderView(&stranger);
    EXPECT_EQ(2u, m_manager.getRenderViewCount());
    // An index past the end answers null rather than faulting.
    EXPECT_EQ(nullptr, m_manager.getRenderView(2));
}

TEST_F(RenderManagerTest, ShutdownDestroysLiveViewsAndTheDispatcher)
{
    ASSERT_TRUE(m_manager.onStartup());
    m_manager.createRenderView("a");
    m_manager.createRenderView("b");
    EXPECT_TRUE(m_manager.onShutdown());
    EXPECT_EQ(0u, m_manager.getRenderViewCount());
    EXPECT_EQ(nullptr, m_manager.getDispatcher());
}

TEST_F(RenderManagerTest, DrawExecutesTheBatchesAndForgetsTheFramesLights)
{
    ASSERT_TRUE(m_manager.onStartup());
    Light light;
    // A light is added with its world matrix, the identity here, so the manager has something to
    // forget.
    ASSERT_TRUE(m_manager.getLights().addLight(&light, Matrix4()));
    RenderDispatcher* dispatcher = m_manager.getDispatcher();
    RenderDispatcher::CommandBuffer commands = dispatcher->beginCommands();
    // A bare draw command with no index buffer. The logging device writes it as "draw 0 arrays 0
    // 6": type 0, arrays, start 0, count 6.
    commands.add<DrawPrimitiveState>()->count = 6;
    dispatcher->submit(0, commands);

    // One draw both executes and drops the submitted batch and empties the frame's light list.
    m_manager.draw();
    EXPECT_EQ((std::vector<std::string>{"draw 0 arrays 0 6"}), m_device.m_log);
    EXPECT_EQ(0u, dispatcher->getBatchCount());
    EXPECT_EQ(0u, m_manager.getLights().getCount());
}
