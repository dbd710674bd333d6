/*
 * Single-threaded tests of NetworkFileSystem using the ChunkFixture helpers. Files are registered
 * by name, size and chunk id, and become readable only once an archive is mounted under that same
 * id. The tests cover type information, lookups before and after mounting, several chunks, and
 * reads, seeks and tells on handles with independent positions. They also cover names that share a
 * hash, remounting, files absent from their chunk, and deleteCache and destruction removing
 * archive files. Every write is refused. Contents are read back through open and readHandle or the
 * whole-file readers and compared byte for byte.
 */
#include "core/Buffer.h"
#include "core/FileSystem.h"
#include "core/LocalFileSystem.h"
#include "core/NetworkFileSystem.h"
#include "core/NetworkFileSystemTestSupport.h"
#include "core/String.h"
#include "core/ZipArchive.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
using test::ChunkFixture;
using test::readHandle;
using test::writeZip;
using Member = test::ZipMember;

// True when stat succeeds, so it holds for files and directories alike.
bool fileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

const std::string A_TEXT = "0123456789"; // a.txt: 10 bytes
} // namespace

// ---------------------------------------------------------------------------------------------

using NetworkFileSystemTest = ChunkFixture;

TEST_F(NetworkFileSystemTest, IsAFileSystemOfItsOwnType)
{
    NetworkFileSystem nfs;
    FileSystem* fs = &nfs;
    // The RTTI names the type and its FileSystem parent; castTo returns the object for its own
    // type and null for a sibling type, in either direction.
    EXPECT_STREQ(fs->getRTTI()->name, "NetworkFileSystem");
    ASSERT_NE(fs->getRTTI()->parent, nullptr);
    EXPECT_STREQ(fs->getRTTI()->parent->name, "FileSystem");
    EXPECT_EQ(fs->castTo<NetworkFileSystem>(), &nfs);
    EXPECT_EQ(fs->castTo<LocalFileSystem>(), nullptr);
    LocalFileSystem local;
    EXPECT_EQ(static_cast<FileSystem&>(local).castTo<NetworkFileSystem>(), nullptr);
    // status is 0 straight after construction.
    EXPECT_EQ(fs->status(), 0);
}

TEST_F(NetworkFileSystemTest, ARegisteredFileIsKnownBeforeItsChunkArrives)
{
    NetworkFileSystem nfs;
    // a.txt, 10 bytes, chunk 3; exists and size answer from this record alone, with no archive.
    nfs.registerFile("a.txt", 10, 3);

    EXPECT_EQ(nfs.exists("a.txt"), 1);
    EXPECT_EQ(nfs.size("a.txt"), 10u);
    EXPECT_FALSE(nfs.isFileMounted("a.txt"));
    // Before the chunk mounts, open returns 0, and the zip entry, text and binary lookups all
    // fail.
    EXPECT_EQ(nfs.open("a.txt", "rb"), 0u);
    EXPECT_EQ(nfs.getZipEntry("a.txt"), nullptr);
    String text;
    EXPECT_FALSE(nfs.readTextFile(text, "a.txt"));
    Buffer buffer;
    EXPECT_FALSE(nfs.readBinaryFile(buffer, "a.txt"));

    // Unknown names, and a chunk mounted under another id, change nothing.
    EXPECT_EQ(nfs.exists("b.txt"), 0);
    EXPECT_EQ(nfs.size("b.txt"), 0u);
    EXPECT_EQ(nfs.exists(nullptr), 0);
    // Chunk 2's archive does hold a.txt, but the file stays unmounted because its record names
    // chunk 3.
    ASSERT_TRUE(nfs.mountArchive(makeChunk(2, {{"a.txt", A_TEXT}}).c_str(), 2));
    EXPECT_FALSE(nfs.isFileMounted("a.txt"));
    EXPECT_EQ(nfs.open("a.txt", "rb"), 0u);

    // Once its own chunk is mounted it reads.
    ASSERT_TRUE(nfs.mountArchive(makeChunk(3, {{"a.txt", A_TEXT}}).c_str(), 3));
    EXPECT_TRUE(nfs.isFileMounted("a.txt"));
    EXPECT_TRUE(nfs.readTextFile(text, "a.txt"));
    EXPECT_EQ(text, A_TEXT.c_str());
    EXPECT_TRUE(nfs.readBinaryFile(buffer, "a.txt"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()), A_TEXT);
    ASSERT_NE(nfs.getZipEntry("a.txt"), nullptr);
    EXPECT_EQ(nfs.getZipEntry("a.txt")->getSize(), A_TEXT.size());

    // Registering again moves the file; unregistering forgets it.
    nfs.registerFile("a.txt", 20, 4);
    EXPECT_EQ(nfs.size("a.txt"), 20u);
    // The move to chunk 4 clears the mounted state even though chunk 3 stays mounted.
    EXPECT_FALSE(nfs.isFileMounted("a.txt"));
    nfs.unregisterFile("a.txt");
    EXPECT_EQ(nfs.exists("a.txt"), 0);
    nfs.unregisterFile("a.txt"); // twice is harmless
}

