/*
 * Implements the render device on OpenGL ES 3 over EGL contexts. initialize wraps the host's
 * current context as the main one, clones two shared contexts for loading and updating, records
 * the render state and compiles the built-in full-screen and text effects; terminate undoes this
 * and restores the host's context. Resource creation checks sizes before any GL object exists,
 * checks glGetError after the upload and deletes the object on failure. setRenderState and
 * GLStateCache leave out redundant calls, and every path that changes bindings without the cache
 * makes it forget them. Screenshots are read back on the calling thread and written by queued
 * jobs.
 */
#include "graphics/gl/RenderDeviceGL.h"

#include "application/Application.h"
#include "capabilities/DeviceCapabilities.h"
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "core/String.h"
#include "graphics/BufferObject.h"
#include "graphics/Color.h"
#include "graphics/EnableManager.h"
#include "graphics/ShaderFx.h"
#include "graphics/ShaderFxCompiler.h"
#include "math/Matrix4.h"
#include "graphics/Font.h"
#include "graphics/FontMap.h"
#include "graphics/Surface.h"
#include "graphics/GraphicsHooks.h"
#include "graphics/egl/RenderContextEGL.h"
#include "graphics/gl/RenderBufferGL.h"
#include "graphics/gl/RenderStateGL.h"
#include "graphics/gl/RenderTargetGL.h"
#include "graphics/gl/ShaderGL.h"
#include "graphics/gl/Texture2DArrayGL.h"
#include "graphics/gl/Texture2DGL.h"
#include "graphics/gl/TextureCubeMapGL.h"

#include <cstring>
#include <new>
#include <thread>

