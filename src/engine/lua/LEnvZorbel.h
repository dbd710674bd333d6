#pragma once

#include "engine/lua/LEnvironment.h"
#include "engine/lua/LPlatformOptions.h"

namespace ZORBEL
{
// The engine's environment for story scripts: require, loadfile and dofile read through the
// engine's default file system, the global table Platform describes the engine and the story's
// options, __status tells live engine objects from dead ones, the engine's Lua types are bound,
// and the sandbox confines the scripts to the story's directories (options->root and ->shared).
class LEnvZorbel : public LEnvironment
{
public:
    // Without options the Platform texts are empty, primeTime is on and scripts may reach the
    // current directory.
    LEnvZorbel(const char* name, LAllocator* allocator, const LPlatformOptions* options = nullptr);
    ~LEnvZorbel() override;

    // Global __status(object): the object table when it is an engine object whose handle is
    // alive, else nothing.
    static int status(lua_State* L);

private:
    void buildPlatformTable(const LPlatformOptions& options);
    // Runs chunk with function as its one argument (the chunk reads it as "...").
    void runWithArgument(const char* chunk, int (*function)(lua_State*));
};
} // namespace ZORBEL
