// A texture uploaded on the load thread's shared context and sampled on the main context.
#include "graphics/DdsFixture.h"
#include "graphics/GLTestSupport.h"
#include "graphics/Surface.h"
#include "graphics/egl/EGLContextApi.h"
#include "graphics/gl/Texture2DGL.h"

#include <gtest/gtest.h>

#include <thread>

namespace ZORBEL::test
{
TEST(SharedContextConcurrencyTest, TextureUploadedOnTheLoadThreadIsSampledOnTheMainContext)
{
    ZORBEL_REQUIRE_GL();
    RenderDeviceGL* device = GLTest::device();
    std::vector<u8> pixels = repeat({20, 140, 230, 255}, 64);
    Texture* texture = nullptr;
    bool bound = false;
    std::thread loader(
        [&]
        {
            bound = device->initializeLoadThread();
            if (!bound)
                return;
            device->loadBegin();
            Surface surface(8, 8, 0, PF_RGBA8, TT_2D, 1, 1, pixels.data(), u32(pixels.size()));
            texture = device->createTexture(surface);
            device->loadEnd();
            // The load context stays with this thread only while it runs.
            zeglMakeCurrent({});
        });
    loader.join();
    ASSERT_TRUE(bound);
    ASSERT_NE(texture, nullptr);

    device->renderBegin();
    TextureReader reader;
    const std::vector<Rgba> read = reader.read2D(static_cast<Texture2DGL*>(texture)->id(), 8, 8);
    device->renderEnd();
    ASSERT_EQ(read.size(), 64u);
    for (const Rgba& p : read)
        EXPECT_TRUE(near(p, {20, 140, 230, 255}, 0));
    device->destroyTexture(texture);
}
} // namespace ZORBEL::test