namespace ZORBEL
{
namespace
{
// Clears errors left by earlier calls so that the check after an upload sees only its own.
void clearErrors()
{
    // Stops at the first GL_NO_ERROR, and after at most 16 reads, so a driver that keeps reporting
    // errors cannot keep the loop running.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
}

u32 levelDimension(u32 size, u32 level)
{
    // Halves per level and never goes below 1: a width of 100 gives 50, 25, 12, 6, 3, 1 and then 1
    // again. Shifts of 32 or more are undefined in C++, so those levels are also 1.
    return (level < 32 && (size >> level)) ? (size >> level) : 1;
}

// Byte size and offset of a level of the surface's first (or given) face: the recorded size, or
// the size rule when the surface's records carry none (surfaces built in memory).
void levelBytes(const Surface& surface, const TextureFormatRow& row, u32 face, u32 level, u64& offset,
                u64& size)
{
    // Without an image record, the level's dimensions come from the surface size and its offset is
    // 0.
    const ImageDesc* desc = surface.getImageDesc(face, level);
    const u32 w = desc ? desc->width : levelDimension(surface.getWidth(), level);
    const u32 h = desc ? desc->height : levelDimension(surface.getHeight(), level);
    offset = desc ? desc->offset : 0;
    size = desc ? desc->size : 0;
    const bool compressed = TextureFormat::isCompressed(row.internalFormat);
    // Uncompressed levels always use the format's upload size, whatever the record says.
    // Compressed levels keep the recorded size unless it is 0.
    if (!compressed)
        size = TextureFormat::uploadSize(row, w, h);
    else if (size == 0)
        size = PixelFormat::imageSize(w, h, surface.getPixelFormat());
}

// Whether the data block holds the bytes an upload of that level will read.
bool holds(const Surface& surface, u64 offset, u64 size)
{
    // A surface without data uploads null pixels, which only reserves storage, so any size passes.
    // Otherwise the level must end within the data block.
    return !surface.getData() || offset + size <= surface.getSize();
}
} // namespace

RenderDeviceGL::RenderDeviceGL() : m_formats(TextureFormat::s_formats, 64) {}

RenderDeviceGL::~RenderDeviceGL()
{
    // Pending screenshots are finished first. Then the effects and text buffers are released while
    // the context still exists, and only after that does terminate drop the contexts.
    finishScreenshots();
    releaseBuiltIns();
    destroyStatistics();
    RenderDevice::destroy(this);
    terminate();
}

namespace
{
// Effect source compiled at start-up by ShaderFxCompiler. It is passed with its exact length,
// without the terminating zero byte. The uniform names looked up below are declared here.
const char FULLSCREEN_EFFECT[] = "semantic a_position : POSITION;semantic u_texture0 : TEXTURE0;technique "
                                 "default {vertexShader{attribute vec4     "
                                 "a_position;varying vec2       v_texcoord;void main(){v_texcoord  = "
                                 "a_position.xy * 0.5 + 0.5;gl_Position = "
                                 "a_position;}}fragmentShader{varying vec2       v_texcoord;uniform "
                                 "sampler2D  u_texture0;uniform float      "
                                 "u_minAlpha;uniform float      u_maxAlpha;void main(){vec4 color = "
                                 "texture2D( u_texture0, v_texcoord );color.a = "
                                 "clamp(color.a, u_minAlpha, u_maxAlpha);gl_FragColor = "
                                 "color;}}renderstate{blendEnable        = false;depthEnable "
                                 "       = false;depthWrite         = false;alphaEnable        = "
                                 "false;stencilEnable      = false;cullingEnable    "
                                 "  = false;polyOffsetEnable   = false;ditherEnable       = false;}}";
const char TEXT_EFFECT[] =
    "semantic a_pos : POSITION;semantic a_texcoord0 : TEXCOORD0;semantic a_col : COLOR;semantic u_mvMatrix : "
    "WORLD_VIEW_MATRIX;semantic u_projMatrix : PROJECTION_MATRIX;technique default {vertexShader {uniform "
    "mat4 "
    "u_mvMatrix;uniform mat4 u_projMatrix;attribute vec3 a_pos;attribute vec2 a_texcoord0;attribute vec4 "
    "a_col;varying "
    "vec2 v_uv;varying vec4 v_color;void main() {gl_Position = vec4(a_pos, 1.0) * u_mvMatrix * "
    "u_projMatrix;v_uv = "
    "a_texcoord0;v_color = a_col;}}fragmentShader {varying vec4 v_color;varying vec2 v_uv;uniform sampler2D "
    "u_texture0;void main() {vec4 texColor = texture2D(u_texture0, v_uv);vec4 color = (texColor * "
    "v_color);color.w = "
    "(v_color.w * texColor.w);gl_FragColor = color;}}renderState {depthEnable = false;blendEnable = "
    "true;blendSrc = "
    "one;blendDst = inv_src_alpha;}samplerstate[0] = {addressModeS = clamp;addressModeT = clamp;}}";
// An edit to either text changes its length and stops the build until the matching assert is
// changed too.
static_assert(sizeof(FULLSCREEN_EFFECT) - 1 == 731, "the full-screen effect text is used as it stands");
static_assert(sizeof(TEXT_EFFECT) - 1 == 853, "the text effect text is used as it stands");

// Hashed once at start-up. drawTextureFullscreen sets the full-screen effect's parameters by these
// keys.
const u32 TEXTURE0_HASH = hashstr("u_texture0");
const u32 MIN_ALPHA_HASH = hashstr("u_minAlpha");
const u32 MAX_ALPHA_HASH = hashstr("u_maxAlpha");

GLenum primitiveMode(EPrimitiveType type)
{
    switch (type)
    {
    case PT_TRIANGLES:
        return GL_TRIANGLES;
    case PT_TRIANGLE_STRIP:
        return GL_TRIANGLE_STRIP;
    case PT_TRIANGLE_FAN:
        return GL_TRIANGLE_FAN;
    case PT_LINES:
        return GL_LINES;
    case PT_LINE_LOOP:
        return GL_LINE_LOOP;
    case PT_LINE_STRIP:
        return GL_LINE_STRIP;
    default:
        // Any type not listed above draws as points.
        return GL_POINTS;
    }
}

void enable(GLenum capability, bool on)
{
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

// A usable program for technique 0 without combination flags: built-in effects must have one.
bool hasDefaultProgram(ShaderFx* fx)
{
    Technique* technique = fx ? fx->getTechnique(0) : nullptr;
    return technique && technique->shaders[0];
}
} // namespace

bool RenderDeviceGL::createBuiltInEffects()
{
    ShaderFxCompiler fullscreen(this);
    m_fullscreenEffect = fullscreen.compileString(FULLSCREEN_EFFECT, sizeof(FULLSCREEN_EFFECT) - 1);
    ShaderFxCompiler text(this);
    m_textEffect = text.compileString(TEXT_EFFECT, sizeof(TEXT_EFFECT) - 1);
    if (!hasDefaultProgram(m_fullscreenEffect.get()) || !hasDefaultProgram(m_textEffect.get()))
        return false;

    // Each character is a quad of four vertices drawn as two triangles. Character 1 uses vertices
    // 4 to 7 through the indices 4, 5, 6, 4, 7, 6. The u16 casts need 4 * MAX_TEXT_CHARACTERS to
    // fit in 16 bits.
    for (u32 k = 0; k < MAX_TEXT_CHARACTERS; ++k)
    {
        const u16 v = u16(4 * k);
        const u16 quad[6] = {v, u16(v + 1), u16(v + 2), v, u16(v + 3), u16(v + 2)};
        std::memcpy(&m_quadIndices[6 * k], quad, sizeof(quad));
    }
    // drawText picks among these by the low bit of a counter. Each one gets the same index list,
    // written once here and never rewritten.
    for (VertexData& data : m_textVertexData)
    {
        // Each buffer holds streams of positions (12 bytes), first texture coordinates (8) and
        // colors (16) for MAX_TEXT_VERTICES vertices, with 2-byte indices.
        if (!data.createVertexBuffer(this, VAF_POSITION | VAF_TEXCOORD0 | VAF_COLOR, MAX_TEXT_VERTICES) ||
            !data.createIndexBuffer(this, 2, MAX_TEXT_CHARACTERS * 6) ||
            !data.updateIndexBuffer(this, m_quadIndices, MAX_TEXT_CHARACTERS * 6, 0))
            return false;
    }
    return true;
}

// Each step here tolerates members that are already released, so it runs both after a failed
// initialize and again during shutdown.
void RenderDeviceGL::releaseBuiltIns()
{
    for (VertexData& data : m_textVertexData)
        data.destroy(this);
    m_textEffect.reset();
    m_fullscreenEffect.reset();
}

// Performs the destructor's teardown in the same order ahead of destruction, so the contexts go
// away only after everything that needs them.
bool RenderDeviceGL::onShutdown()
{
    finishScreenshots();
    releaseBuiltIns();
    destroyStatistics();
    RenderDevice::destroy(this);
    terminate();
    return true;
}

bool RenderDeviceGL::createContext()
{
    // The main context is whatever the host has current on this thread. Without one it stays null,
    // and initialize reports that.
    m_contexts[CONTEXT_MAIN].reset(ExternalRenderContextEGL::create());
    if (m_contexts[CONTEXT_MAIN])
    {
        // The load and update contexts share the main context's objects. Either can be null if EGL
        // refuses, and the matching initialize...Thread then returns false.
        m_contexts[CONTEXT_LOAD].reset(m_contexts[CONTEXT_MAIN]->clone(true));
        m_contexts[CONTEXT_UPDATE].reset(m_contexts[CONTEXT_MAIN]->clone(true));
    }
    // Returns true even without a context; callers test m_contexts[CONTEXT_MAIN] instead.
    return true;
}

void RenderDeviceGL::createStatistics()
{
    destroyStatistics();
    const GraphicsHooks& hooks = GraphicsHooks::registered();
    // Statistics are made only when both hooks exist, so nothing is created without the means to
    // free it again.
    if (!hooks.createStatistic || !hooks.destroyStatistic)
        return;
    m_destroyStatistic = hooks.destroyStatistic;
    // The hooks get pointers to the counters that drawPrimitive increases on every draw.
    m_statistics[0] = hooks.createStatistic("graphics::numDrawCalls", &m_numDrawCalls);
    m_statistics[1] = hooks.createStatistic("graphics::numTriangles", &m_numTriangles);
}

void RenderDeviceGL::destroyStatistics()
{
    for (void*& statistic : m_statistics)
    {
        // Entries are cleared whether or not they were released, so a second call finds nothing to
        // do.
        if (statistic && m_destroyStatistic)
            m_destroyStatistic(statistic);
        statistic = nullptr;
    }
}

bool RenderDeviceGL::initialize()
{
    createStatistics();
    createContext();
    m_hasContext = m_contexts[CONTEXT_MAIN] != nullptr;
    // The initializing thread has the main context current, so it becomes the thread on which
    // stateCache trusts the cache.
    m_cacheThread = std::this_thread::get_id();
    invalidateStateCache();
    // Without a context there is nothing to draw with; the caller goes on without a device.
    if (!m_hasContext)
        return false;
    // Reads the context's present state into RenderState::DEFAULT and copies it as the device's
    // record, so later setRenderState calls compare against what the driver really holds.
    captureRenderState(RenderState::DEFAULT);
    m_renderState = RenderState::DEFAULT;
    // Nothing may later draw with a missing built-in effect, so a device without them is none.
    // The compiler has logged why; the caller says what it does instead.
    if (!createBuiltInEffects())
    {
        // Releases whichever built-in effect or buffer was already made before the failure.
        releaseBuiltIns();
        return false;
    }
    return true;
}

void RenderDeviceGL::terminate()
{
    // Managed contexts unbind the calling thread's context when destroyed; the context (and
    // surfaces) that was current when the device started is made current again, so the host can
    // go on with it, and make another device on it, as it could before.
    m_contexts[CONTEXT_UPDATE].reset();
    m_contexts[CONTEXT_LOAD].reset();
    // bind restores the host's context with the surfaces recorded when it was wrapped. A failure
    // is logged, and the teardown goes on anyway.
    if (m_contexts[CONTEXT_MAIN] && !m_contexts[CONTEXT_MAIN]->bind())
        Log::warning("graphics: the context current before the device started cannot be made current again");
    m_contexts[CONTEXT_MAIN].reset();
    m_contexts[CONTEXT_PRESENT].reset();
    m_hasContext = false;
    // m_hasContext is already false, so stateCache returns null until the device is initialized
    // again.
    invalidateStateCache();
}

void RenderDeviceGL::setClearColor(float r, float g, float b, float a)
{
    // The color is recorded even without a context, and only sent to GL when a context exists.
    m_clearColor = Vector4(r, g, b, a);
    if (m_hasContext)
        glClearColor(r, g, b, a);
}

void RenderDeviceGL::setClearColor(const Vector4& color)
{
    setClearColor(color.x, color.y, color.z, color.w);
}

void RenderDeviceGL::setClearDepth(float depth)
{
    if (m_hasContext)
        glClearDepthf(depth);
}

void RenderDeviceGL::setClearStencil(u32 stencil)
{
    if (m_hasContext)
        glClearStencil(GLint(stencil));
}

void RenderDeviceGL::clear(u32 flags)
{
    GLbitfield bits = 0;
    if (flags & CLEAR_COLOR)
        bits |= GL_COLOR_BUFFER_BIT;
    if (flags & CLEAR_DEPTH)
        bits |= GL_DEPTH_BUFFER_BIT;
    if (flags & CLEAR_STENCIL)
        bits |= GL_STENCIL_BUFFER_BIT;
    // Flags that name none of the three buffers issue no clear at all.
    if (m_hasContext && bits)
        glClear(bits);
}

void RenderDeviceGL::setViewport(const Viewport& viewport)
{
    // Compared with the last viewport set through this device; a viewport changed directly in GL
    // is not seen here.
    if (viewport == m_viewport)
        return;
    m_viewport = viewport;
    if (m_hasContext)
        glViewport(GLint(viewport.x), GLint(viewport.y), GLsizei(viewport.width), GLsizei(viewport.height));
}

GLStateCache* RenderDeviceGL::stateCache()
{
    // A thread check rather than asking EGL for the current context, which costs more than the
    // calls the cache saves.
    if (!m_hasContext || m_cacheThread != std::this_thread::get_id())
        return nullptr;
    // When the device's state epoch has moved on since the cache was filled, the cache is emptied
    // and stamped with the new epoch before use.
    const u32 epoch = getStateEpoch();
    if (m_stateCache.epoch != epoch)
        m_stateCache.reset(epoch);
    return &m_stateCache;
}

void RenderDeviceGL::textureBindingChanged(GLenum target)
{
    GLStateCache* cache = stateCache();
    if (!cache)
        return;
    // Indices follow GLStateCache's target order: 2D is 0, cube map 1, 2D array 2. Any other
    // target leaves the cache as it is.
    if (target == GL_TEXTURE_2D)
        cache->forgetTextures(0);
    else if (target == GL_TEXTURE_CUBE_MAP)
        cache->forgetTextures(1);
    else if (target == GL_TEXTURE_2D_ARRAY)
        cache->forgetTextures(2);
}

void RenderDeviceGL::arrayBufferChanged()
{
    if (GLStateCache* cache = stateCache())
        cache->arrayBufferKnown = false;
}

void RenderDeviceGL::disableVertexArrays()
{
    if (!m_hasContext)
        return;
    // Every location the cache tracks is switched off in GL. The cache then forgets those
    // locations, so the next draw sends both the switch and the pointer again.
    for (u32 location = 0; location < GLStateCache::MAX_ATTRIBUTES; ++location)
        glDisableVertexAttribArray(location);
    forgetVertexBindings();
}

void RenderDeviceGL::forgetVertexBindings()
{
    GLStateCache* cache = stateCache();
    if (!cache)
        return;
    cache->arrayBufferKnown = false;
    for (u32 location = 0; location < GLStateCache::MAX_ATTRIBUTES; ++location)
        cache->forgetAttribute(location);
}

bool RenderDeviceGL::initializeLoadThread()
{
    leaveCacheThread();
    return m_contexts[CONTEXT_LOAD] && m_contexts[CONTEXT_LOAD]->bind();
}

void RenderDeviceGL::releaseLoadThread()
{
    // Unbinds only when the load context is current on this thread, so a context the thread holds
    // for another reason is left alone.
    if (m_contexts[CONTEXT_LOAD] && m_contexts[CONTEXT_LOAD]->isCurrent())
        m_contexts[CONTEXT_LOAD]->unbind();
}

void RenderDeviceGL::releaseUpdateThread()
{
    if (m_contexts[CONTEXT_UPDATE] && m_contexts[CONTEXT_UPDATE]->isCurrent())
        m_contexts[CONTEXT_UPDATE]->unbind();
}

bool RenderDeviceGL::initializeUpdateThread()
{
    leaveCacheThread();
    return m_contexts[CONTEXT_UPDATE] && m_contexts[CONTEXT_UPDATE]->bind();
}

void RenderDeviceGL::leaveCacheThread()
{
    // The main context is no longer current on this thread: its cache would describe another.
    if (m_cacheThread == std::this_thread::get_id())
        m_cacheThread = std::thread::id();
}

void RenderDeviceGL::sync()
{
    // glFinish blocks until every command already issued on the current context has completed.
    if (m_hasContext)
        glFinish();
}

void RenderDeviceGL::flush()
{
    if (m_hasContext)
        glFlush();
}

void RenderDeviceGL::renderBegin()
{
    // Render and load sections share m_mutex, so a frame on the main thread and a worker's load
    // never overlap.
    m_mutex.lock();
}

void RenderDeviceGL::renderEnd()
{
    m_mutex.unlock();
}

void RenderDeviceGL::loadBegin()
{
    m_mutex.lock();
    // Flushes the calling thread's current context after taking the lock, before the load's own
    // commands begin.
    flush();
}

void RenderDeviceGL::loadEnd()
{
    // The worker's commands must be submitted before the main context may use its objects.
    flush();
    m_mutex.unlock();
}

void RenderDeviceGL::setRenderState(const RenderState& state, bool force)
{
    if (!m_hasContext)
        return;
    // Forcing says the context may have been changed behind the device: the bindings too.
    if (force)
        invalidateStateCache();
    RenderState& c = m_renderState;
    // With force, every field is sent whatever the record says, so the driver and m_renderState
    // agree again afterwards.
    auto differs = [force](const auto& a, const auto& b) { return force || !(a == b); };
    // Blend colors are compared byte by byte: -0.0 and 0.0 count as different, while a NaN with
    // the same bits counts as equal.
    auto same4 = [](const f32* a, const f32* b) { return std::memcmp(a, b, 4 * sizeof(f32)) == 0; };

    if (differs(c.blendEnable, state.blendEnable))
        enable(GL_BLEND, c.blendEnable = state.blendEnable);
    // These four fields go to GL in a single call, so a change in any one of them sends all four.
    if (force || c.blendSrcRGB != state.blendSrcRGB || c.blendDstRGB != state.blendDstRGB ||
        c.blendSrcAlpha != state.blendSrcAlpha || c.blendDstAlpha != state.blendDstAlpha)
    {
        c.blendSrcRGB = state.blendSrcRGB;
        c.blendDstRGB = state.blendDstRGB;
        c.blendSrcAlpha = state.blendSrcAlpha;
        c.blendDstAlpha = state.blendDstAlpha;
        glBlendFuncSeparate(RenderStateGL::toGL(c.blendSrcRGB), RenderStateGL::toGL(c.blendDstRGB),
                            RenderStateGL::toGL(c.blendSrcAlpha), RenderStateGL::toGL(c.blendDstAlpha));
    }
    if (force || !same4(c.blendColor, state.blendColor))
    {
        std::memcpy(c.blendColor, state.blendColor, sizeof(c.blendColor));
        glBlendColor(c.blendColor[0], c.blendColor[1], c.blendColor[2], c.blendColor[3]);
    }
    if (force || c.blendEquationRGB != state.blendEquationRGB ||
        c.blendEquationAlpha != state.blendEquationAlpha)
    {
        c.blendEquationRGB = state.blendEquationRGB;
        c.blendEquationAlpha = state.blendEquationAlpha;
        glBlendEquationSeparate(RenderStateGL::toGL(c.blendEquationRGB),
                                RenderStateGL::toGL(c.blendEquationAlpha));
    }

    if (differs(c.depthEnable, state.depthEnable))
        enable(GL_DEPTH_TEST, c.depthEnable = state.depthEnable);
    if (differs(c.depthWrite, state.depthWrite))
        glDepthMask((c.depthWrite = state.depthWrite) ? GL_TRUE : GL_FALSE);
    if (differs(c.depthFunc, state.depthFunc))
        glDepthFunc(RenderStateGL::toGL(c.depthFunc = state.depthFunc));
    if (force || c.depthNear != state.depthNear || c.depthFar != state.depthFar)
    {
        c.depthNear = state.depthNear;
        c.depthFar = state.depthFar;
        glDepthRangef(c.depthNear, c.depthFar);
    }

    if (differs(c.scissorEnable, state.scissorEnable))
        enable(GL_SCISSOR_TEST, c.scissorEnable = state.scissorEnable);
    if (force || c.scissorX != state.scissorX || c.scissorY != state.scissorY ||
        c.scissorWidth != state.scissorWidth || c.scissorHeight != state.scissorHeight)
    {
        c.scissorX = state.scissorX;
        c.scissorY = state.scissorY;
        c.scissorWidth = state.scissorWidth;
        c.scissorHeight = state.scissorHeight;
        glScissor(c.scissorX, c.scissorY, c.scissorWidth, c.scissorHeight);
    }

    if (differs(c.stencilEnable, state.stencilEnable))
        enable(GL_STENCIL_TEST, c.stencilEnable = state.stencilEnable);
    // stencilWrite is passed to GL directly as the stencil write mask.
    if (differs(c.stencilWrite, state.stencilWrite))
        glStencilMask(c.stencilWrite = state.stencilWrite);
    if (force || c.stencilFunc != state.stencilFunc || c.stencilRef != state.stencilRef ||
        c.stencilMask != state.stencilMask)
    {
        c.stencilFunc = state.stencilFunc;
        c.stencilRef = state.stencilRef;
        c.stencilMask = state.stencilMask;
        glStencilFunc(RenderStateGL::toGL(c.stencilFunc), c.stencilRef, c.stencilMask);
    }
    if (force || c.stencilOpFail != state.stencilOpFail || c.stencilOpZFail != state.stencilOpZFail ||
        c.stencilOpZPass != state.stencilOpZPass)
    {
        c.stencilOpFail = state.stencilOpFail;
        c.stencilOpZFail = state.stencilOpZFail;
        c.stencilOpZPass = state.stencilOpZPass;
        glStencilOp(RenderStateGL::toGL(c.stencilOpFail), RenderStateGL::toGL(c.stencilOpZFail),
                    RenderStateGL::toGL(c.stencilOpZPass));
    }

    if (force || c.colorMaskR != state.colorMaskR || c.colorMaskG != state.colorMaskG ||
        c.colorMaskB != state.colorMaskB || c.colorMaskA != state.colorMaskA)
    {
        c.colorMaskR = state.colorMaskR;
        c.colorMaskG = state.colorMaskG;
        c.colorMaskB = state.colorMaskB;
        c.colorMaskA = state.colorMaskA;
        glColorMask(c.colorMaskR, c.colorMaskG, c.colorMaskB, c.colorMaskA);
    }

    if (differs(c.cullingEnable, state.cullingEnable))
        enable(GL_CULL_FACE, c.cullingEnable = state.cullingEnable);
    if (differs(c.cullingMode, state.cullingMode))
        glCullFace(RenderStateGL::toGL(c.cullingMode = state.cullingMode));

    // The alpha test has no OpenGL ES equivalent; effects that read it get the cached values.
    c.alphaEnable = state.alphaEnable;
    c.alphaFunc = state.alphaFunc;
    c.alphaRef = state.alphaRef;

    if (differs(c.polyOffsetEnable, state.polyOffsetEnable))
        enable(GL_POLYGON_OFFSET_FILL, c.polyOffsetEnable = state.polyOffsetEnable);
    if (force || c.polyOffsetFactor != state.polyOffsetFactor || c.polyOffsetUnits != state.polyOffsetUnits)
    {
        c.polyOffsetFactor = state.polyOffsetFactor;
        c.polyOffsetUnits = state.polyOffsetUnits;
        glPolygonOffset(c.polyOffsetFactor, c.polyOffsetUnits);
    }
    if (differs(c.ditherEnable, state.ditherEnable))
        enable(GL_DITHER, c.ditherEnable = state.ditherEnable);
    if (differs(c.lineWidth, state.lineWidth))
        glLineWidth(c.lineWidth = state.lineWidth);
}

void RenderDeviceGL::drawPrimitive(EPrimitiveType type, const IndexBuffer* indices, u32 start, u32 count)
{
    // One writer: a plain load and store keeps the locked add off every draw.
    m_numDrawCalls.store(m_numDrawCalls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (indices)
    {
        // A count of 0 draws the whole index buffer.
        if (count == 0)
            count = indices->getElementCount();
        // The draw has already been counted above, even when nothing is drawn here.
        if (count == 0 || !m_hasContext)
            return;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->id());
        const u32 size = indices->getElementSize();
        // start is in indices, and the byte offset is start times the index size: start 6 with
        // 2-byte indices reads from byte 12.
        glDrawElements(primitiveMode(type), GLsizei(count), size == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(uintptr_t(u64(size) * start)));
        // Unbound again so the element buffer binding does not outlast this draw.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    else if (count > 0 && m_hasContext)
    {
        const EnableManager* switches = Locator::find<EnableManager>();
        // With the wireframe switch on, each group of three vertices counted from 0 is also
        // outlined as a line loop, and then the normal draw follows.
        if (switches && switches->isEnabled(EnableManager::SWITCH_WIREFRAME))
        {
            for (u32 i = 0; i < count; i += 3)
                glDrawArrays(GL_LINE_LOOP, GLint(i), 3);
        }
        glDrawArrays(primitiveMode(type), GLint(start), GLsizei(count));
    }
    // Counted from the requested count: 9 vertices of a triangle list make 3 triangles and a
    // 6-vertex strip makes 4. Other primitive types add nothing.
    u32 triangles = 0;
    if (type == PT_TRIANGLES)
        triangles = count / 3;
    else if (type == PT_TRIANGLE_STRIP && count >= 3)
        triangles = count - 2;
    if (triangles)
        m_numTriangles.store(m_numTriangles.load(std::memory_order_relaxed) + int(triangles),
                             std::memory_order_relaxed);
}

void RenderDeviceGL::drawText(const Viewport& viewport, int x, int y, const Font* font, const char* text,
                              u32 start, u32 length, const Color& color, float scale, int clipX, int clipY,
                              u32 clipWidth, u32 clipHeight)
{
    if (!text || !font || !font->getFontMap() || !m_textEffect)
        return;
    // A length of 0 means the text runs from start up to its terminating zero byte.
    u32 n = length ? length : u32(std::strlen(text + start));
    // The scratch arrays hold this many characters; the rest of a longer text is not drawn.
    if (n > MAX_TEXT_CHARACTERS)
        n = MAX_TEXT_CHARACTERS;
    if (n == 0)
        return;

    Matrix4 projection;
    projection.buildOrthographic(0.0f, f32(viewport.width), f32(viewport.height), 0.0f, -1.0f, 1.0f);
    const Vector4 rgba = color.toVector4();
    const FontMap* map = font->getFontMap();
    f32 penX = f32(x);
    u32 vertices = 0;
    for (u32 i = 0; i < n; ++i)
    {
        // Read as unsigned, so bytes above 127 look up the glyph table instead of becoming
        // negative.
        const u8 c = u8(text[start + i]);
        // Control bytes, bytes past the table and a NUL inside the range draw nothing.
        const FontMap::Glyph* glyph = c >= FontMap::FIRST_CHARACTER ? map->getGlyph(c) : nullptr;
        if (!glyph)
            continue;
        for (u32 k = 0; k < 4; ++k)
        {
            const Vector3& corner = glyph->corners[k];
            // Glyph corners are scaled about the pen position and the baseline y; z is scaled too.
            m_textPositions[vertices] =
                Vector3(penX + corner.x * scale, f32(y) + corner.y * scale, corner.z * scale);
            m_textTexCoords[vertices] = glyph->texCoords[k];
            m_textColors[vertices] = rgba;
            ++vertices;
        }
        penX += f32(glyph->advance) * scale;
    }
    if (vertices == 0)
        return;

    // Consecutive calls alternate between two vertex buffers, so a text never overwrites the
    // buffer the previous call just drew from.
    VertexData& data = m_textVertexData[m_textCounter & 1];
    ++m_textCounter;
    // Only the first vertices entries of each stream change. The index list was written at
    // start-up.
    data.updateVertexBuffer(this, VA_POSITION, m_textPositions, vertices, 0);
    data.updateVertexBuffer(this, VA_TEXCOORD0, m_textTexCoords, vertices, 0);
    data.updateVertexBuffer(this, VA_COLOR, m_textColors, vertices, 0);

    ShaderFx& fx = *m_textEffect;
    fx.setProjMatrix(projection);
    fx.setWorldViewMatrix(Matrix4());
    fx.setTexture(0, font->getTexture());
    fx.setVertexData(data);
    fx.set(0, 0);

    const bool clipped = clipWidth != 0 && clipHeight != 0;
    RenderState kept;
    if (clipped)
    {
        // The current state is kept so that the scissor can be undone after the draw.
        kept = m_renderState;
        RenderState scissor = m_renderState;
        scissor.scissorEnable = true;
        scissor.scissorX = clipX;
        // The clip is measured from the top, while GL scissors are measured from the bottom: a
        // viewport height of 600 with clip y 100 and height 50 gives a scissor y of 600 - 150 =
        // 450.
        scissor.scissorY = i32(viewport.height) - (i32(clipHeight) + clipY);
        scissor.scissorWidth = i32(clipWidth);
        scissor.scissorHeight = i32(clipHeight);
        setRenderState(scissor, false);
    }
    EnableManager* switches = Locator::find<EnableManager>();
    const bool wireframe = switches && switches->isEnabled(EnableManager::SWITCH_WIREFRAME);
    // The switch is turned back on afterwards only when it was on before.
    if (wireframe)
        switches->setEnabled(EnableManager::SWITCH_WIREFRAME, false);
    // Each glyph contributes 4 vertices and 6 indices: 10 glyphs give 40 vertices and 60 indices.
    drawPrimitive(PT_TRIANGLES, data.getIndexBuffer(), 0, vertices / 4 * 6);
    if (wireframe)
        switches->setEnabled(EnableManager::SWITCH_WIREFRAME, true);
    if (clipped)
        setRenderState(kept, false);
}

void RenderDeviceGL::renderScreenAlignedQuad()
{
    if (!m_hasContext)
        return;
    // The four corners of the clip-space square as x, y, z, w, in strip order; the two triangles
    // they form cover the whole viewport.
    static const f32 QUAD[16] = {1, 1, 0, 1, -1, 1, 0, 1, 1, -1, 0, 1, -1, -1, 0, 1};
    // Both buffers are unbound, so the pointer below is a client-memory address and the draw reads
    // QUAD directly.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, QUAD);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    if (GLStateCache* cache = stateCache())
    {
        // Records what GL now holds, so the next bind of a stream is neither skipped wrongly nor
        // repeated.
        cache->arrayBuffer = 0;
        cache->arrayBufferKnown = true;
        // Switched off, but pointing at the client array until a stream is bound there again.
        cache->forgetAttribute(0);
        cache->attributeKnown |= 1u;
        cache->attributeEnabled &= ~1u;
    }
}

void RenderDeviceGL::drawTextureFullscreen(const Texture* texture, const Viewport* clip, float minAlpha,
                                           float maxAlpha)
{
    if (!m_fullscreenEffect)
        return;
    ShaderParamBlock& params = m_fullscreenEffect->getParameters();
    // Parameters are set by the precomputed uniform hashes, one value each.
    params.set(THashTable<u32>::Key{TEXTURE0_HASH}, texture, 1);
    params.set(THashTable<u32>::Key{MIN_ALPHA_HASH}, &minAlpha, 1);
    params.set(THashTable<u32>::Key{MAX_ALPHA_HASH}, &maxAlpha, 1);
    m_fullscreenEffect->set(0, 0);
    // The quad draws under the default state; a clip is applied on top of that and removed again
    // after the draw.
    setRenderState(RenderState::DEFAULT, false);
    if (!clip)
    {
        renderScreenAlignedQuad();
        return;
    }
    const RenderState kept = m_renderState;
    RenderState scissor = m_renderState;
    scissor.scissorEnable = true;
    // Unlike drawText's clip, this rectangle is taken as a GL rectangle measured from the
    // bottom-left, the same as Viewport.
    scissor.scissorX = i32(clip->x);
    scissor.scissorY = i32(clip->y);
    scissor.scissorWidth = i32(clip->width);
    scissor.scissorHeight = i32(clip->height);
    setRenderState(scissor, false);
    renderScreenAlignedQuad();
    setRenderState(kept, false);
}

RenderDeviceGL::ScreenshotJob::ScreenshotJob(const String& fileName, FileSystem* fileSystem)
    : m_fileName(fileName), m_fileSystem(fileSystem)
{
}

int RenderDeviceGL::ScreenshotJob::onExecute(void* /*data*/)
{
    // Runs on the queue's worker and writes the pixels read on the render thread to the file; 0
    // means success.
    m_saved = m_surface.save(m_fileSystem, m_fileName.c_str());
    return m_saved ? 0 : 1;
}

void RenderDeviceGL::ScreenshotJob::onComplete(int result)
{
    // Runs when results are collected; a failed write is only logged.
    if (result != 0)
        Log::warning("Screenshot \"%s\" was not written", m_fileName.c_str());
}

bool RenderDeviceGL::captureScreenshot(const String& fileName, const Texture* source)
{
    // Screenshots are written only through the local file system.
    FileSystem* fileSystem = FileSystemLocator::getSpecific<LocalFileSystem>();
    if (!m_hasContext || !fileSystem || !Surface::isSaveFormat(fileName.c_str()))
        return false;
    // Each pending job holds a full copy of the pixels, so the number waiting to be written is
    // capped.
    if (m_screenshots.size() >= MAX_PENDING_SCREENSHOTS)
    {
        Log::warning("Screenshot \"%s\" refused: %u are still being written", fileName.c_str(),
                     MAX_PENDING_SCREENSHOTS);
        return false;
    }
    // Only a 2D texture can be attached as the read source below.
    if (source && source->getType() != TT_2D)
        return false;

    GLuint frameBuffer = 0;
    GLint previous = 0;
    Viewport rect = m_viewport;
    clearErrors();
    if (source)
    {
        // The previous frame buffer binding is saved so that the host's binding can be restored
        // afterwards.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        // A texture source is read whole from its origin; otherwise the current viewport is read.
        rect = Viewport{0, 0, source->getWidth(), source->getHeight()};
        glGenFramebuffers(1, &frameBuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
        // Attaching level 0 of the texture to a temporary frame buffer lets glReadPixels read from
        // it.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               static_cast<const Texture2DGL*>(source)->id(), 0);
    }
    auto job = std::make_unique<ScreenshotJob>(fileName, fileSystem);
    Surface& surface = job->getSurface();
    // The surface is sized for RGBA8 before the read. A zero-sized rectangle or a failed
    // allocation skips the read.
    surface.set(rect.width, rect.height, 0, PF_RGBA8, TT_2D, 1, 1, nullptr, 0);
    bool ok =
        rect.width && rect.height && surface.resize(rect.width, rect.height, PF_RGBA8) && surface.getData();
    if (ok && (!source || glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE))
    {
        // Pack alignment 1 gives tightly packed rows in the surface; afterwards it is set back to
        // 4, the GL default.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(GLint(rect.x), GLint(rect.y), GLsizei(rect.width), GLsizei(rect.height), GL_RGBA,
                     GL_UNSIGNED_BYTE, surface.getData());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // Errors were cleared at the start, so this sees only errors raised since then, including
        // the read.
        ok = glGetError() == GL_NO_ERROR;
    }
    else
    {
        ok = false;
    }
    if (source)
    {
        // Restored and deleted on both success and failure.
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        glDeleteFramebuffers(1, &frameBuffer);
    }
    if (!ok)
        return false;
    // The job is queued first and then kept in the list; onUpdate removes it from the list once it
    // is done.
    m_screenshotQueue.enqueue(job.get(), nullptr, false, false);
    m_screenshots.push_back(std::move(job));
    return true;
}

void RenderDeviceGL::onUpdate()
{
    if (m_screenshotQueue.collectResults() == 0)
        return;
    // Walking backwards lets swap-and-pop remove a done job without skipping the one moved into
    // its place, which has already been visited.
    for (size_t i = m_screenshots.size(); i-- > 0;)
    {
        if (m_screenshots[i]->getState() != IJob::STATE_DONE)
            continue;
        std::swap(m_screenshots[i], m_screenshots.back());
        m_screenshots.pop_back();
    }
}

void RenderDeviceGL::finishScreenshots()
{
    // A screenshot asked for is written even when the device goes away in the same frame.
    for (;;)
    {
        m_screenshotQueue.collectResults();
        bool pending = false;
        for (const auto& job : m_screenshots)
            pending = pending || job->getState() != IJob::STATE_DONE;
        if (!pending)
            break;
        // Yields between polls instead of sleeping, which blocks the caller until every job is
        // done.
        std::this_thread::yield();
    }
    m_screenshots.clear();
}

void RenderDeviceGL::swap()
{
    const Application* application = Application::s_instance;
    // The interval changes only when the application's vsync flag differs from it; without an
    // application nothing happens.
    if (!application || u8(application->m_vsync ? 1 : 0) == m_swapInterval)
        return;
    // Toggled between 0 and 1, which after the comparison above always matches the vsync flag.
    m_swapInterval = m_swapInterval ? 0 : 1;
    if (m_contexts[CONTEXT_PRESENT])
        m_contexts[CONTEXT_PRESENT]->setSwapInterval(m_swapInterval);
}

void RenderDeviceGL::setPresentationContext(std::unique_ptr<RenderContext> context)
{
    // Replaces any previous presentation context, which is destroyed.
    m_contexts[CONTEXT_PRESENT] = std::move(context);
}

void RenderDeviceGL::addCapabilities(DeviceCapabilities* table)
{
    if (!table || !m_hasContext)
        return;
    clearErrors();
    if (const GLubyte* version = glGetString(GL_VERSION))
        table->setCapability<String>(GRAPHICS_LAYER_VERSION, String(reinterpret_cast<const char*>(version)));
    table->setCapability<bool>(GRAPHICS_NPOT_SUPPORT,
                               isExtensionSupported("OES_texture_npot") ||
                                   isExtensionSupported("GL_ARB_texture_non_power_of_two"));
    table->setCapability<bool>(GRAPHICS_TEXTURE_STORAGE_SUPPORT,
                               isExtensionSupported("GL_ARB_texture_storage"));
    table->setCapability<bool>(GRAPHICS_3D_TEXTURE_SUPPORT, isExtensionSupported("GL_OES_texture_3D") ||
                                                                isExtensionSupported("GL_EXT_texture3D"));
    if (const GLubyte* vendor = glGetString(GL_VENDOR))
        table->setCapability<String>(GRAPHICS_VENDOR, String(reinterpret_cast<const char*>(vendor)));

    struct Limit
    {
        CapabilityType type;
        GLenum name;
    };
    static const Limit LIMITS[] = {
        {GRAPHICS_MAX_TEXTURE_IMAGE_UNITS, GL_MAX_TEXTURE_IMAGE_UNITS},
        {GRAPHICS_MAX_VERTEX_TEXTURE_IMAGE_UNITS, GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS},
        {GRAPHICS_MAX_TEXTURE_SIZE, GL_MAX_TEXTURE_SIZE},
        {GRAPHICS_MAX_CUBE_MAP_TEXTURE_SIZE, GL_MAX_CUBE_MAP_TEXTURE_SIZE},
        {GRAPHICS_MAX_VERTEX_ATTRIBS, GL_MAX_VERTEX_ATTRIBS},
        {GRAPHICS_MAX_VERTEX_UNIFORM_VECTORS, GL_MAX_VERTEX_UNIFORM_VECTORS},
        {GRAPHICS_MAX_FRAGMENT_UNIFORM_VECTORS, GL_MAX_FRAGMENT_UNIFORM_VECTORS},
        {GRAPHICS_MAX_VARYING_VECTORS, GL_MAX_VARYING_VECTORS},
        {GRAPHICS_MAX_RENDERBUFFER_SIZE, GL_MAX_RENDERBUFFER_SIZE},
        {GRAPHICS_NUM_COMPRESSED_TEXTURE_FORMATS, GL_NUM_COMPRESSED_TEXTURE_FORMATS},
        {GRAPHICS_NUM_SHADER_BINARY_FORMATS, GL_NUM_SHADER_BINARY_FORMATS},
    };
    // A query the driver refuses leaves its capability unset rather than storing a made-up value.
    clearErrors();
    for (const Limit& limit : LIMITS)
    {
        GLint value = 0;
        glGetIntegerv(limit.name, &value);
        if (glGetError() == GL_NO_ERROR)
            table->setCapability<i32>(limit.type, i32(value));
    }
    GLint dims[2] = {};
    // Returns two values: the maximum viewport width, then the maximum height.
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    if (glGetError() == GL_NO_ERROR)
    {
        table->setCapability<i32>(GRAPHICS_MAX_VIEWPORT_WIDTH, i32(dims[0]));
        table->setCapability<i32>(GRAPHICS_MAX_VIEWPORT_HEIGHT, i32(dims[1]));
    }
    GLfloat anisotropy = 0.0f;
    // An extension query. Where the extension is absent the call raises an error, and the
    // capability stays unset.
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    if (glGetError() == GL_NO_ERROR)
        table->setCapability<f32>(GRAPHICS_MAX_ANISOTROPY, f32(anisotropy));
}

void RenderDeviceGL::captureRenderState(RenderState& out)
{
    if (m_hasContext)
        RenderStateGL::capture(out);
}

Texture* RenderDeviceGL::createTexture(const Surface& surface)
{
    // Types other than 2D, cube map and 2D array, such as render buffers, are not made from a
    // surface here.
    switch (surface.getTextureType())
    {
    case TT_2D:
        return createTexture2D(surface);
    case TT_CUBEMAP:
        return createCubemap(surface);
    case TT_2D_ARRAY:
        return createTextureArray(surface);
    default:
        return nullptr;
    }
}

Texture2DGL* RenderDeviceGL::createTexture2D(const Surface& surface)
{
    const TextureFormatRow* row = findFormat(surface.getPixelFormat());
    if (!m_hasContext || !row || !surface.getWidth() || !surface.getHeight())
        return nullptr;
    const bool compressed = TextureFormat::isCompressed(row->internalFormat);
    const u32 mipCount = surface.getMipCount();
    const unsigned char* data = surface.getData();

    // Everything is checked before any API object exists, so a refused surface leaks nothing.
    const u32 uploads = mipCount ? mipCount : 1;
    // A mip count of 0 uploads one level and generates the rest afterwards; otherwise every level
    // comes from the surface.
    for (u32 i = 0; i < uploads; ++i)
    {
        u64 offset = 0;
        u64 size = 0;
        levelBytes(surface, *row, 0, i, offset, size);
        // Sizes above 0x7FFFFFFF would not fit the GLsizei that the upload takes.
        if (!holds(surface, offset, size) || size > 0x7FFFFFFFu)
            return nullptr;
    }

    clearErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Rows are read tightly packed; the default alignment of 4 is restored after the uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (u32 i = 0; i < uploads; ++i)
    {
        u64 offset = 0;
        u64 size = 0;
        levelBytes(surface, *row, 0, i, offset, size);
        // With a mip count of 0, the single upload is level 0 at full size.
        const u32 w = mipCount ? levelDimension(surface.getWidth(), i) : surface.getWidth();
        const u32 h = mipCount ? levelDimension(surface.getHeight(), i) : surface.getHeight();
        // Null data allocates the level's storage and leaves its contents undefined.
        const void* pixels = data ? data + offset : nullptr;
        if (compressed)
            glCompressedTexImage2D(GL_TEXTURE_2D, GLint(i), row->internalFormat, GLsizei(w), GLsizei(h), 0,
                                   GLsizei(size), pixels);
        else
            glTexImage2D(GL_TEXTURE_2D, GLint(i), GLint(TextureFormat::storageFormat(*row)), GLsizei(w),
                         GLsizei(h), 0, row->format, row->type, pixels);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Levels beyond 0 are generated from the single upload.
    if (mipCount == 0)
        glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Binding texture 0 changed this unit's binding without going through the cache.
    textureBindingChanged(GL_TEXTURE_2D);
    // A format the driver refuses (an absent extension, a table row the API rejects) fails here
    // instead of leaving a texture that samples as black.
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &name);
        return nullptr;
    }
    // The byte size recorded on the texture is the surface's size or, for a compressed surface
    // that records none, the size of its top level.
    u64 byteSize = surface.getSize();
    if (compressed && byteSize == 0)
        byteSize = PixelFormat::imageSize(surface.getWidth(), surface.getHeight(), surface.getPixelFormat());
    auto* texture = new (std::nothrow)
        Texture2DGL(name, surface.getPixelFormat(), surface.getWidth(), surface.getHeight(), mipCount,
                    surface.getSampleCount(), u32(byteSize), this);
    if (!texture)
        glDeleteTextures(1, &name);
    return texture;
}

TextureCubeMapGL* RenderDeviceGL::createCubemap(const Surface& surface)
{
    const TextureFormatRow* row = findFormat(surface.getPixelFormat());
    // A cube map needs all six faces: a file with fewer has no records to read the rest from.
    if (!m_hasContext || !row || surface.getFaceCount() < 6 || !surface.getWidth() || !surface.getHeight())
        return nullptr;
    const bool compressed = TextureFormat::isCompressed(row->internalFormat);
    // A mip count of 0 here uploads one level and generates none, unlike createTexture2D.
    const u32 mipCount = surface.getMipCount() ? surface.getMipCount() : 1;
    const unsigned char* data = surface.getData();
    for (u32 face = 0; face < 6; ++face)
    {
        for (u32 i = 0; i < mipCount; ++i)
        {
            u64 offset = 0;
            u64 size = 0;
            levelBytes(surface, *row, face, i, offset, size);
            if (!holds(surface, offset, size) || size > 0x7FFFFFFFu)
                return nullptr;
        }
    }

    clearErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Mipmap filtering is used only with two or more levels, since a single-level texture sampled
    // with a mipmap filter is incomplete.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER,
                    mipCount >= 2 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (u32 face = 0; face < 6; ++face)
    {
        // The face targets are consecutive GL values in the order +X, -X, +Y, -Y, +Z, -Z, so face
        // k is POSITIVE_X + k.
        const GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
        for (u32 i = 0; i < mipCount; ++i)
        {
            u64 offset = 0;
            u64 size = 0;
            levelBytes(surface, *row, face, i, offset, size);
            const u32 w = levelDimension(surface.getWidth(), i);
            const u32 h = levelDimension(surface.getHeight(), i);
            const void* pixels = data ? data + offset : nullptr;
            if (compressed)
                glCompressedTexImage2D(target, GLint(i), row->internalFormat, GLsizei(w), GLsizei(h), 0,
                                       GLsizei(size), pixels);
            else
                glTexImage2D(target, GLint(i), GLint(TextureFormat::storageFormat(*row)), GLsizei(w),
                             GLsizei(h), 0, row->format, row->type, pixels);
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    textureBindingChanged(GL_TEXTURE_CUBE_MAP);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &name);
        return nullptr;
    }
    auto* texture = new (std::nothrow)
        TextureCubeMapGL(name, surface.getPixelFormat(), surface.getWidth(), surface.getHeight(), mipCount,
                         surface.getSampleCount(), surface.getSize(), this);
    if (!texture)
        glDeleteTextures(1, &name);
    return texture;
}

Texture2DArrayGL* RenderDeviceGL::createTextureArray(const Surface& surface)
{
    const TextureFormatRow* row = findFormat(surface.getPixelFormat());
    const u32 layers = surface.getDepth();
    // Arrays accept only uncompressed formats, and level 0 of every layer is uploaded in a single
    // call.
    if (!m_hasContext || !row || TextureFormat::isCompressed(row->internalFormat) || !layers ||
        !surface.getWidth() || !surface.getHeight())
        return nullptr;
    // All layers form one block: if uploadSize gives 16384 bytes per layer, 4 layers need 65536.
    const u64 bytes = TextureFormat::uploadSize(*row, surface.getWidth(), surface.getHeight()) * layers;
    if (!holds(surface, 0, bytes) || bytes > 0x7FFFFFFFu)
        return nullptr;

    clearErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only level 0 is uploaded; the texture records the surface's mip count.
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GLint(TextureFormat::storageFormat(*row)),
                 GLsizei(surface.getWidth()), GLsizei(surface.getHeight()), GLsizei(layers), 0, row->format,
                 row->type, surface.getData());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    textureBindingChanged(GL_TEXTURE_2D_ARRAY);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &name);
        return nullptr;
    }
    auto* texture = new (std::nothrow)
        Texture2DArrayGL(name, surface.getPixelFormat(), surface.getWidth(), surface.getHeight(), layers,
                         surface.getMipCount(), surface.getSampleCount(), surface.getSize(), this);
    if (!texture)
        glDeleteTextures(1, &name);
    return texture;
}

