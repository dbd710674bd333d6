#pragma once

struct luaL_Reg;

namespace ZORBEL
{
// The script module FPS: the running Lua application's frame-rate sampler.
class LApiFps
{
public:
    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
