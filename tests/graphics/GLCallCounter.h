#pragma once

// Counts the OpenGL ES calls the engine makes while a GLCallCounter is alive. The test program
// defines the counted entry points itself (GLCallCounter.cpp), so the engine's calls reach them
// first; each one is always passed on to the driver, so drawing still works while counting.

#include "core/Types.h"

#include <map>
#include <string>

namespace ZORBEL::test
{
class GLCallCounter
{
public:
    GLCallCounter();
    ~GLCallCounter();
    GLCallCounter(const GLCallCounter&) = delete;
    GLCallCounter& operator=(const GLCallCounter&) = delete;

    // Calls of that entry point since the counter was made.
    u32 count(const char* name) const;
    // Calls of every counted entry point.
    u32 total() const;
    // "glUseProgram x1, glDrawElements x1, ...": what a failing expectation prints.
    std::string describe() const;

    // Called by the counted entry points.
    static void record(const char* name);

private:
    static std::map<std::string, u32>* s_active;
    std::map<std::string, u32> m_counts;
};
} // namespace ZORBEL::test
