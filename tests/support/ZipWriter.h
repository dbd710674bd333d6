#pragma once

#include <zip.h>

#include <string>
#include <vector>

namespace ZORBEL::test
{
// One member of a test archive: a file (deflated or stored) or a directory entry.
struct ZipMember
{
    std::string name;
    std::string data;
    bool deflate = true;
    bool directory = false;
};

// Writes an archive with libzip; the members' bytes stay alive until zip_close has written them.
inline bool writeZip(const std::string& path, const std::vector<ZipMember>& members)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const ZipMember& member : members)
    {
        if (member.directory)
        {
            if (zip_dir_add(archive, member.name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
                return zip_discard(archive), false;
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0)
        {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 member.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    return zip_close(archive) == 0;
}

// Member bytes that differ at every offset within a long period, so a read at the wrong position
// shows; half predictable and half noisy, so deflate packs them without storing them.
inline std::string patternBytes(size_t size, unsigned seed)
{
    std::string out(size, '\0');
    unsigned state = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; ++i)
    {
        state = state * 1103515245u + 12345u;
        out[i] = static_cast<char>((i % 7 == 0) ? (state >> 16) : ('a' + (i + seed) % 23));
    }
    return out;
}
} // namespace ZORBEL::test
