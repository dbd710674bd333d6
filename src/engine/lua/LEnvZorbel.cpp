/*
 * Builds a story's script environment on the base one: the limits come first, then file loading,
 * the sandbox, the Platform table and __status, and the engine types last. The order matters
 * because the sandbox install keeps only the first two package loaders and replaces load,
 * loadstring and dofile, so the engine loader must already be first when install runs.
 */
#include "engine/lua/LEnvZorbel.h"

#include "core/Log.h"
#include "core/TObjectManager.h"
#include "engine/Engine.h"
#include "engine/lua/LApiObject.h"
#include "engine/lua/LEngineTypes.h"
#include "engine/lua/LModuleLoader.h"
#include "engine/lua/LSandbox.h"
#include "engine/lua/LStackChecker.h"
#include "engine/lua/LUtil.h"

namespace ZORBEL
{
LEnvZorbel::LEnvZorbel(const char* name, LAllocator* allocator, const LPlatformOptions* options)
    : LEnvironment(name, allocator)
{
    // A base environment that made no state leaves nothing to set up, so the environment stays
    // empty.
    if (!m_L)
        return;
    const LPlatformOptions none;
    const LPlatformOptions& given = options ? *options : none;
    setLimits(given.callBudgetSeconds, given.memoryLimitBytes);
    ZORBEL_LUA_STACK_CHECK(m_L);
    // Puts the engine's loader at index 1 of package.loaders, ahead of preload and the path
    // searchers; install below then cuts the list to its first two entries, which leaves the
    // engine loader and preload.
    runWithArgument("table.insert( package.loaders, 1, ... )", &LModuleLoader::loadModule);
    runWithArgument("_G.loadfile = ...", &LModuleLoader::loadFile);
    LSandbox::install(m_L, given.root.c_str(), given.shared.c_str(), given.package.c_str());
    buildPlatformTable(given);
    lua_pushcfunction(m_L, &LEnvZorbel::status);
    lua_setglobal(m_L, "__status");
    LEngineTypes::bindAll(m_L);
}

LEnvZorbel::~LEnvZorbel() = default;

void LEnvZorbel::runWithArgument(const char* chunk, int (*function)(lua_State*))
{
    // A chunk that does not compile leaves its message on the stack; it is logged and popped so
    // the stack stays balanced.
    if (luaL_loadstring(m_L, chunk) != 0)
    {
        Log::error("Lua environment '%s': %s", m_name.c_str(), lua_tostring(m_L, -1));
        lua_pop(m_L, 1);
        return;
    }
    lua_pushcfunction(m_L, function);
    if (lua_pcall(m_L, 1, 0, 0) != 0)
    {
        Log::error("Lua environment '%s': %s", m_name.c_str(), lua_tostring(m_L, -1));
        lua_pop(m_L, 1);
    }
}

void LEnvZorbel::buildPlatformTable(const LPlatformOptions& options)
{
    const Engine* engine = Engine::getInstance();
    const String none;
    lua_newtable(m_L);
    LUtil::pushKeyValue(m_L, "win32", false);
    LUtil::pushKeyValue(m_L, "mac", false);
    LUtil::pushKeyValue(m_L, "pellux", false);
    LUtil::pushKeyValue(m_L, "iOS", true);
    LUtil::pushKeyValue(m_L, "debug", false);
    LUtil::pushKeyValue(m_L, "release", false);
    LUtil::pushKeyValue(m_L, "profile", false);
    LUtil::pushKeyValue(m_L, "candidate", true);
    LUtil::pushKeyValue(m_L, "primeTime", options.primeTime);
    LUtil::pushKeyValue(m_L, "videoSplitYUV", true);
    LUtil::pushKeyValue(m_L, "branch", "M");
    // With no engine instance, the two engine-derived fields are empty strings rather than
    // missing.
    LUtil::pushKeyValue(m_L, "description", engine ? engine->getPlatformInfo().description : none);
    LUtil::pushKeyValue(m_L, "tempdir", engine ? engine->getPlatformInfo().tempDirectory : none);
    LUtil::pushKeyValue(m_L, "package", options.package);
    LUtil::pushKeyValue(m_L, "scene", options.scene);
    LUtil::pushKeyValue(m_L, "segment", options.segment);
    LUtil::pushKeyValue(m_L, "config", options.config);
    LUtil::pushKeyValue(m_L, "root", options.root);
    LUtil::pushKeyValue(m_L, "shared", options.shared);
    LUtil::pushKeyValue(m_L, "reason", options.reason);
    LUtil::pushKeyValue(m_L, "record", options.record);
    LUtil::pushKeyValue(m_L, "replay", options.replay);
    LUtil::pushKeyValue(m_L, "versionMajor", "1");
    LUtil::pushKeyValue(m_L, "versionMinor", "0");
    LUtil::pushKeyValue(m_L, "versionBuild", "1");
    LUtil::pushKeyValue(m_L, "versionPatch", "");
    LUtil::pushKeyValue(m_L, "version", "(M) v1.0b1 C");
    LUtil::pushKeyValue(m_L, "versionApi", "1");
    lua_setglobal(m_L, "Platform");
}

int LEnvZorbel::status(lua_State* L)
{
    if (lua_gettop(L) == 0)
        return 0;
    // Only the last argument is tested. popNativeType_ consumes the copy, and returning 1 hands
    // back the original, so scripts get the object itself when its handle is current and nothing
    // otherwise.
    lua_pushvalue(L, -1);
    const TObjectHandle<void> handle(LUtil::popNativeType_(L, LApiObject::_RTTI()->getName()));
    const TObjectManager<void>* manager = TObjectManager<void>::getInstance();
    return handle.isValid() && manager && manager->isCurrent(handle) ? 1 : 0;
}
} // namespace ZORBEL
