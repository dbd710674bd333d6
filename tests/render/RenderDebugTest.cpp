#include "core/Log.h"
#include "core/Uri.h"
#include "engine/render/RenderDebug.h"
#include "graphics/Camera.h"
#include "graphics/Frustum.h"
#include "math/AABBox.h"
#include "math/Matrix4.h"
#include "render/OffscreenViewFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// Debug drawing without a device: what the shapes append.
class RenderDebugShapesTest : public ::testing::Test
{
protected:
    RenderDebugShapesTest() { m_debug.setEnabled(true); }

    Vector3 position(u32 i) const { return m_debug.getPositions()[i]; }
    Vector4 colour(u32 i) const { return m_debug.getColors()[i]; }

    RenderDebug m_debug;
};

void expectNear(const Vector3& expected, const Vector3& actual, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-5f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-5f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-5f) << what;
}

struct ShapeCase
{
    const char* name;
    std::function<void(RenderDebug&)> draw;
    u32 vertices;
    u32 texts;
};

std::vector<ShapeCase> shapeCases()
{
    Frustum frustum;
    for (u32 i = 0; i < Frustum::CORNER_COUNT; ++i)
        frustum.corners[i] = Vector3(f32(i), 0.0f, 0.0f);
    const Style style{Color::WHITE, 1.0f};
    return {
        {"line", [](RenderDebug& d) { d.drawLine(Vector3(), Vector3(1, 1, 1), Color::RED); }, 2, 0},
        {"box", [](RenderDebug& d) { d.drawAABBox(AABBox(Vector3(0, 0, 0), Vector3(1, 2, 3)), Color::RED); },
         24, 0},
        {"frame", [](RenderDebug& d) { d.drawCoordinateFrame(Matrix4(), Vector3(1, 1, 1)); }, 6, 0},
        // Three grid lines each way and the normal.
        {"plane", [](RenderDebug& d) { d.drawPlane(Vector3(), Vector3(0, 1, 0), 0, Color::RED, 2, 2, 1); },
         14, 0},
        {"point", [](RenderDebug& d) { d.drawPoint(Vector3(), Color::RED, 1); }, 6, 0},
        // Two tangents, four curve segments, four points of three lines.
        {"curve",
         [](RenderDebug& d)
         { d.drawCurve(Vector3(), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0), Color::GREEN, 4); },
         36, 0},
        {"frustum", [frustum](RenderDebug& d) { d.drawFrustum(frustum, Color::BLUE); }, 24, 0},
        {"text", [style](RenderDebug& d) { d.drawText(1, 2, nullptr, style, "%d", 5); }, 0, 1},
        {"string", [style](RenderDebug& d) { d.drawString(1, 2, nullptr, style, "abc"); }, 0, 1},
    };
}
} // namespace

TEST_F(RenderDebugShapesTest, WhileDisabledNothingIsCollectedAndEnabledEachShapeAddsItsLines)
{
    for (const ShapeCase& c : shapeCases())
    {
        m_debug.clear();
        m_debug.setEnabled(false);
        c.draw(m_debug);
        EXPECT_EQ(0u, m_debug.getVertexCount()) << c.name;
        EXPECT_EQ(0u, m_debug.getTextCount()) << c.name;
        m_debug.setEnabled(true);
        c.draw(m_debug);
        EXPECT_EQ(c.vertices, m_debug.getVertexCount()) << c.name;
        EXPECT_EQ(c.texts, m_debug.getTextCount()) << c.name;
    }
    // A sphere is only ever lines, each end on the sphere.
    m_debug.clear();
    m_debug.drawSphere(Vector3(1, 2, 3), 2.0f, Color::RED);
    ASSERT_GT(m_debug.getVertexCount(), 0u);
    EXPECT_EQ(0u, m_debug.getVertexCount() % 2);
    for (u32 i = 0; i < m_debug.getVertexCount(); ++i)
        EXPECT_NEAR(2.0f, (position(i) - Vector3(1, 2, 3)).length(), 1e-4f) << i;
    m_debug.setEnabled(false);
    EXPECT_FALSE(m_debug.isEnabled());
}