void RenderDeviceGL::updateTexture(Texture* texture, const Surface& surface)
{
    // Only 2D textures can be updated from a surface.
    if (!texture || texture->getType() != TT_2D)
        return;
    // The level must be fully present in the surface, or the upload would read past it.
    const TextureFormatRow* row = findFormat(texture->getPixelFormat());
    if (!row || !surface.getData())
        return;
    // A compressed texture needs its recorded byte size; an uncompressed one needs the upload size
    // of its full level 0.
    const u64 needed = TextureFormat::isCompressed(row->internalFormat)
                           ? texture->getSize()
                           : TextureFormat::uploadSize(*row, texture->getWidth(), texture->getHeight());
    if (needed > surface.getSize())
        return;
    // Replaces level 0 at the texture's own size.
    static_cast<Texture2D*>(texture)->update(surface.getData(), 0, texture->getWidth(), texture->getHeight());
}

void RenderDeviceGL::updateTexture(Texture* texture, const void* data, u32 size, int level, int x, int y,
                                   u32 width, u32 height)
{
    if (!texture || texture->getType() != TT_2D)
        return;
    // size is the compressed byte count that the region update takes.
    static_cast<Texture2D*>(texture)->update(data, level, x, y, width, height, size);
}

void RenderDeviceGL::destroyTexture(Texture* texture)
{
    if (!texture)
        return;
    // destroy releases the GL name through this device before the object is freed.
    texture->destroy();
    delete texture;
}