TEST_F(NetworkFileSystemTest, ServesFilesOfSeveralChunkArchives)
{
    const std::string big = test::patternBytes(50000, 1);
    NetworkFileSystem nfs;
    struct Resource
    {
        const char* name;
        std::string data;
        u32 chunk;
    } resources[] = {
        {"scripts/app.lua", "print('app')\n", 0},
        {"models/scene.bin", big, 1},
        {"textures/sky.dds", test::patternBytes(3000, 2), 1},
        {"common/font.txt", "glyphs", 2},
    };
    // Chunk 0 holds one file, chunk 1 two including the 50000-byte one, and chunk 2 one.
    for (const Resource& r : resources)
        nfs.registerFile(r.name, static_cast<u32>(r.data.size()), r.chunk);

    for (u32 id = 0; id < 3; ++id)
    {
        std::vector<Member> members;
        for (const Resource& r : resources)
        {
            // Chunk 2's member gets false for the third ZipMember field and the others true, so
            // the chunks differ in that setting.
            if (r.chunk == id)
                members.push_back({r.name, r.data, id != 2});
        }
        for (const Resource& r : resources)
            EXPECT_EQ(nfs.isFileMounted(r.name), r.chunk < id) << r.name;
        ASSERT_TRUE(nfs.mountArchive(makeChunk(id, members).c_str(), id));
    }

    for (const Resource& r : resources)
    {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(nfs.isFileMounted(r.name));
        const FileHandle handle = nfs.open(r.name, "rb");
        ASSERT_NE(handle, 0u);
        // readHandle is given 4096 as its chunk size, so the 50000-byte file takes several reads;
        // tell must then equal the size.
        EXPECT_EQ(readHandle(nfs, handle, 4096), r.data);
        EXPECT_EQ(nfs.tell(handle), r.data.size());
        EXPECT_TRUE(nfs.close(handle));
    }
}

