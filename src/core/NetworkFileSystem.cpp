#include "core/NetworkFileSystem.h"

#include "core/Buffer.h"

#include <new>

namespace ZORBEL
{
// One open() of a file: its own entry (so its own libzip member and position) in a retained
// archive. Held by the handle table and, for the length of a call, by the thread using it.
struct NetworkFileSystem::OpenFile
{
    ZipEntry entry;
    Archive* archive = nullptr;
    std::atomic<u32> refs{1};
};

NetworkFileSystem::NetworkFileSystem() = default;

NetworkFileSystem::~NetworkFileSystem()
{
    deleteCache();
}

// ---------------------------------------------------------------------------------------------
// Reference counting

void NetworkFileSystem::release(Archive* archive)
{
    if (archive && archive->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete archive; // closes the zip archive
}

void NetworkFileSystem::release(OpenFile* file)
{
    if (!file || file->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    Archive* archive = file->archive;
    {
        Mutex::Auto guard(archive->lock);
        file->entry.close();
    }
    delete file;
    release(archive);
}

// ---------------------------------------------------------------------------------------------
// Table lookups (m_mutex held)

NetworkFileSystem::File* NetworkFileSystem::findFile(const char* name) const
{
    if (!name)
        return nullptr;
    File* const* head = m_files.get(hashstr(name));
    for (File* file = head ? *head : nullptr; file; file = file->next)
    {
        if (file->name == name)
            return file;
    }
    return nullptr;
}

NetworkFileSystem::Archive* NetworkFileSystem::findArchive(u32 id) const
{
    Archive* const* archive = m_archives.get(id);
    return archive ? *archive : nullptr;
}

NetworkFileSystem::Archive* NetworkFileSystem::retainArchiveOf(const char* name, const ZipEntry** entry)
{
    Mutex::Auto guard(m_mutex);
    const File* file = findFile(name);
    Archive* archive = file ? findArchive(file->archiveId) : nullptr;
    const ZipEntry* found = archive ? archive->zip.getEntryByName(name) : nullptr;
    if (!found)
        return nullptr;
    archive->refs.fetch_add(1, std::memory_order_relaxed);
    *entry = found;
    return archive;
}

NetworkFileSystem::OpenFile* NetworkFileSystem::acquire(FileHandle handle)
{
    if (handle == 0 || handle > 0xFFFFFFFFu)
        return nullptr;
    Mutex::Auto guard(m_mutex);
    OpenFile* const* file = m_openFiles.get(static_cast<u32>(handle));
    if (!file)
        return nullptr;
    (*file)->refs.fetch_add(1, std::memory_order_relaxed);
    return *file;
}

// ---------------------------------------------------------------------------------------------
// Registration and mounting

void NetworkFileSystem::registerFile(const char* name, u32 size, u32 archiveId)
{
    if (!name)
        return;
    Mutex::Auto guard(m_mutex);
    if (File* known = findFile(name))
    {
        known->size = size;
        known->archiveId = archiveId;
        return;
    }
    File* file = new (std::nothrow) File;
    if (!file)
        return;
    const u32 key = hashstr(name);
    File* const* head = m_files.get(key);
    file->name = name;
    file->size = size;
    file->archiveId = archiveId;
    file->next = head ? *head : nullptr;
    m_files.insert(key, file);
}

void NetworkFileSystem::unregisterFile(const char* name)
{
    if (!name)
        return;
    Mutex::Auto guard(m_mutex);
    const u32 key = hashstr(name);
    File** head = m_files.get(key);
    if (!head)
        return;
    File* previous = nullptr;
    for (File* file = *head; file; previous = file, file = file->next)
    {
        if (file->name != name)
            continue;
        if (previous)
            previous->next = file->next;
        else if (file->next)
            *head = file->next;
        else
            m_files.remove(key);
        delete file;
        return;
    }
}

bool NetworkFileSystem::mountArchive(const char* path, u32 id)
{
    if (!path)
        return false;
    Archive* archive = new (std::nothrow) Archive;
    if (!archive)
        return false;
    archive->path = path;
    archive->id = id;
    // Opening reads the whole central directory; no table is touched meanwhile.
    if (!archive->zip.open(path))
    {
        delete archive;
        return false;
    }

    Archive* earlier = nullptr;
    {
        Mutex::Auto guard(m_mutex);
        earlier = findArchive(id);
        m_archives.insert(id, archive);
    }
    // The earlier archive closes now, or when the last handle still reading it is closed.
    release(earlier);
    return true;
}

bool NetworkFileSystem::isFileMounted(const char* name)
{
    Mutex::Auto guard(m_mutex);
    const File* file = findFile(name);
    return file && findArchive(file->archiveId);
}

ZipEntry* NetworkFileSystem::getZipEntry(const char* name)
{
    Mutex::Auto guard(m_mutex);
    const File* file = findFile(name);
    Archive* archive = file ? findArchive(file->archiveId) : nullptr;
    return archive ? archive->zip.getEntryByName(name) : nullptr;
}

void NetworkFileSystem::deleteCache()
{
    Mutex::Auto guard(m_mutex);

    // Handles first, so that archives nobody is reading close before their files are deleted.
    for (auto it = m_openFiles.begin(); it; it.step())
        release(it.value());
    m_openFiles.deallocate();

    for (auto it = m_files.begin(); it; it.step())
    {
        for (File* file = it.value(); file;)
        {
            File* next = file->next;
            delete file;
            file = next;
        }
    }
    m_files.deallocate();

    for (auto it = m_archives.begin(); it; it.step())
    {
        Archive* archive = it.value();
        const String path = archive->path;
        release(archive);
        m_localFileSystem.deleteFile(path.c_str());
    }
    m_archives.deallocate();
}

// ---------------------------------------------------------------------------------------------
// Reading

int NetworkFileSystem::exists(const char* path)
{
    Mutex::Auto guard(m_mutex);
    return findFile(path) ? EXISTS_FILE : EXISTS_NONE;
}

u32 NetworkFileSystem::size(const char* path)
{
    Mutex::Auto guard(m_mutex);
    const File* file = findFile(path);
    return file ? file->size : 0;
}

FileHandle NetworkFileSystem::open(const char* path, const char* mode)
{
    const ZipEntry* member = nullptr;
    Archive* archive = retainArchiveOf(path, &member);
    if (!archive)
        return 0;

    OpenFile* file = new (std::nothrow) OpenFile;
    if (!file)
    {
        release(archive);
        return 0;
    }
    file->archive = archive;
    bool opened;
    {
        Mutex::Auto guard(archive->lock);
        file->entry.copyFrom(*member);
        opened = file->entry.open();
    }
    if (!opened)
    {
        release(file);
        return 0;
    }

    Mutex::Auto guard(m_mutex);
    // Handles count up from 1 and skip any still in use, so a closed handle does not come back
    // soon as somebody else's file.
    u32 handle = m_lastHandle;
    do
    {
        ++handle;
    } while (handle == 0 || m_openFiles.get(handle));
    m_lastHandle = handle;
    m_openFiles.insert(handle, file);
    return handle;
}

bool NetworkFileSystem::close(FileHandle handle)
{
    if (handle == 0 || handle > 0xFFFFFFFFu)
        return false;
    OpenFile* file = nullptr;
    {
        Mutex::Auto guard(m_mutex);
        OpenFile* const* found = m_openFiles.get(static_cast<u32>(handle));
        if (!found)
            return false;
        file = *found;
        m_openFiles.remove(static_cast<u32>(handle));
    }
    release(file);
    return true;
}

u32 NetworkFileSystem::read(void* buffer, u32 size, u32 count, FileHandle handle)
{
    if (!buffer || size == 0 || count == 0)
        return 0;
    OpenFile* file = acquire(handle);
    if (!file)
        return 0;
    u64 got;
    {
        Mutex::Auto guard(file->archive->lock);
        got = file->entry.read(buffer, static_cast<u64>(size) * count);
    }
    release(file);
    return static_cast<u32>(got / size);
}

bool NetworkFileSystem::seek(FileHandle handle, i32 offset, EOrigin origin)
{
    if (offset < 0)
        return false;
    OpenFile* file = acquire(handle);
    if (!file)
        return false;
    // As on every file system, an origin other than the current position or the end counts
    // from the start.
    if (origin != ORIGIN_CURRENT && origin != ORIGIN_END)
        origin = ORIGIN_START;
    bool done;
    {
        Mutex::Auto guard(file->archive->lock);
        done = file->entry.seek(offset, origin);
    }
    release(file);
    return done;
}

u32 NetworkFileSystem::tell(FileHandle handle)
{
    OpenFile* file = acquire(handle);
    if (!file)
        return INVALID_POSITION;
    u64 position;
    {
        Mutex::Auto guard(file->archive->lock);
        position = file->entry.getOffset();
    }
    release(file);
    return position < INVALID_POSITION ? static_cast<u32>(position) : INVALID_POSITION;
}

template <typename TRead>
bool NetworkFileSystem::readWholeMember(const char* path, TRead read)
{
    const ZipEntry* member = nullptr;
    Archive* archive = retainArchiveOf(path, &member);
    if (!archive)
        return false;
    bool done;
    {
        // A private entry, so a reader holding the shared one keeps its position.
        Mutex::Auto guard(archive->lock);
        ZipEntry entry;
        entry.copyFrom(*member);
        done = read(entry);
    }
    release(archive);
    return done;
}

bool NetworkFileSystem::readTextFile(String& out, const char* path)
{
    return readWholeMember(path, [&out](ZipEntry& entry) { return entry.readTextFile(out); });
}

bool NetworkFileSystem::readBinaryFile(Buffer& out, const char* path)
{
    return readWholeMember(path, [&out](ZipEntry& entry) { return entry.readBinaryFile(out); });
}

int NetworkFileSystem::printf(FileHandle handle, const char* format, ...)
{
    return 0;
}
} // namespace ZORBEL
