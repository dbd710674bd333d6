#pragma once

struct luaL_Reg;

namespace ZORBEL
{
// The script module Time: the engine's global clock and raw microsecond stamps.
class LApiTime
{
public:
    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
