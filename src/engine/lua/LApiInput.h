#pragma once

struct luaL_Reg;

namespace ZORBEL
{
// The script module Input: the input manager's keys, modifiers, mouse, device rotation and
// touches of the current frame.
class LApiInput
{
public:
    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
