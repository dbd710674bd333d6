#pragma once

#include "core/String.h"

#include <cstddef>

struct lua_State;

namespace ZORBEL
{
// Confines a state's scripts to the story: story packages are downloaded, so their scripts get
// no way to run programs, load native code, rewrite the interpreter's internals or reach files
// outside the story's directories. Every path a script opens or loads is normalised and must lie
// in the story's own package directory under the root, in the root's "common" directory or in its
// shared directory (a root holding other stories or stray files gives a story no more than an
// installed package does); precompiled chunks are never loaded.
class LSandbox
{
public:
    // The directories one state may reach (absolute, normalised, links resolved).
    struct Roots
    {
        // The story's package directory (<root>/<package>), or the whole root without a package.
        String story;
        // <root>/common, the engine's shared files; empty without a package (the root covers it).
        String common;
        String shared;
    };

    // Removes what the sandbox forbids and wraps the file functions with the path check. An empty
    // root stands for the current directory; an empty shared directory adds nothing. A package
    // name that is empty or not a single directory name leaves the whole root reachable.
    static void install(lua_State* L, const char* root, const char* shared, const char* package = nullptr);

    // Whether a script's path may be opened. On success fsPath is the name to hand the file system
    // ("common:" names the root's "common" directory); otherwise error says why, naming the path.
    static bool checkPath(lua_State* L, const char* path, size_t length, String& fsPath, String& error);
    // Pops a script function's path argument off the top of the stack and checks it as checkPath
    // does; a refused path is logged under the module's name.
    static bool popPath(lua_State* L, const char* module, String& fsPath);

    // Compiles text (never a precompiled chunk) and pushes the function, or the error message;
    // returns the load status (0 on success).
    static int loadText(lua_State* L, const char* text, size_t length, const char* chunkName);

    // The path made absolute against the current directory and cleaned of ".", ".." and repeated
    // separators.
    static String normalise(const char* path);
    // The normalised path with links resolved as far as the path exists.
    static String resolve(const char* path);
};
} // namespace ZORBEL