RenderBuffer* RenderDeviceGL::createRenderBuffer(const Surface& surface)
{
    const TextureFormatRow* row = findFormat(surface.getPixelFormat());
    if (!m_hasContext || !row || !surface.getWidth() || !surface.getHeight())
        return nullptr;
    clearErrors();
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    // Storage uses the format row's sized format.
    glRenderbufferStorage(GL_RENDERBUFFER, TextureFormat::storageFormat(*row), GLsizei(surface.getWidth()),
                          GLsizei(surface.getHeight()));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // Checked after unbinding: an unsupported format deletes the name and returns null.
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteRenderbuffers(1, &name);
        return nullptr;
    }
    auto* buffer = new (std::nothrow)
        RenderBufferGL(name, surface.getPixelFormat(), surface.getWidth(), surface.getHeight(),
                       surface.getSampleCount(), surface.getSize(), this);
    if (!buffer)
        glDeleteRenderbuffers(1, &name);
    return buffer;
}

void RenderDeviceGL::destroyRenderBuffer(RenderBuffer* buffer)
{
    if (!buffer)
        return;
    buffer->destroy();
    delete buffer;
}

RenderTarget* RenderDeviceGL::createRenderTarget(u32 width, u32 height)
{
    return new (std::nothrow) RenderTargetGL(this, width, height);
}

