// One frame as a scene render makes it, on the headless context: the render manager's view with
// a half-size off-screen target and a perspective camera, three batches recorded in the wrong
// order with the sort keys their materials give, the manager's draw, then end and display into
// the screen's frame buffer. The screen's pixels show the order, the blending and the depth test
// the keys and techniques call for.
#include "core/Locator.h"
#include "engine/render/RenderManager.h"
#include "graphics/Camera.h"
#include "render/RenderGLSupport.h"

#include <gtest/gtest.h>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
constexpr u32 SCREEN = 64; // the test program's stand-in for the host's frame buffer

class RenderFrameGLTest : public RenderGLFixture
{
protected:
    void TearDown() override
    {
        // Views go before the target they point at.
        if (m_manager)
            m_manager->onShutdown();
        if (m_screenTarget)
            m_device->destroyRenderTarget(m_screenTarget);
        RenderGLFixture::TearDown();
    }

    RenderManager* m_manager = nullptr;
    RenderTarget* m_screenTarget = nullptr;
};

// The distance of a quad's centre from a camera at the origin, over the far distance: the depth
// recorders give the sort key.
f32 keyDepth(f32 left, f32 right, f32 z, f32 zFar)
{
    return Vector3((left + right) / 2.0f, 0.0f, z).length() / zFar;
}
} // namespace

TEST_F(RenderFrameGLTest, SortedBatchesDrawIntoAViewAndDisplayOnTheScreen)
{
    m_manager = Locator::getGeneric<RenderManager>();
    ASSERT_NE(nullptr, m_manager);
    ASSERT_TRUE(m_manager->onStartup());
    RenderDispatcher* dispatcher = m_manager->getDispatcher();
    ASSERT_NE(nullptr, dispatcher);

    RenderView* view = m_manager->createRenderView("main");
    m_screenTarget = m_device->createRenderTarget();
    ASSERT_TRUE(m_screenTarget->addSurface(RTA_COLOR0, PF_RGBA8, RTT_TEXTURE_2D, 1, 1));
    ASSERT_TRUE(m_screenTarget->addSurface(RTA_DEPTH, PF_DEPTH24, RTT_RENDERBUFFER, 1, 1));
    view->setRenderTarget(m_screenTarget);
    view->setRenderTargetScale(0.5f);
    view->setClearColor(Color(0, 0, 0, 255));
    constexpr f32 FAR = 10.0f;
    Camera camera;
    camera.setPerspective(Radian::PI / 2.0f, 1.0f, FAR);
    view->setCamera(&camera);
    view->resize(SCREEN, SCREEN);
    ASSERT_EQ((Viewport{0, 0, SCREEN / 2, SCREEN / 2}), view->getViewport());
    camera.update();
    const Matrix4 viewProjection = camera.getViewMatrix() * camera.getProjMatrix();

    // Seen through a 90-degree camera: red (opaque) over the left 60 % at distance 4, blue (the
    // same material) behind everything at 8, green (blended, half transparent) over the right
    // 60 % in front at 2.
    Material opaque;
    makeMaterial(opaque, "opaque");
    Material blended;
    makeMaterial(blended, "blended", Vector4(1, 1, 1, 0.5f));
    struct Mesh
    {
        Material* material;
        f32 left, right, z;
        Vector4 colour;
    };
    const Mesh meshes[] = {
        {&blended, -0.4f, 2.0f, -2.0f, Vector4(0, 1, 0, 1)},
        {&opaque, -8.0f, 8.0f, -8.0f, Vector4(0, 0, 1, 1)},
        {&opaque, -4.0f, 0.8f, -4.0f, Vector4(1, 0, 0, 1)},
    };
    view->begin();
    view->clear();
    // Submitted back to front and blended first: only the keys can put them right.
    for (const Mesh& mesh : meshes)
    {
        SetTransformsState matrices;
        matrices.worldViewProjection = viewProjection;
        RenderDispatcher::CommandBuffer commands = dispatcher->beginCommands();
        recordMesh(commands, mesh.material, quad(mesh.left, mesh.right, mesh.z, mesh.colour, -mesh.z),
                   matrices, 0, view);
        dispatcher->submit(
            RenderDispatcher::makeSortKey(mesh.material, keyDepth(mesh.left, mesh.right, mesh.z, FAR)),
            commands);
    }
    m_manager->draw();
    EXPECT_EQ(0u, dispatcher->getBatchCount());
    view->end();
    ASSERT_NE(nullptr, view->getPostOutputTexture());

    // The screen starts grey, so that a copy that does not happen shows.
    glBindFramebuffer(GL_FRAMEBUFFER, RenderDevice::m_defaultFrameBuffer);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    view->display();
    const std::vector<Rgba> screen = TextureReader::readPixels(SCREEN, SCREEN);
    auto pixel = [&screen](f32 ndcX, f32 ndcY)
    {
        const u32 x = u32((ndcX + 1.0f) / 2.0f * f32(SCREEN));
        const u32 y = u32((ndcY + 1.0f) / 2.0f * f32(SCREEN));
        return screen[size_t(y) * SCREEN + x];
    };
    struct Probe
    {
        const char* what;
        f32 x;
        f32 y;
        Rgba expected;
    };
    // Red was drawn first (nearer than blue under one material) and kept by the depth test;
    // green came last and blended over what was behind it, writing alpha 0.5 * 0.5 + 1 * 0.5.
    const Probe probes[] = {
        {"red in front of blue", -0.6f, 0.5f, {255, 0, 0, 255}},
        {"green over red", 0.0f, -0.5f, {128, 128, 0, 191}},
        {"green over blue", 0.6f, 0.5f, {0, 128, 128, 191}},
    };
    for (const Probe& probe : probes)
        EXPECT_TRUE(near(pixel(probe.x, probe.y), probe.expected, 3)) << probe.what;
}
