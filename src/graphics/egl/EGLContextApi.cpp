/*
 * Wraps EGL behind EglContextHandle. The four functions create a context that shares a parent's
 * objects and copies its config and client version, destroy a context after taking it off the
 * calling thread, read the thread's current context together with its surfaces, and make a handle
 * current. Every failure comes back as an empty handle or false, never as an EGL error code.
 * Handles carry the display, context and surfaces as void pointers, which are cast back to EGL
 * types at each call.
 */
#include "graphics/egl/EGLContextApi.h"

#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace ZORBEL
{
EglContextHandle zeglCreateSharedContext(const EglContextHandle& parent)
{
    if (!parent)
        return {};
    EGLDisplay display = static_cast<EGLDisplay>(parent.display);
    EGLContext shareWith = static_cast<EGLContext>(parent.context);

    // Both queries must succeed. The config id selects the same config again below, and the client
    // version becomes the new context's major version.
    EGLint configId = 0;
    EGLint clientVersion = 0;
    if (!eglQueryContext(display, shareWith, EGL_CONFIG_ID, &configId) ||
        !eglQueryContext(display, shareWith, EGL_CONTEXT_CLIENT_VERSION, &clientVersion))
        return {};

    // A context made without a config (EGL_KHR_no_config_context) reports config id 0.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // A non-zero id is looked up again to get an EGLConfig handle, and exactly one match is
    // required.
    if (configId != 0)
    {
        const EGLint attributes[] = {EGL_CONFIG_ID, configId, EGL_NONE};
        EGLint found = 0;
        if (!eglChooseConfig(display, attributes, &config, 1, &found) || found != 1)
            return {};
    }
    // eglCreateContext makes a context of whichever API the thread has bound, so OpenGL ES is
    // bound first.
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        return {};
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, clientVersion, EGL_NONE};
    // Passing shareWith puts the new context in the parent's share group, so objects created in
    // either context can be used in both.
    EGLContext context = eglCreateContext(display, config, shareWith, contextAttributes);
    if (context == EGL_NO_CONTEXT)
        return {};
    // The handle carries no surfaces, so zeglMakeCurrent binds it with EGL_NO_SURFACE.
    EglContextHandle handle;
    handle.display = display;
    handle.context = context;
    return handle;
}

bool zeglDestroyContext(const EglContextHandle& context)
{
    if (!context)
        return false;
    // EGL only marks a context for deletion while it is current on a thread. Releasing it here
    // first lets it be freed right away.
    if (eglGetCurrentContext() == static_cast<EGLContext>(context.context))
        zeglMakeCurrent({});
    return eglDestroyContext(static_cast<EGLDisplay>(context.display),
                             static_cast<EGLContext>(context.context)) == EGL_TRUE;
}

EglContextHandle zeglGetCurrent()
{
    EGLContext context = eglGetCurrentContext();
    if (context == EGL_NO_CONTEXT)
        return {};
    EglContextHandle handle;
    handle.display = eglGetCurrentDisplay();
    handle.context = context;
    // The surfaces are recorded so that making this handle current again later restores the same
    // draw and read surfaces.
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW);
    EGLSurface read = eglGetCurrentSurface(EGL_READ);
    handle.drawSurface = draw == EGL_NO_SURFACE ? nullptr : draw;
    handle.readSurface = read == EGL_NO_SURFACE ? nullptr : read;
    return handle;
}

bool zeglMakeCurrent(const EglContextHandle& context)
{
    if (!context)
    {
        // Releasing needs the display of whatever is current; nothing current is nothing to do.
        EGLDisplay display = eglGetCurrentDisplay();
        if (display == EGL_NO_DISPLAY)
            return true;
        return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
    }
    // Null pointers map back to EGL_NO_SURFACE, which is how surfaceless handles get bound.
    EGLSurface draw = context.drawSurface ? static_cast<EGLSurface>(context.drawSurface) : EGL_NO_SURFACE;
    EGLSurface read = context.readSurface ? static_cast<EGLSurface>(context.readSurface) : EGL_NO_SURFACE;
    return eglMakeCurrent(static_cast<EGLDisplay>(context.display), draw, read,
                          static_cast<EGLContext>(context.context)) == EGL_TRUE;
}
} // namespace ZORBEL
