#pragma once

#include "core/NonCopyable.h"
#include "core/String.h"
#include "engine/lua/LAllocator.h"
#include "engine/lua/LMemoryLimit.h"

#include <memory>

struct lua_State;

namespace ZORBEL
{
// Owns one Lua state of the embedded interpreter, with the standard libraries open. Made, used
// and destroyed on one thread.
class LEnvironment : public NonCopyable
{
public:
    // Takes ownership of the allocator. The state uses the interpreter's own allocator; the
    // allocator only lives as long as the environment.
    LEnvironment(const char* name, LAllocator* allocator);
    // Closes the state (its per-state objects go with it), then destroys the allocator.
    virtual ~LEnvironment();

    // Reads the file through the default file system and runs it; false when it cannot be read
    // or fails to compile or run (the error is logged).
    virtual bool runFile(const char* path);
    // Compiles and runs the text (no precompiled chunks); false on failure (logged). The stack is
    // left as it was.
    virtual bool runString(const char* text);

    // How long one engine-to-script call may run (seconds, 0 or less: no bound) and how much
    // memory the state may hold (bytes, 0: no bound).
    void setLimits(double callSeconds, size_t memoryBytes);
    const LMemoryLimit& getMemoryLimit() const { return m_memoryLimit; }

    lua_State* getState() const { return m_L; }
    const String& getName() const { return m_name; }
    LAllocator* getAllocator() const { return m_allocator.get(); }

    // The pause of the collector: a new cycle starts as soon as the previous one ends.
    static constexpr int GC_PAUSE = 50;

protected:
    // Compiles text under chunkName and runs it protected, reporting a failure.
    bool runBuffer(const char* text, size_t length, const char* chunkName);

    std::unique_ptr<LAllocator> m_allocator;
    // Declared before the state; given back its allocator before the state closes.
    LMemoryLimit m_memoryLimit;
    lua_State* m_L = nullptr;
    String m_name;
};
} // namespace ZORBEL
