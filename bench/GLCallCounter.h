#pragma once

// GL entry points of the draw path, replaced for the benchmarks that count GL calls: while a
// Counting object lives each call is counted and dropped; otherwise it goes on to the driver.
// While a Tracking object lives as well, the calls also keep a record of the state they set, and
// a call that leaves that state as it was is counted as redundant (s_redundant). Tracking costs
// time: use it on frames outside the timed loop.
// Include it in exactly one file of a benchmark program: it defines the entry points.

#include "core/Types.h"
#include "graphics/gl/GLHeaders.h"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <unordered_map>

namespace
{
bool s_counting = false;
ZORBEL::u64 s_calls = 0;
bool s_tracking = false;
ZORBEL::u64 s_redundant = 0;

class Counting
{
public:
    Counting() { s_counting = true; }
    ~Counting() { s_counting = false; }
};

// The state the tracked calls have set, by what the state belongs to (entry point and the
// arguments that select it, e.g. the unit and target of a texture binding), as raw bytes.
struct TrackedState
{
    std::unordered_map<std::string, std::string> values;
    GLuint program = 0;
    GLenum activeUnit = GL_TEXTURE0;
    GLuint arrayBuffer = 0;
    std::unordered_map<std::string, GLuint> boundTextures; // by unit and target
};
TrackedState s_state;

class Tracking
{
public:
    Tracking()
    {
        s_tracking = true;
        s_redundant = 0;
        s_state = TrackedState();
    }
    ~Tracking() { s_tracking = false; }
};

template <typename... A> std::string trackedBytes(const A&... values)
{
    std::string bytes;
    (bytes.append(reinterpret_cast<const char*>(&values), sizeof(values)), ...);
    return bytes;
}

// Records value as the state under key; a call that finds the same value there changed nothing.
void track(const std::string& key, const std::string& value)
{
    auto [slot, inserted] = s_state.values.try_emplace(key, value);
    if (!inserted)
    {
        if (slot->second == value)
            ++s_redundant;
        else
            slot->second = value;
    }
}

// Uniform values live per program and location.
void trackUniform(const char* name, GLint location, GLsizei count, size_t elementBytes, const void* data,
                  GLboolean transpose = GL_FALSE)
{
    std::string value = trackedBytes(transpose) + name;
    if (count > 0 && data)
        value.append(static_cast<const char*>(data), size_t(count) * elementBytes);
    track("uniform" + trackedBytes(s_state.program, location), value);
}

std::string textureKey(GLenum target)
{
    return trackedBytes(s_state.activeUnit, target);
}
} // namespace

// Each replaced entry point counts while measuring and forwards to the driver otherwise; while
// tracking it also runs `tracked`, a statement over the parameters.
#define ZORBEL_COUNTED_GL(name, params, args, tracked)                                                       \
    extern "C" void GL_APIENTRY name params                                                                  \
    {                                                                                                        \
        if (s_counting)                                                                                      \
        {                                                                                                    \
            ++s_calls;                                                                                       \
            if (s_tracking)                                                                                  \
            {                                                                                                \
                tracked;                                                                                     \
            }                                                                                                \
            return;                                                                                          \
        }                                                                                                    \
        using Fn = void(GL_APIENTRY*) params;                                                                \
        static Fn s_real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, #name));                                    \
        s_real args;                                                                                         \
    }

// State that one entry point sets as a whole: its arguments are the value.
#define ZORBEL_WHOLE_STATE(name, ...) track(#name, trackedBytes(__VA_ARGS__))

ZORBEL_COUNTED_GL(glEnable, (GLenum c), (c), track("cap" + trackedBytes(c), "1"))
ZORBEL_COUNTED_GL(glDisable, (GLenum c), (c), track("cap" + trackedBytes(c), "0"))
ZORBEL_COUNTED_GL(glBlendFuncSeparate, (GLenum a, GLenum b, GLenum c, GLenum d), (a, b, c, d),
                  ZORBEL_WHOLE_STATE(glBlendFuncSeparate, a, b, c, d))
ZORBEL_COUNTED_GL(glBlendColor, (GLfloat a, GLfloat b, GLfloat c, GLfloat d), (a, b, c, d),
                  ZORBEL_WHOLE_STATE(glBlendColor, a, b, c, d))
ZORBEL_COUNTED_GL(glBlendEquationSeparate, (GLenum a, GLenum b), (a, b),
                  ZORBEL_WHOLE_STATE(glBlendEquationSeparate, a, b))
ZORBEL_COUNTED_GL(glDepthMask, (GLboolean a), (a), ZORBEL_WHOLE_STATE(glDepthMask, a))
ZORBEL_COUNTED_GL(glDepthFunc, (GLenum a), (a), ZORBEL_WHOLE_STATE(glDepthFunc, a))
ZORBEL_COUNTED_GL(glDepthRangef, (GLfloat a, GLfloat b), (a, b), ZORBEL_WHOLE_STATE(glDepthRangef, a, b))
ZORBEL_COUNTED_GL(glScissor, (GLint a, GLint b, GLsizei c, GLsizei d), (a, b, c, d),
                  ZORBEL_WHOLE_STATE(glScissor, a, b, c, d))
ZORBEL_COUNTED_GL(glStencilMask, (GLuint a), (a), ZORBEL_WHOLE_STATE(glStencilMask, a))
ZORBEL_COUNTED_GL(glStencilFunc, (GLenum a, GLint b, GLuint c), (a, b, c),
                  ZORBEL_WHOLE_STATE(glStencilFunc, a, b, c))
