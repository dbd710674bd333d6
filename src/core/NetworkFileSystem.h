#pragma once

#include "core/FileSystem.h"
#include "core/LocalFileSystem.h"
#include "core/Mutex.h"
#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/THashTable.h"
#include "core/Types.h"
#include "core/ZipArchive.h"

#include <atomic>
#include <new>
#include <utility>

namespace ZORBEL
{
// The read-only file system of a streamed story. Its files arrive inside chunk archives
// ("archive_%03u.zip") that the story manager downloads and mounts here; the manager registers
// every file with its size and chunk beforehand, so a file is known (exists, has a size) before
// it can be read (its chunk is mounted).
//
// Every table is guarded by one mutex, so the story manager may register and mount on one thread
// while other threads read. Each open() gets a handle and read position of its own; reads of one
// archive are serialised on that archive's lock because libzip shares one file handle between
// all members of an archive.
class NetworkFileSystem : public FileSystem, public NonCopyable
{
    ZORBEL_RTTI(NetworkFileSystem, FileSystem)

public:
    NetworkFileSystem();
    // Deletes the downloaded archives (deleteCache).
    ~NetworkFileSystem() override;

    // Records a file, replacing an earlier record of the same name.
    void registerFile(const char* name, u32 size, u32 archiveId);
    void unregisterFile(const char* name);
    // Opens the archive file and mounts it under id, replacing (and closing) an archive mounted
    // there before. False, with the mounted set unchanged, when the archive cannot be opened.
    bool mountArchive(const char* path, u32 id);
    // The file is registered and its archive is mounted.
    bool isFileMounted(const char* name);
    // The mounted archive's own entry for name, or null. The entry is shared by every caller and
    // stays valid only while the archive is mounted: it is meant for one thread; concurrent
    // readers open() the file instead.
    ZipEntry* getZipEntry(const char* name);
    // Forgets every file, closes every handle, unmounts every archive and deletes the archive
    // files from the device.
    void deleteCache();

    // EXISTS_FILE for a registered file, mounted or not.
    int exists(const char* path) override;
    // The registered size, 0 for an unknown file.
    u32 size(const char* path) override;
    // A new handle positioned at the start of the file; the mode is ignored. 0 when the file is
    // unknown, its archive is not mounted or the archive lacks it.
    FileHandle open(const char* path, const char* mode) override;
    bool close(FileHandle handle) override;
    u32 read(void* buffer, u32 size, u32 count, FileHandle handle) override;
    // Negative offsets are refused, whatever the origin.
    bool seek(FileHandle handle, i32 offset, EOrigin origin) override;
    u32 tell(FileHandle handle) override;
    bool readTextFile(String& out, const char* path) override;
    bool readBinaryFile(Buffer& out, const char* path) override;

    // Nothing is written or created on a network file system.
    int mkdir(const char* path, int mode) override { return -1; }
    bool createPath(const char* path) override { return false; }
    int chmod(const char* path, int mode) override { return -1; }
    bool flush(FileHandle handle) override { return false; }
    int printf(FileHandle handle, const char* format, ...) override;
    int vprintf(FileHandle handle, const char* format, va_list args) override { return 0; }
    u32 write(const void* buffer, u32 size, u32 count, FileHandle handle) override { return 0; }
    bool eof(FileHandle handle) override { return false; }
    bool setcwd(const char* path) override { return false; }
    bool getCurrentDirectory(char* buffer, u32 size) override { return false; }
    // Lists nothing.
    bool getFilesInDirectory(TArray<String>& out, const char* directory, const char* extension,
                             bool recursive) override
    {
        return false;
    }
    bool deleteFile(const char* path) override { return false; }
    bool writeTextFile(const char* path, const char* text) override { return false; }
    bool writeBinaryFile(const char* path, const void* data, u32 size) override { return false; }

private:
    // A counted reference to an object with an atomic `refs` that starts at 1 for its maker.
    // Copies share the object and the last reference to go deletes it, so an archive lives as
    // long as the mount table or any handle opened in it still holds it. The tables hold plain
    // copies; their lookups take references under m_mutex, which keeps the object alive meanwhile.
    template <typename T> class Ref
    {
    public:
        Ref() = default;
        Ref(const Ref& other) : m_object(other.m_object)
        {
            if (m_object)
                m_object->refs.fetch_add(1, std::memory_order_relaxed);
        }
        Ref(Ref&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
        ~Ref() { reset(); }

        Ref& operator=(Ref other) noexcept
        {
            std::swap(m_object, other.m_object);
            return *this;
        }

        // A new object with the only reference to it; empty when memory runs out.
        static Ref make()
        {
            Ref ref;
            ref.m_object = new (std::nothrow) T;
            return ref;
        }

        void reset()
        {
            if (m_object && m_object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
                delete m_object;
            m_object = nullptr;
        }

        T* get() const { return m_object; }
        T* operator->() const { return m_object; }
        explicit operator bool() const { return m_object != nullptr; }

    private:
        T* m_object = nullptr;
    };

    // A file the story manifest announced: its size and the chunk that holds it.
    struct File
    {
        String name;
        u32 size = 0;
        u32 archiveId = 0;
    };
    // The files whose names share one hash, each with a record of its own.
    using FileChain = TArray<File>;

    // A mounted chunk archive, shared by the mount table and by every handle opened in it.
    struct Archive
    {
        String path;
        ZipArchive zip;
        u32 id = 0;
        // Serialises every use of the archive's libzip handle and scratch buffer.
        Mutex lock;
        std::atomic<u32> refs{1};
    };

    struct OpenFile;

    // Callers hold m_mutex.
    File* findFile(const char* name);
    const File* findFile(const char* name) const;
    Archive* findArchive(u32 id) const;
    // A reference to the archive holding name, with the archive's entry for name in entry; empty
    // when the file is unknown or unmounted. The entry stays valid while the reference is held.
    Ref<Archive> retainArchiveOf(const char* name, const ZipEntry** entry);
    // Reads a whole member through a private entry of its archive, under the archive's lock.
    template <typename TRead> bool readWholeMember(const char* path, TRead read);
    // A reference to the handle's open file; empty for an unknown handle.
    Ref<OpenFile> acquire(FileHandle handle);

    // Deletes archive files; an unregistered instance of its own, so it can never be destroyed
    // ahead of this file system by the registry.
    LocalFileSystem m_localFileSystem;
    Mutex m_mutex;
    THashTable<Ref<Archive>> m_archives;
    THashTable<FileChain> m_files;
    THashTable<Ref<OpenFile>> m_openFiles;
    u32 m_lastHandle = 0;
};
} // namespace ZORBEL
