/*
 * Creates, limits, runs and closes one Lua state. The constructor wraps the allocator with the
 * memory limit before anything else is allocated. The run methods all go through runBuffer, which
 * compiles text only through the sandbox, runs under a call budget and reports failures through
 * the state's error reporter.
 */
#include "engine/lua/LEnvironment.h"

#include "core/FileSystem.h"
#include "core/FileSystemLocator.h"
#include "core/Log.h"
#include "engine/lua/LCallBudget.h"
#include "engine/lua/LErrorReporter.h"
#include "engine/lua/LSandbox.h"
#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LuaHeaders.h"

#include <cstring>

namespace ZORBEL
{
LEnvironment::LEnvironment(const char* name, LAllocator* allocator) : m_allocator(allocator), m_name(name)
{
    m_L = luaL_newstate();
    if (!m_L)
    {
        Log::error("Lua environment '%s': no state (out of memory)", m_name.c_str());
        return;
    }
    // Attached before the libraries open, so their allocations count toward the limit; the limit
    // stays at its default until setLimits.
    m_memoryLimit.attach(m_L);
    LCallBudget::get(m_L)->setMemoryLimit(&m_memoryLimit);
    luaL_openlibs(m_L);
    // Interpreter only: no trace compiler.
    luaJIT_setmode(m_L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_gc(m_L, LUA_GCSETPAUSE, GC_PAUSE);
    // Made now, while memory is plentiful, so reporting a later error never needs a new object.
    LSingletonHolder<LErrorReporter>::get(m_L);
}

void LEnvironment::setLimits(double callSeconds, size_t memoryBytes)
{
    m_memoryLimit.setLimit(memoryBytes);
    if (m_L)
        LCallBudget::get(m_L)->setSeconds(callSeconds);
}

LEnvironment::~LEnvironment()
{
    if (m_L)
    {
        m_memoryLimit.detach(m_L);
        lua_close(m_L);
    }
    m_L = nullptr;
}

bool LEnvironment::runFile(const char* path)
{
    FileSystem* fs = FileSystemLocator::getDefault();
    String text;
    if (!m_L || !path || !fs || !fs->readTextFile(text, path))
    {
        Log::error("Lua environment '%s': cannot read '%s'", m_name.c_str(), path ? path : "(null)");
        return false;
    }
    String chunkName;
    // The "@" prefix makes Lua name the file in its messages, e.g. "scripts/main.lua:12: ...".
    chunkName.format("@%s", path);
    return runBuffer(text.c_str(), text.length(), chunkName.c_str());
}

bool LEnvironment::runString(const char* text)
{
    if (!text)
        return false;
    // The text itself becomes the chunk name, so errors quote the source.
    return runBuffer(text, std::strlen(text), text);
}

bool LEnvironment::runBuffer(const char* text, size_t length, const char* chunkName)
{
    if (!m_L)
        return false;
    const int top = lua_gettop(m_L);
    bool ok = LSandbox::loadText(m_L, text, length, chunkName) == 0;
    if (ok)
    {
        // The budget covers only the run, not compilation.
        LCallBudget::Scope budget(m_L);
        ok = lua_pcall(m_L, 0, LUA_MULTRET, 0) == 0;
    }
    if (!ok)
    {
        const char* message = lua_tostring(m_L, -1);
        LSingletonHolder<LErrorReporter>::get(m_L)->report(
            m_name.c_str(), message ? message : "(error object is not a string)");
    }
    // Drops the chunk's results or the error message, whichever is on the stack.
    lua_settop(m_L, top);
    return ok;
}
} // namespace ZORBEL
