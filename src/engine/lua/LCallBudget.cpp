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
    m_budget->m_previousHook = lua_gethook(L);
    m_budget->m_previousMask = lua_gethookmask(L);
    m_budget->m_previousCount = lua_gethookcount(L);
    m_budget->arm(L);
}

LCallBudget::Scope::~Scope()
{
    if (!m_budget || --m_budget->m_depth > 0)
        return;
    if (m_budget->m_memory)
        m_budget->m_memory->setStrict(false);
    // The state's own hook comes back, as last set during the call (a profiler started or stopped
    // by the script) through setScriptHook.
    const lua_Hook current = lua_gethook(m_L);
    if (m_budget->m_seconds > 0.0 &&
        (current == &LCallBudget::onHook || current == &LCallBudget::onHookBeside))
        lua_sethook(m_L, m_budget->m_previousHook, m_budget->m_previousMask, m_budget->m_previousCount);
}

void LCallBudget::arm(lua_State* L)
{
    // LuaJIT keeps one hook for the whole state, coroutines included, and drops every return event
    // while a count hook is set: beside a call and return hook (the story layer's profiler) the
    // clock is read on line events instead, which LuaJIT also raises on every backward jump, so an
    // endless loop meets them too.
    if (m_previousHook && (m_previousMask & (LUA_MASKCALL | LUA_MASKRET)) != 0)
    {
        m_lineTicks = 0;
        m_lineInterval = LINE_CHECK_INTERVAL;
        lua_sethook(L, &LCallBudget::onHookBeside, (m_previousMask & ~LUA_MASKCOUNT) | LUA_MASKLINE, 0);
        return;
    }
    lua_sethook(L, &LCallBudget::onHook, LUA_MASKCOUNT, CHECK_INTERVAL);
}

void LCallBudget::setScriptHook(lua_State* L, void (*hook)(lua_State*, lua_Debug*), int mask, int count)
{
    LCallBudget* budget = L ? get(L) : nullptr;
    if (!budget || budget->m_depth == 0 || budget->m_seconds <= 0.0)
    {
        lua_sethook(L, hook, mask, count);
        return;
    }
    budget->m_previousHook = hook;
    budget->m_previousMask = hook ? mask : 0;
    budget->m_previousCount = hook ? count : 0;
    if (budget->m_expiredThisCall)
        return;
    budget->arm(L);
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
    // From now on every instruction checks, so a script that catches the error in a loop meets
    // it again at the first instruction after its catch.
    lua_sethook(L, &LCallBudget::onHook, LUA_MASKCOUNT, 1);
    budget->expire(L);
}

void LCallBudget::onHookBeside(lua_State* L, lua_Debug* ar)
{
    LCallBudget* budget = get(L);
    if (!budget)
        return;
    if (ar->event != LUA_HOOKLINE)
    {
        if (budget->m_previousHook)
            budget->m_previousHook(L, ar);
        return;
    }
    if ((budget->m_previousMask & LUA_MASKLINE) != 0 && budget->m_previousHook)
        budget->m_previousHook(L, ar);
    if (budget->m_depth == 0 || ++budget->m_lineTicks < budget->m_lineInterval)
        return;
    budget->m_lineTicks = 0;
    if (std::chrono::steady_clock::now() < budget->m_deadline)
        return;
    // As above: every line checks from now on.
    budget->m_lineInterval = 1;
    budget->expire(L);
}

void LCallBudget::expire(lua_State* L)
{
    if (!m_expiredThisCall)
    {
        m_expiredThisCall = true;
        ++m_expired;
    }
    luaL_error(L, EXPIRED_FORMAT, m_seconds);
}
} // namespace ZORBEL
