/*
 * Implements the render context interface on EGL handles. Binding makes the handle current,
 * unbinding leaves the thread with no context, and a shared clone is a managed context in the same
 * share group. The external kind wraps whatever the host has current and is never destroyed here.
 * The managed kind is created from a parent and destroyed together with its object.
 */
#include "graphics/egl/RenderContextEGL.h"

#include <new>

namespace ZORBEL
{
bool RenderContextEGL::bind()
{
    return zeglMakeCurrent(m_context);
}

void RenderContextEGL::unbind()
{
    zeglMakeCurrent({});
}

RenderContext* RenderContextEGL::clone(bool shared) const
{
    // Only shared clones are supported: asking for an unshared one yields null.
    return shared ? ManagedRenderContextEGL::create(this) : nullptr;
}

bool RenderContextEGL::isCurrent() const
{
    // The comparison uses the display and context only, so the same context bound with other
    // surfaces still counts as current.
    return m_context && zeglGetCurrent() == m_context;
}

ExternalRenderContextEGL* ExternalRenderContextEGL::create()
{
    const EglContextHandle current = zeglGetCurrent();
    if (!current)
        return nullptr;
    // With nothrow new, a failed allocation returns null, just as a missing context does.
    return new (std::nothrow) ExternalRenderContextEGL(current);
}

ManagedRenderContextEGL* ManagedRenderContextEGL::create(const RenderContext* parent)
{
    const auto* parentEGL = dynamic_cast<const RenderContextEGL*>(parent);
    if (!parentEGL || !parentEGL->context())
        return nullptr;
    const EglContextHandle context = zeglCreateSharedContext(parentEGL->context());
    if (!context)
        return nullptr;
    auto* managed = new (std::nothrow) ManagedRenderContextEGL(context);
    // If the wrapper could not be allocated, the new EGL context has no owner, so it is destroyed
    // here.
    if (!managed)
        zeglDestroyContext(context);
    return managed;
}

ManagedRenderContextEGL::~ManagedRenderContextEGL()
{
    unbind();
    zeglDestroyContext(m_context);
}
} // namespace ZORBEL
