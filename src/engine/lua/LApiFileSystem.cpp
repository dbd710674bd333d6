/*
 * Lists a directory for scripts. The path is checked by LSandbox::checkPath, which also yields the
 * file-system path to search, and the default FileSystem fills an array that is pushed as a Lua
 * sequence. A table is pushed in every case, and it is empty when the path is refused or no file
 * system exists.
 */
#include "engine/lua/LApiFileSystem.h"

#include "core/FileSystem.h"
#include "core/FileSystemLocator.h"
#include "core/Log.h"
#include "core/TArray.h"
#include "engine/lua/LSandbox.h"
#include "engine/lua/LUtil.h"

namespace ZORBEL
{
namespace
{
int getFilesInDirectory(lua_State* L)
{
    bool recursive = false;
    String extension;
    // Script order is directory, extension, recursive. The last two are popped first, and the
    // directory is then read in place at the top.
    LUtil::pop(L, recursive);
    LUtil::pop(L, extension);
    size_t length = 0;
    const char* directory = lua_tolstring(L, -1, &length);
    String fsPath;
    String error;
    // Scripts list only what they could open: the story's directories.
    const bool allowed = directory && LSandbox::checkPath(L, directory, length, fsPath, error);
    lua_pop(L, 1);
    lua_newtable(L);
    if (!allowed)
    {
        // With no directory string the refusal is silent; a checked path that fails logs its
        // error.
        if (directory)
            Log::warning("FileSystem: %s", error.c_str());
        return 1;
    }
    FileSystem* fs = FileSystemLocator::getDefault();
    TArray<String> files;
    if (fs)
        fs->getFilesInDirectory(files, fsPath.c_str(), extension.c_str(), recursive);
    for (u32 i = 0; i < files.count(); ++i)
    {
        lua_pushstring(L, files[i].c_str());
        // Lua sequences start at 1, so file i goes to index i + 1. The table sits at -2, under the
        // pushed name.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}
} // namespace

const luaL_Reg LApiFileSystem::FUNCTIONS[] = {
    {"getFilesInDirectory", &getFilesInDirectory},
    {nullptr, nullptr},
};
} // namespace ZORBEL
