#pragma once

struct lua_State;

namespace ZORBEL
{
// How scripts reach other script files: require, loadfile and dofile read through the engine's
// default file system, inside the sandbox's directories, and compile text only. A missing or
// broken file raises "error loading module '<name>':\n\t<reason>".
class LModuleLoader
{
public:
    // First of package.loaders: the file <name>.lua, chunk "@<name>". It raises instead of
    // answering with a message, so require never falls through to a later searcher.
    static int loadModule(lua_State* L);
    // The global loadfile: the file as named, chunk "@<name>"; returns the compiled chunk.
    static int loadFile(lua_State* L);
    // The global dofile: loadFile, then runs the chunk and returns its results.
    static int doFile(lua_State* L);

private:
    // Pushes the compiled chunk (0) or the reason it has none (not 0). Nothing of C++ is left
    // alive on return, so the caller may raise.
    static int compile(lua_State* L, const char* name, const char* extension);
};
} // namespace ZORBEL
