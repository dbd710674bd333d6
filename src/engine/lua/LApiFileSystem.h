#pragma once

struct luaL_Reg;

namespace ZORBEL
{
// The script module FileSystem: directory listings through the default file system, of the
// directories scripts may reach only.
class LApiFileSystem
{
public:
    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
