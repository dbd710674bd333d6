// The engine's render device: the real OpenGL ES device on the host's context, and the engine
// going on without rendering when there is no context.
#include "EngineTestSupport.h"

#include "capabilities/DeviceCapabilities.h"
#include "core/Locator.h"
#include "engine/Engine.h"
#include "engine/EngineLocator.h"
#include "engine/render/RenderDebug.h"
#include "graphics/RenderDevice.h"
#include "graphics/egl/EGLContextApi.h"
#include "graphics/gl/GLHeaders.h"
#include "graphics/gl/RenderDeviceGL.h"
#include "player/Player.h"
#include "stattracker/Stat.h"
#include "stattracker/StatTracker.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
class EngineRenderDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override { zorbel_shutdown(); }

    static size_t occurrences(const std::string& text, const std::string& what)
    {
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }

    TempDir m_dir;
    WorkingDirectory m_cwd{m_dir.path()};
    RecordingApplication m_app;
};
} // namespace

TEST_F(EngineRenderDeviceTest, WithoutAContextTheEngineSaysSoOnceAndPlaysWithoutRendering)
{
    ASSERT_TRUE(startEngine());
    zeglMakeCurrent({});
    // As sendPlay, but without binding the host's context first.
    zorbelPlayPayload_t payload{};
    payload.commandLine = "dummy_arg";
    const zorbelStoryEvent_t record = zorbelMakePackedEvent(ZORBEL_STORY_PLAY, &payload);
    ASSERT_TRUE(zorbel_on_event(ZORBEL_EVENT_STORY, &record));
    EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_RUNNING);
    EXPECT_EQ(EngineLocator::m_cachedRenderDevice, nullptr);
    EXPECT_EQ(EngineLocator::m_cachedRenderDebug, nullptr);
    EXPECT_NE(EngineLocator::m_cachedAudioDevice, nullptr);
    std::vector<std::string> expected = {"StoryManager"};
    for (const std::string& name : fullServiceOrder(false))
    {
        if (name != "StoryManager")
            expected.push_back(name);
    }
    EXPECT_EQ(serviceNames(), expected);
    // Frames go on without a device, and nothing asks for one again.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(sendDraw());
    EXPECT_EQ(Locator::find(RenderDevice::_RTTI()), nullptr);
    EXPECT_FALSE(DeviceCapabilities::get()->hasCapability(GRAPHICS_VENDOR));
    ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
    zorbel_shutdown();
    EXPECT_EQ(occurrences(TempDir::read(m_dir.file("log.txt")), "No render device"), 1u);
}

TEST_F(EngineRenderDeviceTest, OnAHeadlessContextTheRealDeviceIsCreatedAndAFrameDraws)
{
    if (!bindRenderContext())
        GTEST_SKIP() << "no EGL display with OpenGL ES 3 on this machine";
    // The host's view: a frame buffer of its own on the surfaceless context.
    GLuint colour = 0;
    GLuint frameBuffer = 0;
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 16);
    glGenFramebuffers(1, &frameBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);

    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(sendPlay("dummy_arg"));
    auto* device = static_cast<RenderDeviceGL*>(EngineLocator::m_cachedRenderDevice);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->hasContext());
    // The debug service is the real one: the engine's capacity on the device, switched off.
    RenderDebug* debug = EngineLocator::m_cachedRenderDebug;
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(debug->getCapacity(), RenderDebug::DEFAULT_CAPACITY);
    EXPECT_TRUE(debug->canDraw());
    EXPECT_FALSE(debug->isEnabled());
    EXPECT_NE(RenderDevice::m_defaultTexture, nullptr);
    // The capability table was filled by the device through the engine's hook.
    EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_VENDOR)),
                 DeviceCapabilities::get()->getCapability<const char*>(GRAPHICS_VENDOR, ""));

    // One frame: what a scene's render would do through the device, then the player's frame.
    device->renderBegin();
    device->setViewport(Viewport{0, 0, 16, 16});
    device->setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    device->clear(CLEAR_COLOR);
    const Viewport clip{0, 0, 8, 16};
    device->drawTextureFullscreen(RenderDevice::m_defaultTexture, &clip, 0.0f, 1.0f);
    device->renderEnd();
    EXPECT_TRUE(sendDraw());
    u8 pixels[16 * 16 * 4] = {};
    glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(pixels[4 * (16 * 5 + 2)], 255); // inside the clip: the white default texture
    EXPECT_EQ(pixels[4 * (16 * 5 + 12)], 0);  // outside: the clear colour
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The draw counters are published as statistics while the device lives.
    device->drawPrimitive(PT_TRIANGLES, nullptr, 0, 0);
    Stat* draws = StatTracker::findStat("graphics::numDrawCalls");
    ASSERT_NE(draws, nullptr);
    EXPECT_EQ(u32(draws->get()->getInt()), device->getNumDrawCalls());
    EXPECT_GT(device->getNumDrawCalls(), 0u);
    ASSERT_NE(StatTracker::findStat("graphics::numTriangles"), nullptr);

    ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
    EXPECT_EQ(StatTracker::findStat("graphics::numDrawCalls"), nullptr);
    bindRenderContext();
    glDeleteFramebuffers(1, &frameBuffer);
    glDeleteRenderbuffers(1, &colour);
}

TEST_F(EngineRenderDeviceTest, AStoppedStoryLeavesTheHostsContextCurrentSoTheNextStoryDraws)
{
    if (!bindRenderContext())
        GTEST_SKIP() << "no EGL display with OpenGL ES 3 on this machine";
    GLuint colour = 0;
    GLuint frameBuffer = 0;
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
    glGenFramebuffers(1, &frameBuffer);
    const EglContextHandle host = zeglGetCurrent();
    ASSERT_TRUE(host);

    ASSERT_TRUE(startEngine());
    const u8 clears[2] = {255, 0}; // red, then black
    for (u8 red : clears)
    {
        // The host binds its view but not its context again: the context is whatever the
        // previous story left current.
        glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        zorbelPlayPayload_t payload{};
        payload.commandLine = "dummy_arg";
        const zorbelStoryEvent_t play = zorbelMakePackedEvent(ZORBEL_STORY_PLAY, &payload);
        ASSERT_TRUE(zorbel_on_event(ZORBEL_EVENT_STORY, &play));
        RenderDevice* device = EngineLocator::m_cachedRenderDevice;
        ASSERT_NE(device, nullptr) << "story with red " << int(red);

        device->renderBegin();
        device->setViewport(Viewport{0, 0, 4, 4});
        device->setClearColor(red / 255.0f, 0.0f, 0.0f, 1.0f);
        device->clear(CLEAR_COLOR);
        device->renderEnd();
        EXPECT_TRUE(sendDraw());
        u8 pixel[4] = {1, 1, 1, 1};
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ(pixel[0], red);
        EXPECT_EQ(pixel[3], 255);

        ASSERT_TRUE(sendStory(ZORBEL_STORY_STOP));
        // The device gave back the context, and the surfaces, it started on.
        const EglContextHandle after = zeglGetCurrent();
        EXPECT_TRUE(after == host);
        EXPECT_EQ(after.drawSurface, host.drawSurface);
        EXPECT_EQ(after.readSurface, host.readSurface);
    }
    bindRenderContext();
    glDeleteFramebuffers(1, &frameBuffer);
    glDeleteRenderbuffers(1, &colour);
}