ZORBEL_COUNTED_GL(glStencilOp, (GLenum a, GLenum b, GLenum c), (a, b, c),
                  ZORBEL_WHOLE_STATE(glStencilOp, a, b, c))
ZORBEL_COUNTED_GL(glColorMask, (GLboolean a, GLboolean b, GLboolean c, GLboolean d), (a, b, c, d),
                  ZORBEL_WHOLE_STATE(glColorMask, a, b, c, d))
ZORBEL_COUNTED_GL(glCullFace, (GLenum a), (a), ZORBEL_WHOLE_STATE(glCullFace, a))
ZORBEL_COUNTED_GL(glPolygonOffset, (GLfloat a, GLfloat b), (a, b), ZORBEL_WHOLE_STATE(glPolygonOffset, a, b))
ZORBEL_COUNTED_GL(glLineWidth, (GLfloat a), (a), ZORBEL_WHOLE_STATE(glLineWidth, a))
ZORBEL_COUNTED_GL(glUseProgram, (GLuint a), (a), (ZORBEL_WHOLE_STATE(glUseProgram, a), s_state.program = a))
ZORBEL_COUNTED_GL(glActiveTexture, (GLenum a), (a),
                  (ZORBEL_WHOLE_STATE(glActiveTexture, a), s_state.activeUnit = a))
ZORBEL_COUNTED_GL(glBindTexture, (GLenum a, GLuint b), (a, b),
                  (track("glBindTexture" + textureKey(a), trackedBytes(b)),
                   s_state.boundTextures[textureKey(a)] = b))
ZORBEL_COUNTED_GL(glTexParameteri, (GLenum a, GLenum b, GLint c), (a, b, c),
                  track("glTexParameteri" + trackedBytes(s_state.boundTextures[textureKey(a)], b),
                        trackedBytes(c)))
ZORBEL_COUNTED_GL(glBindBuffer, (GLenum a, GLuint b), (a, b),
                  (track("glBindBuffer" + trackedBytes(a), trackedBytes(b)),
                   a == GL_ARRAY_BUFFER ? void(s_state.arrayBuffer = b) : void()))
// Buffer contents are not tracked: every upload counts as a change.
ZORBEL_COUNTED_GL(glBufferSubData, (GLenum a, GLintptr b, GLsizeiptr c, const void* d), (a, b, c, d), (void)0)
ZORBEL_COUNTED_GL(glEnableVertexAttribArray, (GLuint a), (a), track("attribArray" + trackedBytes(a), "1"))
ZORBEL_COUNTED_GL(glDisableVertexAttribArray, (GLuint a), (a), track("attribArray" + trackedBytes(a), "0"))
ZORBEL_COUNTED_GL(glVertexAttribPointer, (GLuint a, GLint b, GLenum c, GLboolean d, GLsizei e, const void* f),
                  (a, b, c, d, e, f),
                  track("glVertexAttribPointer" + trackedBytes(a),
                        trackedBytes(s_state.arrayBuffer, b, c, d, e, f)))
ZORBEL_COUNTED_GL(glUniform1i, (GLint a, GLint b), (a, b), trackUniform("1i", a, 1, sizeof(b), &b))
ZORBEL_COUNTED_GL(glUniform1iv, (GLint a, GLsizei b, const GLint* c), (a, b, c),
                  trackUniform("1i", a, b, 4, c))
ZORBEL_COUNTED_GL(glUniform2iv, (GLint a, GLsizei b, const GLint* c), (a, b, c),
                  trackUniform("2i", a, b, 8, c))
ZORBEL_COUNTED_GL(glUniform3iv, (GLint a, GLsizei b, const GLint* c), (a, b, c),
                  trackUniform("3i", a, b, 12, c))
ZORBEL_COUNTED_GL(glUniform4iv, (GLint a, GLsizei b, const GLint* c), (a, b, c),
                  trackUniform("4i", a, b, 16, c))
ZORBEL_COUNTED_GL(glUniform1fv, (GLint a, GLsizei b, const GLfloat* c), (a, b, c),
                  trackUniform("1f", a, b, 4, c))
ZORBEL_COUNTED_GL(glUniform2fv, (GLint a, GLsizei b, const GLfloat* c), (a, b, c),
                  trackUniform("2f", a, b, 8, c))
ZORBEL_COUNTED_GL(glUniform3fv, (GLint a, GLsizei b, const GLfloat* c), (a, b, c),
                  trackUniform("3f", a, b, 12, c))
ZORBEL_COUNTED_GL(glUniform4fv, (GLint a, GLsizei b, const GLfloat* c), (a, b, c),
                  trackUniform("4f", a, b, 16, c))
ZORBEL_COUNTED_GL(glUniformMatrix2fv, (GLint a, GLsizei b, GLboolean c, const GLfloat* d), (a, b, c, d),
                  trackUniform("m2", a, b, 16, d, c))
ZORBEL_COUNTED_GL(glUniformMatrix3fv, (GLint a, GLsizei b, GLboolean c, const GLfloat* d), (a, b, c, d),
                  trackUniform("m3", a, b, 36, d, c))
ZORBEL_COUNTED_GL(glUniformMatrix4fv, (GLint a, GLsizei b, GLboolean c, const GLfloat* d), (a, b, c, d),
                  trackUniform("m4", a, b, 64, d, c))
// Draws change the picture, never state.
ZORBEL_COUNTED_GL(glDrawElements, (GLenum a, GLsizei b, GLenum c, const void* d), (a, b, c, d), (void)0)
ZORBEL_COUNTED_GL(glDrawArrays, (GLenum a, GLint b, GLsizei c), (a, b, c), (void)0)
