#pragma once

// LuaJIT's C API (the Lua 5.1 interface with LuaJIT's additions). Only the Lua layer and the
// programs that drive a Lua state themselves include this.
#include <lua.hpp>
