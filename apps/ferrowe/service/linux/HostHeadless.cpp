/*
 * Gives the host an off-screen GL target for headless runs. create() makes a surfaceless EGL
 * context and makes it current, then builds the object, whose createFrameBuffer() needs that
 * current context to make a colour and depth-stencil frame buffer and register it as the engine's
 * default. Each frame, beginFrame() binds the buffer, endFrame() waits for the GL, and
 * readPixels() copies the result out. The destructor makes the context current again to delete the
 * GL objects; m_egl is destroyed only after the destructor body has run, so the context outlives
 * those deletes.
 */
#include "ferrowe/service/linux/HostHeadless.h"

#include "libzorbelclient/ZorbelClientDesktop.h"

#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstring>

namespace ZORBEL
{
namespace
{
// Matches whole space-separated names only: looking for "EGL_FOO" in "EGL_FOO_BAR EGL_FOO" skips
// the first hit because '_' follows it, then finds the second. A null list has no extensions.
bool hasExtension(const char* list, const char* name)
{
    if (!list)
        return false;
    const size_t length = std::strlen(name);
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + length, name))
    {
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
            return true;
    }
    return false;
}
} // namespace

// An OpenGL ES 3 context on Mesa's surfaceless EGL platform, current on the thread that made it.
// It renders only into frame-buffer objects; the engine takes it as its own.
struct HostHeadless::Context
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;

    // Any failed step returns null, and the partly made Context is destroyed on the way out; its
    // destructor destroys the context only if one was made.
    static std::unique_ptr<Context> create()
    {
        // Client extensions are queried without a display.
        if (!hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless"))
            return nullptr;
        auto made = std::make_unique<Context>();
        made->display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (made->display == EGL_NO_DISPLAY || !eglInitialize(made->display, &major, &minor) ||
            !eglBindAPI(EGL_OPENGL_ES_API))
            return nullptr;
        // A surface type of 0 asks for no window or pbuffer support, since drawing goes only into
        // frame-buffer objects.
        const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, 0,
                                           EGL_NONE};
        EGLConfig config = nullptr;
        EGLint found = 0;
        if (!eglChooseConfig(made->display, configAttributes, &config, 1, &found) || found != 1)
            return nullptr;
        const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
        made->context = eglCreateContext(made->display, config, EGL_NO_CONTEXT, contextAttributes);
        // The context becomes current with no draw or read surface, as the surfaceless platform
        // allows.
        if (made->context == EGL_NO_CONTEXT || !made->makeCurrent())
            return nullptr;
        return made;
    }

    ~Context()
    {
        if (context == EGL_NO_CONTEXT)
            return;
        // Unbinds first only when the context is current on this thread.
        if (eglGetCurrentContext() == context)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
    }

    bool makeCurrent() const
    {
        return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
    }
};

HostHeadless::HostHeadless(std::unique_ptr<Context> egl, uint32_t width, uint32_t height)
    : m_egl(std::move(egl)), m_width(width), m_height(height)
{
}

std::unique_ptr<HostHeadless> HostHeadless::create(uint32_t width, uint32_t height, std::string& error)
{
    std::unique_ptr<Context> egl = Context::create();
    if (!egl)
    {
        error = "no OpenGL ES 3 context on EGL's surfaceless platform (is Mesa's EGL installed?)";
        return nullptr;
    }
    // Made with new because the constructor is private to the class.
    std::unique_ptr<HostHeadless> host(new HostHeadless(std::move(egl), width, height));
    // On failure the half-built host is destroyed, and its destructor deletes whatever GL objects
    // were made.
    if (!host->createFrameBuffer(error))
        return nullptr;
    return host;
}

bool HostHeadless::createFrameBuffer(std::string& error)
{
    GLint maxSize = 0;
    // Checked before any storage is made: with a largest size of 16384, a width of 20000 fails
    // here.
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (m_width > uint32_t(maxSize) || m_height > uint32_t(maxSize))
    {
        error = "the frame size is larger than the GL's largest render buffer";
        return false;
    }
    glGenRenderbuffers(1, &m_colorBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
    // The colour is RGBA8, and the depth buffer pairs a 24-bit depth with an 8-bit stencil.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(m_width), GLsizei(m_height));
    glGenRenderbuffers(1, &m_depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(m_width), GLsizei(m_height));
    glGenFramebuffers(1, &m_frameBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthBuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        error = "the off-screen frame buffer is incomplete";
        return false;
    }
    if (const GLubyte* renderer = glGetString(GL_RENDERER))
        m_renderer = reinterpret_cast<const char*>(renderer);
    // The engine's default frame buffer is ours: it binds it back after drawing into a target.
    zorbelSetDefaultFrameBuffer(m_frameBuffer);
    // The first frame starts from opaque black at the full size.
    glViewport(0, 0, GLsizei(m_width), GLsizei(m_height));
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return true;
}

HostHeadless::~HostHeadless()
{
    if (!m_egl || !m_egl->makeCurrent())
        return;
    // Clears the engine's default only while it still names this buffer.
    if (zorbelGetDefaultFrameBuffer() == m_frameBuffer)
        zorbelSetDefaultFrameBuffer(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &m_frameBuffer);
    glDeleteRenderbuffers(1, &m_colorBuffer);
    glDeleteRenderbuffers(1, &m_depthBuffer);
}

void HostHeadless::beginFrame()
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameBuffer);
}

void HostHeadless::finish() const
{
    // Blocks until the GL has run every command, so a read-back or a timing taken next sees the
    // finished frame.
    glFinish();
}

bool HostHeadless::readPixels(std::vector<uint8_t>& rgba) const
{
    // Zero-filled to width x height x 4 bytes: 1280 x 720 gives 3686400.
    rgba.assign(size_t(m_width) * m_height * 4, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_frameBuffer);
    // Rows are packed with no padding between them.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(m_width), GLsizei(m_height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // False when the GL has any error flagged after the read.
    return glGetError() == GL_NO_ERROR;
}
} // namespace ZORBEL
