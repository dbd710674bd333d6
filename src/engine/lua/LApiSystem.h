#pragma once

struct luaL_Reg;

namespace ZORBEL
{
// The script module System: the application's quit flag, resource-manager queries, build texts and the
// persisted state.
class LApiSystem
{
public:
    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
