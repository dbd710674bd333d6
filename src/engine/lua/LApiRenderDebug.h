#pragma once

struct luaL_Reg;

namespace ZORBEL
{
// The RenderDebug module: debug shapes recorded for the next display of a view.
class LApiRenderDebug
{
public:
    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
