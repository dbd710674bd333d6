#pragma once

struct luaL_Reg;

namespace ZORBEL
{
// The script module Log: fatal lines reach the engine log; the other levels are read and dropped.
class LApiLog
{
public:
    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
