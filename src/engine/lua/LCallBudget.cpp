#include "engine/lua/LCallBudget.h"

#include "engine/lua/LMemoryLimit.h"
#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LuaHeaders.h"

namespace ZORBEL
{
LCallBudget* LCallBudget::get(lua_State* L)
{
    return LSingletonHolder<LCallBudget>::get(L);
}

LCallBudget::Scope::Scope(lua_State* L) : m_L(L), m_budget(L ? get(L) : nullptr)
{
    if (!m_budget || m_budget->m_depth++ > 0)
        return;
    if (m_budget->m_memory)
        m_budget->m_memory->setStrict(true);
    m_budget->m_expiredThisCall = false;
    if (m_budget->m_seconds <= 0.0)
        return;
    m_budget->m_deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(m_budget->m_seconds));
    // LuaJIT keeps one hook for the whole state, coroutines included, and drops return events
    // while a count hook runs: a call and return hook in force (the story layer's profiler) is
    // left alone, and the call runs without a time bound.
    if (lua_gethook(L) && (lua_gethookmask(L) & (LUA_MASKCALL | LUA_MASKRET)) != 0)
        return;
    m_budget->m_previousHook = lua_gethook(L);
    m_budget->m_previousMask = lua_gethookmask(L);
    m_budget->m_previousCount = lua_gethookcount(L);
    lua_sethook(L, &LCallBudget::onHook, LUA_MASKCOUNT, CHECK_INTERVAL);
}

LCallBudget::Scope::~Scope()
{
    if (!m_budget || --m_budget->m_depth > 0)
        return;
    if (m_budget->m_memory)
        m_budget->m_memory->setStrict(false);
    // A hook set during the call (a profiler started or stopped by the script) stays.
    if (m_budget->m_seconds > 0.0 && lua_gethook(m_L) == &LCallBudget::onHook)
        lua_sethook(m_L, m_budget->m_previousHook, m_budget->m_previousMask, m_budget->m_previousCount);
}

LCallBudget::EngineSection::EngineSection(lua_State* L)
    : m_memory(L ? get(L)->m_memory : nullptr), m_wasStrict(m_memory && m_memory->isStrict())
{
    if (m_memory)
        m_memory->setStrict(false);
}

LCallBudget::EngineSection::~EngineSection()
{
    if (m_memory)
        m_memory->setStrict(m_wasStrict);
}

void LCallBudget::onHook(lua_State* L, lua_Debug*)
{
    LCallBudget* budget = get(L);
    if (!budget || budget->m_depth == 0 || std::chrono::steady_clock::now() < budget->m_deadline)
        return;
    if (!budget->m_expiredThisCall)
    {
        budget->m_expiredThisCall = true;
        ++budget->m_expired;
    }
    // From now on every instruction checks, so a script that catches the error in a loop meets
    // it again at the first instruction after its catch.
    lua_sethook(L, &LCallBudget::onHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "script call ran past its time budget of %.1f s", budget->m_seconds);
}
} // namespace ZORBEL
