// Loading on a worker's shared context under the device lock while the main thread renders.
#include "graphics/DdsFixture.h"
#include "graphics/GLTestSupport.h"
#include "graphics/Surface.h"
#include "graphics/egl/EGLContextApi.h"
#include "graphics/gl/Texture2DGL.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ZORBEL::test
{
TEST(RenderDeviceLoadConcurrencyTest, UploadsUnderTheLockNeverOverlapAFrameAndAreSampledAfterIt)
{
    ZORBEL_REQUIRE_GL();
    RenderDeviceGL* device = GLTest::device();
    // Each of the 16 textures is uploaded under its own loadBegin/loadEnd pair.
    constexpr int TEXTURES = 16;
    std::vector<Texture*> textures(TEXTURES, nullptr);
    // holders counts threads inside a locked section; a non-zero value on entry means two sections
    // overlapped.
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> loaded{0};
    std::atomic<bool> bound{false};

    std::thread loader(
        [&]
        {
            // If binding the worker's context fails, the loop does nothing and the frame loop
            // gives up after 1000 frames.
            bound = device->initializeLoadThread();
            for (int i = 0; bound && i < TEXTURES; ++i)
            {
                // Each texture is 16 copies of one colour; i * 15 stays at or below 225, so it
                // fits a u8.
                std::vector<u8> pixels = repeat({u8(i * 15), u8(255 - i * 15), u8(i), 255}, 16);
                device->loadBegin();
                if (holders.fetch_add(1) != 0)
                    ++overlaps;
                Surface surface(4, 4, 0, PF_RGBA8, TT_2D, 1, 1, pixels.data(), u32(pixels.size()));
                textures[size_t(i)] = device->createTexture(surface);
                holders.fetch_sub(1);
                device->loadEnd();
                // loaded is raised only after loadEnd, so the main thread only draws textures
                // whose upload is complete.
                loaded.store(i + 1);
                std::this_thread::yield();
            }
            // The worker releases its context before the thread ends.
            zeglMakeCurrent({});
        });

    // Frames go on while the worker loads; each one may draw what is loaded so far.
    glBindFramebuffer(GL_FRAMEBUFFER, RenderDevice::m_defaultFrameBuffer);
    device->setViewport(Viewport{0, 0, 64, 64});
    for (int frame = 0; loaded.load() < TEXTURES && frame < 100000; ++frame)
    {
        device->renderBegin();
        if (holders.fetch_add(1) != 0)
            ++overlaps;
        const int ready = loaded.load();
        if (ready > 0)
            device->drawTextureFullscreen(textures[size_t(ready - 1)], nullptr, 0.0f, 1.0f);
        holders.fetch_sub(1);
        device->renderEnd();
        if (!bound && frame > 1000)
            break;
    }
    loader.join();
    ASSERT_TRUE(bound);
    EXPECT_EQ(0, overlaps.load());

    device->renderBegin();
    TextureReader reader;
    for (int i = 0; i < TEXTURES; ++i)
    {
        ASSERT_NE(nullptr, textures[size_t(i)]) << i;
        const std::vector<Rgba> read =
            reader.read2D(static_cast<Texture2DGL*>(textures[size_t(i)])->id(), 4, 4);
        ASSERT_EQ(16u, read.size());
        // Texel 5 (row 1, column 1) must match the uploaded colour exactly.
        EXPECT_TRUE(near(read[5], {i * 15, 255 - i * 15, i, 255}, 0)) << i;
        // Each texture is destroyed inside the render section, under the same lock as the frames.
        device->destroyTexture(textures[size_t(i)]);
    }
    device->renderEnd();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}
} // namespace ZORBEL::test
