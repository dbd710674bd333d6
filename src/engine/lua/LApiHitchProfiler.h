#pragma once

struct luaL_Reg;

namespace ZORBEL
{
// The script module HitchProfiler: kept so that scripts that sample hitches run; it records nothing.
class LApiHitchProfiler
{
public:
    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
