#pragma once

#include "graphics/RenderContext.h"
#include "graphics/egl/EGLContextApi.h"

namespace ZORBEL
{
// A render context over one EGL context.
class RenderContextEGL : public RenderContext
{
public:
    bool bind() override;
    void unbind() override;
    RenderContext* clone(bool shared) const override;
    bool isCurrent() const override;

    const EglContextHandle& context() const { return m_context; }

protected:
    explicit RenderContextEGL(const EglContextHandle& context) : m_context(context) {}

    EglContextHandle m_context;
};

// The context the host made current (a window's or a headless one); never released here.
class ExternalRenderContextEGL : public RenderContextEGL
{
public:
    // Null when the calling thread has no current context.
    static ExternalRenderContextEGL* create();

private:
    using RenderContextEGL::RenderContextEGL;
};

// A context the engine creates in another's share group for a worker thread, destroyed with
// this object.
class ManagedRenderContextEGL : public RenderContextEGL
{
public:
    // Null for a null parent, a parent without a context, or when EGL refuses.
    static ManagedRenderContextEGL* create(const RenderContext* parent);
    // Leaves the calling thread without a current context (whichever it was), then destroys
    // the EGL context.
    ~ManagedRenderContextEGL() override;

    ManagedRenderContextEGL(const ManagedRenderContextEGL&) = delete;
    ManagedRenderContextEGL& operator=(const ManagedRenderContextEGL&) = delete;

private:
    using RenderContextEGL::RenderContextEGL;
};
} // namespace ZORBEL
