#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/TArray.h"
#include "core/THashTable.h"
#include "core/Types.h"
#include "engine/resources/ResourceHandle.h"
#include "graphics/Color.h"
#include "graphics/VertexData.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include <memory>

namespace ZORBEL
{
class Font;
class RenderDevice;
class RenderView;
class ShaderFx;
class Uri;
struct AABBox;
struct Frustum;
struct Matrix4;

// How a debug text is drawn: its colour and its scale over the font's size.
struct Style
{
    Color color;
    f32 scale = 1.0f;
};

// Collects coloured world-space debug lines and screen texts during a frame and draws them over a
// render view when asked. Every drawing operation does nothing while debug drawing is disabled,
// which it is at creation; scripts switch it on.
//
// Lines and texts wait for the next display, but their arrays are capped: a story that draws and
// never displays drops what comes past the cap (with one warning) instead of growing without
// bound.
class RenderDebug : public Service<RenderDebug>
{
    ZORBEL_RTTI(RenderDebug, IService)

public:
    // Vertices of one draw call for the engine's instance.
    static constexpr u32 DEFAULT_CAPACITY = 8000;
    // The line indices are 16-bit.
    static constexpr u32 MAX_CAPACITY = 65536;
    // Caps of what waits for a display: 131072 lines and 1024 texts.
    static constexpr u32 MAX_LINE_VERTICES = 262144;
    static constexpr u32 MAX_TEXTS = 1024;
    // Characters of a text, its terminating NUL included.
    static constexpr u32 TEXT_SIZE = 256;
    static constexpr u32 FONT_BUCKETS = 257;

    struct Text
    {
        u32 x = 0;
        u32 y = 0;
        Style style;
        Font* font = nullptr; // held alive by the font resources
        char text[TEXT_SIZE] = {};
    };

    RenderDebug();
    ~RenderDebug() override;

    // The engine's factory: a service with the default capacity, initialised on the engine's
    // render device.
    static RenderDebug* instantiate();

    // Capacity vertices per draw call (at most MAX_CAPACITY), on the device given or, without
    // one, the engine's. False when the buffers or the line shader cannot be made; lines are then
    // collected but not drawn.
    bool init(u32 capacity, RenderDevice* device = nullptr);
    bool onShutdown() override;

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    void drawLine(const Vector3& a, const Vector3& b, const Color& color);
    // The 12 edges: the face at maximum z, the face at minimum z, then the edges joining them.
    void drawAABBox(const AABBox& box, const Color& color);
    // The matrix's three axes from its translation, scaled, in red, green and blue.
    void drawCoordinateFrame(const Matrix4& m, const Vector3& scale);
    // A grid of (divisions + 1) lines each way over the plane n . p + d = 0 moved by offset, odd
    // lines at half brightness, and the normal when normalLength is positive.
    void drawPlane(const Vector3& offset, const Vector3& normal, f32 d, const Color& color, f32 size,
                   f32 divisions, f32 normalLength);
    void drawSphere(const Vector3& centre, f32 radius, const Color& color);
    // Three lines of length size crossing at p, along z, y and x.
    void drawPoint(const Vector3& p, const Color& color, f32 size);
    // The cubic Bezier curve of the four points in segments lines, its two tangents and the four
    // points in red.
    void drawCurve(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                   const Color& color, u32 segments);
    void drawFrustum(const Frustum& frustum, const Color& color);

    // Text at (x, y) of the view, y growing downwards, formatted into at most 255 characters.
    // Text that comes from outside is passed as an argument ("%s") or through drawString.
    ZORBEL_PRINTF_FORMAT(6, 7)
    void drawText(u32 x, u32 y, Font* font, const Style& style, const char* format, ...);
    // The text as it stands, cut to 255 characters.
    void drawString(u32 x, u32 y, Font* font, const Style& style, const char* text);

    // The font of a font resource, loaded once and kept while the service lives. Null when the
    // URI yields no font; that is not remembered, so a later call tries again.
    Font* getFont(const Uri& uri);

    // Draws the lines with the view's camera (clip space without one), in as many calls as the
    // capacity needs, then the texts in the view's viewport; clearAfter empties the arrays.
    void display(RenderView* view, bool clearAfter);
    // Empties lines and texts; their storage stays.
    void clear();

    u32 getCapacity() const { return m_capacity; }
    // Whether init made the buffers and the line shader.
    bool canDraw() const { return m_lineShader != nullptr; }
    u32 getVertexCount() const { return m_positions.count(); }
    u32 getTextCount() const { return m_texts.count(); }
    const Vector3* getPositions() const { return m_positions.data(); }
    const Vector4* getColors() const { return m_colors.data(); }
    const Text* getText(u32 index) const { return index < m_texts.count() ? &m_texts[index] : nullptr; }
    u32 getFontCount() const { return m_fonts.count(); }

private:
    void releaseDeviceObjects();
    // Whether one more line (or text) fits under its cap; warns the first time it does not.
    bool roomForLine();
    bool roomForText();
    void appendText(u32 x, u32 y, Font* font, const Style& style, const char* text);

    u32 m_capacity = 0;
    RenderDevice* m_device = nullptr; // not owned: the one the buffers and shader were made on
    VertexData m_vertexData;
    std::unique_ptr<ShaderFx> m_lineShader;
    TArray<u16> m_indices;
    TArray<Vector3> m_positions;
    TArray<Vector4> m_colors;
    TArray<Text> m_texts;
    bool m_enabled = false;
    bool m_lineCapReported = false;
    bool m_textCapReported = false;
    TArray<ResourceHandle> m_fontResources;
    THashTable<Font*> m_fonts{FONT_BUCKETS};
};
} // namespace ZORBEL
