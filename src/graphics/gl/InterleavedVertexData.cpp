/*
 * Binds an interleaved array buffer and points each attribute of the program in use, looked up by
 * name, at its slot within each vertex.
 */
#include "graphics/gl/InterleavedVertexData.h"

#include "graphics/gl/GLHeaders.h"

namespace ZORBEL
{
namespace util
{
void setInterleavedVertexData(const AttributeDesc* descs, int count, int stride, u32 buffer, u32 offset)
{
    GLint program = 0;
    // Locations are looked up in the program the context is using right now. When no program is in
    // use, every attribute is skipped.
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Example: descriptors for 3 floats and then 4 unsigned bytes, starting at offset 0, place the
    // second attribute at byte 12 and end the vertex at byte 16.
    uintptr_t running = offset;
    for (int i = 0; descs && i < count; ++i)
    {
        const AttributeDesc& desc = descs[i];
        const GLint location = program && desc.name ? glGetAttribLocation(GLuint(program), desc.name) : -1;
        if (location >= 0)
        {
            glEnableVertexAttribArray(GLuint(location));
            // A component type of 1 is read as unsigned bytes, and any other value as floats.
            glVertexAttribPointer(GLuint(location), GLint(desc.componentCount),
                                  desc.componentType == 1 ? GL_UNSIGNED_BYTE : GL_FLOAT,
                                  desc.normalized ? GL_TRUE : GL_FALSE, stride,
                                  reinterpret_cast<const void*>(running));
        }
        running += uintptr_t(desc.componentCount) * desc.componentSize;
    }
}
} // namespace util
} // namespace ZORBEL