TEST_F(RenderDebugShapesTest, ShapesLayTheirEdgesOutInTheirDocumentedOrderAndColours)
{
    // The box: the face at maximum z first, then minimum z, then the joining edges.
    m_debug.drawAABBox(AABBox(Vector3(0, 0, 0), Vector3(1, 2, 3)), Color(0x80402010u));
    expectNear(Vector3(0, 0, 3), position(0), "box first edge");
    expectNear(Vector3(1, 0, 3), position(1), "box first edge");
    expectNear(Vector3(0, 0, 0), position(8), "box minimum face");
    expectNear(Vector3(0, 0, 3), position(16), "box joining edge");
    expectNear(Vector3(0, 0, 0), position(17), "box joining edge");
    EXPECT_NEAR(128.0f / 255.0f, colour(0).x, 1e-6f);
    EXPECT_NEAR(16.0f / 255.0f, colour(23).w, 1e-6f);

    // The frame: axes are the matrix's columns from its translation, in red, green and blue.
    m_debug.clear();
    const Matrix4 m(0, -1, 0, 1, //
                    1, 0, 0, 2,  //
                    0, 0, 1, 3,  //
                    0, 0, 0, 1);
    m_debug.drawCoordinateFrame(m, Vector3(2, 3, 4));
    expectNear(Vector3(1, 2, 3), position(0), "frame origin");
    expectNear(Vector3(1, 4, 3), position(1), "x axis");
    expectNear(Vector3(-2, 2, 3), position(3), "y axis");
    expectNear(Vector3(1, 2, 7), position(5), "z axis");
    EXPECT_EQ(1.0f, colour(0).x);
    EXPECT_EQ(1.0f, colour(2).y);
    EXPECT_EQ(1.0f, colour(4).z);

    // The plane y = 0 of size 2 in two divisions: its auxiliary axis is z, so u = x and v = -z;
    // odd grid lines are at half brightness and the normal takes no offset.
    m_debug.clear();
    m_debug.drawPlane(Vector3(0, 5, 0), Vector3(0, 1, 0), 0.0f, Color(0xFF8040FFu), 2.0f, 2.0f, 0.5f);
    expectNear(Vector3(-1, 5, 1), position(0), "first grid line");
    expectNear(Vector3(1, 5, 1), position(1), "first grid line");
    expectNear(Vector3(-1, 5, 1), position(2), "first cross line");
    expectNear(Vector3(-1, 5, -1), position(3), "first cross line");
    EXPECT_NEAR(127.0f / 255.0f, colour(4).x, 1e-6f);
    EXPECT_NEAR(32.0f / 255.0f, colour(4).z, 1e-6f);
    EXPECT_EQ(1.0f, colour(4).w);
    expectNear(Vector3(0, 0, 0), position(12), "normal");
    expectNear(Vector3(0, 1, 0), position(13), "normal");

    // The curve's segments run from p0 to p3; the tangents come first, the points last.
    m_debug.clear();
    m_debug.drawCurve(Vector3(0, 0, 0), Vector3(0, 4, 0), Vector3(4, 4, 0), Vector3(4, 0, 0), Color::GREEN,
                      4);
    expectNear(Vector3(0, 0, 0), position(4), "curve start");
    expectNear(Vector3(0.625f, 2.25f, 0), position(5), "B(0.25)");
    expectNear(Vector3(4, 0, 0), position(11), "curve end");
    EXPECT_EQ(1.0f, colour(4).y);
    EXPECT_EQ(0.0f, colour(4).x);
    expectNear(Vector3(0, 0, -0.05f), position(12), "first point");

    // The frustum: near face, far face, then the joining edges.
    m_debug.clear();
    Frustum frustum;
    for (u32 i = 0; i < Frustum::CORNER_COUNT; ++i)
        frustum.corners[i] = Vector3(f32(i), 0.0f, 0.0f);
    m_debug.drawFrustum(frustum, Color::BLUE);
    EXPECT_EQ(3.0f, position(6).x);
    EXPECT_EQ(0.0f, position(7).x);
    EXPECT_EQ(3.0f, position(22).x);
    EXPECT_EQ(7.0f, position(23).x);
}

TEST_F(RenderDebugShapesTest, CallerTextIsNeverAFormatAndLongTextIsCut)
{
    const Style style{Color::RED, 2.0f};
    m_debug.drawText(3, 4, nullptr, style, "%d%% of %s", 50, "%n%s");
    m_debug.drawString(5, 6, nullptr, style, "%n%s%x");
    m_debug.drawString(0, 0, nullptr, style, std::string(300, 'a').c_str());
    ASSERT_EQ(3u, m_debug.getTextCount());
    EXPECT_STREQ("50% of %n%s", m_debug.getText(0)->text);
    EXPECT_EQ(3u, m_debug.getText(0)->x);
    EXPECT_EQ(4u, m_debug.getText(0)->y);
    EXPECT_EQ(2.0f, m_debug.getText(0)->style.scale);
    EXPECT_STREQ("%n%s%x", m_debug.getText(1)->text);
    EXPECT_EQ(255u, std::strlen(m_debug.getText(2)->text));
    EXPECT_EQ(nullptr, m_debug.getText(3));
}

