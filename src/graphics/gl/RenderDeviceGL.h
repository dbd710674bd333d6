#pragma once

#include "core/Mutex.h"
#include "core/Types.h"
#include "graphics/RenderDevice.h"
#include "graphics/gl/TextureFormat.h"

#include <memory>

namespace ZORBEL
{
class RenderContext;
class Texture2DArrayGL;
class Texture2DGL;
class TextureCubeMapGL;

// The OpenGL ES 3 render device. It works on the context that was current on the thread that
// created it and makes two contexts in that context's share group for the load and update
// threads. Created without a current context it stays usable but creates no API objects.
class RenderDeviceGL : public RenderDevice
{
public:
    RenderDeviceGL();
    ~RenderDeviceGL() override;

    bool onShutdown() override;

    bool initialize() override;
    void terminate() override;

    void setClearColor(float r, float g, float b, float a) override;
    void setClearColor(const Vector4& color) override;
    void setClearDepth(float depth) override;
    void setClearStencil(u32 stencil) override;
    Vector4& getClearColor() override { return m_clearColor; }
    void clear(u32 flags) override;
    void setViewport(const Viewport& viewport) override;
    const Viewport& getViewport() const { return m_viewport; }

    bool initializeLoadThread() override;
    void releaseLoadThread() override;
    bool initializeUpdateThread() override;
    void sync() override;
    void flush() override;
    void renderBegin() override;
    void renderEnd() override;
    void loadBegin() override;
    void loadEnd() override;

    const RenderState& getRenderState() const override { return m_renderState; }
    void captureRenderState(RenderState& out) override;

    Texture* createTexture(const Surface& surface) override;
    void updateTexture(Texture* texture, const Surface& surface) override;
    void updateTexture(Texture* texture, const void* data, u32 size, int level, int x, int y, u32 width,
                       u32 height) override;
    void destroyTexture(Texture* texture) override;

    RenderBuffer* createRenderBuffer(const Surface& surface) override;
    void destroyRenderBuffer(RenderBuffer* buffer) override;

    RenderTarget* createRenderTarget(u32 width, u32 height) override;
    RenderTarget* createRenderTarget() override;
    void destroyRenderTarget(RenderTarget* target) override;

    VertexBuffer* createVertexBuffer(const void* data, u32 stride, u32 count) override;
    bool updateVertexBuffer(VertexBuffer* buffer, u32 offset, u32 size, const void* data) override;
    void destroyVertexBuffer(VertexBuffer* buffer) override;

    IndexBuffer* createIndexBuffer(const void* data, u32 indexSize, u32 count) override;
    bool updateIndexBuffer(IndexBuffer* buffer, u32 offset, u32 size, const void* data) override;
    void destroyIndexBuffer(IndexBuffer* buffer) override;

    Font* createFont(FontMap* map) override;
    void destroyFont(Font* font) override;

    void swap() override {}

    Texture2DGL* createTexture2D(const Surface& surface);
    TextureCubeMapGL* createCubemap(const Surface& surface);
    Texture2DArrayGL* createTextureArray(const Surface& surface);

    const TextureFormatRow* findFormat(EPixelFormat format) const { return m_formats.find(format); }
    void deleteTextures(u32 count, const u32* names);
    void deleteRenderbuffers(u32 count, const u32* names);

    // Whether the extension string names exactly this extension.
    bool isExtensionSupported(const char* name) const;
    // Whether the driver takes uploads of the format (compressed ones need their extension).
    bool isFormatSupported(EPixelFormat format) const;
    // Whether the device had a context to work on when it was initialised.
    bool hasContext() const { return m_hasContext; }

    RenderContext* getMainContext() const { return m_contexts[CONTEXT_MAIN].get(); }

private:
    enum EContextSlot
    {
        CONTEXT_PRESENT = 0, // a presentation hook, never filled by the engine
        CONTEXT_MAIN,
        CONTEXT_LOAD,
        CONTEXT_UPDATE,
        CONTEXT_COUNT
    };

    bool createContext();
    bool bindBuffer(GLenum target, const class BufferObject* buffer, u32 offset, u32 size, const void* data);

    Viewport m_viewport;
    TextureFormat m_formats;
    std::unique_ptr<RenderContext> m_contexts[CONTEXT_COUNT];
    bool m_hasContext = false;
    Vector4 m_clearColor;
    RenderState m_renderState;
    Mutex m_mutex;
};
} // namespace ZORBEL
