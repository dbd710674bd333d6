#pragma once

#include "core/Types.h"

struct luaL_Reg;

namespace ZORBEL
{
class LEnvironment;
}

namespace sablo
{
// One story-layer Lua module: its table name, functions (null while its module is still to be
// written: the table and class are bound all the same) and class name.
struct ModuleRow
{
    const char* luaName;
    const luaL_Reg* functions;
    const char* className;
};

constexpr ZORBEL::u32 MODULE_COUNT = 27;

// The modules in binding order.
const ModuleRow* getModuleRows();
// Binds the 27 module tables into the environment's state, then initialises the camera rig and
// its layers for it.
void registerLuaApi(ZORBEL::LEnvironment* environment);
} // namespace sablo
