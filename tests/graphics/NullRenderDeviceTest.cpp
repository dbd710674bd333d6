// The null render device: a device for programs and tests without a context.
#include "graphics/Camera.h"
#include "graphics/RenderState.h"
#include "graphics/ShaderFx.h"
#include "graphics/ShaderFxCompiler.h"
#include "graphics/Surface.h"
#include "graphics/Technique.h"
#include "graphics/null/NullRenderDevice.h"
#include "math/Vector3.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZORBEL;

// The null device stores every setting it is given and hands it back. It makes no objects.
TEST(NullRenderDeviceTest, KeepsWhatItIsGivenAndMakesNothing)
{
    NullRenderDevice device;
    // Each initialisation reports success without any context.
    EXPECT_TRUE(device.initialize());
    EXPECT_TRUE(device.initializeLoadThread());
    EXPECT_TRUE(device.initializeUpdateThread());

    device.setClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    // The four-float setter and the Vector4 setter both set the clear colour; y is green, 0.5.
    EXPECT_EQ(device.getClearColor().y, 0.5f);
    device.setClearColor(Vector4(1.0f, 0.0f, 0.0f, 0.5f));
    EXPECT_EQ(device.getClearColor().w, 0.5f);
    device.setClearDepth(0.5f);
    device.setClearStencil(3);
    device.setViewport(Viewport{1, 2, 30, 40});
    EXPECT_EQ(device.getClearDepth(), 0.5f);
    EXPECT_EQ(device.getClearStencil(), 3u);
    EXPECT_EQ(device.getViewport(), (Viewport{1, 2, 30, 40}));
    RenderState state;
    state.blendEnable = true;
    // force is false. captureRenderState() and getRenderState() both give back the state that was
    // set.
    device.setRenderState(state, false);
    RenderState captured;
    device.captureRenderState(captured);
    EXPECT_TRUE(captured.blendEnable);
    EXPECT_TRUE(device.getRenderState().blendEnable);

    // Creation answers null as a device that cannot make the object; uploads fail; the rest of a
    // frame goes through without effect.
    static unsigned char white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const Surface surface(1, 1, 0, PF_RGBA8, TT_2D, 1, 1, white, sizeof(white));
    const u16 indices[3] = {0, 1, 2};
    EXPECT_EQ(device.createTexture(surface), nullptr);
    EXPECT_EQ(device.createRenderBuffer(surface), nullptr);
    EXPECT_EQ(device.createRenderTarget(4, 4), nullptr);
    EXPECT_EQ(device.createRenderTarget(), nullptr);
    // With no buffers, textures, fonts or shaders made, every create call above returns null.
    EXPECT_EQ(device.createVertexBuffer(white, 4, 1), nullptr);
    EXPECT_EQ(device.createIndexBuffer(indices, 2, 3), nullptr);
    EXPECT_EQ(device.createFont(nullptr), nullptr);
    EXPECT_EQ(device.createShader("", 0, "", 0), nullptr);
    EXPECT_FALSE(device.updateVertexBuffer(nullptr, 0, 4, white));
    EXPECT_FALSE(device.updateIndexBuffer(nullptr, 0, 6, indices));
    EXPECT_FALSE(device.captureScreenshot(String("shot.png"), nullptr));
    // A frame of calls with null objects and zero counts must pass without effect or crash.
    device.renderBegin();
    device.clear(CLEAR_COLOR | CLEAR_DEPTH);
    device.drawPrimitive(PT_TRIANGLES, nullptr, 0, 3);
    device.renderEnd();
    device.swap();
    device.destroyTexture(nullptr);
    device.destroyShader(nullptr);
    device.terminate();

    // What needs no API is the base device's own.
    Camera camera;
    camera.setOrthographic(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
    // The box runs -1 to 1 on each axis, so x = 0.5 should stay 0.5 in normalised coordinates.
    // That needs only the camera's matrices.
    const Vector3 p = device.project(camera, Vector3(0.5f, 0.0f, 0.0f));
    EXPECT_NEAR(p.x, 0.5f, 1e-5f);
}

// Compiling on the null device still parses techniques and keeps their render state. createShader
// answers null, so program slot (0, 0) stays null.
TEST(NullRenderDeviceTest, EffectsCompileOnItWithEmptyProgramSlots)
{
    NullRenderDevice device;
    ShaderFxCompiler compiler(&device);
    const std::string text = "technique default {vertexShader{void main(){gl_Position = vec4(0.0);}}"
                             "fragmentShader{void main(){gl_FragColor = vec4(1.0);}}"
                             "renderState{blendEnable = true;}}";
    std::unique_ptr<ShaderFx> fx = compiler.compileString(text.data(), u32(text.size()));
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(compiler.getErrorCount(), 0u);
    ASSERT_EQ(fx->getTechniqueCount(), 1u);
    Technique* technique = fx->getTechnique(0);
    ASSERT_NE(technique, nullptr);
    EXPECT_TRUE(technique->renderState.blendEnable);
    EXPECT_EQ(fx->getShader(0, 0), nullptr);
}
