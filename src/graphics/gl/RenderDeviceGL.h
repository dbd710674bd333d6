#pragma once

#include "core/IJob.h"
#include "core/JobQueue.h"
#include "core/Mutex.h"
#include "core/String.h"
#include "core/Types.h"
#include "graphics/RenderDevice.h"
#include "graphics/ShaderCache.h"
#include "graphics/Surface.h"
#include "graphics/VertexData.h"
#include "graphics/gl/GLStateCache.h"
#include "graphics/gl/TextureFormat.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace ZORBEL
{
class FileSystem;
class RenderContext;
class ShaderFx;
class Texture2DArrayGL;
class Texture2DGL;
class TextureCubeMapGL;

// The OpenGL ES 3 render device. It works on the context that was current on the thread that
// created it and makes two contexts in that context's share group for the load and update
// threads. initialize() fails without a current context or when a built-in effect does not
// compile.
class RenderDeviceGL : public RenderDevice
{
public:
    // Writes one captured image to its file on the "screenshot" worker.
    class ScreenshotJob : public IJob
    {
    public:
        ScreenshotJob(const String& fileName, FileSystem* fileSystem);

        int onExecute(void* data) override;
        void onComplete(int result) override;

        Surface& getSurface() { return m_surface; }
        const String& getFileName() const { return m_fileName; }
        // Whether the file was written; meaningful once the job is done.
        bool isSaved() const { return m_saved; }

    private:
        String m_fileName;
        FileSystem* m_fileSystem; // the local file system, looked up on the main thread
        Surface m_surface;
        bool m_saved = false;
    };

    // Screenshots waiting for their file at most; more are refused until some are written.
    static constexpr u32 MAX_PENDING_SCREENSHOTS = 64;

    RenderDeviceGL();
    ~RenderDeviceGL() override;

    bool onShutdown() override;
    // Deletes the screenshot jobs whose files are written.
    void onUpdate() override;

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
    void releaseUpdateThread() override;
    bool initializeUpdateThread() override;
    void sync() override;
    void flush() override;
    void renderBegin() override;
    void renderEnd() override;
    void loadBegin() override;
    void loadEnd() override;

    const RenderState& getRenderState() const override { return m_renderState; }
    void setRenderState(const RenderState& state, bool force) override;
    void drawPrimitive(EPrimitiveType type, const IndexBuffer* indices, u32 start, u32 count) override;
    void drawText(const Viewport& viewport, int x, int y, const Font* font, const char* text, u32 start,
                  u32 length, const Color& color, float scale, int clipX, int clipY, u32 clipWidth,
                  u32 clipHeight) override;
    void renderScreenAlignedQuad() override;
    void drawTextureFullscreen(const Texture* texture, const Viewport* clip, float minAlpha,
                               float maxAlpha) override;
    // Reads the viewport (or the whole source texture) now and writes the file on the worker.
    // False, with nothing queued, when the name has no format the writer knows, there is no
    // local file system, nothing could be read or too many screenshots are still pending.
    bool captureScreenshot(const String& fileName, const Texture* source) override;
    u32 getPendingScreenshots() const { return u32(m_screenshots.size()); }

    // Draw statistics since the device was made.
    u32 getNumDrawCalls() const { return u32(m_numDrawCalls.load(std::memory_order_relaxed)); }
    u32 getNumTriangles() const { return u32(m_numTriangles.load(std::memory_order_relaxed)); }
    ShaderFx* getTextEffect() const { return m_textEffect.get(); }
    ShaderFx* getFullscreenEffect() const { return m_fullscreenEffect.get(); }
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

    // Compiles and links from source (or the shader cache); null, with an error line, when the
    // driver refuses either stage or the link.
    Shader* createShader(const char* vertexSource, u32 vertexLength, const char* fragmentSource,
                         u32 fragmentLength) override;
    void destroyShader(Shader* shader) override;
    ShaderCache* getShaderCache() override { return &m_shaderCache; }
    void reportShaderCompileError(u32 shader, const char* message, const char* source) override;

    Font* createFont(FontMap* map) override;
    void destroyFont(Font* font) override;

    // Applies a changed vertical-sync setting of the application to the presentation context.
    void swap() override;
    u8 getSwapInterval() const { return m_swapInterval; }
    // The host's presenting context, which swap() hands the swap interval; the engine installs
    // none.
    void setPresentationContext(std::unique_ptr<RenderContext> context);
    void addCapabilities(DeviceCapabilities* table) override;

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

    // The bindings of the main context, brought up to the current epoch; null on every thread
    // but the one the device was initialised on (the load and update threads keep no cache).
    // Code that makes another context current on that thread forces the render state after.
    GLStateCache* stateCache();
    // Makes every cached binding and texture parameter unknown, on any thread: objects were
    // deleted (their names may come back for new ones) or the context was changed behind the
    // device.
    void invalidateStateCache() { m_stateEpoch.fetch_add(1, std::memory_order_relaxed); }
    u32 getStateEpoch() const { return m_stateEpoch.load(std::memory_order_relaxed); }
    // Uploads bind a texture on the active unit and unbind it, or bind and unbind the array
    // buffer; on the main context the cache then no longer knows those bindings.
    void textureBindingChanged(GLenum target);
    void arrayBufferChanged();
    void disableVertexArrays() override;
    void forgetVertexBindings() override;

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
    void leaveCacheThread();
    bool createBuiltInEffects();
    void releaseBuiltIns();
    void createStatistics();
    void destroyStatistics();
    // Waits for every queued screenshot to be written, then deletes the jobs.
    void finishScreenshots();
    bool bindBuffer(GLenum target, const class BufferObject* buffer, u32 offset, u32 size, const void* data);

    Viewport m_viewport;
    TextureFormat m_formats;
    std::unique_ptr<RenderContext> m_contexts[CONTEXT_COUNT];
    bool m_hasContext = false;
    u8 m_swapInterval = 1;
    Vector4 m_clearColor;

public:
    // Characters one drawText call draws: four vertices each fill the scratch arrays.
    static constexpr u32 MAX_TEXT_VERTICES = 1024;
    static constexpr u32 MAX_TEXT_CHARACTERS = MAX_TEXT_VERTICES / 4;

private:
    u16 m_quadIndices[MAX_TEXT_CHARACTERS * 6] = {};
    VertexData m_textVertexData[2];
    u32 m_textCounter = 0;
    std::unique_ptr<ShaderFx> m_textEffect;
    Vector3 m_textPositions[MAX_TEXT_VERTICES];
    Vector2 m_textTexCoords[MAX_TEXT_VERTICES];
    Vector4 m_textColors[MAX_TEXT_VERTICES];
    ShaderCache m_shaderCache;
    RenderState m_renderState;
    GLStateCache m_stateCache;
    // The thread whose current context the cache describes; none once another context was bound
    // there through the device.
    std::thread::id m_cacheThread;
    // Moves on every invalidation; starts at 1 so that 0 can mean "never recorded".
    std::atomic<u32> m_stateEpoch{1};
    std::unique_ptr<ShaderFx> m_fullscreenEffect;
    // Read by the published statistics; only the rendering thread changes them.
    std::atomic<int> m_numDrawCalls{0};
    std::atomic<int> m_numTriangles{0};
    void* m_statistics[2] = {};                      // made through the statistics hooks
    DestroyStatisticFn m_destroyStatistic = nullptr; // the hook that made them deletes them
    // Declared before the queue, whose destruction stops the worker that may still use them.
    std::vector<std::unique_ptr<ScreenshotJob>> m_screenshots;
    JobQueue m_screenshotQueue{"screenshot", true};
    Mutex m_mutex;
};
} // namespace ZORBEL
