#include "ferrowe/service/linux/HostHeadless.h"

#include "graphics/RenderDevice.h"

#include <GLES3/gl3.h>

namespace ZORBEL
{
HostHeadless::HostHeadless(std::unique_ptr<HeadlessEGL> egl, uint32_t width, uint32_t height)
    : m_egl(std::move(egl)), m_width(width), m_height(height)
{
}

std::unique_ptr<HostHeadless> HostHeadless::create(uint32_t width, uint32_t height, std::string& error)
{
    std::unique_ptr<HeadlessEGL> egl = HeadlessEGL::create();
    if (!egl)
    {
        error = "no OpenGL ES 3 context on EGL's surfaceless platform (is Mesa's EGL installed?)";
        return nullptr;
    }
    std::unique_ptr<HostHeadless> host(new HostHeadless(std::move(egl), width, height));
    if (!host->createFrameBuffer(error))
        return nullptr;
    return host;
}

bool HostHeadless::createFrameBuffer(std::string& error)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (m_width > uint32_t(maxSize) || m_height > uint32_t(maxSize))
    {
        error = "the frame size is larger than the GL's largest render buffer";
        return false;
    }
    glGenRenderbuffers(1, &m_colorBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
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
    RenderDevice::m_defaultFrameBuffer = m_frameBuffer;
    glViewport(0, 0, GLsizei(m_width), GLsizei(m_height));
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return true;
}

HostHeadless::~HostHeadless()
{
    if (!m_egl || !m_egl->makeCurrent())
        return;
    if (RenderDevice::m_defaultFrameBuffer == m_frameBuffer)
        RenderDevice::m_defaultFrameBuffer = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &m_frameBuffer);
    glDeleteRenderbuffers(1, &m_colorBuffer);
    glDeleteRenderbuffers(1, &m_depthBuffer);
}

void HostHeadless::beginFrame() const
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameBuffer);
}

void HostHeadless::finish() const
{
    glFinish();
}

bool HostHeadless::readPixels(std::vector<uint8_t>& rgba) const
{
    rgba.assign(size_t(m_width) * m_height * 4, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_frameBuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(m_width), GLsizei(m_height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return glGetError() == GL_NO_ERROR;
}
} // namespace ZORBEL
