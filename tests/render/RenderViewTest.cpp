/*
 * Tests RenderView with the logging device and target. Each test drives a view through resize,
 * begin, clear, end and display, then checks the shared log line by line or reads back sizes and
 * the camera. The cases cover a target at half scale, drawing with no target, the rule for clip
 * rectangles, screenshot numbering, and a view with no camera or a zero size. The fixture's camera
 * starts with an aspect of 1, so a changed aspect shows that the view reshaped it.
 */
#include "engine/render/RenderView.h"
#include "graphics/Camera.h"
#include "render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
class RenderViewTest : public ::testing::Test
{
protected:
    // As long as the view has no size, the aspect stays at 1, which the camera test checks before
    // any resize.
    RenderViewTest() { m_camera.setPerspective(Radian::PI / 2.0f, 1.0f, 100.0f); }

    std::vector<std::string>& log() { return m_device.m_log; }

    LoggingRenderDevice m_device;
    // Members are built in declaration order, so the device's log exists before the target takes a
    // reference to it and before the view is given the device.
    LoggingRenderTarget m_target{m_device.m_log};
    Camera m_camera;
    RenderView m_view{&m_device, "main"};
};
} // namespace

TEST_F(RenderViewTest, AFrameThroughAScaledTargetRunsInOrderAndShowsAtScreenSize)
{
    m_view.setRenderTarget(&m_target);
    // At scale 0.5, a 1280x720 resize gives a 640x360 target, viewport and post chain, and a
    // camera aspect of 640/360. Display still draws at the full 1280x720.
    m_view.setRenderTargetScale(0.5f);
    m_view.setCamera(&m_camera);
    m_view.setClearColor(Color(0xFF000080u));
    m_view.setAlphaRange(0.25f, 0.75f);

    m_view.resize(1280, 720);
    EXPECT_EQ((Viewport{0, 0, 640, 360}), m_view.getViewport());
    EXPECT_EQ(640u, m_view.getPostChain().getWidth());
    EXPECT_EQ(360u, m_view.getPostChain().getHeight());
    EXPECT_FLOAT_EQ(640.0f / 360.0f, m_camera.getAspect());

    m_view.begin();
    m_view.clear();
    m_view.end();
    m_view.display();
    // Resize binds and unbinds the target once. Begin binds it, sets its viewport and applies the
    // render state. Clear sends the colour and flags 3. End unbinds and builds mipmaps. Display
    // sets the full-size viewport and draws the colour texture with the alpha range.
    const std::vector<std::string> expected = {
        "target resize 640x360",
        "target bind",
        "target unbind", // resize
        "target bind",
        "target viewport",
        "renderState", // begin
        "clearColor 1 0 0 0.501961",
        "clear 3", // clear
        "target unbind",
        "target mipmaps", // end
        "viewport 0,0,1280x720",
        "drawTexture texture clip none alpha 0.25-0.75", // display
    };
    EXPECT_EQ(expected, log());
    EXPECT_EQ(m_target.colour(), m_view.getPostOutputTexture());
    // The render state applied by begin is not forced.
    EXPECT_FALSE(m_device.m_forced.back());
}

TEST_F(RenderViewTest, WithoutATargetTheViewDrawsToTheCurrentFrameBufferAndCopiesNothing)
{
    m_view.setCamera(&m_camera);
    m_view.resize(300, 200);
    EXPECT_TRUE(log().empty()); // nothing to resize but the camera
    m_view.begin();
    m_view.end();
    m_view.display();
    // With no target, begin logs only the full-size viewport and the render state; end and display
    // add nothing.
    const std::vector<std::string> expected = {"viewport 0,0,300x200", "renderState"};
    EXPECT_EQ(expected, log());
    EXPECT_EQ(nullptr, m_view.getPostOutputTexture());

    // A texture an earlier frame left is still shown.
    m_view.setRenderTarget(&m_target);
    m_view.end();
    m_view.setRenderTarget(nullptr);
    log().clear();
    m_view.end();
    m_view.display();
    ASSERT_EQ(2u, log().size());
    EXPECT_EQ("drawTexture texture clip none alpha 0-1", log()[1]);
}

