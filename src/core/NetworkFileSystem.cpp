#include "core/NetworkFileSystem.h"

#include "core/Buffer.h"

#include <new>

namespace ZORBEL
{
// One open() of a file: its own entry (so its own libzip member and position) in a retained
// archive. Held by the handle table and, for the length of a call, by the thread using it.
struct NetworkFileSystem::OpenFile
{
    // Declared before the entry, so the entry is gone before the archive may close.
    Ref<Archive> archive;
    ZipEntry entry;
    std::atomic<u32> refs{1};

    ~OpenFile()
    {
        // The member shares the archive's libzip handle with every other reader.
        if (archive)
        {
            Mutex::Auto guard(archive->lock);
            entry.close();
        }
    }
};

NetworkFileSystem::NetworkFileSystem() = default;

NetworkFileSystem::~NetworkFileSystem()
{
    deleteCache();
}

// ---------------------------------------------------------------------------------------------
// Table lookups (m_mutex held)

NetworkFileSystem::File* NetworkFileSystem::findFile(const char* name)
{
    return const_cast<File*>(static_cast<const NetworkFileSystem*>(this)->findFile(name));
}

const NetworkFileSystem::File* NetworkFileSystem::findFile(const char* name) const
{
    if (!name)
        return nullptr;
    const FileChain* chain = m_files.get(hashstr(name));
    if (!chain)
        return nullptr;
    for (const File& file : *chain)
    {
        if (file.name == name)
            return &file;
    }
    return nullptr;
}

NetworkFileSystem::Archive* NetworkFileSystem::findArchive(u32 id) const
{
    const Ref<Archive>* archive = m_archives.get(id);
    return archive ? archive->get() : nullptr;
}

NetworkFileSystem::Ref<NetworkFileSystem::Archive> NetworkFileSystem::retainArchiveOf(const char* name,
                                                                                      const ZipEntry** entry)
{
    Mutex::Auto guard(m_mutex);
    const File* file = findFile(name);
    const Ref<Archive>* archive = file ? m_archives.get(file->archiveId) : nullptr;
    const ZipEntry* found = archive ? (*archive)->zip.getEntryByName(name) : nullptr;
    if (!found)
        return Ref<Archive>();
    *entry = found;
    return *archive;
}

NetworkFileSystem::Ref<NetworkFileSystem::OpenFile> NetworkFileSystem::acquire(FileHandle handle)
{
    if (handle == 0 || handle > 0xFFFFFFFFu)
        return Ref<OpenFile>();
    Mutex::Auto guard(m_mutex);
    const Ref<OpenFile>* file = m_openFiles.get(static_cast<u32>(handle));
    return file ? *file : Ref<OpenFile>();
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
    const u32 key = hashstr(name);
    FileChain* chain = m_files.get(key);
    if (!chain)
    {
        m_files.insert(key, FileChain());
        chain = m_files.get(key);
        if (!chain)
            return;
    }
    File file;
    file.name = name;
    file.size = size;
    file.archiveId = archiveId;
    chain->pushBack(file);
}

void NetworkFileSystem::unregisterFile(const char* name)
{
    if (!name)
        return;
    Mutex::Auto guard(m_mutex);
    const u32 key = hashstr(name);
    FileChain* chain = m_files.get(key);
    if (!chain)
        return;
    for (u32 i = 0; i < chain->count(); ++i)
    {
        if ((*chain)[i].name != name)
            continue;
        if (chain->count() == 1)
            m_files.remove(key);
        else
            chain->swapRemove(i);
        return;
    }
}

bool NetworkFileSystem::mountArchive(const char* path, u32 id)
{
    if (!path)
        return false;
    Ref<Archive> archive = Ref<Archive>::make();
    if (!archive)
        return false;
    archive->path = path;
    archive->id = id;
    // Opening reads the whole central directory; no table is touched meanwhile.
    if (!archive->zip.open(path))
        return false;

    // The earlier archive closes when this goes out of scope, outside the table lock, or when the
    // last handle still reading it is closed.
    Ref<Archive> earlier;
    {
        Mutex::Auto guard(m_mutex);
        if (const Ref<Archive>* mounted = m_archives.get(id))
            earlier = *mounted;
        m_archives.insert(id, archive);
    }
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
    m_openFiles.deallocate();
    m_files.deallocate();

    for (auto it = m_archives.begin(); it; it.step())
    {
        Ref<Archive>& archive = it.value();
        const String path = archive->path;
        archive.reset();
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
    Ref<Archive> archive = retainArchiveOf(path, &member);
    if (!archive)
        return 0;

    Ref<OpenFile> file = Ref<OpenFile>::make();
    if (!file)
        return 0;
    file->archive = archive;
    bool opened;
    {
        Mutex::Auto guard(archive->lock);
        file->entry.copyFrom(*member);
        opened = file->entry.open();
    }
    if (!opened)
        return 0;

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
    // Let go of outside the table lock: the last reference closes the member.
    Ref<OpenFile> file;
    {
        Mutex::Auto guard(m_mutex);
        Ref<OpenFile>* found = m_openFiles.get(static_cast<u32>(handle));
        if (!found)
            return false;
        file = std::move(*found);
        m_openFiles.remove(static_cast<u32>(handle));
    }
    return true;
}

u32 NetworkFileSystem::read(void* buffer, u32 size, u32 count, FileHandle handle)
{
    if (!buffer || size == 0 || count == 0)
        return 0;
    const Ref<OpenFile> file = acquire(handle);
    if (!file)
        return 0;
    u64 got;
    {
        Mutex::Auto guard(file->archive->lock);
        got = file->entry.read(buffer, static_cast<u64>(size) * count);
    }
    return static_cast<u32>(got / size);
}

bool NetworkFileSystem::seek(FileHandle handle, i32 offset, EOrigin origin)
{
    if (offset < 0)
        return false;
    const Ref<OpenFile> file = acquire(handle);
    if (!file)
        return false;
    // As on every file system, an origin other than the current position or the end counts
    // from the start.
    if (origin != ORIGIN_CURRENT && origin != ORIGIN_END)
        origin = ORIGIN_START;
    Mutex::Auto guard(file->archive->lock);
    return file->entry.seek(offset, origin);
}

u32 NetworkFileSystem::tell(FileHandle handle)
{
    const Ref<OpenFile> file = acquire(handle);
    if (!file)
        return INVALID_POSITION;
    u64 position;
    {
        Mutex::Auto guard(file->archive->lock);
        position = file->entry.getOffset();
    }
    return position < INVALID_POSITION ? static_cast<u32>(position) : INVALID_POSITION;
}

template <typename TRead> bool NetworkFileSystem::readWholeMember(const char* path, TRead read)
{
    const ZipEntry* member = nullptr;
    const Ref<Archive> archive = retainArchiveOf(path, &member);
    if (!archive)
        return false;
    // A private entry, so a reader holding the shared one keeps its position. Declared after the
    // guard, it closes while the lock is still held.
    Mutex::Auto guard(archive->lock);
    ZipEntry entry;
    entry.copyFrom(*member);
    return read(entry);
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
