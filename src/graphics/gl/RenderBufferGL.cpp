/*
 * Holds a renderbuffer name together with its format and size, and hands the name back to the
 * creating device for deletion when destroyed or deleted.
 */
#include "graphics/gl/RenderBufferGL.h"

#include "graphics/gl/RenderDeviceGL.h"

namespace ZORBEL
{
RenderBufferGL::RenderBufferGL(u32 name, EPixelFormat format, u32 width, u32 height, u32 sampleCount,
                               u32 size, RenderDeviceGL* device)
    : m_name(name), m_format(format), m_width(width), m_height(height), m_sampleCount(sampleCount),
      m_size(size), m_device(device)
{
}

RenderBufferGL::~RenderBufferGL()
{
    destroy();
}

void RenderBufferGL::destroy()
{
    // The name is cleared after it is released, so calling destroy and then the destructor deletes
    // it only once.
    if (m_name)
        m_device->deleteRenderbuffers(1, &m_name);
    m_name = 0;
}
} // namespace ZORBEL
