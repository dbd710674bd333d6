#pragma once

// Fixtures of the content library's tests (and its fuzz seeds): archives with the details a
// hostile or encrypted archive needs, byte patches of written archives, and tree snapshots.

#include "support/TempDir.h"
#include "support/ZipWriter.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ZORBEL::test
{
struct ArchiveMember
{
    ArchiveMember(std::string memberName, std::string memberData = std::string(), bool isDirectory = false,
                  bool deflated = true, uint32_t mode = 0, std::string memberPassword = std::string())
        : name(std::move(memberName)), data(std::move(memberData)), directory(isDirectory), deflate(deflated),
          unixMode(mode), password(std::move(memberPassword))
    {
    }

    std::string name;
    std::string data;
    bool directory = false;
    bool deflate = true;
    // Unix mode for the external attributes (S_IFLNK | 0777 makes a link entry); 0 leaves
    // libzip's default.
    uint32_t unixMode = 0;
    // Traditional PKWARE encryption with this password when not empty.
    std::string password;
};

inline bool writeArchive(const std::string& path, const std::vector<ArchiveMember>& members)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const ArchiveMember& member : members)
    {
        zip_int64_t index;
        if (member.directory)
        {
            index = zip_dir_add(archive, member.name.c_str(), ZIP_FL_ENC_UTF_8);
        }
        else
        {
            zip_source_t* source = zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
            index = source ? zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0)
            return zip_discard(archive), false;
        const zip_uint64_t at = static_cast<zip_uint64_t>(index);
        if (!member.directory)
            zip_set_file_compression(archive, at, member.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        if (member.unixMode &&
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, member.unixMode << 16) != 0)
            return zip_discard(archive), false;
        if (!member.password.empty() &&
            zip_file_set_encryption(archive, at, ZIP_EM_TRAD_PKWARE, member.password.c_str()) != 0)
            return zip_discard(archive), false;
    }
    return zip_close(archive) == 0;
}

inline uint32_t readLe32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

inline uint16_t readLe16(const std::string& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

inline void writeLe32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Visits the local and central headers of the member called name: (offset of the header, offset
// of its uncompressed size field, offset of its name).
template <typename Visit> int forEachHeader(std::string& bytes, const std::string& name, Visit visit)
{
    int found = 0;
    for (size_t at = 0; at + 46 <= bytes.size(); ++at)
    {
        const uint32_t signature = readLe32(bytes, at);
        size_t sizeField, nameLengthField, nameField;
        if (signature == 0x04034b50u)
            sizeField = at + 22, nameLengthField = at + 26, nameField = at + 30;
        else if (signature == 0x02014b50u)
            sizeField = at + 24, nameLengthField = at + 28, nameField = at + 46;
        else
            continue;
        const size_t length = readLe16(bytes, nameLengthField);
        if (length == name.size() && nameField + length <= bytes.size() &&
            bytes.compare(nameField, length, name) == 0)
        {
            visit(sizeField, nameField);
            ++found;
        }
    }
    return found;
}

// Changes the uncompressed size a member declares, in both of its headers.
inline bool patchDeclaredSize(std::string& bytes, const std::string& name, uint32_t size)
{
    return forEachHeader(bytes, name, [&](size_t sizeField, size_t) { writeLe32(bytes, sizeField, size); }) ==
           2;
}

// Renames a member in both headers to a name of the same length (duplicates libzip will not write).
inline bool patchName(std::string& bytes, const std::string& from, const std::string& to)
{
    if (from.size() != to.size())
        return false;
    return forEachHeader(bytes, from,
                         [&](size_t, size_t nameField) { bytes.replace(nameField, to.size(), to); }) == 2;
}

// Every path below root (relative, "/" after directories, "@" after links) with the bytes of
// regular files, for comparing a tree before and after.
inline void snapshotInto(const std::string& root, const std::string& prefix,
                         std::map<std::string, std::string>& out)
{
    DIR* dir = ::opendir((root + prefix).c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string relative = prefix + "/" + name;
        struct stat info;
        if (::lstat((root + relative).c_str(), &info) != 0)
            continue;
        if (S_ISLNK(info.st_mode))
            out[relative + "@"] = "";
        else if (S_ISDIR(info.st_mode))
        {
            out[relative + "/"] = "";
            snapshotInto(root, relative, out);
        }
        else
            out[relative] = TempDir::read(root + relative);
    }
    ::closedir(dir);
}

inline std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> out;
    snapshotInto(root, "", out);
    return out;
}
} // namespace ZORBEL::test
