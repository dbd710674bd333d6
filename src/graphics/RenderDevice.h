#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/Types.h"
#include "graphics/RenderState.h"
#include "graphics/Viewport.h"
#include "math/Vector4.h"

#include <atomic>

namespace ZORBEL
{
class Camera;
class DeviceCapabilities;
struct Ray;
struct Vector2;
struct Vector3;
class Font;
class FontMap;
class ShaderCache;
class String;
struct Color;
class IndexBuffer;
class RenderBuffer;
class RenderTarget;
class Shader;
class Surface;
class Texture;
class VertexBuffer;

// Bits of RenderDevice::clear.
enum EClearFlags : u32
{
    CLEAR_COLOR = 1,
    CLEAR_DEPTH = 2,
    CLEAR_STENCIL = 4,
};

// What drawPrimitive draws; the numbers are stored in render commands.
enum EPrimitiveType : u32
{
    PT_TRIANGLES = 0,
    PT_TRIANGLE_STRIP = 1,
    PT_TRIANGLE_FAN = 2,
    PT_LINES = 3,
    PT_LINE_LOOP = 4,
    PT_LINE_STRIP = 5,
    PT_POINTS = 6,
};

// The engine's one rendering service: every texture, buffer, render target and font is created
// and destroyed through it. Creation operations answer null on failure, without a log line.
class RenderDevice : public Service<RenderDevice>
{
    ZORBEL_RTTI(RenderDevice, IService)

public:
    RenderDevice() = default;
    ~RenderDevice() override = default;
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    bool onPause() override { return false; }
    bool onResume() override { return false; }

    virtual bool initialize() = 0;
    virtual void terminate() = 0;

    virtual void setClearColor(float r, float g, float b, float a) = 0;
    virtual void setClearColor(const Vector4& color) = 0;
    virtual void setClearDepth(float depth) = 0;
    virtual void setClearStencil(u32 stencil) = 0;
    virtual Vector4& getClearColor() = 0;
    // EClearFlags bits.
    virtual void clear(u32 flags) = 0;
    virtual void setViewport(const Viewport& viewport) = 0;

    // Bind the worker threads' shared contexts on the calling thread.
    virtual bool initializeLoadThread() = 0;
    virtual bool initializeUpdateThread() = 0;
    // Leaves the calling worker without the load thread's context, before that thread ends: a
    // context still current on a thread that exits is never freed by the driver.
    virtual void releaseLoadThread() {}
    // The same for the update thread's context.
    virtual void releaseUpdateThread() {}

    virtual void sync() = 0;
    virtual void flush() = 0;

    // The main thread renders between renderBegin/renderEnd, workers upload between
    // loadBegin/loadEnd; both pairs hold the one device lock.
    virtual void renderBegin() = 0;
    virtual void renderEnd() = 0;
    virtual void loadBegin() = 0;
    virtual void loadEnd() = 0;

    virtual const RenderState& getRenderState() const = 0;
    virtual void captureRenderState(RenderState& out) = 0;

    // By the surface's type: 2D, cube map or 2D array.
    virtual Texture* createTexture(const Surface& surface) = 0;
    virtual void updateTexture(Texture* texture, const Surface& surface) = 0;
    virtual void updateTexture(Texture* texture, const void* data, u32 size, int level, int x, int y,
                               u32 width, u32 height) = 0;
    virtual void destroyTexture(Texture* texture) = 0;

    virtual RenderBuffer* createRenderBuffer(const Surface& surface) = 0;
    virtual void destroyRenderBuffer(RenderBuffer* buffer) = 0;

    virtual RenderTarget* createRenderTarget(u32 width, u32 height) = 0;
    // A target without a size, sized later.
    virtual RenderTarget* createRenderTarget() = 0;
    virtual void destroyRenderTarget(RenderTarget* target) = 0;

    virtual VertexBuffer* createVertexBuffer(const void* data, u32 stride, u32 count) = 0;
    virtual bool updateVertexBuffer(VertexBuffer* buffer, u32 offset, u32 size, const void* data) = 0;
    virtual void destroyVertexBuffer(VertexBuffer* buffer) = 0;

    virtual IndexBuffer* createIndexBuffer(const void* data, u32 indexSize, u32 count) = 0;
    virtual bool updateIndexBuffer(IndexBuffer* buffer, u32 offset, u32 size, const void* data) = 0;
    virtual void destroyIndexBuffer(IndexBuffer* buffer) = 0;

    virtual Font* createFont(FontMap* map) = 0;
    virtual void destroyFont(Font* font) = 0;

