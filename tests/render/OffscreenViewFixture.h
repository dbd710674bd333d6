#pragma once

// The resource services of ResourceTestSupport on the program's headless context, with a render
// view drawing into an RGBA8 target of its own whose pixels are read back.

#include "engine/render/RenderView.h"
#include "graphics/GLTestSupport.h"
#include "graphics/RenderTarget.h"
#include "graphics/gl/Texture2DGL.h"
#include "resources/ResourceTestSupport.h"

#include <vector>

namespace ZORBEL::test
{
class OffscreenViewFixture : public ResourceFixture
{
protected:
    static constexpr u32 WIDTH = 64;
    static constexpr u32 HEIGHT = 32;

    void SetUp() override
    {
        ZORBEL_REQUIRE_GL();
        ResourceFixture::SetUp();
        start();
        m_device = GLTest::device();
        m_target = m_device->createRenderTarget(WIDTH, HEIGHT);
        ASSERT_NE(m_target, nullptr);
        ASSERT_TRUE(m_target->addSurface(RTA_COLOR0, PF_RGBA8, RTT_TEXTURE_2D, 1, 1));
        m_view = std::make_unique<RenderView>(m_device, "offscreen");
        m_view->setRenderTarget(m_target);
        m_view->resize(WIDTH, HEIGHT);
    }

    void TearDown() override
    {
        m_view.reset();
        if (m_device)
            m_device->destroyRenderTarget(m_target);
        ResourceFixture::TearDown();
    }

    // Begins the view and clears it (to opaque black unless told).
    void beginFrame(Color clear = Color(0x000000FFu))
    {
        m_view->begin();
        m_view->setClearColor(clear);
        m_view->clear();
    }

    // The view target's pixels, rows bottom first, read while it is bound.
    std::vector<Rgba> readTarget()
    {
        m_target->bind();
        std::vector<Rgba> pixels = TextureReader::readPixels(WIDTH, HEIGHT);
        m_target->unbind();
        return pixels;
    }

    // The pixel at (x, y) counted from the top left, as text positions are.
    static Rgba atTopLeft(const std::vector<Rgba>& pixels, u32 x, u32 y)
    {
        return pixels[(HEIGHT - 1 - y) * WIDTH + x];
    }

    static GLuint glName(const Texture* texture)
    {
        return texture ? GLuint(static_cast<const Texture2DGL*>(texture)->id()) : 0;
    }

    RenderDeviceGL* m_device = nullptr;
    RenderTarget* m_target = nullptr;
    std::unique_ptr<RenderView> m_view;
};
} // namespace ZORBEL::test