RenderTarget* RenderDeviceGL::createRenderTarget()
{
    return new (std::nothrow) RenderTargetGL(this);
}

void RenderDeviceGL::destroyRenderTarget(RenderTarget* target)
{
    if (!target)
        return;
    target->invalidate();
    delete target;
}

VertexBuffer* RenderDeviceGL::createVertexBuffer(const void* data, u32 stride, u32 count)
{
    // Multiplied in 64 bits so that a large stride times count cannot wrap below the limit.
    const u64 bytes = u64(stride) * count;
    if (!m_hasContext || bytes > 0x7FFFFFFFu)
        return nullptr;
    clearErrors();
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    // Vertex buffers are created with dynamic usage and index buffers with static usage.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Binding 0 changed the array buffer without going through the cache.
    arrayBufferChanged();
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteBuffers(1, &name);
        return nullptr;
    }
    auto* buffer = new (std::nothrow) VertexBuffer(name, stride, count);
    if (!buffer)
        glDeleteBuffers(1, &name);
    return buffer;
}

IndexBuffer* RenderDeviceGL::createIndexBuffer(const void* data, u32 indexSize, u32 count)
{
    const u64 bytes = u64(indexSize) * count;
    // Only 16- and 32-bit indices are accepted, matching drawPrimitive's choice between unsigned
    // short and unsigned int.
    if (!m_hasContext || (indexSize != 2 && indexSize != 4) || bytes > 0x7FFFFFFFu)
        return nullptr;
    clearErrors();
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteBuffers(1, &name);
        return nullptr;
    }
    auto* buffer = new (std::nothrow) IndexBuffer(name, indexSize, count);
    if (!buffer)
        glDeleteBuffers(1, &name);
    return buffer;
}

