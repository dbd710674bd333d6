#pragma once

#include "core/FileSystem.h"
#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/THashTable.h"
#include "core/Types.h"

struct zip;
struct zip_file;

namespace ZORBEL
{
class Buffer;

// One member of a zip archive, read as a stream of its uncompressed bytes. libzip cannot seek
// inside compressed members, so a backward seek reopens the member and a forward seek reads and
// discards through the archive's scratch buffer.
//
// An entry is only valid while its archive is open. Entries of one archive share the libzip
// handle and the scratch buffer, so they must not be used from two threads at once.
class ZipEntry : public NonCopyable
{
public:
    // Forward seeks skip in steps of this many bytes.
    static constexpr u32 SKIP_CHUNK = 2048;
    // Whole-member reads take room in steps of this many bytes: the size in the member's headers
    // is only a claim, so memory grows with the bytes that actually arrive.
    static constexpr u32 READ_CHUNK = 64 * 1024;

    ZipEntry() = default;
    ~ZipEntry();

    // Takes the member described by other (archive, name, size, index, scratch buffer) and
    // starts closed at position 0, so two readers of one member keep their own positions.
    // Whatever this entry had open is closed first.
    void copyFrom(const ZipEntry& other);

    // (Re)opens the member from its first byte.
    bool open();
    void close();
    // Reads up to n bytes; answers the bytes read (0 on failure or at the end).
    u64 read(void* buffer, u64 n);
    // Offsets beyond the member fail after reading to its end; origin 2 means the end itself.
    bool seek(i64 offset, FileSystem::EOrigin origin);
    u64 getOffset() const { return m_position; }

    // Whole-member reads; both reopen the member and leave it closed. False for an empty member
    // and for one that stops short of its size or fails libzip's checksum.
    bool readTextFile(String& out);
    bool readBinaryFile(Buffer& buffer);
    // Reads the whole member without keeping it: false when it stops short of its size, runs on
    // or fails libzip's checksum. An empty member passes.
    bool verify();

    bool isOpen() const { return m_file != nullptr; }
    bool isOk() const { return m_ok; }
    const String& getName() const { return m_name; }
    u64 getSize() const { return m_size; }
    u64 getIndex() const { return m_index; }

private:
    friend class ZipArchive;

    void describe(zip* archive, const char* name, u64 size, u64 index, u8* scratch);
    // Reads until n bytes, the end of the member or a libzip error (failed is set then) and
    // answers the bytes read. The member must be open.
    u64 readFully(void* buffer, u64 n, bool& failed);
    // Reads the open member to its end in steps of READ_CHUNK, asking room(done, chunk) for
    // where each step goes (null when it cannot be held), and checks that it ends where it
    // should. Answers the bytes read; -1 when the member fails, stops short, runs on or does not
    // pass libzip's checksum, or when room has none.
    template <typename Room> i64 readWhole(Room room);

    zip* m_archive = nullptr;
    zip_file* m_file = nullptr;
    String m_name;
    u64 m_size = 0;
    u64 m_index = 0;
    u64 m_position = 0;
    bool m_ok = true;
    u8* m_scratch = nullptr;
};

// A zip archive opened read-only through libzip, its members indexed by the hash of their names.
// Entries point into the archive (handle and scratch buffer), so it is neither copied nor moved.
class ZipArchive : public NonCopyable
{
public:
    ZipArchive() = default;
    ~ZipArchive();

    bool open(const char* path);
    void close();
    bool isOpen() const { return m_archive != nullptr; }

    // The member of exactly that name (case-sensitive), or null. Of two members with the same
    // name the later one is answered.
    ZipEntry* getEntryByName(const char* name);
    ZipEntry* getEntry(u32 index) { return index < m_count ? &m_entries[index] : nullptr; }
    u32 getCount() const { return m_count; }

private:
    zip* m_archive = nullptr;
    ZipEntry* m_entries = nullptr;
    u32 m_count = 0;
    THashTable<int> m_names;
    u8 m_scratch[ZipEntry::SKIP_CHUNK];
};
} // namespace ZORBEL
