/*
 * POSIX implementations of the library's file operations: querying kinds, sizes and permissions,
 * listing, creating, removing, moving, copying, atomic writes and durability syncs. The recursive
 * walks use lstat, or descriptor-relative calls with O_NOFOLLOW, so symbolic links are listed or
 * unlinked but never descended into. copy and writeAtomically write through writeAll, which calls
 * the replaceable s_write seam; setWriteFunction swaps that seam. The Fd and Dir guards close
 * descriptors and directory streams, and Fd::close is checked wherever a deferred write error
 * would matter.
 */
#include "libcontent/File.h"
#include "libcontent/posix/FileInternal.h"

#include "core/Log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace ZORBEL::file
{
namespace
{
// Size of the buffer copy allocates on the heap for each call.
constexpr size_t COPY_BLOCK = 64 * 1024;
// Longest path that a recursive mkdir accepts; its stack buffer holds this many characters plus an
// appended slash and the terminator.
constexpr size_t MAX_PATH_CHARS = 4095;

// Default write seam: write(2)'s result widened to long, so -1 with errno set on failure.
long systemWrite(int fd, const void* data, size_t size)
{
    return static_cast<long>(::write(fd, data, size));
}

// The seam writeAll calls; setWriteFunction replaces it.
WriteFunction s_write = systemWrite;

// Closes a directory stream when it goes out of scope.
class Dir
{
public:
    explicit Dir(DIR* dir) : m_dir(dir) {}
    ~Dir()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    DIR* get() const { return m_dir; }

private:
    DIR* m_dir;
};

// True only for "." and ".."; names such as ".hidden" or "..." return false.
bool isDots(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Always inserts a slash, so a directory ending in "/" yields "dir//name", which the kernel
// resolves the same way.
String join(const String& directory, const char* name)
{
    String path(directory);
    path.append("/");
    path.append(name);
    return path;
}

// Sum of the regular files below an open directory; links are skipped, never followed.
u64 sizeBelow(const String& directory)
{
    // An unreadable directory adds 0 instead of failing. Entries that vanish between readdir and
    // lstat are skipped.
    Dir dir(::opendir(directory.c_str()));
    if (!dir.get())
        return 0;
    u64 total = 0;
    while (const dirent* entry = ::readdir(dir.get()))
    {
        if (isDots(entry->d_name))
            continue;
        const String path = join(directory, entry->d_name);
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISREG(info.st_mode))
            total += static_cast<u64>(info.st_size);
        else if (S_ISDIR(info.st_mode))
            total += sizeBelow(path);
    }
    return total;
}

// Appends joined paths in pre-order, so a directory comes before its contents. An unreadable
// directory silently adds nothing.
void listInto(const String& directory, bool recursive, TArray<String>& out)
{
    Dir dir(::opendir(directory.c_str()));
    if (!dir.get())
        return;
    while (const dirent* entry = ::readdir(dir.get()))
    {
        if (isDots(entry->d_name))
            continue;
        String path = join(directory, entry->d_name);
        struct stat own;
        if (::lstat(path.c_str(), &own) != 0)
            continue;
        if (S_ISLNK(own.st_mode))
        {
            // Listed as what it points to, but never walked: a link must not lead a recursive
            // operation out of the tree.
            struct stat target;
            if (::stat(path.c_str(), &target) == 0 && (S_ISREG(target.st_mode) || S_ISDIR(target.st_mode)))
                out.pushBack(path);
            continue;
        }
        // Sockets, fifos and devices are neither listed nor walked.
        if (!S_ISREG(own.st_mode) && !S_ISDIR(own.st_mode))
            continue;
        out.pushBack(path);
        if (recursive && S_ISDIR(own.st_mode))
            listInto(path, true, out);
    }
}

// Calls visit(name, info) for every entry of the directory open as dirFd but "." and "..", with
// the entry's own status (links not followed), on a stream of its own so that dirFd stays usable.
// Stops with false when the directory cannot be read or visit answers false.
template <typename Visit> bool forEachEntry(int dirFd, Visit visit)
{
    // The stream gets a duplicate because fdopendir owns its descriptor and closedir closes it;
    // dirFd stays open for the caller's Fd.
    const int walkFd = ::dup(dirFd);
    if (walkFd < 0)
        return false;
    DIR* stream = ::fdopendir(walkFd);
    if (!stream)
    {
        ::close(walkFd);
        return false;
    }
    Dir dir(stream);
    while (const dirent* entry = ::readdir(dir.get()))
    {
        if (isDots(entry->d_name))
            continue;
        struct stat info;
        // fstatat resolves the name inside the already open directory, not through a path that
        // could since have changed.
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !visit(entry->d_name, info))
            return false;
    }
    return true;
}

// Empties the directory open as dirFd: links and files are unlinked, subdirectories emptied and
// removed through descriptors opened without following links.
bool removeContents(int dirFd)
{
    return forEachEntry(dirFd,
                        [dirFd](const char* name, const struct stat& info)
                        {
                            // Links and files are unlinked themselves. A directory is opened with
                            // O_NOFOLLOW, so a link swapped in at that name makes the open fail.
                            // The first failure stops the walk and leaves the remaining entries in
                            // place.
                            if (!S_ISDIR(info.st_mode))
                                return ::unlinkat(dirFd, name, 0) == 0;
                            Fd child(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                            return child.valid() && removeContents(child.get()) &&
                                   ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
                        });
}

} // namespace

bool writeAll(int fd, const void* data, size_t size)
{
    const u8* bytes = static_cast<const u8*>(data);
    // A short write advances the cursor. For example, 10 bytes written as 4 and then 6 take two
    // rounds. A zero return counts as failure so the loop cannot spin.
    while (size > 0)
    {
        const long written = s_write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

namespace
{
// Examples: "a/b/c" gives "a/b", "/x" gives "/", and "name" gives ".".
String parentOf(const String& path)
{
    const char* text = path.c_str();
    const char* slash = std::strrchr(text, '/');
    if (!slash)
        return String(".");
    if (slash == text)
        return String("/");
    return path.slice(0, static_cast<i32>(slash - text));
}

// Fsyncs each regular file and directory below dirFd, depth first, and skips links and special
// files. dirFd itself is synced by the caller.
bool syncBelow(int dirFd)
{
    return forEachEntry(dirFd,
                        [dirFd](const char* name, const struct stat& info)
                        {
                            if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
                                return true;
                            const int flags =
                                O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (S_ISDIR(info.st_mode) ? O_DIRECTORY : 0);
                            Fd child(::openat(dirFd, name, flags));
                            if (!child.valid() || ::fsync(child.get()) != 0)
                                return false;
                            return !S_ISDIR(info.st_mode) || syncBelow(child.get());
                        });
}
} // namespace

void setWriteFunction(WriteFunction function)
{
    // A null function restores systemWrite, so s_write is never null.
    s_write = function ? function : systemWrite;
}

// lstat makes a link report KIND_LINK rather than its target's kind. A missing path gives
// KIND_NONE.
EKind kindOf(const String& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return KIND_NONE;
    if (S_ISREG(info.st_mode))
        return KIND_FILE;
    if (S_ISDIR(info.st_mode))
        return KIND_DIRECTORY;
    return S_ISLNK(info.st_mode) ? KIND_LINK : KIND_OTHER;
}

// Bare names in readdir's unspecified order. The result is empty for an unreadable directory.
TArray<String> entries(const String& directory)
{
    TArray<String> names;
    Dir dir(::opendir(directory.c_str()));
    if (!dir.get())
        return names;
    while (const dirent* entry = ::readdir(dir.get()))
    {
        if (!isDots(entry->d_name))
            names.pushBack(String(entry->d_name));
    }
    return names;
}

String makeUniqueDirectory(const String& prefix)
{
    String pattern(prefix);
    pattern.append("XXXXXX");
    // mkdtemp replaces the six X characters and creates the directory with mode 0700. Any failure
    // returns an empty String.
    if (!pattern.data() || !::mkdtemp(pattern.data()))
        return String();
    return pattern;
}

// stat follows links, so these are the target's bits. The 07777 mask keeps setuid, setgid, sticky
// and rwx bits and drops the type bits.
int permissions(const String& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

bool setPermissions(const String& path, int mode)
{
    return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

// Follows links: a link to a file counts, while a dangling link or a fifo does not.
bool exists(const String& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

bool isfile(const String& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isdir(const String& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

u64 size(const String& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    if (S_ISREG(info.st_mode))
        return static_cast<u64>(info.st_size);
    // A link to a directory sizes as 0, because lstat must also see a directory before sizeBelow
    // walks it.
    struct stat own;
    if (S_ISDIR(info.st_mode) && ::lstat(path.c_str(), &own) == 0 && S_ISDIR(own.st_mode))
        return sizeBelow(path);
    return 0;
}

bool mkdir(const String& path, int mode, bool recursive)
{
    if (!recursive)
        return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0;
    const size_t length = std::strlen(path.c_str());
    if (length == 0 || length > MAX_PATH_CHARS)
        return false;
    // Example: "a/b" becomes "a/b/" here. The loop then makes "a" and then "a/b", starting at
    // buffer + 1 so a leading "/" is not tried as an empty name.
    char buffer[MAX_PATH_CHARS + 2];
    std::memcpy(buffer, path.c_str(), length + 1);
    if (buffer[length - 1] != '/')
    {
        buffer[length] = '/';
        buffer[length + 1] = '\0';
    }
    for (char* cursor = buffer + 1; *cursor; ++cursor)
    {
        if (*cursor != '/')
            continue;
        *cursor = '\0';
        // EEXIST is accepted even when a file holds the name; the final isdir catches that case.
        const bool made = ::mkdir(buffer, static_cast<mode_t>(mode)) == 0 || errno == EEXIST;
        *cursor = '/';
        if (!made)
            return false;
    }
    return isdir(path);
}

bool remove(const String& path, bool recursive)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    // A link is removed itself, never its target.
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))
        return ::unlink(path.c_str()) == 0;
    if (!S_ISDIR(info.st_mode))
        return false;
    if (recursive)
    {
        // lstat saw a directory. If a link replaces it before this open, O_NOFOLLOW makes the open
        // fail instead of emptying the link's target.
        Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.valid() || !removeContents(dir.get()))
            return false;
    }
    return ::rmdir(path.c_str()) == 0;
}

TArray<String> list(const String& path, bool recursive)
{
    TArray<String> out;
    listInto(path, recursive, out);
    return out;
}

bool move(const String& from, const String& to, bool overwrite)
{
    if (overwrite)
        return ::rename(from.c_str(), to.c_str()) == 0;
    // RENAME_NOREPLACE makes the check and the rename one step; an existing destination fails with
    // EEXIST.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean the flag is unsupported. Any other error, such as EEXIST, is a real
    // answer.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without no-replace renames: the check and the rename are two steps there.
    return !exists(to) && ::rename(from.c_str(), to.c_str()) == 0;
}

bool copy(const String& from, const String& to, bool overwrite)
{
    if (!isfile(from))
        return false;
    if (!overwrite && isfile(to))
        return false;
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return false;
    // When not overwriting, O_EXCL rejects a destination created after the isfile check. Mode 0644
    // applies only when the file is created.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (overwrite ? 0 : O_EXCL);
    Fd out(::open(to.c_str(), flags, 0644));
    if (!out.valid())
        return false;
    // If allocation fails, ok starts false, the loop is skipped and the failure path runs.
    u8* block = new (std::nothrow) u8[COPY_BLOCK];
    bool ok = block != nullptr;
    while (ok)
    {
        const ssize_t got = ::read(in.get(), block, COPY_BLOCK);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        // A read of 0 is end of file and leaves ok unchanged.
        if (got <= 0)
            break;
        ok = writeAll(out.get(), block, static_cast<size_t>(got));
    }
    delete[] block;
    // close is checked after the data, so a delayed write error fails the copy. On failure the
    // destination is unlinked, even one that was being overwritten.
    ok = out.close() && ok;
    if (!ok)
    {
        Log::error("file::copy: %s to %s failed (%s)", from.c_str(), to.c_str(), std::strerror(errno));
        ::unlink(to.c_str());
    }
    return ok;
}

bool writeAtomically(const String& path, const void* data, size_t size)
{
    String temporary(path);
    temporary.append(".tmp");
    // Data goes to path + ".tmp" and is then renamed over path, so readers see either the old file
    // or the whole new one. O_NOFOLLOW stops a link at the temporary name from redirecting the
    // write, and O_TRUNC clears any leftover temporary file.
    Fd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!out.valid())
        return false;
    bool ok = writeAll(out.get(), data, size) && ::fsync(out.get()) == 0;
    ok = out.close() && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0)
    {
        Log::error("file: cannot write %s (%s)", path.c_str(), std::strerror(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename is durable only once the directory holding it is.
    return syncDirectory(parentOf(path));
}

bool syncDirectory(const String& directory)
{
    Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

bool syncTree(const String& path)
{
    struct stat info;
    // lstat makes a link at path return true without syncing anything. A file is synced alone; a
    // directory is synced and then everything below it.
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return true;
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (S_ISDIR(info.st_mode) ? O_DIRECTORY : 0);
    Fd fd(::open(path.c_str(), flags));
    if (!fd.valid() || ::fsync(fd.get()) != 0)
        return false;
    return !S_ISDIR(info.st_mode) || syncBelow(fd.get());
}

u64 availableBytes(const String& path)
{
    struct statvfs info;
    if (::statvfs(path.c_str(), &info) != 0)
        return 0;
    // Blocks available to unprivileged users times the fragment size. Failure also returns 0,
    // which cannot be told apart from a full disk.
    return static_cast<u64>(info.f_bavail) * static_cast<u64>(info.f_frsize);
}
} // namespace ZORBEL::file
