#pragma once

#include "core/String.h"
#include "core/Types.h"

struct lua_State;

namespace ZORBEL
{
class FileSystem;

// The scripts' persistent state: "persist.lua", the Lua text the story's Serialize.savePersist
// produced, and "persist.chk", the "%010u" text of its hashstr.
//
// The state file is outside input (a damaged or planted file must not reach the engine), so it
// runs in a table of its own that sees only read-only math, string and table, under an
// instruction limit; only the globals it sets are copied into the story's globals.
class LPersistState
{
public:
    // Instructions the state file may run before it is stopped.
    static constexpr u32 INSTRUCTION_LIMIT = 10000000;

    // Runs text in the confined table and, when it finishes, copies the globals it set into the
    // state's globals. False when it does not compile, raises an error or runs too long; nothing
    // is copied then. The stack is left as it was.
    static bool run(lua_State* L, const char* text, size_t length, u32 instructionLimit = INSTRUCTION_LIMIT);

    // Loads the files into L (see the application's start-up): a check file whose number matches
    // the state's hash, or a state file without a check file, is run; a check file that does not
    // match logs a warning and both files are removed. False only when a matching state cannot
    // be read or run.
    static bool load(lua_State* L, FileSystem* fs, const char* statePath, const char* checkPath);

    // Writes text as the new state. Both files are written under temporary names and flushed
    // first, then the check file goes, the state file is renamed into place and the check file
    // last: a crash at any moment leaves either the old or the new state to load. False (the old
    // files untouched) when the temporary files cannot be opened or written.
    static bool save(FileSystem* fs, const char* statePath, const char* checkPath, const String& text);

    // The temporary names save writes before renaming.
    static String temporaryName(const char* path);
};
} // namespace ZORBEL