TEST_F(RenderDebugShapesTest, WaitingLinesAndTextsAreCappedWithOneWarning)
{
    const unsigned warnings = Log::getWarningCount();
    for (u32 i = 0; i < RenderDebug::MAX_LINE_VERTICES / 2; ++i)
        m_debug.drawLine(Vector3(), Vector3(1, 0, 0), Color::RED);
    EXPECT_EQ(RenderDebug::MAX_LINE_VERTICES, m_debug.getVertexCount());
    EXPECT_EQ(warnings, Log::getWarningCount());
    m_debug.drawLine(Vector3(), Vector3(1, 0, 0), Color::RED);
    m_debug.drawSphere(Vector3(), 1.0f, Color::RED);
    m_debug.drawPlane(Vector3(), Vector3(0, 1, 0), 0.0f, Color::RED, 1.0f, 1e9f, 1.0f);
    EXPECT_EQ(RenderDebug::MAX_LINE_VERTICES, m_debug.getVertexCount());
    EXPECT_EQ(warnings + 1, Log::getWarningCount());

    const Style style;
    for (u32 i = 0; i < RenderDebug::MAX_TEXTS + 5; ++i)
        m_debug.drawString(0, 0, nullptr, style, "x");
    EXPECT_EQ(RenderDebug::MAX_TEXTS, m_debug.getTextCount());
    EXPECT_EQ(warnings + 2, Log::getWarningCount());

    // Clearing makes room again; storage is kept.
    m_debug.clear();
    EXPECT_EQ(0u, m_debug.getVertexCount());
    EXPECT_EQ(0u, m_debug.getTextCount());
    m_debug.drawLine(Vector3(), Vector3(1, 0, 0), Color::RED);
    EXPECT_EQ(2u, m_debug.getVertexCount());
}

namespace
{
// A font whose '!' is an 8 x 8 opaque white square advancing 10 pixels.
std::vector<u8> fontFile()
{
    std::vector<u8> file;
    appendU32(file, 1);
    appendU32(file, 2);
    appendU32(file, 2);
    const u16 glyphs[2][7] = {{0, 0, 0, 0, 0, 0, 4}, {0, 0, 0, 8, 8, 0, 10}};
    for (const auto& glyph : glyphs)
    {
        for (u16 v : glyph)
            appendU16(file, v);
    }
    appendU32(file, 8);
    appendU32(file, 8);
    appendU32(file, 32);
    for (u32 i = 0; i < 64; ++i)
        file.insert(file.end(), {255, 255, 255, 255});
    return file;
}

class RenderDebugDrawTest : public OffscreenViewFixture
{
protected:
    void SetUp() override
    {
        OffscreenViewFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_debug.setEnabled(true);
    }
    void TearDown() override
    {
        m_debug.onShutdown();
        OffscreenViewFixture::TearDown();
    }

    // Whether a pixel of that colour lies within a pixel of (x, y) from the top left: lines are
    // rasterised to the nearest pixel centres.
    bool litNear(const std::vector<Rgba>& pixels, u32 x, u32 y, const Rgba& colour)
    {
        for (u32 yy = y - 1; yy <= y + 1; ++yy)
        {
            for (u32 xx = x - 1; xx <= x + 1; ++xx)
            {
                if (near(atTopLeft(pixels, xx, yy), colour))
                    return true;
            }
        }
        return false;
    }

    // The x of a vertical line through clip-space x, in pixels from the left.
    static f32 clipX(u32 column) { return (f32(column) + 0.5f) / f32(WIDTH) * 2.0f - 1.0f; }
    static f32 clipY(u32 rowFromTop) { return 1.0f - (f32(rowFromTop) + 0.5f) / f32(HEIGHT) * 2.0f; }

    RenderDebug m_debug;
};

const Rgba BLACK{0, 0, 0, 255};
const Rgba RED{255, 0, 0, 255};
const Rgba GREEN{0, 255, 0, 255};
} // namespace

