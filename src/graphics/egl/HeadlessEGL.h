#pragma once

#include "graphics/egl/EGLContextApi.h"

#include <memory>

namespace ZORBEL
{
// An OpenGL ES 3 context on Mesa's surfaceless EGL platform, for hosts without a window (tests,
// benchmarks, off-screen tools). It renders only into frame-buffer objects.
class HeadlessEGL
{
public:
    // Opens the surfaceless display, creates the context and makes it current on the calling
    // thread. Null when the platform or an ES 3 context is not available.
    static std::unique_ptr<HeadlessEGL> create();
    // Releases the context (from the calling thread first when it is current there).
    ~HeadlessEGL();

    HeadlessEGL(const HeadlessEGL&) = delete;
    HeadlessEGL& operator=(const HeadlessEGL&) = delete;

    const EglContextHandle& context() const { return m_context; }
    bool makeCurrent() const { return zeglMakeCurrent(m_context); }

private:
    explicit HeadlessEGL(const EglContextHandle& context) : m_context(context) {}

    EglContextHandle m_context;
};
} // namespace ZORBEL
