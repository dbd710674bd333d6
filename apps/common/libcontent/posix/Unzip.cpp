/*
 * Unpacks a zip archive into a directory in two passes over its entries with libzip. unzip opens
 * the archive read-only, caps the entry count, and has checkArchive vet every entry's name, kind,
 * declared size and uniqueness before the target directory is opened or created. Only then does
 * unpack walk the entries again, making directories through openDirectories and streaming each
 * file through writeMember into a file created below a parent directory descriptor. Every path
 * step is opened relative to the one before without following links, and each member's bytes are
 * held to its declared size, so the limits checked in the first pass bound what the second writes.
 * An optional sink sees each member's begin, data and end and can stop the unpack; each outcome is
 * one EUnzipResult, which unzipResultText turns into text for the log.
 */
#include "core/Log.h"
#include "libcontent/File.h"
#include "libcontent/posix/FileInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace ZORBEL::file
{
namespace
{
// Size of the one heap buffer unpack shares across all members; each zip_fread asks for at most
// this many bytes.
constexpr size_t READ_BLOCK = 64 * 1024;
// Longest member name isSafeMemberName accepts; openDirectories sizes its part buffer on it, so
// only names that passed that check may reach it.
constexpr size_t MAX_NAME_LENGTH = 4095;
constexpr mode_t FILE_MODE = 0644;
constexpr mode_t DIRECTORY_MODE = 0755;

// Closes the archive without writing anything back.
class Archive
{
public:
    explicit Archive(zip_t* archive) : m_archive(archive) {}
    ~Archive()
    {
        if (m_archive)
            zip_discard(m_archive);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    zip_t* get() const { return m_archive; }

private:
    zip_t* m_archive;
};

// Owns an open member stream and closes it with zip_fclose when it leaves scope, on every return
// path of writeMember.
class Member
{
public:
    explicit Member(zip_file_t* file) : m_file(file) {}
    ~Member()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;
    zip_file_t* get() const { return m_file; }

private:
    zip_file_t* m_file;
};

// Logs both the libzip code and the system errno part of error, with what naming the archive or
// member concerned.
void logZipError(const char* what, zip_error_t* error)
{
    Log::error("zip_error (%d, %d): %s (%s)", zip_error_code_zip(error), zip_error_code_system(error),
               zip_error_strerror(error), what);
}

// An entry counts as a link only when it was made on Unix and the file-type bits of the mode, kept
// in the upper 16 bits of the external attributes, equal S_IFLNK; when the attributes cannot be
// read it is not treated as one.
bool isLinkEntry(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The directory below rootFd named by the first length characters of path, each part made when
// missing and opened without following links, so a planted link cannot redirect the unpack. The
// caller closes the descriptor; -1 on failure.
int openDirectories(int rootFd, const char* path, size_t length)
{
    // Works on a duplicate so rootFd stays open for the caller. Trace: path "a/b/c.txt" with
    // length 3 makes and opens "a", then "b", and stops with start 4; length 0 skips the loop and
    // returns a copy of rootFd, which is how a top-level member gets its parent.
    Fd current(::dup(rootFd));
    size_t start = 0;
    while (current.valid() && start < length)
    {
        const char* slash = static_cast<const char*>(std::memchr(path + start, '/', length - start));
        const size_t end = slash ? static_cast<size_t>(slash - path) : length;
        char part[MAX_NAME_LENGTH + 1];
        std::memcpy(part, path + start, end - start);
        part[end - start] = '\0';
        // EEXIST is accepted for an existing entry of any kind: a file or a link in that place
        // makes the openat below fail, which ends the loop and gives -1.
        if (::mkdirat(current.get(), part, DIRECTORY_MODE) != 0 && errno != EEXIST)
            return -1;
        current.reset(::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        start = end + 1;
    }
    return current.valid() ? ::dup(current.get()) : -1;
}

// Byte order of the names, used only to bring equal names next to each other.
struct NameOrder
{
    bool operator()(const String& a, const String& b) const { return std::strcmp(a.c_str(), b.c_str()) < 0; }
};

// Checks every entry before anything is written: names, kinds, count and declared sizes.
EUnzipResult checkArchive(zip_t* archive, zip_uint64_t count, const UnzipLimits& limits)
{
    TArray<String> names;
    // count was already capped by limits.maxEntries in unzip.
    names.reserve(static_cast<u32>(count), false);
    u64 total = 0;
    for (zip_uint64_t i = 0; i < count; ++i)
    {
        zip_stat_t info;
        if (zip_stat_index(archive, i, 0, &info) != 0 || !(info.valid & ZIP_STAT_NAME) ||
            !(info.valid & ZIP_STAT_SIZE))
            return UNZIP_STAT_FAILED;
        if (!isSafeMemberName(info.name))
            return UNZIP_BAD_NAME;
        if (isLinkEntry(archive, i))
            return UNZIP_LINK_ENTRY;
        // Written as a subtraction so nothing wraps, since total never exceeds maxTotalBytes. With
        // a limit of 100, total 60 and a size of 50, 50 > 40 refuses.
        if (info.size > limits.maxTotalBytes - total)
            return UNZIP_TOO_LARGE;
        total += info.size;
        // "a" and "a/" name the same path.
        const size_t length = std::strlen(info.name);
        String name(info.name);
        // length is at least 1 here, as isSafeMemberName has refused empty names.
        if (info.name[length - 1] == '/')
            name = name.slice(0, static_cast<i32>(length - 1));
        names.pushBack(name);
    }
    if (names.count() != count)
        return UNZIP_READ_FAILED;
    // Sorting puts equal names side by side, so one pass over neighbours finds every duplicate.
    std::sort(names.begin(), names.end(), NameOrder());
    for (u32 i = 1; i < names.count(); ++i)
    {
        if (names[i] == names[i - 1])
            return UNZIP_DUPLICATE_NAME;
    }
    return UNZIP_OK;
}

EUnzipResult writeMember(zip_t* archive, zip_uint64_t index, const zip_stat_t& info, int parentFd,
                         const char* leaf, u8* block, IUnzipSink* sink)
{
    Member member(zip_fopen_index(archive, index, 0));
    if (!member.get())
    {
        logZipError(info.name, zip_get_error(archive));
        return UNZIP_READ_FAILED;
    }
    // O_EXCL refuses a file that already exists, so leftovers in the target fail here instead of
    // being overwritten; O_NOFOLLOW keeps the leaf from being a link.
    Fd out(::openat(parentFd, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FILE_MODE));
    if (!out.valid())
    {
        Log::error("unzip: cannot create %s (%s)", info.name, std::strerror(errno));
        return UNZIP_TARGET_FAILED;
    }
    // The sink hears of a member only after its file was created.
    if (sink && !sink->onMemberBegin(info.name, info.size))
        return UNZIP_SINK_REFUSED;
    u64 written = 0;
    for (;;)
    {
        const zip_int64_t got = zip_fread(member.get(), block, READ_BLOCK);
        if (got < 0)
        {
            logZipError(info.name, zip_file_get_error(member.get()));
            return UNZIP_READ_FAILED;
        }
        if (got == 0)
            break;
        // A member that delivers more than it declares is stopped before the excess is written:
        // the declared sizes are what the limits were checked against.
        if (static_cast<u64>(got) > info.size - written)
            return UNZIP_SIZE_MISMATCH;
        if (!writeAll(out.get(), block, static_cast<size_t>(got)))
            return UNZIP_WRITE_FAILED;
        if (sink && !sink->onMemberData(block, static_cast<size_t>(got)))
            return UNZIP_SINK_REFUSED;
        written += static_cast<u64>(got);
    }
    // A member that ends early is caught here: with 70000 bytes declared, reads of 65536 and 4000
    // end with written 69536 and a mismatch.
    if (written != info.size)
        return UNZIP_SIZE_MISMATCH;
    // Closing is checked too, so an error reported only at close still fails the member, and
    // onMemberEnd runs only after the file closed without error.
    if (!out.close())
        return UNZIP_WRITE_FAILED;
    if (sink && !sink->onMemberEnd())
        return UNZIP_SINK_REFUSED;
    return UNZIP_OK;
}

EUnzipResult unpack(zip_t* archive, zip_uint64_t count, int rootFd, IUnzipSink* sink)
{
    // One block for all members; every path after this point leaves through the delete at the end.
    u8* block = new (std::nothrow) u8[READ_BLOCK];
    if (!block)
        return UNZIP_WRITE_FAILED;
    // Members of one directory usually follow each other: its descriptor is kept for the next.
    String cachedParent;
    Fd cachedFd;
    EUnzipResult result = UNZIP_OK;
    // A failure stored in result ends the loop at this test, so the directory branch needs no
    // break.
    for (zip_uint64_t i = 0; i < count && result == UNZIP_OK; ++i)
    {
        zip_stat_t info;
        if (zip_stat_index(archive, i, 0, &info) != 0)
        {
            result = UNZIP_STAT_FAILED;
            break;
        }
        const size_t length = std::strlen(info.name);
        if (info.name[length - 1] == '/')
        {
            // A directory entry only has its path made; its descriptor is not kept.
            Fd made(openDirectories(rootFd, info.name, length - 1));
            if (!made.valid())
                result = UNZIP_TARGET_FAILED;
            continue;
        }
        const char* slash = std::strrchr(info.name, '/');
        // For "a/b/c.txt" the parent is "a/b" (length 3) and the leaf "c.txt"; for "c.txt" there
        // is no slash, the parent is empty and the leaf is the whole name.
        const size_t parentLength = slash ? static_cast<size_t>(slash - info.name) : 0;
        const String parent = String(info.name).slice(0, static_cast<i32>(parentLength));
        // The cache is keyed by parent name, so a run of members in "a/b" opens that directory
        // once.
        if (!cachedFd.valid() || !(parent == cachedParent))
        {
            cachedFd.reset(openDirectories(rootFd, info.name, parentLength));
            cachedParent = parent;
            if (!cachedFd.valid())
            {
                Log::error("unzip: cannot create the directory of %s (%s)", info.name, std::strerror(errno));
                result = UNZIP_TARGET_FAILED;
                break;
            }
        }
        // The leaf is created relative to the cached parent descriptor, never by a full path.
        result = writeMember(archive, i, info, cachedFd.get(), slash ? slash + 1 : info.name, block, sink);
    }
    delete[] block;
    return result;
}
} // namespace

// A name that stays inside the target whatever the file system holds: relative, made of plain
// parts, printable. A directory entry keeps one trailing "/".
bool isSafeMemberName(const char* name)
{
    const size_t length = std::strlen(name);
    if (length == 0 || length > MAX_NAME_LENGTH || name[0] == '/')
        return false;
    // One trailing slash is left out of the scan; a second one leaves an empty last part, which is
    // refused.
    const size_t end = name[length - 1] == '/' ? length - 1 : length;
    size_t partStart = 0;
    for (size_t i = 0; i <= end; ++i)
    {
        // Past the end a slash is supplied, so the last part is checked like the others. Bytes
        // from 0x80 up pass; only controls, DEL and backslash are refused.
        const unsigned char c = i < end ? static_cast<unsigned char>(name[i]) : '/';
        if (c < 0x20 || c == 0x7F || c == '\\')
            return false;
        if (c != '/')
            continue;
        const size_t partLength = i - partStart;
        if (partLength == 0)
            return false;
        // Only the parts "." and ".." are refused; "..." or ".a" are ordinary names. Trace:
        // "a/../b" reaches the slash at 4 with the part "..", and returns false.
        if (name[partStart] == '.' && (partLength == 1 || (partLength == 2 && name[partStart + 1] == '.')))
            return false;
        partStart = i + 1;
    }
    return true;
}

// The return after the switch covers values outside the enumeration.
const char* unzipResultText(EUnzipResult result)
{
    switch (result)
    {
    case UNZIP_OK:
        return "unpacked";
    case UNZIP_OPEN_FAILED:
        return "the archive cannot be opened";
    case UNZIP_STAT_FAILED:
        return "an entry's header cannot be read";
    case UNZIP_BAD_NAME:
        return "an entry's name leads outside the target or is not a plain path";
    case UNZIP_DUPLICATE_NAME:
        return "two entries have the same name";
    case UNZIP_LINK_ENTRY:
        return "an entry is a symbolic link";
    case UNZIP_TOO_MANY_ENTRIES:
        return "the archive has too many entries";
    case UNZIP_TOO_LARGE:
        return "the archive unpacks to more bytes than allowed";
    case UNZIP_SIZE_MISMATCH:
        return "a member's size differs from its header";
    case UNZIP_READ_FAILED:
        return "a member cannot be read";
    case UNZIP_TARGET_FAILED:
        return "a file or directory cannot be created in the target";
    case UNZIP_WRITE_FAILED:
        return "writing a member failed";
    case UNZIP_SINK_REFUSED:
        return "the member check stopped the unpack";
    }
    return "unknown unzip result";
}

// Default limits and no sink; any result other than UNZIP_OK gives false.
bool unzip(const String& archive, const String& directory, const char* password)
{
    return unzip(archive, directory, password, UnzipLimits(), nullptr) == UNZIP_OK;
}

EUnzipResult unzip(const String& archivePath, const String& directory, const char* password,
                   const UnzipLimits& limits, IUnzipSink* sink)
{
    int error = 0;
    // ZIP_CHECKCONS asks libzip for stricter consistency checks on open; the archive is only read
    // and discarded, never written back.
    Archive archive(zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive.get())
    {
        zip_error_t details;
        // zip_open reports only an int code, wrapped into a zip_error_t to reuse the same log
        // line.
        zip_error_init_with_code(&details, error);
        logZipError(archivePath.c_str(), &details);
        zip_error_fini(&details);
        return UNZIP_OPEN_FAILED;
    }
    // The default password applies to every encrypted entry read later.
    if (password && zip_set_default_password(archive.get(), password) != 0)
        return UNZIP_OPEN_FAILED;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        return UNZIP_OPEN_FAILED;
    // Capped before checkArchive, which reserves one name per entry.
    if (static_cast<u64>(count) > limits.maxEntries)
        return UNZIP_TOO_MANY_ENTRIES;
    // The whole archive is checked before the target is opened or created, so a refused archive
    // makes nothing in it.
    const EUnzipResult checked = checkArchive(archive.get(), static_cast<zip_uint64_t>(count), limits);
    if (checked != UNZIP_OK)
    {
        Log::error("unzip: %s refused: %s", archivePath.c_str(), unzipResultText(checked));
        return checked;
    }
    Fd root(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A missing target is made with the mkdir of File.h and opened again; any remaining failure
    // gives UNZIP_TARGET_FAILED.
    if (!root.valid() && mkdir(directory, DIRECTORY_MODE, true))
        root.reset(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return UNZIP_TARGET_FAILED;
    const EUnzipResult result = unpack(archive.get(), static_cast<zip_uint64_t>(count), root.get(), sink);
    if (result != UNZIP_OK)
        Log::error("unzip: %s into %s failed: %s", archivePath.c_str(), directory.c_str(),
                   unzipResultText(result));
    return result;
}
} // namespace ZORBEL::file