TEST_F(RenderDebugDrawTest, LinesBeyondOneDrawAreDrawnInFurtherChunksAdditivelyAndOpaque)
{
    ASSERT_TRUE(m_debug.init(4, m_device));
    // Three lines, six vertices: a draw of four and a draw of two. Colours carry alpha 0 and are
    // still drawn opaque over a transparent frame.
    m_debug.drawLine(Vector3(clipX(10), -1, 0), Vector3(clipX(10), 1, 0), Color(0xFF000000u));
    m_debug.drawLine(Vector3(-1, clipY(8), 0), Vector3(1, clipY(8), 0), Color(0x00FF0000u));
    m_debug.drawLine(Vector3(clipX(50), -1, 0), Vector3(clipX(50), 1, 0), Color(0xFF000000u));
    beginFrame(Color(0u));
    const u32 calls = m_device->getNumDrawCalls();
    m_debug.display(m_view.get(), true);
    EXPECT_EQ(calls + 2, m_device->getNumDrawCalls());
    EXPECT_EQ(0u, m_debug.getVertexCount());
    const std::vector<Rgba> pixels = readTarget();
    EXPECT_TRUE(litNear(pixels, 10, 20, RED));
    EXPECT_TRUE(litNear(pixels, 50, 20, RED)); // the second chunk's line
    EXPECT_TRUE(litNear(pixels, 30, 8, GREEN));
    EXPECT_TRUE(near(atTopLeft(pixels, 30, 20), {0, 0, 0, 0}));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(RenderDebugDrawTest, TheEngineCapacityDrawsFourThousandAndOneLinesInTwoCalls)
{
    ASSERT_TRUE(m_debug.init(RenderDebug::DEFAULT_CAPACITY, m_device));
    for (u32 i = 0; i < 4001; ++i)
        m_debug.drawLine(Vector3(-1, 0, 0), Vector3(1, 0, 0), Color::RED);
    beginFrame();
    const u32 calls = m_device->getNumDrawCalls();
    m_debug.display(m_view.get(), false);
    EXPECT_EQ(calls + 2, m_device->getNumDrawCalls());
    // Kept without clearAfter; nothing to draw draws nothing.
    EXPECT_EQ(8002u, m_debug.getVertexCount());
    m_debug.clear();
    m_debug.display(m_view.get(), true);
    EXPECT_EQ(calls + 2, m_device->getNumDrawCalls());
}

TEST_F(RenderDebugDrawTest, ACameraViewDrawsLinesThroughItsViewAndProjection)
{
    ASSERT_TRUE(m_debug.init(RenderDebug::DEFAULT_CAPACITY, m_device));
    // Moves x by +0.5, then halves it: world x = 0 lands on clip x = 0.25, column 40. Without
    // the camera it would be column 32.
    Camera camera;
    camera.setViewMatrix(Matrix4(1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    camera.setProjMatrix(Matrix4(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    m_view->setCamera(&camera);
    m_debug.drawLine(Vector3(0, -1, 0), Vector3(0, 1, 0), Color::GREEN);
    beginFrame();
    m_debug.display(m_view.get(), true);
    const std::vector<Rgba> pixels = readTarget();
    m_view->setCamera(nullptr);
    EXPECT_TRUE(litNear(pixels, 40, 16, GREEN));
    EXPECT_TRUE(near(atTopLeft(pixels, 32, 16), BLACK));
}

TEST_F(RenderDebugDrawTest, TextIsDrawnWithFontsLoadedOnceThroughTheResourceManager)
{
    writeBytes("fonts/debug.fnt", fontFile());
    ASSERT_TRUE(m_debug.init(RenderDebug::DEFAULT_CAPACITY, m_device));
    Font* font = m_debug.getFont(Uri("fonts:debug.fnt"));
    ASSERT_NE(nullptr, font);
    EXPECT_EQ(font, m_debug.getFont(Uri("fonts:debug.fnt")));
    EXPECT_EQ(1u, m_debug.getFontCount());
    // A font that does not load is not remembered.
    EXPECT_EQ(nullptr, m_debug.getFont(Uri("fonts:missing.fnt")));
    EXPECT_EQ(nullptr, m_debug.getFont(Uri("fonts:missing.fnt")));
    EXPECT_EQ(1u, m_debug.getFontCount());

    // Two glyphs at (4, 4) and the next at 14; a caller's "%s" is drawn as the text it is, which
    // has no glyphs here and so draws nothing.
    m_debug.drawText(4, 4, font, Style{Color::RED, 1.0f}, "%s", "!!");
    m_debug.drawString(4, 20, font, Style{Color::GREEN, 1.0f}, "%s");
    beginFrame();
    m_debug.display(m_view.get(), true);
    const std::vector<Rgba> pixels = readTarget();
    EXPECT_TRUE(near(atTopLeft(pixels, 7, 7), RED));
    EXPECT_TRUE(near(atTopLeft(pixels, 17, 7), RED));
    EXPECT_TRUE(near(atTopLeft(pixels, 13, 7), BLACK));
    EXPECT_TRUE(near(atTopLeft(pixels, 7, 23), BLACK));
    EXPECT_EQ(0u, m_debug.getTextCount());
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}
