/*
 * The shell's file services: content root, free space, name check, and the merge of preload
 * content into an installed package. The merge walks by directory descriptors: mergePreloadPath
 * opens both roots, mergeDirectory lists the source in sorted order and recurses into each
 * subdirectory through openat, and copyFileAt copies each regular file the destination lacks. Each
 * open there uses O_NOFOLLOW and a lookup relative to its parent, and FileDescriptor closes each
 * descriptor on every return path.
 */
#include "shell/core/Files.h"

#include "core/Log.h"
#include "shell/core/SharedDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ZORBEL
{

namespace
{

// The longest name isSafeName accepts, in bytes.
constexpr std::size_t MAX_NAME_LENGTH = 64;

// Closes a descriptor when it goes.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
        {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Creates each prefix of path in turn: "/a/b" tries "/a" then "/a/b", and the empty prefix from a
// leading or doubled slash is skipped. start runs to path.size() + 1 so the last component is made
// too.
bool makeDirectories(const std::string& path, std::string* error)
{
    std::string partial;
    std::size_t start = 0;
    while (start <= path.size())
    {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        partial = path.substr(0, end);
        start = end + 1;
        if (partial.empty())
        {
            continue;
        }
        // EEXIST is accepted whatever kind of entry exists, so the stat below checks that the
        // whole path really is a directory.
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
        {
            if (error)
            {
                *error = std::strerror(errno);
            }
            return false;
        }
    }
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        if (error)
        {
            *error = "not a directory";
        }
        return false;
    }
    return true;
}

// Entry names of a directory, sorted so that a merge runs in the same order on every system.
std::vector<std::string> listDirectory(int dirFd)
{
    std::vector<std::string> names;
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // passed and dirFd stays open for the caller's later openat calls.
    const int copy = ::dup(dirFd);
    if (copy < 0)
    {
        return names;
    }
    DIR* dir = ::fdopendir(copy);
    if (!dir)
    {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool copyFileAt(int srcDir, int dstDir, const char* name, mode_t mode)
{
    // O_NOFOLLOW makes opening a source that has become a link fail instead of reading through it.
    FileDescriptor in(::openat(srcDir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid())
    {
        return false;
    }
    // O_EXCL with O_NOFOLLOW: a link or file that appeared meanwhile is never written through.
    FileDescriptor out(
        ::openat(dstDir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777));
    if (!out.valid())
    {
        return false;
    }
    char buffer[64 * 1024];
    for (;;)
    {
        const ssize_t got = ::read(in.get(), buffer, sizeof(buffer));
        if (got == 0)
        {
            return true;
        }
        if (got < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            // A read error leaves the loop, and the partly written file is removed after it.
            break;
        }
        // write may take fewer bytes than offered, so the loop sends the rest until the whole
        // chunk is out.
        for (ssize_t written = 0; written < got;)
        {
            const ssize_t put = ::write(out.get(), buffer + written, static_cast<std::size_t>(got - written));
            if (put < 0 && errno == EINTR)
            {
                continue;
            }
            // A zero or failed write removes the partial file, so a later merge can create it
            // again under O_EXCL.
            if (put <= 0)
            {
                ::unlinkat(dstDir, name, 0);
                return false;
            }
            written += put;
        }
    }
    ::unlinkat(dstDir, name, 0);
    return false;
}

bool mergeDirectory(int srcDir, int dstDir, const std::string& where)
{
    // The first failure returns at once; what was already merged stays in place.
    for (const std::string& name : listDirectory(srcDir))
    {
        struct stat source;
        // The entry is examined without following links, so a link matches neither branch below
        // and is left out.
        if (::fstatat(srcDir, name.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0)
        {
            continue;
        }
        const std::string path = where + "/" + name;
        struct stat target;
        const bool targetExists = ::fstatat(dstDir, name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
        if (S_ISDIR(source.st_mode))
        {
            // A file or link in the package where the preload has a directory stops the whole
            // merge, not only this branch.
            if (targetExists && !S_ISDIR(target.st_mode))
            {
                Log::warning("Preload merge: %s is not a directory in the package", path.c_str());
                return false;
            }
            if (!targetExists && ::mkdirat(dstDir, name.c_str(), 0755) != 0)
            {
                Log::warning("Preload merge: cannot create %s: %s", path.c_str(), std::strerror(errno));
                return false;
            }
            // Both children are opened by name relative to their parents with O_DIRECTORY and
            // O_NOFOLLOW, so an entry that became a link or a file since fstatat fails to open and
            // ends the merge.
            FileDescriptor childSrc(
                ::openat(srcDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            FileDescriptor childDst(
                ::openat(dstDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!childSrc.valid() || !childDst.valid() ||
                !mergeDirectory(childSrc.get(), childDst.get(), path))
            {
                return false;
            }
        }
        else if (S_ISREG(source.st_mode))
        {
            if (targetExists)
            {
                continue; // the package's own file wins
            }
            // The copy takes the source's permission bits without setuid, setgid and sticky (mode
            // & 0777).
            if (!copyFileAt(srcDir, dstDir, name.c_str(), source.st_mode))
            {
                Log::warning("Preload merge: cannot copy %s: %s", path.c_str(), std::strerror(errno));
                return false;
            }
        }
        // Links, devices and pipes in the source are not content: skipped.
    }
    return true;
}

} // namespace

bool isSafeName(const std::string& name)
{
    // The first-character check rules out ".", ".." and any other name starting with '.' or '-'.
    if (name.empty() || name.size() > MAX_NAME_LENGTH || name[0] == '.' || name[0] == '-')
    {
        return false;
    }
    for (const char c : name)
    {
        // Only ASCII letters, digits, '_', '.' and '-' pass; '/' and every byte above 127 fail, so
        // a name can never reach another directory.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '.' || c == '-';
        if (!ok)
        {
            return false;
        }
    }
    return true;
}

std::string defaultContentRoot()
{
    const std::string dataHome = dataHomeDirectory();
    // An empty data home yields an empty root, which getGlintwayDirectory refuses.
    return dataHome.empty() ? std::string() : dataHome + "/zorbel/content";
}

std::optional<std::string> getGlintwayDirectory(const std::string& root, std::string* error)
{
    if (error)
    {
        error->clear();
    }
    // An empty root is refused with error left cleared above, so the caller gets no reason text.
    if (root.empty() || !makeDirectories(root, error))
    {
        return std::nullopt;
    }
    return root;
}

std::int64_t getFreeDiskSpace(const std::string& path)
{
    struct statvfs info;
    if (::statvfs(path.c_str(), &info) != 0)
    {
        return -1;
    }
    // Both factors are widened before the multiplication, so a large file system does not overflow
    // 32 bits.
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

std::string getPublicKey(const std::string& resourcesDir)
{
    return resourcesDir + "/glintway-prod-public.der";
}

std::optional<std::string> getSignature(const std::string& name)
{
    // Only logs; the result never carries a signature.
    Log::message("signature: checked inside the package (%s)", name.c_str());
    return std::nullopt;
}

bool mergePreloadPath(const std::string& source, const std::string& destination)
{
    struct stat info;
    // lstat makes a source that is a link, even to a directory, count as missing, so it merges
    // nothing and succeeds.
    if (::lstat(source.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        return true; // nothing to merge
    }
    FileDescriptor src(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    FileDescriptor dst(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!src.valid() || !dst.valid())
    {
        // When both opens fail, only the source is named.
        Log::warning("Preload merge: cannot open %s", src.valid() ? destination.c_str() : source.c_str());
        return false;
    }
    // destination also serves as the path prefix in the merge's log messages.
    return mergeDirectory(src.get(), dst.get(), destination);
}

bool mergePreloadedContent(const std::string& resourcesDir, const std::string& installedPath,
                           const std::string& name)
{
    if (!isSafeName(name))
    {
        Log::warning("Preload merge: refusing package name \"%s\"", name.c_str());
        return false;
    }
    // The name is checked before it becomes a path component, so "../x" or "a/b" never reaches the
    // file system.
    return mergePreloadPath(resourcesDir + "/preload/" + name, installedPath);
}

} // namespace ZORBEL