TEST_F(RenderViewTest, OnlyAClipRectangleWithBothSizesClips)
{
    struct Case
    {
        int x;
        int y;
        u32 width;
        u32 height;
        const char* drawn;
    };
    // A zero in either the width or the height falls back to "none"; only 40x50 clips.
    const Case cases[] = {
        {10, 20, 0, 50, "drawTexture texture clip none alpha 0-1"},
        {10, 20, 40, 0, "drawTexture texture clip none alpha 0-1"},
        {10, 20, 40, 50, "drawTexture texture clip 10,20,40x50 alpha 0-1"},
    };
    m_view.setRenderTarget(&m_target);
    m_view.setCamera(&m_camera);
    m_view.resize(100, 100);
    // One end with a target gives display a texture to draw. Each case then logs exactly the
    // viewport and the drawTexture line.
    m_view.end();
    for (const Case& c : cases)
    {
        m_view.setClipRect(c.x, c.y, c.width, c.height);
        log().clear();
        m_view.display();
        ASSERT_EQ(2u, log().size());
        EXPECT_EQ(c.drawn, log()[1]);
    }
}

TEST_F(RenderViewTest, ScreenshotsAreNumberedAndTakenEvenWithoutAnOutput)
{
    m_view.setCamera(&m_camera);
    // With no target there is no output, yet the first screenshot is still taken from a null
    // source. Files are numbered from 0 in the order they were requested.
    m_view.saveScreenshot();
    m_view.display();
    EXPECT_FALSE(m_view.isScreenshotRequested());
    m_view.display(); // a request lasts one display
    m_view.setRenderTarget(&m_target);
    m_view.end();
    m_view.saveScreenshot();
    m_view.display();

    std::vector<std::string> shots;
    for (const std::string& line : log())
    {
        // An rfind at position 0 is a starts-with test.
        if (line.rfind("screenshot", 0) == 0)
            shots.push_back(line);
    }
    const std::vector<std::string> expected = {"screenshot screenshot_0.tga null",
                                               "screenshot screenshot_1.tga texture"};
    EXPECT_EQ(expected, shots);
}

TEST_F(RenderViewTest, ACameraIsReshapedOnlyOnceTheViewHasASize)
{
    m_view.setCamera(&m_camera);
    EXPECT_FLOAT_EQ(1.0f, m_camera.getAspect());
    m_view.setCamera(nullptr);
    m_view.resize(400, 100);
    m_view.setCamera(&m_camera);
    // The camera is reshaped when it is attached to a view that already has a size: 400 / 100
    // gives 4.
    EXPECT_FLOAT_EQ(4.0f, m_camera.getAspect());
    EXPECT_EQ(&m_camera, m_view.getCamera());
}

TEST_F(RenderViewTest, NoCameraOrAZeroScaleOrSizeDrawsWithoutFaults)
{
    // Without a camera the view shows only its clear colour.
    m_view.begin();
    m_view.display();
    // A fresh view has a 0x0 viewport and an all-zero clear colour.
    const std::vector<std::string> expected = {"viewport 0,0,0x0", "renderState", "clearColor 0 0 0 0",
                                               "clear 3"};
    EXPECT_EQ(expected, log());

    m_view.setRenderTarget(&m_target);
    m_view.setCamera(&m_camera);
    // With scale 0, the 800x600 resize becomes 0x0 for the viewport, and display also uses 0x0.
    // The loop checks that this left no infinity or NaN in the camera's projection.
    m_view.setRenderTargetScale(0.0f);
    m_view.resize(800, 600);
    EXPECT_EQ((Viewport{0, 0, 0, 0}), m_view.getViewport());
    m_view.begin();
    m_view.end();
    log().clear();
    m_view.display();
    EXPECT_EQ("viewport 0,0,0x0", log().at(0));
    for (f32 v : m_camera.getProjMatrix().m)
        EXPECT_TRUE(std::isfinite(v));
}
