/*
 * Binds the StatLogger script module. create reads a number, a file name and a table of column
 * names from the stack, asks the statistics manager for a logger, initialises it and wraps it in a
 * handle. destroy frees the handle, flushes the logger's log and deletes the logger.
 */
#include "engine/lua/LApiStatLogger.h"

#include "core/Locator.h"
#include "engine/StatManager.h"
#include "engine/lua/LUtil.h"
#include "stattracker/StatLogger.h"

namespace ZORBEL
{
namespace
{
constexpr u32 FLUSH_PERIOD = 64;

int create(lua_State* L)
{
    unsigned int value = 0;
    LUtil::pop(L, value);
    // The names stay on the stack (in the table) while the logger copies them.
    const int names = lua_gettop(L);
    String file;
    if (names >= 2)
    {
        // The file name below the table is copied to the top and popped from there, so the
        // original stays in place and the table keeps its index.
        lua_pushvalue(L, names - 1);
        LUtil::pop(L, file);
    }
    StatManager* manager = Locator::find<StatManager>();
    ::StatLogger* logger = manager ? manager->createStatLogger() : nullptr;
    int pushed = 0;
    if (logger)
    {
        CSV::Template columns;
        String texts[CSV::MAX_TEMPLATE_NAMES];
        if (lua_istable(L, names))
        {
            // Column names are read from index 1 until the first nil or until MAX_TEMPLATE_NAMES
            // entries. texts owns the strings that columns.names points into, so both must outlive
            // init.
            for (u32 i = 0; i < CSV::MAX_TEMPLATE_NAMES; ++i)
            {
                lua_rawgeti(L, names, static_cast<int>(i + 1));
                if (lua_isnil(L, -1))
                {
                    lua_pop(L, 1);
                    break;
                }
                LUtil::popType(L, texts[i]);
                columns.names[i] = texts[i].c_str();
            }
        }
        logger->init(file.c_str(), columns, value, FLUSH_PERIOD);
        pushed = LApiStatLogger::push(L, logger);
    }
    // The table goes in either case.
    lua_remove(L, names);
    return pushed;
}

int destroy(lua_State* L)
{
    LApiStatLogger carrier;
    LUtil::pop(L, carrier);
    ::StatLogger* logger = carrier.resolveAs<::StatLogger>();
    // The logger is resolved before the handle is freed; for a dead handle the function only frees
    // the handle and returns.
    carrier.freeHandle();
    if (!logger)
        return 0;
    logger->getLog().flush();
    delete logger;
    return 0;
}
} // namespace

int LApiStatLogger::push(lua_State* L, ::StatLogger* logger)
{
    if (!logger)
        return 0;
    LApiStatLogger carrier;
    carrier.newHandle(logger, Handle());
    LUtil::pushType(L, carrier);
    return 1;
}

const luaL_Reg LApiStatLogger::FUNCTIONS[] = {
    {"create", &create},
    {"destroy", &destroy},
    {nullptr, nullptr},
};
} // namespace ZORBEL
