#pragma once

#include "core/Types.h"
#include "graphics/RenderState.h"
#include "graphics/gl/GLHeaders.h"

namespace ZORBEL
{
// The device's two tables between ERenderStateValue and OpenGL ES constants, and reading the
// API's state back into a RenderState.
class RenderStateGL
{
public:
    // GL_INVALID_ENUM for the values without an API constant and for numbers outside the table,
    // so a bad value from a file can never index past it.
    static GLenum toGL(u32 value);
    // 0 for every constant the table lacks (GL_EQUAL, GL_INCR_WRAP, GL_DECR_WRAP among them).
    static u32 fromGL(GLenum constant);
    // Reads the current context's fixed-function state; the alpha-test fields are set to their
    // defaults and polygonMode is left as it was.
    static void capture(RenderState& out);
};
} // namespace ZORBEL
