// Clearing, presenting, the debug switches the draw path reads and the capabilities the device
// reports.
#include "application/Application.h"
#include "capabilities/DeviceCapabilities.h"
#include "core/Locator.h"
#include "graphics/Color.h"
#include "graphics/EnableManager.h"
#include "graphics/Font.h"
#include "graphics/FontMap.h"
#include "graphics/GLTestSupport.h"
#include "graphics/GraphicsHooks.h"
#include "graphics/RenderContext.h"
#include "graphics/gl/ShaderGL.h"

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// Each test starts on the shared device with the default framebuffer bound, a 64 x 64 viewport and
// the default render state pushed with force, so state left by earlier tests on the same device
// does not carry over.
class RenderDeviceFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZORBEL_REQUIRE_GL();
        m_device = test::GLTest::device();
        // Binding the default framebuffer makes readPixels read exactly what the device's clears
        // and draws wrote.
        glBindFramebuffer(GL_FRAMEBUFFER, RenderDevice::m_defaultFrameBuffer);
        m_device->setViewport(Viewport{0, 0, 64, 64});
        // The true flag sends every state group to the API, even where the device's cached copy
        // already matches.
        m_device->setRenderState(RenderState::DEFAULT, true);
    }

    RenderDeviceGL* m_device = nullptr;
};

// Records the swap intervals it is handed.
class PresentingContext : public RenderContext
{
public:
    // The vector is shared with the test, so it can still be read after the device has taken this
    // context and destroyed it at setPresentationContext(nullptr).
    explicit PresentingContext(std::shared_ptr<std::vector<u32>> intervals)
        : m_intervals(std::move(intervals))
    {
    }
    // bind reports success without touching EGL; only setSwapInterval leaves a trace, one entry
    // per call.
    bool bind() override { return true; }
    void unbind() override {}
    RenderContext* clone(bool) const override { return nullptr; }
    bool isCurrent() const override { return false; }
    void setSwapInterval(u32 interval) override { m_intervals->push_back(interval); }

private:
    std::shared_ptr<std::vector<u32>> m_intervals;
};

// Every hook is a no-op; the vsync test needs only a live instance whose m_vsync flag swap can
// follow.
class TestApplication : public Application
{
public:
    bool onInitialize() override { return true; }
    void onPause() override {}
    void onResume() override {}
    void onTerminate() override {}
    void onRotation(EDeviceRotation) override {}
    void onUpdate() override {}
    void onRender() override {}
};
} // namespace