TEST_F(NetworkFileSystemTest, HandlesReadSeekAndTellLikeFiles)
{
    const std::string big = test::patternBytes(30000, 3);
    NetworkFileSystem nfs;
    nfs.registerFile("a.txt", 10, 3);
    nfs.registerFile("big.bin", static_cast<u32>(big.size()), 3);
    ASSERT_TRUE(nfs.mountArchive(makeChunk(3, {{"a.txt", A_TEXT}, {"big.bin", big}}).c_str(), 3));

    const FileHandle a = nfs.open("a.txt", "r");
    ASSERT_NE(a, 0u);
    // Whole items only: 3 items of 4 bytes from 10 bytes give 2 (the last 2 bytes are consumed).
    char items[12] = {};
    EXPECT_EQ(nfs.read(items, 4, 3, a), 2u);
    // All 10 bytes reached the buffer though only 2 items counted, so a partial item's bytes are
    // still copied.
    EXPECT_EQ(std::string(items, 10), A_TEXT);
    // Item size 0 reads nothing; the next call returns 0 because the file is now at its end.
    EXPECT_EQ(nfs.read(items, 0, 3, a), 0u);
    EXPECT_EQ(nfs.read(items, 4, 3, a), 0u);

    const FileHandle b = nfs.open("big.bin", "rb");
    ASSERT_NE(b, 0u);
    // Each step seeks, checks tell, then reads 16 bytes, so the next current position is 16
    // further on: 12345 + 16 + 100 = 12461. A failed negative seek leaves the position as the read
    // left it (12461 + 16 = 12477). Seeking to 40000, past the end, fails yet leaves tell at
    // 30000.
    struct Step
    {
        i32 offset;
        FileSystem::EOrigin origin;
        bool ok;
        u32 position; // after the seek
    } steps[] = {
        {12345, FileSystem::ORIGIN_START, true, 12345},
        {100, FileSystem::ORIGIN_CURRENT, true, 12461}, // after the 16 bytes read below
        {-1, FileSystem::ORIGIN_CURRENT, false, 12477}, // negative offsets are refused
        {-5, FileSystem::ORIGIN_START, false, 12493},
        {0, FileSystem::ORIGIN_START, true, 0},
        {0, FileSystem::ORIGIN_END, true, 30000},
        {29990, FileSystem::ORIGIN_START, true, 29990},
        {500, static_cast<FileSystem::EOrigin>(3), true, 500}, // unknown origins seek from the start
        {40000, FileSystem::ORIGIN_START, false, 30000},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.offset);
        EXPECT_EQ(nfs.seek(b, step.offset, step.origin), step.ok);
        ASSERT_EQ(nfs.tell(b), step.position);
        char bytes[16];
        // min gives 0 bytes at the end and 10 at 29990.
        const u32 expected = std::min<u32>(16, static_cast<u32>(big.size()) - step.position);
        ASSERT_EQ(nfs.read(bytes, 1, 16, b), expected);
        EXPECT_EQ(std::string(bytes, expected), big.substr(step.position, expected));
    }

    EXPECT_TRUE(nfs.close(a));
    EXPECT_TRUE(nfs.close(b));
    // Closed and never-opened handles are unknown.
    for (FileHandle handle : {a, b, FileHandle(0), FileHandle(987654)})
    {
        // 0 and 987654 were never issued; tell gives 0xFFFFFFFF for any unknown handle.
        char byte;
        EXPECT_FALSE(nfs.close(handle));
        EXPECT_EQ(nfs.read(&byte, 1, 1, handle), 0u);
        EXPECT_FALSE(nfs.seek(handle, 0, FileSystem::ORIGIN_START));
        EXPECT_EQ(nfs.tell(handle), 0xFFFFFFFFu);
    }
}

TEST_F(NetworkFileSystemTest, EachOpenHasItsOwnPosition)
{
    const std::string big = test::patternBytes(20000, 4);
    NetworkFileSystem nfs;
    nfs.registerFile("big.bin", static_cast<u32>(big.size()), 0);
    ASSERT_TRUE(nfs.mountArchive(makeChunk(0, {{"big.bin", big}}).c_str(), 0));

    const FileHandle first = nfs.open("big.bin", "rb");
    const FileHandle second = nfs.open("big.bin", "rb");
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // Each open gets its own handle.
    EXPECT_NE(first, second);

    char bytes[64];
    ASSERT_TRUE(nfs.seek(first, 8000, FileSystem::ORIGIN_START));
    ASSERT_EQ(nfs.read(bytes, 1, 64, second), 64u);
    EXPECT_EQ(std::string(bytes, 64), big.substr(0, 64));
    ASSERT_EQ(nfs.read(bytes, 1, 64, first), 64u);
    EXPECT_EQ(std::string(bytes, 64), big.substr(8000, 64));
    EXPECT_EQ(nfs.tell(first), 8064u);
    EXPECT_EQ(nfs.tell(second), 64u);

    // Closing one leaves the other reading; whole-file reads disturb neither.
    String text;
    // A whole-file read between handle operations leaves both positions alone, shown by second
    // going on from 64.
    EXPECT_TRUE(nfs.readTextFile(text, "big.bin"));
    EXPECT_TRUE(nfs.close(first));
    ASSERT_EQ(nfs.read(bytes, 1, 64, second), 64u);
    EXPECT_EQ(std::string(bytes, 64), big.substr(64, 64));
    EXPECT_TRUE(nfs.close(second));
}

