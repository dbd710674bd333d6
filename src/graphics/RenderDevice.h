#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/Types.h"
#include "graphics/RenderState.h"
#include "graphics/Viewport.h"
#include "math/Vector4.h"

namespace ZORBEL
{
class Font;
class FontMap;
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

    // End of frame. Presenting is the host view's business.
    virtual void swap() = 0;

    // The registry's creation hook.
    static RenderDevice* instantiate() { return create(); }
    // Makes the OpenGL ES device on the calling thread's current context and the default
    // texture. Without a current context the device exists but creates no objects.
    static RenderDevice* create();
    static void destroy(RenderDevice* device);

    // 1 x 1 opaque white.
    static Texture* m_defaultTexture;
    // The host's frame buffer name; render targets bind it when they are unbound.
    static u32 m_defaultFrameBuffer;
};
} // namespace ZORBEL