    // Effect programs and the state their techniques set. A device without a shader compiler
    // makes no programs and keeps no state, so effects still compile (with empty slots) there.
    virtual Shader* createShader(const char* /*vertexSource*/, u32 /*vertexLength*/,
                                 const char* /*fragmentSource*/, u32 /*fragmentLength*/)
    {
        return nullptr;
    }
    // Null is ignored.
    virtual void destroyShader(Shader* /*shader*/) {}
    // Only the fields that differ from the current state reach the API unless force is set.
    virtual void setRenderState(const RenderState& /*state*/, bool /*force*/) {}
    // For code that binds vertex buffers and attribute arrays with the API itself (subdivision
    // meshes): disable every attribute array, and forget the array buffer and attribute bindings
    // the device remembers, so its next draw sets its own again.
    virtual void disableVertexArrays() {}
    virtual void forgetVertexBindings() {}
    virtual ShaderCache* getShaderCache() { return nullptr; }
    // One error line with the compiler's log and the source it refused.
    virtual void reportShaderCompileError(u32 /*shader*/, const char* /*message*/, const char* /*source*/) {}

    // With an index buffer, count indices from start (0: the whole buffer); without one, count
    // vertices of the bound streams from start.
    virtual void drawPrimitive(EPrimitiveType /*type*/, const IndexBuffer* /*indices*/, u32 /*start*/,
                               u32 /*count*/)
    {
    }
    // Bitmap-font text at (x, y), y growing downwards; clipped to the box when both clip sizes are
    // non-zero. length 0 draws up to the terminating NUL.
    virtual void drawText(const Viewport& /*viewport*/, int /*x*/, int /*y*/, const Font* /*font*/,
                          const char* /*text*/, u32 /*start*/, u32 /*length*/, const Color& /*color*/,
                          float /*scale*/, int /*clipX*/, int /*clipY*/, u32 /*clipWidth*/,
                          u32 /*clipHeight*/)
    {
    }
    virtual void setPointSize(float /*size*/) {}
    virtual void setLineWidth(float /*width*/) {}
    virtual void setColor(const Vector4& /*color*/) {}
    // A quad covering the viewport, fed to attribute 0 of the current program.
    virtual void renderScreenAlignedQuad() {}
    // The texture over the whole viewport (or the clip box), its alpha clamped to the range.
    virtual void drawTextureFullscreen(const Texture* /*texture*/, const Viewport* /*clip*/,
                                       float /*minAlpha*/, float /*maxAlpha*/)
    {
    }
    // Reads the viewport (or the source texture) and writes it to the file on a worker thread.
    // False when nothing could be read.
    virtual bool captureScreenshot(const String& /*fileName*/, const Texture* /*source*/) { return false; }
    virtual void debugMarker(const char* /*text*/) {}

    // End of frame. Presenting is the host view's business.
    virtual void swap() = 0;
    // The graphics facts (API version, vendor, limits, extensions); null is ignored.
    virtual void addCapabilities(DeviceCapabilities* /*table*/) {}

    // The statistics hook that deletes what GraphicsHooks::createStatistic made.
    using DestroyStatisticFn = void (*)(void* statistic);

    // The registry's creation hook.
    static RenderDevice* instantiate() { return create(); }
    // Makes the OpenGL ES device on the calling thread's current context and the default
    // texture. Null without a current context or when the device's own effects do not compile.
    static RenderDevice* create();
    // Releases the default texture when `device` made it; a device's shutdown and its destructor
    // both call it, so a device deleted without a shutdown leaves nothing behind.
    static void destroy(RenderDevice* device);

    // The point through the camera's view and projection, in normalised device coordinates (not
    // pixels). A point in the camera's plane (w = 0) is returned undivided.
    Vector3 project(const Camera& camera, const Vector3& p) const;
    // The ray from the camera through the screen point s (pixels, y down) of the viewport,
    // starting on the near plane, its direction of unit length. An empty viewport aims at its
    // centre; a degenerate view gives a zero direction rather than NaNs.
    Ray unproject(const Camera& camera, const Viewport& viewport, const Vector2& s) const;

    // 1 x 1 opaque white.
    static Texture* m_defaultTexture;
    // The host's frame buffer name; render targets bind it when they are unbound.
    static u32 m_defaultFrameBuffer;

protected:
    // The device that made m_defaultTexture: only it can delete the texture's GL object.
    static RenderDevice* s_defaultTextureOwner;
};
} // namespace ZORBEL
