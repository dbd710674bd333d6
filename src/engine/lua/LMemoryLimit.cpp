/*
 * Routes every allocation of a state through allocate, which keeps a running total of the bytes
 * held and refuses growth beyond the limit.
 */
#include "engine/lua/LMemoryLimit.h"

#include "engine/lua/LuaHeaders.h"

namespace ZORBEL
{
void LMemoryLimit::attach(lua_State* L, size_t limitBytes)
{
    if (!L || m_inner)
        return;
    m_limit = limitBytes;
    // LUA_GCCOUNT gives whole kilobytes and LUA_GCCOUNTB the remaining bytes; their sum is what
    // the state held before the wrapper.
    m_used = static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024u +
             static_cast<size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
    m_inner = lua_getallocf(L, &m_innerData);
    lua_setallocf(L, &LMemoryLimit::allocate, this);
}

void LMemoryLimit::detach(lua_State* L)
{
    if (!L || !m_inner)
        return;
    lua_setallocf(L, m_inner, m_innerData);
    m_inner = nullptr;
    m_innerData = nullptr;
}

void* LMemoryLimit::allocate(void* data, void* block, size_t oldSize, size_t newSize)
{
    LMemoryLimit* self = static_cast<LMemoryLimit*>(data);
    // A new block reports no old size worth counting.
    const size_t held = block ? oldSize : 0;
    // Only growth is checked. For example, with a limit of 100 and 95 used, resizing 8 bytes to 20
    // needs 12 more: strict mode refuses it (107 > 100), while outside strict mode the reserve
    // allows it.
    if (newSize > held && self->m_limit != 0)
    {
        const size_t cap = self->m_strict ? self->m_limit : self->m_limit + RESERVE_BYTES;
        const size_t growth = newSize - held;
        if (self->m_used + growth > cap)
        {
            ++self->m_refused;
            return nullptr;
        }
    }
    void* result = self->m_inner(self->m_innerData, block, oldSize, newSize);
    // A failed request leaves the total unchanged; a free lowers it, clamped at zero.
    if (newSize == 0)
        self->m_used -= held <= self->m_used ? held : self->m_used;
    else if (result)
        self->m_used = self->m_used - (held <= self->m_used ? held : self->m_used) + newSize;
    return result;
}
} // namespace ZORBEL
