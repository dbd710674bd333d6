#pragma once

struct luaL_Reg;

namespace ZORBEL
{
// The script module Memory: figures kept for older scripts; this engine tracks no heap figures.
class LApiMemory
{
public:
    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
