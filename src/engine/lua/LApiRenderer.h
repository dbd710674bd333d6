#pragma once

struct luaL_Reg;

namespace ZORBEL
{
// The Renderer module: clear colour, views, presenting a view and screen texts.
class LApiRenderer
{
public:
    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
