#pragma once

namespace ZORBEL
{
// A platform context as the four functions below pass it around: the EGL display, context and
// the surfaces it was current with (none for surfaceless and shared worker contexts). Kept
// opaque so that users need not include EGL.
struct EglContextHandle
{
    void* display = nullptr;
    void* context = nullptr;
    void* drawSurface = nullptr;
    void* readSurface = nullptr;

    explicit operator bool() const { return context != nullptr; }
    bool operator==(const EglContextHandle& other) const
    {
        return display == other.display && context == other.context;
    }
};

// A new context in parent's share group, with parent's config and client version; an empty
// handle for an empty parent or when EGL refuses.
EglContextHandle zeglCreateSharedContext(const EglContextHandle& parent);
// Clears the calling thread's current context first when it is this one, then destroys it.
bool zeglDestroyContext(const EglContextHandle& context);
// The calling thread's current context (empty when none).
EglContextHandle zeglGetCurrent();
// Makes context current on the calling thread; an empty handle leaves the thread without one.
bool zeglMakeCurrent(const EglContextHandle& context);
} // namespace ZORBEL