TEST_F(RenderDeviceFrameTest, ClearFillsTheBuffersItIsAskedFor)
{
    m_device->setClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    m_device->clear(CLEAR_COLOR);
    // Index 64 * 20 + 7 is column 7 of row 20 in the 64 x 64 read-back.
    EXPECT_TRUE(test::near(test::TextureReader::readPixels(64, 64)[64 * 20 + 7], {0, 0, 255, 255}));

    const Vector4 colour(1.0f, 0.5f, 0.0f, 1.0f);
    m_device->setClearColor(colour);
    EXPECT_EQ(1.0f, m_device->getClearColor().x);
    EXPECT_EQ(0.5f, m_device->getClearColor().y);
    // Only the depth bit: the colour stays.
    m_device->clear(CLEAR_DEPTH);
    // Pixel 0 is still the earlier blue even though the clear colour is now orange.
    EXPECT_TRUE(test::near(test::TextureReader::readPixels(64, 64)[0], {0, 0, 255, 255}));
    m_device->clear(CLEAR_COLOR | CLEAR_DEPTH | CLEAR_STENCIL);
    // Pixel 4095 is the last of the frame; the green of 0.5 becomes 127.5, so 128 relies on near's
    // tolerance for the rounding.
    EXPECT_TRUE(test::near(test::TextureReader::readPixels(64, 64)[64 * 64 - 1], {255, 128, 0, 255}));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    // Reset to transparent black so later tests that share the device do not inherit the orange.
    m_device->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

TEST_F(RenderDeviceFrameTest, SwapHandsAChangedVerticalSyncToThePresentingContextOnce)
{
    // Without an application there is no setting to follow.
    ASSERT_EQ(nullptr, Application::s_instance);
    m_device->swap();
    EXPECT_EQ(1, m_device->getSwapInterval());

    auto intervals = std::make_shared<std::vector<u32>>();
    TestApplication application;
    application.m_vsync = false;
    // Without a presenting context only the flag follows.
    m_device->swap();
    EXPECT_EQ(0, m_device->getSwapInterval());
    application.m_vsync = true;
    m_device->swap();
    EXPECT_EQ(1, m_device->getSwapInterval());

    // The trace is: the first swap finds vsync already at 1 and pushes nothing, the false swap
    // pushes 0, the repeated false swap pushes nothing, and the true swap pushes 1. This gives {0,
    // 1}.
    m_device->setPresentationContext(std::make_unique<PresentingContext>(intervals));
    m_device->swap();
    application.m_vsync = false;
    m_device->swap();
    m_device->swap();
    application.m_vsync = true;
    m_device->swap();
    EXPECT_EQ((std::vector<u32>{0, 1}), *intervals);
    // This destroys the PresentingContext; the shared vector outlives it.
    m_device->setPresentationContext(nullptr);
}

TEST_F(RenderDeviceFrameTest, TheWireframeSwitchOutlinesTrianglesWithoutAnIndexBufferFirst)
{
    // Positions come from gl_VertexID alone, x = (id % 3) * 0.1, so the draw needs no attributes
    // or vertex buffers.
    static const char* vertex =
        "#version 300 es\nvoid main() { gl_Position = vec4(float(gl_VertexID % 3) * 0.1, 0.0, "
        "0.0, 1.0); }\n";
    static const char* fragment =
        "#version 300 es\nprecision mediump float;\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";
    Shader* program =
        m_device->createShader(vertex, u32(std::strlen(vertex)), fragment, u32(std::strlen(fragment)));
    ASSERT_NE(nullptr, program);
    glUseProgram(static_cast<ShaderGL*>(program)->getProgram());
    // An empty vertex array is enough to bind, since the shader reads no inputs.
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);

    // Primitives the driver assembles for one draw of two triangles.
    auto primitives = [&]
    {
        // A GL_PRIMITIVES_GENERATED query counts what the driver assembles, so the extra outline
        // draws show up in the result. Six vertices as PT_TRIANGLES make 2.
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        m_device->drawPrimitive(PT_TRIANGLES, nullptr, 0, 6);
        glEndQuery(GL_PRIMITIVES_GENERATED);
        GLuint count = 0;
        // GL_QUERY_RESULT blocks until the count is available, so no polling is needed.
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
        glDeleteQueries(1, &query);
        return count;
    };

    ASSERT_TRUE(Locator::initialize());
    EXPECT_EQ(2u, primitives()); // no switches yet: wireframe is off
    EnableManager* switches = Locator::getGeneric<EnableManager>();
    ASSERT_NE(nullptr, switches);
    EXPECT_FALSE(switches->isEnabled(EnableManager::SWITCH_WIREFRAME));
    EXPECT_TRUE(switches->isEnabled(EnableManager::SWITCH_PARTICLES));
    EXPECT_TRUE(switches->isEnabled(EnableManager::SWITCH_CULLING));
    // A switch number outside the known ones reads as disabled rather than failing.
    EXPECT_FALSE(switches->isEnabled(EnableManager::ESwitch(99)));
    switches->setEnabled(EnableManager::SWITCH_WIREFRAME, true);
    // Two outlines of three lines each, then the two triangles.
    EXPECT_EQ(8u, primitives());
    // Text is never outlined, and the switch survives it.
    FontMap map;
    // The font sits on an empty map with no texture, so the draw has nothing to outline or render.
    Font font(&map, nullptr);
    m_device->drawText(Viewport{0, 0, 64, 64}, 0, 0, &font, "x", 0, 0, Color::WHITE, 1.0f, 0, 0, 0, 0);
    EXPECT_TRUE(switches->isEnabled(EnableManager::SWITCH_WIREFRAME));
    // This pairs with the Locator::initialize above, so the switches do not outlive the test.
    Locator::terminate();

    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    glUseProgram(0);
    m_device->destroyShader(program);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(RenderDeviceFrameTest, CapabilitiesReportTheDriversLimitsAndExtensions)
{
    // A null table must be tolerated without a crash.
    m_device->addCapabilities(nullptr);
    DeviceCapabilities table;
    // A value already in a slot is replaced, whatever its type.
    table.setCapability<String>(GRAPHICS_MAX_TEXTURE_SIZE, String("1"));
    m_device->addCapabilities(&table);

    EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                 table.getCapability<const char*>(GRAPHICS_LAYER_VERSION, ""));
    EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_VENDOR)),
                 table.getCapability<const char*>(GRAPHICS_VENDOR, ""));
    struct Limit
    {
        CapabilityType type;
        GLenum name;
    };
    // Each capability slot is paired with the GL enum whose single integer it must mirror.
    const Limit limits[] = {{GRAPHICS_MAX_TEXTURE_SIZE, GL_MAX_TEXTURE_SIZE},
                            {GRAPHICS_MAX_TEXTURE_IMAGE_UNITS, GL_MAX_TEXTURE_IMAGE_UNITS},
                            {GRAPHICS_MAX_VERTEX_ATTRIBS, GL_MAX_VERTEX_ATTRIBS},
                            {GRAPHICS_MAX_VARYING_VECTORS, GL_MAX_VARYING_VECTORS},
                            {GRAPHICS_NUM_SHADER_BINARY_FORMATS, GL_NUM_SHADER_BINARY_FORMATS}};
    for (const Limit& limit : limits)
    {
        GLint value = -1;
        glGetIntegerv(limit.name, &value);
        // Streaming limit.type names the failing slot in the message.
        EXPECT_EQ(value, table.getCapability<i32>(limit.type, -1)) << limit.type;
    }
    // GL_MAX_VIEWPORT_DIMS writes two integers, width then height.
    GLint dims[2] = {};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    EXPECT_EQ(dims[0], table.getCapability<i32>(GRAPHICS_MAX_VIEWPORT_WIDTH, -1));
    EXPECT_EQ(dims[1], table.getCapability<i32>(GRAPHICS_MAX_VIEWPORT_HEIGHT, -1));

    // Extensions count only as whole names of the list.
    const std::string list =
        std::string(" ") + reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)) + " ";
    // With the list padded by spaces at both ends, a name matches only as a whole word, even at
    // the very start or end. A prefix such as "GL_OES_texture" never matches "GL_OES_texture_3D".
    auto listed = [&](const char* name)
    { return list.find(std::string(" ") + name + " ") != std::string::npos; };
    ASSERT_TRUE(table.hasCapability(GRAPHICS_NPOT_SUPPORT));
    ASSERT_TRUE(table.hasCapability(GRAPHICS_3D_TEXTURE_SUPPORT));
    EXPECT_EQ(listed("GL_OES_texture_npot") || listed("GL_ARB_texture_non_power_of_two"),
              table.getCapability<bool>(GRAPHICS_NPOT_SUPPORT, false));
    EXPECT_EQ(listed("GL_OES_texture_3D") || listed("GL_EXT_texture3D"),
              table.getCapability<bool>(GRAPHICS_3D_TEXTURE_SUPPORT, false));
    // The anisotropy limit exists only where its extension makes the query legal.
    EXPECT_EQ(listed("GL_EXT_texture_filter_anisotropic"), table.hasCapability(GRAPHICS_MAX_ANISOTROPY));
    // A prefix of real extension names must not count as supported.
    EXPECT_FALSE(m_device->isExtensionSupported("GL_OES_texture"));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

