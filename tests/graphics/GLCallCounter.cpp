/*
 * Counts calls to a fixed set of GL entry points, by name, while a GLCallCounter instance is
 * alive. The constructor points the static s_active at the instance's map, and the destructor sets
 * it back to null. record adds one to s_active's entry for a name when it is set. The macro
 * defines each listed GL function with C linkage; the function records its name, then forwards the
 * call to the next definition of that symbol, found with dlsym(RTLD_NEXT). count, total and
 * describe read the map afterwards.
 */
#include "graphics/GLCallCounter.h"

#include "graphics/gl/GLHeaders.h"

#include <dlfcn.h>

namespace ZORBEL::test
{
// Only one map receives counts: constructing a second counter redirects them to it, and destroying
// either counter stops all counting.
std::map<std::string, u32>* GLCallCounter::s_active = nullptr;

GLCallCounter::GLCallCounter()
{
    s_active = &m_counts;
}

GLCallCounter::~GLCallCounter()
{
    s_active = nullptr;
}

u32 GLCallCounter::count(const char* name) const
{
    // find does not insert, so a name never called gives 0 and leaves the map unchanged.
    const auto it = m_counts.find(name);
    return it == m_counts.end() ? 0 : it->second;
}

u32 GLCallCounter::total() const
{
    u32 sum = 0;
    for (const auto& entry : m_counts)
        sum += entry.second;
    return sum;
}

std::string GLCallCounter::describe() const
{
    std::string text;
    // std::map keeps names sorted, so the text reads like "glDrawArrays x2, glEnable x1"; an empty
    // map gives "no calls".
    for (const auto& entry : m_counts)
    {
        if (!text.empty())
            text += ", ";
        text += entry.first + " x" + std::to_string(entry.second);
    }
    return text.empty() ? "no calls" : text;
}

void GLCallCounter::record(const char* name)
{
    // Static so the entry points can call it without an instance; calls made while no counter
    // exists are dropped.
    if (s_active)
        ++(*s_active)[name];
}
} // namespace ZORBEL::test

// Each entry point counts, then calls the driver's.
#define ZORBEL_COUNTED_GL(ret, name, params, args)                                                           \
    extern "C" ret GL_APIENTRY name params                                                                   \
    {                                                                                                        \
        ZORBEL::test::GLCallCounter::record(#name);                                                          \
        using Fn = ret(GL_APIENTRY*) params;                                                                 \
        static Fn s_real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, #name));                                    \
        return s_real args;                                                                                  \
    }

// The real function pointer is a function-local static, resolved once per entry point on its first
// call. Returning a void call expression is valid C++, so one macro body serves these void
// functions.
ZORBEL_COUNTED_GL(void, glEnable, (GLenum a), (a))
ZORBEL_COUNTED_GL(void, glDisable, (GLenum a), (a))
ZORBEL_COUNTED_GL(void, glBlendFuncSeparate, (GLenum a, GLenum b, GLenum c, GLenum d), (a, b, c, d))
ZORBEL_COUNTED_GL(void, glBlendColor, (GLfloat a, GLfloat b, GLfloat c, GLfloat d), (a, b, c, d))
ZORBEL_COUNTED_GL(void, glBlendEquationSeparate, (GLenum a, GLenum b), (a, b))
ZORBEL_COUNTED_GL(void, glDepthMask, (GLboolean a), (a))
ZORBEL_COUNTED_GL(void, glDepthFunc, (GLenum a), (a))
ZORBEL_COUNTED_GL(void, glDepthRangef, (GLfloat a, GLfloat b), (a, b))
ZORBEL_COUNTED_GL(void, glScissor, (GLint a, GLint b, GLsizei c, GLsizei d), (a, b, c, d))
ZORBEL_COUNTED_GL(void, glStencilMask, (GLuint a), (a))
ZORBEL_COUNTED_GL(void, glStencilFunc, (GLenum a, GLint b, GLuint c), (a, b, c))
ZORBEL_COUNTED_GL(void, glStencilOp, (GLenum a, GLenum b, GLenum c), (a, b, c))
ZORBEL_COUNTED_GL(void, glColorMask, (GLboolean a, GLboolean b, GLboolean c, GLboolean d), (a, b, c, d))
ZORBEL_COUNTED_GL(void, glCullFace, (GLenum a), (a))
ZORBEL_COUNTED_GL(void, glPolygonOffset, (GLfloat a, GLfloat b), (a, b))
ZORBEL_COUNTED_GL(void, glLineWidth, (GLfloat a), (a))
ZORBEL_COUNTED_GL(void, glUseProgram, (GLuint a), (a))
ZORBEL_COUNTED_GL(void, glActiveTexture, (GLenum a), (a))
ZORBEL_COUNTED_GL(void, glBindTexture, (GLenum a, GLuint b), (a, b))
ZORBEL_COUNTED_GL(void, glTexParameteri, (GLenum a, GLenum b, GLint c), (a, b, c))
ZORBEL_COUNTED_GL(void, glBindBuffer, (GLenum a, GLuint b), (a, b))
ZORBEL_COUNTED_GL(void, glEnableVertexAttribArray, (GLuint a), (a))
ZORBEL_COUNTED_GL(void, glDisableVertexAttribArray, (GLuint a), (a))
ZORBEL_COUNTED_GL(void, glVertexAttribPointer,
                  (GLuint a, GLint b, GLenum c, GLboolean d, GLsizei e, const void* f), (a, b, c, d, e, f))
ZORBEL_COUNTED_GL(void, glUniform1i, (GLint a, GLint b), (a, b))
ZORBEL_COUNTED_GL(void, glUniform1iv, (GLint a, GLsizei b, const GLint* c), (a, b, c))
ZORBEL_COUNTED_GL(void, glUniform1fv, (GLint a, GLsizei b, const GLfloat* c), (a, b, c))
ZORBEL_COUNTED_GL(void, glUniform4fv, (GLint a, GLsizei b, const GLfloat* c), (a, b, c))
ZORBEL_COUNTED_GL(void, glUniformMatrix4fv, (GLint a, GLsizei b, GLboolean c, const GLfloat* d), (a, b, c, d))
ZORBEL_COUNTED_GL(void, glDrawElements, (GLenum a, GLsizei b, GLenum c, const void* d), (a, b, c, d))
ZORBEL_COUNTED_GL(void, glDrawArrays, (GLenum a, GLint b, GLsizei c), (a, b, c))
