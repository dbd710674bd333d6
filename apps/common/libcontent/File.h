#pragma once

// File and directory helpers over the POSIX file system, for the downloads directory and the store.
// Every function reports failure by its result; an empty path stands for "".

#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"

#include <cstddef>

namespace ZORBEL::file
{
// True when stat succeeds (links followed) and the path is a regular file or a directory.
bool exists(const String& path);
bool isfile(const String& path);
bool isdir(const String& path);

// What lies at path itself, links not followed.
enum EKind : u32
{
    KIND_NONE = 0,
    KIND_FILE = 1,
    KIND_DIRECTORY = 2,
    KIND_LINK = 3,
    KIND_OTHER = 4,
};
EKind kindOf(const String& path);
// Something of any kind (a dangling link included) has the name.
inline bool present(const String& path)
{
    return kindOf(path) != KIND_NONE;
}

// Names (not paths) of everything directly inside a directory, of every kind.
TArray<String> entries(const String& directory);

// Makes a new directory named prefix + six unique characters, readable by its owner only; ""
// when it cannot be made.
String makeUniqueDirectory(const String& prefix);

// The permission bits (for instance 0755) of what path names, links followed; -1 when stat fails.
int permissions(const String& path);
// Sets them exactly, whatever the umask; links followed.
bool setPermissions(const String& path, int mode);

// A regular file's size; for a directory the sum of the regular files below it. Links inside a
// directory are neither counted nor followed. 0 for anything else.
u64 size(const String& path);

// Not recursive: the result of mkdir(2). Recursive: creates every missing level of a path of at
// most 4095 characters; true when every level is a directory afterwards.
bool mkdir(const String& path, int mode, bool recursive);

// Deletes a regular file, or a directory (with everything below it when recursive). A symbolic
// link is unlinked, never followed, also when the path itself is one. Other kinds give false.
bool remove(const String& path, bool recursive);

// Full paths of the regular files and directories in path (links to either are listed but not
// descended into), in the order the directory yields them, a directory before its contents.
TArray<String> list(const String& path, bool recursive);

// Renames from to to. Without overwrite an existing target is never replaced, also when it
// appears while the move runs.
bool move(const String& from, const String& to, bool overwrite);

// Copies a regular file. Without overwrite an existing target is left alone; a failed copy
// deletes the target it created.
bool copy(const String& from, const String& to, bool overwrite);

// Writes path + ".tmp", syncs it, renames it over path and syncs the directory, so path holds
// either its previous bytes or all the new ones.
bool writeAtomically(const String& path, const void* data, size_t size);

// Syncs a directory's own entries (names added, renamed or removed) to the disk.
bool syncDirectory(const String& path);

// Syncs a file, or a directory and everything below it (links are not followed), to the disk.
bool syncTree(const String& path);

// Bytes an unprivileged writer may still use on the file system holding path; 0 when unknown.
u64 availableBytes(const String& path);

// What unzip refuses and why.
enum EUnzipResult : i32
{
    UNZIP_OK = 0,
    UNZIP_OPEN_FAILED = 1,      // not an archive, or not readable
    UNZIP_STAT_FAILED = 2,      // an entry's header cannot be read
    UNZIP_BAD_NAME = 3,         // absolute, "." or "..", empty part, backslash, control byte, too long
    UNZIP_DUPLICATE_NAME = 4,   // two entries name the same path
    UNZIP_LINK_ENTRY = 5,       // an entry is a symbolic link
    UNZIP_TOO_MANY_ENTRIES = 6, // over UnzipLimits::maxEntries
    UNZIP_TOO_LARGE = 7,        // the declared sizes add up to more than UnzipLimits::maxTotalBytes
    UNZIP_SIZE_MISMATCH = 8,    // a member delivered more or fewer bytes than it declares
    UNZIP_READ_FAILED = 9,      // a member cannot be opened or read: CRC, password, damage
    UNZIP_TARGET_FAILED = 10,   // a file or directory cannot be created in the target
    UNZIP_WRITE_FAILED = 11,    // writing a member's bytes failed (disk full)
    UNZIP_SINK_REFUSED = 12,    // the member sink stopped the unpack
};
const char* unzipResultText(EUnzipResult result);

// A member name unzip accepts: relative, made of plain parts (no "." or ".." or empty part), no
// backslash or control byte, at most 4095 bytes. A directory entry keeps one trailing "/".
bool isSafeMemberName(const char* name);

struct UnzipLimits
{
    static constexpr u32 DEFAULT_MAX_ENTRIES = 65536;
    static constexpr u64 DEFAULT_MAX_TOTAL_BYTES = 4ull * 1024 * 1024 * 1024;

    u32 maxEntries = DEFAULT_MAX_ENTRIES;
    u64 maxTotalBytes = DEFAULT_MAX_TOTAL_BYTES;
};

// Sees every regular member as it is written, so a caller can digest the archive in the same pass.
// Returning false from any call stops the unpack with UNZIP_SINK_REFUSED.
class IUnzipSink
{
public:
    virtual ~IUnzipSink() = default;
    virtual bool onMemberBegin(const char* name, u64 size) = 0;
    virtual bool onMemberData(const u8* data, size_t size) = 0;
    virtual bool onMemberEnd() = 0;
};

// Unpacks every entry of the archive below directory (created when missing), with the password
// for encrypted entries (null: none). The whole archive is checked before anything is written;
// files are made 0644 and directories 0755 whatever the archive says, and nothing is written
// through a link. Files written before a failure stay; the caller removes the directory.
bool unzip(const String& archive, const String& directory, const char* password);
EUnzipResult unzip(const String& archive, const String& directory, const char* password,
                   const UnzipLimits& limits, IUnzipSink* sink);

// Test seam: every write of copy, unzip and writeAtomically goes through this function (a null
// function restores write(2)), so tests can make the disk fill up.
using WriteFunction = long (*)(int fd, const void* data, size_t size);
void setWriteFunction(WriteFunction function);
} // namespace ZORBEL::file
