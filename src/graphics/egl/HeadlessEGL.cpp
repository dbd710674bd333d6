/*
 * Builds an OpenGL ES 3 context on Mesa's surfaceless EGL platform and owns it for the object's
 * lifetime. create checks the client extension, opens and initializes the display, binds ES, picks
 * an ES 3 config, creates the context and makes it current, returning null at the first step that
 * fails. The destructor passes the context to zeglDestroyContext.
 */
#include "graphics/egl/HeadlessEGL.h"

#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace ZORBEL
{
namespace
{
// Accepts whole space-separated tokens only. In the list "EGL_A_ext EGL_A", a search for "EGL_A"
// rejects the first hit, which is followed by '_', and accepts the second, which has a space
// before it and the end after it.
bool hasExtension(const char* list, const char* name)
{
    if (!list)
        return false;
    const size_t length = std::strlen(name);
    // The search resumes past each rejected hit, so every occurrence in the list is tried.
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + length, name))
    {
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
            return true;
    }
    return false;
}
} // namespace

std::unique_ptr<HeadlessEGL> HeadlessEGL::create()
{
    // Client extensions are queried without a display.
    if (!hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless"))
        return nullptr;
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_ES_API))
        return nullptr;
    // A surface-type mask of 0 requires no surface kind, since this context is never bound to a
    // surface.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, 0,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint found = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &found) || found != 1)
        return nullptr;
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
        return nullptr;
    EglContextHandle handle;
    handle.display = display;
    handle.context = context;
    // The context is made current without surfaces. If that fails, no object owns the context yet,
    // so it is destroyed here.
    if (!zeglMakeCurrent(handle))
    {
        eglDestroyContext(display, context);
        return nullptr;
    }
    return std::unique_ptr<HeadlessEGL>(new HeadlessEGL(handle));
}

HeadlessEGL::~HeadlessEGL()
{
    zeglDestroyContext(m_context);
}
} // namespace ZORBEL