TEST_F(NetworkFileSystemTest, NamesSharingAHashKeepTheirOwnRecords)
{
    const char* first = "yaczy.txt";
    const char* second = "glbpo.txt";
    // The test stops here if the two names ever stop sharing a hash.
    ASSERT_EQ(hashstr(first), hashstr(second));

    NetworkFileSystem nfs;
    nfs.registerFile(first, 5, 0);
    // second is not yet registered, so the lookup must compare names, not stop at a matching hash.
    EXPECT_EQ(nfs.exists(second), 0); // a hash match alone is not the file
    nfs.registerFile(second, 12, 1);
    ASSERT_TRUE(nfs.mountArchive(makeChunk(0, {{first, "first"}}).c_str(), 0));
    EXPECT_TRUE(nfs.isFileMounted(first));
    EXPECT_FALSE(nfs.isFileMounted(second));
    EXPECT_EQ(nfs.open(second, "rb"), 0u);
    ASSERT_TRUE(nfs.mountArchive(makeChunk(1, {{second, "second bytes"}}).c_str(), 1));

    // Each keeps its own size and chunk: 5 bytes in chunk 0 and 12 in chunk 1.
    EXPECT_EQ(nfs.size(first), 5u);
    EXPECT_EQ(nfs.size(second), 12u);
    String text;
    EXPECT_TRUE(nfs.readTextFile(text, first));
    EXPECT_EQ(text, "first");
    const FileHandle handle = nfs.open(second, "rb");
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(readHandle(nfs, handle, 100), "second bytes");
    EXPECT_TRUE(nfs.close(handle));

    // Either one can go without taking the other along.
    nfs.unregisterFile(first);
    EXPECT_EQ(nfs.exists(first), 0);
    EXPECT_EQ(nfs.exists(second), 1);
    // Chunk 0 is still mounted, so first reads again as soon as it is registered.
    nfs.registerFile(first, 5, 0);
    nfs.unregisterFile(second);
    EXPECT_EQ(nfs.exists(second), 0);
    EXPECT_TRUE(nfs.readTextFile(text, first));
    EXPECT_EQ(text, "first");
}

TEST_F(NetworkFileSystemTest, RemountingAChunkReplacesItCleanly)
{
    NetworkFileSystem nfs;
    nfs.registerFile("a.txt", 10, 5);
    // The mounted archive lives at old.zip, apart from the chunk(5) path the broken file is
    // written to, so that write leaves it intact.
    const std::string oldPath = m_dir + "/old.zip";
    ASSERT_TRUE(writeZip(oldPath, {{"a.txt", "old bytes!"}}));
    ASSERT_TRUE(nfs.mountArchive(oldPath.c_str(), 5));
    const FileHandle early = nfs.open("a.txt", "rb");
    ASSERT_NE(early, 0u);

    // A chunk that cannot be opened leaves the mounted one in place.
    const std::string broken = chunk(5);
    std::ofstream(broken) << "not a zip";
    // A failed mount, from a file that is not a zip or from a null path, returns false and the old
    // archive keeps serving.
    EXPECT_FALSE(nfs.mountArchive(broken.c_str(), 5));
    EXPECT_FALSE(nfs.mountArchive(nullptr, 5));
    String text;
    EXPECT_TRUE(nfs.readTextFile(text, "a.txt"));
    EXPECT_EQ(text, "old bytes!");

    ASSERT_TRUE(nfs.mountArchive(makeChunk(5, {{"a.txt", "new bytes!"}}).c_str(), 5));
    EXPECT_TRUE(nfs.readTextFile(text, "a.txt"));
    EXPECT_EQ(text, "new bytes!");

    // A handle opened before the remount goes on reading the archive it was opened in, which
    // closes when that handle does.
    EXPECT_EQ(readHandle(nfs, early, 3), "old bytes!");
    // Closing the early handle releases the old archive; the next open reads from the new one.
    EXPECT_TRUE(nfs.close(early));
    const FileHandle late = nfs.open("a.txt", "rb");
    ASSERT_NE(late, 0u);
    EXPECT_EQ(readHandle(nfs, late, 3), "new bytes!");
    EXPECT_TRUE(nfs.close(late));
}

TEST_F(NetworkFileSystemTest, AFileMissingFromItsChunkCannotBeOpened)
{
    NetworkFileSystem nfs;
    nfs.registerFile("ghost.txt", 4, 0);
    // Chunk 0 is mounted but lacks ghost.txt, so the registered file exists yet cannot be opened.
    ASSERT_TRUE(nfs.mountArchive(makeChunk(0, {{"a.txt", A_TEXT}}).c_str(), 0));
    EXPECT_EQ(nfs.exists("ghost.txt"), 1);
    EXPECT_EQ(nfs.open("ghost.txt", "rb"), 0u);
    EXPECT_EQ(nfs.getZipEntry("ghost.txt"), nullptr);
    String text;
    EXPECT_FALSE(nfs.readTextFile(text, "ghost.txt"));
    // Members not registered are not served either.
    EXPECT_EQ(nfs.open("a.txt", "rb"), 0u);
}

