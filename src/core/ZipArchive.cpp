#include "core/ZipArchive.h"

#include "core/Buffer.h"
#include "core/Log.h"

#include <zip.h>

#include <memory>
#include <new>

namespace ZORBEL
{
namespace
{
// libzip flags, spelled out so the calls below read as the archive format needs them.
constexpr int OPEN_FLAGS = ZIP_CHECKCONS;
constexpr zip_flags_t COUNT_FLAGS = ZIP_FL_UNCHANGED;
constexpr zip_flags_t STAT_FLAGS = ZIP_FL_NOCASE | ZIP_FL_UNCHANGED;
constexpr zip_flags_t FOPEN_FLAGS = ZIP_FL_UNCHANGED;
} // namespace

// ---------------------------------------------------------------------------------------------
// ZipEntry

ZipEntry::~ZipEntry()
{
    close();
}

void ZipEntry::describe(zip* archive, const char* name, u64 size, u64 index, u8* scratch)
{
    close();
    m_archive = archive;
    m_name = name;
    m_size = size;
    m_index = index;
    m_position = 0;
    m_ok = true;
    m_scratch = scratch;
}

void ZipEntry::copyFrom(const ZipEntry& other)
{
    if (&other == this)
        return;
    describe(other.m_archive, other.m_name.c_str(), other.m_size, other.m_index, other.m_scratch);
}

bool ZipEntry::open()
{
    close();
    m_position = 0;
    if (!m_archive)
        return false;
    m_file = zip_fopen_index(m_archive, m_index, FOPEN_FLAGS);
    return m_file != nullptr;
}

void ZipEntry::close()
{
    if (m_file)
    {
        zip_fclose(m_file);
        m_file = nullptr;
    }
}

u64 ZipEntry::readFully(void* buffer, u64 n, bool& failed)
{
    failed = false;
    u8* dst = static_cast<u8*>(buffer);
    u64 total = 0;
    while (total < n)
    {
        const zip_int64_t got = zip_fread(m_file, dst + total, n - total);
        if (got <= 0)
        {
            failed = got < 0;
            break;
        }
        total += static_cast<u64>(got);
    }
    return total;
}

template <typename Room> i64 ZipEntry::readWhole(Room room)
{
    if (!m_file)
        return -1;
    u64 done = 0;
    while (done < m_size)
    {
        const u64 left = m_size - done;
        const u32 chunk = left < READ_CHUNK ? static_cast<u32>(left) : READ_CHUNK;
        u8* const dst = room(done, chunk);
        if (!dst)
            return -1;
        bool failed = false;
        const u64 got = readFully(dst, chunk, failed);
        done += got;
        if (failed || got != chunk)
            return -1;
    }
    // libzip checks the member's CRC when it reaches the end, so the end is read too: a damaged
    // member fails here instead of being served.
    u8 probe;
    if (zip_fread(m_file, &probe, 1) != 0)
        return -1;
    return static_cast<i64>(done);
}

u64 ZipEntry::read(void* buffer, u64 n)
{
    if (n == 0)
        return 0;
    if (!m_file || !buffer)
        return 0;
    // Bytes delivered before a failing read still count, so the position keeps matching the
    // member's own stream.
    bool failed = false;
    const u64 total = readFully(buffer, n, failed);
    m_position += total;
    return total;
}

bool ZipEntry::seek(i64 offset, FileSystem::EOrigin origin)
{
    m_ok = true;

    // The target is worked out in signed arithmetic so that a seek before the first byte is
    // refused instead of wrapping into a read of the whole member.
    i64 target;
    switch (static_cast<int>(origin))
    {
    case 0:
        target = offset;
        break;
    case 1:
        // A target beyond what 64 bits hold lies past the end of any member.
        if (__builtin_add_overflow(static_cast<i64>(m_position), offset, &target))
        {
            m_ok = false;
            return false;
        }
        break;
    case 2:
        target = static_cast<i64>(m_size);
        break;
    default:
        target = static_cast<i64>(m_position);
        break;
    }
    if (target < 0)
    {
        m_ok = false;
        return false;
    }

    const u64 wanted = static_cast<u64>(target);
    if (wanted == m_position)
        return true;
    if (wanted == m_size)
    {
        // Nothing is left to read at the end, so the member is let go until a seek back.
        close();
        m_position = m_size;
        return true;
    }
    if (wanted < m_position)
    {
        if (!open())
        {
            m_ok = false;
            return false;
        }
    }

    // Compressed members only read forward: skip by reading into the scratch buffer.
    while (m_position < wanted)
    {
        const u64 remaining = wanted - m_position;
        const u64 step = remaining < SKIP_CHUNK ? remaining : SKIP_CHUNK;
        const zip_int64_t got = (m_file && m_scratch) ? zip_fread(m_file, m_scratch, step) : -1;
        if (got <= 0)
        {
            m_ok = false;
            return false;
        }
        m_position += static_cast<u64>(got);
    }
    return true;
}

bool ZipEntry::readTextFile(String& out)
{
    out.clear();
    // Texts count in 32 bits.
    if (m_size >= 0xFFFFFFFFull || !open())
        return false;

    // The member is read straight into the string's own storage, which grows as the bytes arrive.
    const i64 got = readWhole(
        [&out](u64 done, u32 chunk) -> u8*
        {
            const u32 wanted = static_cast<u32>(done) + chunk;
            // Growing keeps the text up to its terminator.
            if (out.data())
                out.data()[done] = '\0';
            out.expand(wanted, true);
            if (!out.data() || out.capacity() < wanted)
                return nullptr;
            return reinterpret_cast<u8*>(out.data()) + done;
        });
    close();
    // A damaged member leaves no partial text behind.
    if (out.data())
        out.data()[got > 0 ? got : 0] = '\0';
    return got > 0;
}

bool ZipEntry::readBinaryFile(Buffer& buffer)
{
    if (!open())
        return false;
    // Buffers count in 32 bits; a bigger member cannot be held.
    if (m_size > 0xFFFFFFFFull)
    {
        close();
        return false;
    }
    const u32 before = buffer.size();
    // Room is taken at the end of the buffer one step at a time, so the buffer grows with the
    // bytes that arrive.
    const i64 got =
        readWhole([&buffer](u64, u32 chunk) { return static_cast<u8*>(buffer.allocAligned(chunk, 1)); });
    close();
    // A damaged member's bytes are not served, and the space reserved for them is given back.
    if (got <= 0)
    {
        buffer.setSize(before);
        return false;
    }
    return true;
}

bool ZipEntry::verify()
{
    if (!open())
        return false;
    // One step's worth of room, reused: the bytes are only read for libzip's checksum.
    std::unique_ptr<u8[]> scratch(new (std::nothrow) u8[READ_CHUNK]);
    const i64 got = scratch ? readWhole([&scratch](u64, u32) { return scratch.get(); }) : -1;
    close();
    return got >= 0;
}

// ---------------------------------------------------------------------------------------------
// ZipArchive

ZipArchive::~ZipArchive()
{
    close();
}

bool ZipArchive::open(const char* path)
{
    close();
    if (!path)
        return false;

    int error = 0;
    m_archive = zip_open(path, OPEN_FLAGS, &error);
    if (!m_archive || error != 0)
    {
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        Log::warning("ZipArchive: cannot open \"%s\": %s", path, zip_error_strerror(&reason));
        zip_error_fini(&reason);
        close();
        return false;
    }

    const zip_int64_t members = zip_get_num_entries(m_archive, COUNT_FLAGS);
    if (members < 0 || members > 0x7FFFFFFF)
    {
        close();
        return false;
    }
    if (members == 0)
        return true;

    m_entries = new (std::nothrow) ZipEntry[members];
    if (!m_entries)
    {
        close();
        return false;
    }
    m_count = static_cast<u32>(members);

    for (u32 i = 0; i < m_count; ++i)
    {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(m_archive, i, STAT_FLAGS, &stat) != 0)
            continue;
        if (!(stat.valid & ZIP_STAT_NAME) || !stat.name || stat.name[0] == '\0')
            continue;
        const u64 size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        m_entries[i].describe(m_archive, stat.name, size, i, m_scratch);
        m_names.insert(hashstr(stat.name), static_cast<int>(i));
    }
    return true;
}

void ZipArchive::close()
{
    // Members are closed before the archive they read from.
    delete[] m_entries;
    m_entries = nullptr;
    m_count = 0;
    if (m_archive)
    {
        // Nothing was changed, so closing writes nothing; a refusal still frees the handle.
        if (zip_close(m_archive) != 0)
            zip_discard(m_archive);
        m_archive = nullptr;
    }
    m_names.clear();
}

ZipEntry* ZipArchive::getEntryByName(const char* name)
{
    if (!name || !name[0] || !m_entries)
        return nullptr;

    int index = -1;
    if (!m_names.find(hashstr(name), &index))
        return nullptr;
    if (index >= 0 && static_cast<u32>(index) < m_count && m_entries[index].m_name == name)
        return &m_entries[index];

    // Another name shares this hash: look for the exact name, latest member first.
    for (u32 i = m_count; i-- > 0;)
    {
        if (m_entries[i].m_name.hasText() && m_entries[i].m_name == name)
            return &m_entries[i];
    }
    return nullptr;
}
} // namespace ZORBEL
