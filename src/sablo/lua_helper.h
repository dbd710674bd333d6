#pragma once

#include "sablo/quaternion.h"
#include "sablo/vector.h"

struct lua_State;

namespace sablo
{
// Pops a Vector table: x, y, z, w read where present, the rest kept from (0, 0, 0, 1); anything
// but a table gives that default.
Vector popVector(lua_State* L);
// Pushes a Vector table with the scripts' metatable "Vector".
void pushVector(lua_State* L, const Vector& v);
// Pops a number (0 when there is none), and a boolean (false for any other type).
float popNumber(lua_State* L);
bool popBoolean(lua_State* L);
} // namespace sablo