bool RenderDeviceGL::bindBuffer(GLenum target, const BufferObject* buffer, u32 offset, u32 size,
                                const void* data)
{
    // Writes past the end would be refused by the API only after the fact; refuse them here.
    if (!buffer || !data || u64(offset) + size > buffer->getByteSize())
        return false;
    glBindBuffer(target, buffer->id());
    glBufferSubData(target, GLintptr(offset), GLsizeiptr(size), data);
    // Leaves the target bound to 0. For the array buffer, the cache is told that its binding is
    // unknown.
    glBindBuffer(target, 0);
    if (target == GL_ARRAY_BUFFER)
        arrayBufferChanged();
    return true;
}

bool RenderDeviceGL::updateVertexBuffer(VertexBuffer* buffer, u32 offset, u32 size, const void* data)
{
    return bindBuffer(GL_ARRAY_BUFFER, buffer, offset, size, data);
}

bool RenderDeviceGL::updateIndexBuffer(IndexBuffer* buffer, u32 offset, u32 size, const void* data)
{
    return bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer, offset, size, data);
}

void RenderDeviceGL::destroyVertexBuffer(VertexBuffer* buffer)
{
    if (!buffer)
        return;
    GLuint name = buffer->id();
    // Without a context the name is not deleted in GL; only the object is freed.
    if (m_hasContext)
        glDeleteBuffers(1, &name);
    // Attribute pointers may name it, and a new buffer may get the name.
    invalidateStateCache();
    delete buffer;
}