namespace
{
// The statistics a device publishes through the hooks, by name, while they live.
struct PublishedStatistic
{
    std::string name;
    // unpublish sets this to null, so a null entry means the device has let go of that counter.
    const std::atomic<int>* counter;
};
// It is file scope so that the plain function pointers given to GraphicsHooks can reach it.
std::vector<PublishedStatistic> s_published;

// The handle is the 1-based index, so even the first statistic gets a non-null handle (1), and
// unpublish(1) clears entry 0.
void* publish(const char* name, const std::atomic<int>* counter)
{
    s_published.push_back({name, counter});
    return reinterpret_cast<void*>(s_published.size());
}

void unpublish(void* statistic)
{
    // Entries are nulled rather than erased, so later handles keep their indices and the test can
    // inspect every entry afterwards.
    s_published[reinterpret_cast<size_t>(statistic) - 1].counter = nullptr;
}
} // namespace

TEST_F(RenderDeviceFrameTest, DrawCountersArePublishedForTheDevicesLifetime)
{
    // Entries from an earlier run of this test are dropped so the indices start at 0.
    s_published.clear();
    GraphicsHooks::registered() = {.createStatistic = &publish, .destroyStatistic = &unpublish};
    {
        // A second device on the same context; its destruction leaves the thread without one.
        RenderDeviceGL device;
        const bool initialized = device.initialize();
        // The hooks are cleared before any ASSERT can return early, so a failed check never leaves
        // them registered for later devices.
        GraphicsHooks::registered() = {};
        ASSERT_TRUE(initialized);
        ASSERT_EQ(2u, s_published.size());
        EXPECT_EQ("graphics::numDrawCalls", s_published[0].name);
        EXPECT_EQ("graphics::numTriangles", s_published[1].name);
        ASSERT_NE(nullptr, s_published[0].counter);
        ASSERT_NE(nullptr, s_published[1].counter);
        // No program is bound and the counts are zero; the draws still count as calls but add no
        // triangles.
        glUseProgram(0);
        device.drawPrimitive(PT_TRIANGLE_STRIP, nullptr, 0, 0);
        device.drawPrimitive(PT_TRIANGLES, nullptr, 0, 0);
        EXPECT_EQ(2, s_published[0].counter->load());
        EXPECT_EQ(0, s_published[1].counter->load());
    }
    EXPECT_EQ(nullptr, s_published[0].counter);
    EXPECT_EQ(nullptr, s_published[1].counter);
    // The destroyed device left the thread with no current context, so the main one is bound
    // again.
    ASSERT_TRUE(m_device->getMainContext()->bind());
}
