#pragma once

// GL entry points of the draw path, replaced for the benchmarks that count GL calls: while a
// Counting object lives each call is counted and dropped; otherwise it goes on to the driver.
// Include it in exactly one file of a benchmark program: it defines the entry points.

#include "core/Types.h"
#include "graphics/gl/GLHeaders.h"

#include <dlfcn.h>

namespace
{
bool s_counting = false;
ZORBEL::u64 s_calls = 0;

class Counting
{
public:
    Counting() { s_counting = true; }
    ~Counting() { s_counting = false; }
};
} // namespace

// Each replaced entry point counts while measuring and forwards to the driver otherwise.
#define ZORBEL_COUNTED_GL(name, params, args)                                                               \
    extern "C" void GL_APIENTRY name params                                                                  \
    {                                                                                                        \
        if (s_counting)                                                                                      \
        {                                                                                                    \
            ++s_calls;                                                                                       \
            return;                                                                                          \
        }                                                                                                    \
        using Fn = void(GL_APIENTRY*) params;                                                                \
        static Fn s_real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, #name));                                    \
        s_real args;                                                                                         \
    }

ZORBEL_COUNTED_GL(glEnable, (GLenum c), (c))
ZORBEL_COUNTED_GL(glDisable, (GLenum c), (c))
ZORBEL_COUNTED_GL(glBlendFuncSeparate, (GLenum a, GLenum b, GLenum c, GLenum d), (a, b, c, d))
ZORBEL_COUNTED_GL(glBlendColor, (GLfloat a, GLfloat b, GLfloat c, GLfloat d), (a, b, c, d))
ZORBEL_COUNTED_GL(glBlendEquationSeparate, (GLenum a, GLenum b), (a, b))
ZORBEL_COUNTED_GL(glDepthMask, (GLboolean a), (a))
ZORBEL_COUNTED_GL(glDepthFunc, (GLenum a), (a))
ZORBEL_COUNTED_GL(glDepthRangef, (GLfloat a, GLfloat b), (a, b))
ZORBEL_COUNTED_GL(glScissor, (GLint a, GLint b, GLsizei c, GLsizei d), (a, b, c, d))
ZORBEL_COUNTED_GL(glStencilMask, (GLuint a), (a))
ZORBEL_COUNTED_GL(glStencilFunc, (GLenum a, GLint b, GLuint c), (a, b, c))
ZORBEL_COUNTED_GL(glStencilOp, (GLenum a, GLenum b, GLenum c), (a, b, c))
ZORBEL_COUNTED_GL(glColorMask, (GLboolean a, GLboolean b, GLboolean c, GLboolean d), (a, b, c, d))
ZORBEL_COUNTED_GL(glCullFace, (GLenum a), (a))
ZORBEL_COUNTED_GL(glPolygonOffset, (GLfloat a, GLfloat b), (a, b))
ZORBEL_COUNTED_GL(glLineWidth, (GLfloat a), (a))
ZORBEL_COUNTED_GL(glUseProgram, (GLuint a), (a))
ZORBEL_COUNTED_GL(glActiveTexture, (GLenum a), (a))
ZORBEL_COUNTED_GL(glBindTexture, (GLenum a, GLuint b), (a, b))
ZORBEL_COUNTED_GL(glTexParameteri, (GLenum a, GLenum b, GLint c), (a, b, c))
ZORBEL_COUNTED_GL(glBindBuffer, (GLenum a, GLuint b), (a, b))
ZORBEL_COUNTED_GL(glBufferSubData, (GLenum a, GLintptr b, GLsizeiptr c, const void* d), (a, b, c, d))
ZORBEL_COUNTED_GL(glEnableVertexAttribArray, (GLuint a), (a))
ZORBEL_COUNTED_GL(glDisableVertexAttribArray, (GLuint a), (a))
ZORBEL_COUNTED_GL(glVertexAttribPointer, (GLuint a, GLint b, GLenum c, GLboolean d, GLsizei e, const void* f),
                  (a, b, c, d, e, f))
ZORBEL_COUNTED_GL(glUniform1i, (GLint a, GLint b), (a, b))
ZORBEL_COUNTED_GL(glUniform1iv, (GLint a, GLsizei b, const GLint* c), (a, b, c))
ZORBEL_COUNTED_GL(glUniform2iv, (GLint a, GLsizei b, const GLint* c), (a, b, c))
ZORBEL_COUNTED_GL(glUniform3iv, (GLint a, GLsizei b, const GLint* c), (a, b, c))
ZORBEL_COUNTED_GL(glUniform4iv, (GLint a, GLsizei b, const GLint* c), (a, b, c))
ZORBEL_COUNTED_GL(glUniform1fv, (GLint a, GLsizei b, const GLfloat* c), (a, b, c))
ZORBEL_COUNTED_GL(glUniform2fv, (GLint a, GLsizei b, const GLfloat* c), (a, b, c))
ZORBEL_COUNTED_GL(glUniform3fv, (GLint a, GLsizei b, const GLfloat* c), (a, b, c))
ZORBEL_COUNTED_GL(glUniform4fv, (GLint a, GLsizei b, const GLfloat* c), (a, b, c))
ZORBEL_COUNTED_GL(glUniformMatrix2fv, (GLint a, GLsizei b, GLboolean c, const GLfloat* d), (a, b, c, d))
ZORBEL_COUNTED_GL(glUniformMatrix3fv, (GLint a, GLsizei b, GLboolean c, const GLfloat* d), (a, b, c, d))
ZORBEL_COUNTED_GL(glUniformMatrix4fv, (GLint a, GLsizei b, GLboolean c, const GLfloat* d), (a, b, c, d))
ZORBEL_COUNTED_GL(glDrawElements, (GLenum a, GLsizei b, GLenum c, const void* d), (a, b, c, d))
ZORBEL_COUNTED_GL(glDrawArrays, (GLenum a, GLint b, GLsizei c), (a, b, c))
