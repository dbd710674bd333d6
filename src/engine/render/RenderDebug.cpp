/*
 * Buffers world-space debug lines as parallel position and colour arrays, and screen texts as
 * fixed-size records, then draws them over a view. init builds a vertex buffer of capacity
 * vertices, a fixed index buffer 0 to capacity - 1, and the line shader compiled from the embedded
 * effect text. display streams the collected vertices through that buffer in chunks of at most
 * capacity vertices. Every shape helper reduces to drawLine, which applies the enabled switch and
 * the vertex cap, and both text entry points share appendText behind the text cap. Fonts requested
 * by URI are cached by hash, and their resource handles are kept so the fonts stay loaded until
 * shutdown.
 */
#include "engine/render/RenderDebug.h"

#include "core/Locator.h"
#include "core/Log.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/render/RenderView.h"
#include "engine/resources/ResourceManager.h"
#include "engine/resources/FontResource.h"
#include "graphics/Camera.h"
#include "graphics/Frustum.h"
#include "graphics/RenderDevice.h"
#include "graphics/ShaderFx.h"
#include "graphics/ShaderFxCompiler.h"
#include "math/AABBox.h"
#include "math/Matrix4.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ZORBEL
{
namespace
{
// Nodes draw their debug shapes through EngineLocator's pointer, however the service was made.
[[maybe_unused]] const bool s_cachedSlotBound =
    (Locator::bindCachedSlot(&EngineLocator::m_cachedRenderDebug), true);

// Additive, opaque alpha, no depth test: lines stay visible over everything they cross.
const char LINE_EFFECT[] = "semantic a_pos : POSITION;semantic a_col : COLOR;semantic u_mvMatrix : "
                           "WORLD_VIEW_MATRIX;semantic u_projMatrix "
                           ": PROJECTION_MATRIX;technique default {vertexShader {uniform mat4 "
                           "u_mvMatrix;uniform mat4 u_projMatrix;attribute "
                           "vec3 a_pos;attribute vec4 a_col;varying vec4 v_color;void main() {gl_Position = "
                           "vec4(a_pos, 1.0) * u_mvMatrix * "
                           "u_projMatrix;v_color = a_col;}}fragmentShader {varying vec4 v_color;void main() "
                           "{vec4 color = v_color;color.a = "
                           "1.0;gl_FragColor = color;}}renderState {depthEnable = false;lineWidth = "
                           "1.0;blendSrc = one;blendDst = one;}}";
// compileString receives the length from sizeof minus the NUL; this assertion stops the build if
// the literal's length changes.
static_assert(sizeof(LINE_EFFECT) - 1 == 556, "the line effect text is used as it stands");

constexpr f32 PI = 3.14159265358979f;

Vector3 lerp(const Vector3& a, const Vector3& b, f32 t)
{
    return a + (b - a) * t;
}

// De Casteljau: repeated linear interpolation of the control polygon.
Vector3 bezier(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, f32 t)
{
    const Vector3 a = lerp(p0, p1, t);
    const Vector3 b = lerp(p1, p2, t);
    const Vector3 c = lerp(p2, p3, t);
    // Second level of the construction; t = 0 gives p0 exactly.
    return lerp(lerp(a, b, t), lerp(b, c, t), t);
}
} // namespace

RenderDebug::RenderDebug() = default;

RenderDebug::~RenderDebug()
{
    releaseDeviceObjects();
}

RenderDebug* RenderDebug::instantiate()
{
    // nothrow new yields null instead of throwing; init's result is ignored, so a service that
    // cannot draw is still returned and keeps collecting lines.
    RenderDebug* debug = new (std::nothrow) RenderDebug();
    if (debug)
        debug->init(DEFAULT_CAPACITY);
    return debug;
}

bool RenderDebug::init(u32 capacity, RenderDevice* device)
{
    // Releasing first lets init run again, even on another device, without leaking the earlier
    // buffers or shader.
    releaseDeviceObjects();
    if (capacity > MAX_CAPACITY)
        capacity = MAX_CAPACITY;
    m_capacity = capacity;
    m_positions.reserve(capacity, true);
    m_colors.reserve(capacity, true);
    m_device = device ? device : EngineLocator::m_cachedRenderDevice;
    // The arrays are reserved and m_capacity is set before this early return, so lines are still
    // collected with no device or zero capacity; display then skips drawing them.
    if (!m_device || capacity == 0)
        return false;

    if (!m_vertexData.createVertexBuffer(m_device, VAF_POSITION | VAF_COLOR, capacity))
    {
        Log::error("RenderDebug: cannot make a vertex buffer of %u vertices", capacity);
        return false;
    }
    // The indices never change: every chunk draws vertices 0 to n - 1 of the buffer.
    m_indices.clear();
    m_indices.reserve(capacity, false);
    // For capacity 8000 this holds 0 to 7999; display's chunks never exceed capacity, so every
    // chunk reuses the first chunk-many indices.
    for (u32 i = 0; i < capacity; ++i)
        m_indices.pushBack(u16(i));
    // A count below capacity means the reserve or a push failed, and it is handled like a failed
    // buffer creation.
    if (m_indices.count() != capacity || !m_vertexData.createIndexBuffer(m_device, 2, capacity) ||
        !m_vertexData.updateIndexBuffer(m_device, m_indices.data(), capacity, 0))
    {
        Log::error("RenderDebug: cannot make an index buffer of %u indices", capacity);
        return false;
    }
    ShaderFxCompiler compiler(m_device);
    // On failure m_lineShader stays null, which canDraw and display test.
    m_lineShader = compiler.compileString(LINE_EFFECT, u32(sizeof(LINE_EFFECT) - 1));
    if (!m_lineShader)
    {
        Log::error("RenderDebug: the line effect does not compile");
        return false;
    }
    return true;
}

bool RenderDebug::onShutdown()
{
    // Device objects go first while m_device still names the device they were made on; texts are
    // cleared before the font handles are dropped so no Text keeps a pointer to a released font.
    releaseDeviceObjects();
    // Texts point at the fonts released here.
    clear();
    m_fonts.clear();
    m_fontResources.clear();
    return true;
}

void RenderDebug::releaseDeviceObjects()
{
    m_lineShader.reset();
    if (m_device)
        m_vertexData.destroy(m_device);
    m_device = nullptr;
}

bool RenderDebug::roomForLine()
{
    // Each line adds two vertices, hence the + 2; this cap is MAX_LINE_VERTICES, separate from the
    // per-draw capacity.
    if (m_positions.count() + 2 <= MAX_LINE_VERTICES)
        return true;
    if (!m_lineCapReported)
    {
        // clear does not reset this flag, so the warning is logged once per instance.
        m_lineCapReported = true;
        Log::warning("RenderDebug: %u line vertices wait for a display; further lines are dropped",
                     MAX_LINE_VERTICES);
    }
    return false;
}

bool RenderDebug::roomForText()
{
    if (m_texts.count() < MAX_TEXTS)
        return true;
    if (!m_textCapReported)
    {
        m_textCapReported = true;
        Log::warning("RenderDebug: %u texts wait for a display; further texts are dropped", MAX_TEXTS);
    }
    return false;
}

void RenderDebug::drawLine(const Vector3& a, const Vector3& b, const Color& color)
{
    // The room check covers both endpoints, so a line is either stored whole or dropped whole.
    if (!m_enabled || !roomForLine())
        return;
    const Vector4 c = color.toVector4();
    m_positions.pushBack(a);
    m_colors.pushBack(c);
    m_positions.pushBack(b);
    m_colors.pushBack(c);
}

void RenderDebug::drawAABBox(const AABBox& box, const Color& color)
{
    if (!m_enabled)
        return;
    const Vector3& lo = box.min;
    const Vector3& hi = box.max;
    // Corners of the face at maximum z, then the same corners at minimum z.
    const Vector3 top[4] = {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const Vector3 bottom[4] = {
        {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}};
    // Each of these lines checks the cap itself, so near the cap a box can be drawn in part.
    for (u32 i = 0; i < 4; ++i)
        drawLine(top[i], top[(i + 1) % 4], color);
    for (u32 i = 0; i < 4; ++i)
        drawLine(bottom[i], bottom[(i + 1) % 4], color);
    for (u32 i = 0; i < 4; ++i)
        drawLine(top[i], bottom[i], color);
}

void RenderDebug::drawCoordinateFrame(const Matrix4& matrix, const Vector3& scale)
{
    if (!m_enabled)
        return;
    const f32* m = matrix.m;
    // The matrix is read with element (row, column) at m[row * 4 + column]: the translation is the
    // last column and each axis is one of the first three columns.
    const Vector3 o(m[3], m[7], m[11]);
    drawLine(o, o + Vector3(m[0], m[4], m[8]) * scale.x, Color::RED);
    drawLine(o, o + Vector3(m[1], m[5], m[9]) * scale.y, Color::GREEN);
    drawLine(o, o + Vector3(m[2], m[6], m[10]) * scale.z, Color::BLUE);
}

void RenderDebug::drawPlane(const Vector3& offset, const Vector3& n, f32 d, const Color& color, f32 size,
                            f32 divisions, f32 normalLength)
{
    if (!m_enabled)
        return;
    // Each colour channel is halved by a right shift (200 becomes 100) while alpha is kept, giving
    // the dimmer colour for odd grid lines.
    const Color half(u8(color.r() >> 1), u8(color.g() >> 1), u8(color.b() >> 1), color.a());
    const f32 ax = std::fabs(n.x);
    const f32 ay = std::fabs(n.y);
    const f32 az = std::fabs(n.z);
    // The helper axis is chosen away from n's largest component so cross(n, axis) is not zero: a
    // y-dominant normal uses z, a z-dominant one uses x, and an x-dominant one or a tie uses y.
    Vector3 axis(0.0f, 1.0f, 0.0f);
    if (ay > ax && ay > az)
        axis = Vector3(0.0f, 0.0f, 1.0f);
    else if (az > ax && az > ay)
        axis = Vector3(1.0f, 0.0f, 0.0f);
    const Vector3 u = cross(n, axis).normalized() * (size / 2.0f);
    const Vector3 v = cross(n, u).normalized() * (size / 2.0f);
    // o is the plane's point nearest the origin when n has unit length.
    const Vector3 o = n * -d;
    if (divisions + 1.0f > 0.0f)
    {
        // s runs from -1 to 1 across the grid: divisions 4 gives step 0.5 and k = 0 to 4, so s =
        // -1, -0.5, 0, 0.5, 1, which is five lines each way.
        const f32 step = 2.0f / divisions;
        for (u32 k = 0; f32(k) < divisions + 1.0f; ++k)
        {
            // A cap on k keeps a huge division count from filling the line array in one call.
            if (!roomForLine())
                break;
            const f32 s = f32(k) * step - 1.0f;
            const Color& c = (k & 1) ? half : color;
            drawLine(o - u + v * s + offset, o + u + v * s + offset, c);
            drawLine(o - v + u * s + offset, o + v + u * s + offset, c);
        }
    }
    if (normalLength > 0.0f)
        drawLine(o, o + n * (size * normalLength), color);
}

void RenderDebug::drawSphere(const Vector3& centre, f32 r, const Color& color)
{
    if (!m_enabled)
        return;
    // lat is measured from the xz plane towards +y and lon turns about the y axis; every point
    // lies at distance r from centre.
    auto point = [&](f32 lat, f32 lon) {
        return centre +
               Vector3(std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)) * r;
    };
    const f32 meridianStep = PI / 32.0f;
    const f32 meridianLon = PI / 4.0f;
    // Meridians are arcs between latitudes PI / 32 apart, repeated at longitudes PI / 4 apart;
    // only drawLine's own check limits them.
    for (f32 prev = -PI / 2.0f, lat = prev + meridianStep; lat <= PI / 2.0f; prev = lat, lat += meridianStep)
    {
        for (f32 lon = 0.0f; lon <= 2.0f * PI; lon += meridianLon)
            drawLine(point(lat, lon), point(prev, lon), color);
    }
    const f32 parallelLon = PI / 16.0f;
    // Parallels lie PI / 6 of latitude apart, each made of chords PI / 16 of longitude long; near
    // the poles cos(lat) is almost zero, so those rings shrink to almost a point.
    for (f32 lat = -PI / 2.0f; lat <= PI / 2.0f; lat += PI / 6.0f)
    {
        for (f32 lon = 0.0f; lon <= 2.0f * PI; lon += parallelLon)
            drawLine(point(lat, lon), point(lat, lon + parallelLon), color);
    }
}

void RenderDebug::drawPoint(const Vector3& p, const Color& color, f32 size)
{
    if (!m_enabled)
        return;
    const f32 h = size / 2.0f;
    drawLine(p - Vector3(0.0f, 0.0f, h), p + Vector3(0.0f, 0.0f, h), color);
    drawLine(p - Vector3(0.0f, h, 0.0f), p + Vector3(0.0f, h, 0.0f), color);
    drawLine(p - Vector3(h, 0.0f, 0.0f), p + Vector3(h, 0.0f, 0.0f), color);
}

void RenderDebug::drawCurve(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                            const Color& color, u32 segments)
{
    if (!m_enabled)
        return;
    // The tangent lines from p0 to p1 and from p2 to p3 are always red, whatever color is.
    drawLine(p0, p1, Color::RED);
    drawLine(p2, p3, Color::RED);
    if (segments > 0)
    {
        // Counted in whole steps: summing a float step lets rounding add or drop the last segment.
        const f32 step = 1.0f / f32(segments);
        // roomForLine in the condition stops a long curve at the cap instead of trying every
        // remaining segment; segments = 4 gives t = 0, 0.25, 0.5, 0.75, each segment reaching t +
        // step.
        for (u32 i = 0; i < segments && roomForLine(); ++i)
        {
            const f32 t = f32(i) * step;
            drawLine(bezier(p0, p1, p2, p3, t), bezier(p0, p1, p2, p3, t + step), color);
        }
    }
    for (const Vector3* p : {&p0, &p1, &p2, &p3})
        drawPoint(*p, Color::RED, 0.1f);
}

void RenderDebug::drawFrustum(const Frustum& frustum, const Color& color)
{
    if (!m_enabled)
        return;
    // Corners 0 to 3 form one face and 4 to 7 the other, in matching order: the first eight edges
    // close each face and the last four join corner i to corner i + 4.
    static const u8 EDGES[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : EDGES)
        drawLine(frustum.corners[edge[0]], frustum.corners[edge[1]], color);
}

void RenderDebug::appendText(u32 x, u32 y, Font* font, const Style& style, const char* text)
{
    Text entry;
    entry.x = x;
    entry.y = y;
    entry.style = style;
    entry.font = font;
    // %s copies the text without interpreting it, cut to TEXT_SIZE - 1 characters, and a null text
    // becomes an empty entry.
    std::snprintf(entry.text, sizeof(entry.text), "%s", text ? text : "");
    m_texts.pushBack(entry);
}

void RenderDebug::drawText(u32 x, u32 y, Font* font, const Style& style, const char* format, ...)
{
    // The cap is checked before formatting, so a dropped text costs no formatting work.
    if (!m_enabled || !format || !roomForText())
        return;
    char text[TEXT_SIZE];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the result at 255 characters plus the NUL; appendText then copies it as a
    // plain string, so a percent sign in the result is not formatted a second time.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    appendText(x, y, font, style, text);
}

void RenderDebug::drawString(u32 x, u32 y, Font* font, const Style& style, const char* text)
{
    if (!m_enabled || !text || !roomForText())
        return;
    appendText(x, y, font, style, text);
}

Font* RenderDebug::getFont(const Uri& uri)
{
    Font* font = nullptr;
    // A cached font is keyed by the URI's hash and returned without asking the resource manager.
    if (m_fonts.find(uri.hash(), &font))
        return font;
    ResourceManager* manager = EngineLocator::m_cachedResourceMgr;
    if (!manager)
        return nullptr;
    const ResourceHandle handle = manager->make(uri, FontResource::_RTTI()->hash);
    // One handle per resource is enough to keep it; asking again for a font that failed must not
    // grow the list every frame.
    bool held = false;
    // Null handles never match, so only a live handle with the same id counts as already held.
    for (const ResourceHandle& kept : m_fontResources)
        held = held || (kept && kept.getId() == handle.getId());
    if (handle && !held)
        m_fontResources.pushBack(handle);
    FontResource* resource = handle.getResource<FontResource>();
    font = resource ? resource->getFont() : nullptr;
    // Only a found font is cached; a failure is tried again on the next call.
    if (font)
        m_fonts.insert(uri.hash(), font);
    return font;
}

void RenderDebug::display(RenderView* view, bool clearAfter)
{
    const Camera* camera = view ? view->getCamera() : nullptr;
    const Matrix4 identity;
    // Without a camera both matrices are identity, so positions are taken as clip-space
    // coordinates.
    const Matrix4& viewMatrix = camera ? camera->getViewMatrix() : identity;
    const Matrix4& projection = camera ? camera->getProjMatrix() : identity;

    if (m_device && m_lineShader)
    {
        // The two arrays grow together; should one allocation have failed, draw only what pairs up.
        const u32 total = m_positions.count() < m_colors.count() ? m_positions.count() : m_colors.count();
        for (u32 first = 0; first < total;)
        {
            // Each chunk is written to the start of the buffer: 20000 vertices with capacity 8000
            // go out as 8000, 8000 and 4000.
            const u32 chunk = total - first < m_capacity ? total - first : m_capacity;
            m_vertexData.updateVertexBuffer(m_device, VA_POSITION, m_positions.data() + first, chunk, 0);
            m_vertexData.updateVertexBuffer(m_device, VA_COLOR, m_colors.data() + first, chunk, 0);
            m_lineShader->setProjMatrix(projection);
            // Line positions are already in world space, so the view matrix alone serves as the
            // world-view matrix.
            m_lineShader->setWorldViewMatrix(viewMatrix);
            m_lineShader->setVertexData(m_vertexData);
            m_lineShader->set(0, 0);
            // The draw uses indices 0 to chunk - 1 of the fixed index buffer, which name the
            // vertices just written.
            m_device->drawPrimitive(PT_LINES, m_vertexData.getIndexBuffer(), 0, chunk);
            first += chunk;
        }
    }
    if (m_device && view)
    {
        const Viewport viewport = view->getViewport();
        // Texts need a view for its viewport; without one they are not drawn, but clearAfter still
        // empties them.
        for (const Text& text : m_texts)
            m_device->drawText(viewport, int(text.x), int(text.y), text.font, text.text, 0,
                               u32(std::strlen(text.text)), text.style.color, text.style.scale, 0, 0, 0, 0);
    }
    if (clearAfter)
        clear();
}

void RenderDebug::clear()
{
    m_positions.clear();
    m_colors.clear();
    m_texts.clear();
}
} // namespace ZORBEL
