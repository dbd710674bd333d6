#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// A graphics context that one thread at a time makes current.
class RenderContext
{
public:
    virtual ~RenderContext() = default;
    // Makes this context current on the calling thread.
    virtual bool bind() = 0;
    // Leaves the calling thread with no current context.
    virtual void unbind() = 0;
    // A new context in this one's share group when shared is set; null otherwise.
    virtual RenderContext* clone(bool shared) const = 0;
    virtual bool isCurrent() const = 0;
    // Frames the presentation waits between swaps (0: no vertical sync). Only a context that
    // presents (the host's view) applies it; the others ignore it.
    virtual void setSwapInterval(u32 /*interval*/) {}
};
} // namespace ZORBEL