TEST_F(NetworkFileSystemTest, DeleteCacheForgetsEverythingAndDeletesTheArchives)
{
    NetworkFileSystem nfs;
    nfs.registerFile("a.txt", 10, 0);
    nfs.registerFile("b.txt", 1, 1);
    const std::string zero = makeChunk(0, {{"a.txt", A_TEXT}});
    const std::string one = makeChunk(1, {{"b.txt", "b"}});
    ASSERT_TRUE(nfs.mountArchive(zero.c_str(), 0));
    ASSERT_TRUE(nfs.mountArchive(one.c_str(), 1));
    const FileHandle handle = nfs.open("a.txt", "rb");
    ASSERT_NE(handle, 0u);

    // Clears the records and mounts, deletes both archive files, and invalidates the open handle,
    // which then reads 0 and fails to close.
    nfs.deleteCache();
    EXPECT_FALSE(fileExists(zero));
    EXPECT_FALSE(fileExists(one));
    EXPECT_EQ(nfs.exists("a.txt"), 0);
    EXPECT_FALSE(nfs.isFileMounted("b.txt"));
    char byte;
    EXPECT_EQ(nfs.read(&byte, 1, 1, handle), 0u);
    EXPECT_FALSE(nfs.close(handle));

    // The file system is usable again afterwards.
    nfs.registerFile("a.txt", 10, 0);
    ASSERT_TRUE(nfs.mountArchive(makeChunk(0, {{"a.txt", A_TEXT}}).c_str(), 0));
    EXPECT_TRUE(nfs.isFileMounted("a.txt"));
}

TEST_F(NetworkFileSystemTest, DestroyingItDeletesTheDownloadedArchives)
{
    const std::string zero = makeChunk(0, {{"a.txt", A_TEXT}});
    {
        NetworkFileSystem nfs;
        nfs.registerFile("a.txt", 10, 0);
        ASSERT_TRUE(nfs.mountArchive(zero.c_str(), 0));
        // The archive is still deleted on destruction with this handle open.
        ASSERT_NE(nfs.open("a.txt", "rb"), 0u); // left open on purpose
    }
    EXPECT_FALSE(fileExists(zero));
}

TEST_F(NetworkFileSystemTest, RefusesEveryWrite)
{
    NetworkFileSystem nfs;
    nfs.registerFile("a.txt", 10, 0);
    ASSERT_TRUE(nfs.mountArchive(makeChunk(0, {{"a.txt", A_TEXT}}).c_str(), 0));
    const FileHandle handle = nfs.open("a.txt", "w");
    ASSERT_NE(handle, 0u); // the mode is ignored: the file opens for reading

    const std::string target = m_dir + "/written.txt";
    EXPECT_FALSE(nfs.writeTextFile(target.c_str(), "text"));
    EXPECT_FALSE(nfs.writeBinaryFile(target.c_str(), "data", 4));
    // Directory and permission calls return -1, boolean ones false, write and printf 0, and eof
    // false.
    EXPECT_EQ(nfs.mkdir((m_dir + "/sub").c_str(), 0755), -1);
    EXPECT_FALSE(nfs.createPath((m_dir + "/sub/deeper").c_str()));
    EXPECT_EQ(nfs.chmod(target.c_str(), 0644), -1);
    EXPECT_EQ(nfs.write("x", 1, 1, handle), 0u);
    EXPECT_FALSE(nfs.flush(handle));
    EXPECT_EQ(nfs.printf(handle, "%d", 5), 0);
    EXPECT_FALSE(nfs.eof(handle));
    EXPECT_FALSE(nfs.setcwd(m_dir.c_str()));
    char cwd[256];
    EXPECT_FALSE(nfs.getCurrentDirectory(cwd, sizeof(cwd)));
    // Even the archive it mounted is not deleted, as the check on chunk(0) below shows.
    EXPECT_FALSE(nfs.deleteFile(chunk(0).c_str()));
    TArray<String> listed;
    // Listing adds nothing.
    nfs.getFilesInDirectory(listed, m_dir.c_str(), nullptr, true);
    EXPECT_EQ(listed.count(), 0u);

    EXPECT_FALSE(fileExists(target));
    EXPECT_FALSE(fileExists(m_dir + "/sub"));
    EXPECT_TRUE(fileExists(chunk(0)));
    EXPECT_EQ(readHandle(nfs, handle, 4), A_TEXT); // and the file still reads
    EXPECT_TRUE(nfs.close(handle));
}
