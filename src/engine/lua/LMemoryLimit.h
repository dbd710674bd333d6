#pragma once

#include "core/NonCopyable.h"

#include <cstddef>

struct lua_State;

namespace ZORBEL
{
// Caps the memory a Lua state holds, by wrapping the state's allocation function after the state
// is made. While a script call runs (strict), a request over the limit fails, which the script
// sees as "not enough memory" on the call's own error path. Outside calls the engine may go a
// reserve beyond the limit, so that pushing a callback's arguments or reporting the error never
// fails where no protected call would catch it. Must outlive its state, or be detached before
// the state is closed.
class LMemoryLimit : public NonCopyable
{
public:
    // Generous: a story's state holds tens of megabytes.
    static constexpr size_t DEFAULT_BYTES = size_t(1) << 30;
    static constexpr size_t RESERVE_BYTES = size_t(16) << 20;

    LMemoryLimit() = default;

    // Wraps L's allocator. Call once, right after the state is made.
    void attach(lua_State* L, size_t limitBytes = DEFAULT_BYTES);
    // Gives L its own allocator back; call right before closing the state. The interpreter frees
    // its memory arena on close only when the allocator in place is its own: closed through the
    // wrapper, the arena (a few hundred kilobytes) would stay mapped for good.
    void detach(lua_State* L);
    // 0 leaves the state unlimited.
    void setLimit(size_t limitBytes) { m_limit = limitBytes; }

    void setStrict(bool strict) { m_strict = strict; }
    bool isStrict() const { return m_strict; }
    size_t getLimit() const { return m_limit; }
    size_t getUsed() const { return m_used; }
    // Requests refused since the state was made.
    size_t getRefusedCount() const { return m_refused; }

private:
    static void* allocate(void* data, void* block, size_t oldSize, size_t newSize);

    void* (*m_inner)(void*, void*, size_t, size_t) = nullptr;
    void* m_innerData = nullptr;
    size_t m_limit = 0;
    size_t m_used = 0;
    size_t m_refused = 0;
    bool m_strict = false;
};
} // namespace ZORBEL