void RenderDeviceGL::destroyIndexBuffer(IndexBuffer* buffer)
{
    if (!buffer)
        return;
    GLuint name = buffer->id();
    if (m_hasContext)
        glDeleteBuffers(1, &name);
    delete buffer;
}

Shader* RenderDeviceGL::createShader(const char* vertexSource, u32 vertexLength, const char* fragmentSource,
                                     u32 fragmentLength)
{
    if (!m_hasContext || !vertexSource || !fragmentSource)
        return nullptr;
    // The cache key is the CRC-32 of each source, combined with XOR.
    const u32 key = crc32(reinterpret_cast<const u8*>(vertexSource), vertexLength) ^
                    crc32(reinterpret_cast<const u8*>(fragmentSource), fragmentLength);
    u32 cached = 0;
    // A program stored under the key is loaded instead of compiling the sources.
    if (m_shaderCache.readProgramBinary(key, cached))
    {
        auto* shader = new (std::nothrow) ShaderGL(cached, this);
        if (!shader)
            glDeleteProgram(cached);
        return shader;
    }

    // Sources are passed with null lengths, so GL reads each one up to its zero byte; vertexLength
    // and fragmentLength only feed the key.
    const GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(vertex, 1, &vertexSource, nullptr);
    glCompileShader(vertex);
    GLint compiled = GL_FALSE;
    glGetShaderiv(vertex, GL_COMPILE_STATUS, &compiled);
    if (!compiled)
    {
        reportShaderCompileError(vertex, "VERTEX SHADER COMPILE FAILED\n", vertexSource);
        glDeleteShader(vertex);
        return nullptr;
    }
    const GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(fragment, 1, &fragmentSource, nullptr);
    glCompileShader(fragment);
    glGetShaderiv(fragment, GL_COMPILE_STATUS, &compiled);
    if (!compiled)
    {
        reportShaderCompileError(fragment, "FRAGMENT SHADER COMPILE FAILED\n", fragmentSource);
        glDeleteShader(fragment);
        glDeleteShader(vertex);
        return nullptr;
    }

    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Flagged for deletion now, freed with the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        // The link log is cut at 1024 bytes.
        char log[1024] = {};
        GLsizei length = 0;
        glGetProgramInfoLog(program, GLsizei(sizeof(log)), &length, log);
        String sources;
        sources.format("// vertex shader:\r\n%s\r\n// fragment shader:\r\n%s\r\n", vertexSource,
                       fragmentSource);
        Log::error("SHADER LINK FAILED\n%s%s", log, sources.c_str());
        glDeleteProgram(program);
        return nullptr;
    }
    // The linked program is stored under its key, so the next request with the same sources loads
    // it.
    m_shaderCache.writeProgramBinary(key, program);
    auto* shader = new (std::nothrow) ShaderGL(program, this);
    if (!shader)
        glDeleteProgram(program);
    return shader;
}

