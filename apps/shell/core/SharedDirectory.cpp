/*
 * Finds the user's data home from the environment and creates a story's shared directory beneath
 * it. The data home path is created prefix by prefix with plain mkdir and then opened once. From
 * that descriptor, zorbel, shared and the story name are each made and opened by openChild,
 * relative to the level above, and a link at any of them is refused. DirectoryHandle closes each
 * descriptor when its scope ends, so every early return releases what was already opened.
 */
#include "shell/core/SharedDirectory.h"

#include "shell/core/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ZORBEL
{

namespace
{

constexpr mode_t SHARED_MODE = 0700;

// Owns one open directory descriptor.
class DirectoryHandle
{
public:
    // Takes ownership of fd; a negative value means nothing is held and nothing is closed. Copying
    // is deleted so that two handles never close the same descriptor.
    explicit DirectoryHandle(int fd) : m_fd(fd) {}
    ~DirectoryHandle()
    {
        if (m_fd >= 0)
        {
            ::close(m_fd);
        }
    }
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Makes and opens the directory component below parent without following a link there.
int openChild(int parent, const char* component, std::string* error)
{
    // EEXIST is accepted so that a later run reuses the directory; the openat below then fails if
    // the existing entry is a link or not a directory. A reused directory keeps its own mode.
    if (::mkdirat(parent, component, SHARED_MODE) != 0 && errno != EEXIST)
    {
        if (error)
        {
            *error = std::string(component) + ": " + std::strerror(errno);
        }
        return -1;
    }
    const int fd = ::openat(parent, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && error)
    {
        // errno is saved first because fstatat may overwrite it; the fstatat only chooses the
        // message, and the failed fd is still returned.
        const int reason = errno;
        struct stat info;
        const bool link =
            ::fstatat(parent, component, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
        *error = std::string(component) + ": " + (link ? "is a link" : std::strerror(reason));
    }
    return fd;
}

} // namespace

std::string dataHomeDirectory(DataHomeEnvironment environment)
{
    const auto get = [&](const char* name) -> std::string
    {
        const char* value = environment ? environment(name) : std::getenv(name);
        return value ? value : "";
    };
    const std::string dataHome = get("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is skipped; for example, XDG_DATA_HOME=data with HOME=/home/u gives
    // /home/u/.local/share.
    if (!dataHome.empty() && dataHome[0] == '/')
    {
        return dataHome;
    }
    const std::string home = get("HOME");
    return home.empty() ? std::string() : home + "/.local/share";
}

std::optional<std::string> createSharedDirectory(const std::string& dataHome, const std::string& name,
                                                 std::string* error)
{
    if (dataHome.empty())
    {
        // Without one the directories would start at the file system's root.
        if (error)
        {
            *error = "no data home: set HOME or XDG_DATA_HOME";
        }
        return std::nullopt;
    }
    if (!isSafeName(name))
    {
        if (error)
        {
            *error = "not a safe story name: " + name;
        }
        return std::nullopt;
    }
    std::string partial;
    // The data home itself is the user's choice and may be a link; below it nothing is followed.
    for (std::size_t start = 0; start <= dataHome.size();)
    {
        const std::size_t slash = dataHome.find('/', start);
        const std::size_t end = slash == std::string::npos ? dataHome.size() : slash;
        partial = dataHome.substr(0, end);
        start = end + 1;
        if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
        {
            if (error)
            {
                *error = partial + ": " + std::strerror(errno);
            }
            return std::nullopt;
        }
    }
    DirectoryHandle home(
        ::open(dataHome.empty() ? "." : dataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (home.get() < 0)
    {
        if (error)
        {
            *error = dataHome + ": " + std::strerror(errno);
        }
        return std::nullopt;
    }
    // Each level is opened through its parent's descriptor, so the three names are resolved one at
    // a time and none is followed as a link.
    DirectoryHandle zorbel(openChild(home.get(), "zorbel", error));
    if (zorbel.get() < 0)
    {
        return std::nullopt;
    }
    DirectoryHandle shared(openChild(zorbel.get(), "shared", error));
    if (shared.get() < 0)
    {
        return std::nullopt;
    }
    DirectoryHandle story(openChild(shared.get(), name.c_str(), error));
    if (story.get() < 0)
    {
        return std::nullopt;
    }
    return dataHome + "/zorbel/shared/" + name;
}

} // namespace ZORBEL