void RenderDeviceGL::destroyShader(Shader* shader)
{
    if (!shader)
        return;
    if (m_hasContext)
        glDeleteProgram(static_cast<ShaderGL*>(shader)->getProgram());
    // The program may be the one the cache records as in use, and its name may be reused later.
    invalidateStateCache();
    delete shader;
}

void RenderDeviceGL::reportShaderCompileError(u32 shader, const char* message, const char* source)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // A driver that reports no log length still gets a 2048-byte buffer.
    if (length <= 0)
        length = 2048;
    std::unique_ptr<char[]> log(new (std::nothrow) char[size_t(length) + 1]);
    if (!log)
    {
        Log::error("%s%s", message ? message : "", source ? source : "");
        return;
    }
    GLsizei written = 0;
    glGetShaderInfoLog(shader, length, &written, log.get());
    // The log is terminated at the written count, or at 0 when the count is out of range.
    log[written >= 0 && written <= length ? written : 0] = '\0';
    Log::error("%s%s\n%s", message ? message : "", log.get(), source ? source : "");
}

Font* RenderDeviceGL::createFont(FontMap* map)
{
    if (!map)
        return nullptr;
    const FontMap::Bitmap& bitmap = map->getBitmap();
    // The texture is RGBA8: only a 32-bit bitmap with all its bytes present is uploaded.
    if (bitmap.bitsPerPixel != 32 || u64(bitmap.width) * bitmap.height * 4 != bitmap.pixels.size())
        return nullptr;
    // The surface borrows the bitmap's pixels; a 256 x 128 bitmap needs exactly 256 * 128 * 4 =
    // 131072 bytes to get this far.
    Surface surface(bitmap.width, bitmap.height, 1, PF_RGBA8, TT_2D, 1, 1,
                    const_cast<unsigned char*>(bitmap.pixels.data()), bitmap.pixels.size());
    Texture* texture = createTexture(surface);
    if (!texture)
        return nullptr;
    auto* font = new (std::nothrow) Font(map, texture);
    // If the font could not be allocated, the texture has no owner, so it is destroyed here.
    if (!font)
        destroyTexture(texture);
    return font;
}

void RenderDeviceGL::destroyFont(Font* font)
{
    if (!font)
        return;
    // The font's texture is destroyed with it, since createFont made it.
    destroyTexture(font->getTexture());
    delete font;
}

void RenderDeviceGL::deleteTextures(u32 count, const u32* names)
{
    if (m_hasContext)
        glDeleteTextures(GLsizei(count), names);
    // Deleting unbinds on the calling context only, and the names may come back for new textures.
    invalidateStateCache();
}

void RenderDeviceGL::deleteRenderbuffers(u32 count, const u32* names)
{
    // Renderbuffers are not tracked by the binding cache, so nothing is forgotten here.
    if (m_hasContext)
        glDeleteRenderbuffers(GLsizei(count), names);
}

bool RenderDeviceGL::isExtensionSupported(const char* name) const
{
    if (!m_hasContext || !name || !*name)
        return false;
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!list)
        return false;
    const size_t length = std::strlen(name);
    // A hit counts when it is followed by a space or by the end of the list.
    for (const char* hit = std::strstr(list, name); hit; hit = std::strstr(hit + 1, name))
    {
        if (hit[length] == ' ' || hit[length] == '\0')
            return true;
    }
    return false;
}

bool RenderDeviceGL::isFormatSupported(EPixelFormat format) const
{
    const TextureFormatRow* row = findFormat(format);
    if (!m_hasContext || !row)
        return false;
    switch (format)
    {
    // Compressed formats depend on the extensions the driver lists.
    case PF_ETC1:
        return isExtensionSupported("GL_OES_compressed_ETC1_RGB8_texture");
    case PF_ATC_RGB:
    case PF_ATC_RGBA_EXPLICIT:
    case PF_ATC_RGBA_INTERPOLATED:
        return isExtensionSupported("GL_AMD_compressed_ATC_texture") ||
               isExtensionSupported("GL_ATI_texture_compression_atitc");
    case PF_DXT3:
        return isExtensionSupported("GL_EXT_texture_compression_s3tc") ||
               isExtensionSupported("GL_ANGLE_texture_compression_dxt3");
    case PF_DXT5:
        return isExtensionSupported("GL_EXT_texture_compression_s3tc") ||
               isExtensionSupported("GL_ANGLE_texture_compression_dxt5");
    case PF_YUV420_RGB:
        // Its row pairs an RGB8 store with RGBA data, which ES 3 refuses; video frames of that
        // format are converted before they reach a texture.
        return false;
    default:
        // ETC2 and every uncompressed row are core OpenGL ES 3.
        return true;
    }
}
} // namespace ZORBEL
