/*
 * Stress tests NetworkFileSystem from several threads using the ChunkFixture helpers. In the first
 * test, two readers with different chunk sizes repeatedly open one large file, read half, seek
 * back and read to the end. Meanwhile the main thread mounts six more chunks and keeps
 * re-registering another file, and the readers count any wrong byte, size or lookup. In the
 * second, one reader scans a file while the main thread remounts its chunk twenty times from fresh
 * copies and deletes the cache every fourth round; any bytes read must match their offsets.
 */
#include "core/FileSystem.h"
#include "core/NetworkFileSystem.h"
#include "core/NetworkFileSystemTestSupport.h"
#include "core/String.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace ZORBEL;

namespace
{
using test::ChunkFixture;
using test::readHandle;
using test::writeZip;
} // namespace

using NetworkFileSystemConcurrency = ChunkFixture;

TEST_F(NetworkFileSystemConcurrency, ReadersOfOneFileKeepTheirOwnPositions)
{
    const std::string big = test::patternBytes(200000, 9);
    NetworkFileSystem nfs;
    // Both files belong to chunk 0, the id the archive is mounted under next.
    nfs.registerFile("big.bin", static_cast<u32>(big.size()), 0);
    nfs.registerFile("other.bin", 4096, 0);
    ASSERT_TRUE(nfs.mountArchive(
        makeChunk(0, {{"big.bin", big}, {"other.bin", test::patternBytes(4096, 10)}}).c_str(), 0));

    // Workers only count failures; the main thread checks the total once both have joined.
    std::atomic<int> failures{0};
    auto reader = [&](u32 chunkSize, u32 rounds)
    {
        for (u32 round = 0; round < rounds; ++round)
        {
            const FileHandle handle = nfs.open("big.bin", "rb");
            if (handle == 0)
            {
                ++failures;
                return;
            }
            // Read the first half, jump back and read from a quarter to the end.
            std::string got;
            std::vector<char> buffer(chunkSize);
            while (got.size() < big.size() / 2)
            {
                // Lookups race with the registrations of the main thread below.
                const u32 otherSize = nfs.size("other.bin");
                // other.bin may be unregistered for a moment by the main thread, so size 0 is
                // accepted; any other size than 0 or 4096, or big.bin vanishing, is a failure.
                if (nfs.exists("big.bin") != 1 || (otherSize != 0 && otherSize != 4096))
                    ++failures;
                // Reads in the thread's own size, 1000 or 4096 bytes, so the loop may pass the
                // halfway point; only the first half is compared.
                const u32 n = nfs.read(buffer.data(), 1, chunkSize, handle);
                if (n == 0)
                    break;
                got.append(buffer.data(), n);
            }
            if (got.compare(0, big.size() / 2, big, 0, big.size() / 2) != 0)
                ++failures;
            // Seeks to 50000, a quarter of 200000; the rest read from there must equal the tail
            // from that offset.
            if (!nfs.seek(handle, static_cast<i32>(big.size() / 4), FileSystem::ORIGIN_START) ||
                nfs.tell(handle) != big.size() / 4)
                ++failures;
            if (readHandle(nfs, handle, chunkSize) != big.substr(big.size() / 4))
                ++failures;
            if (!nfs.close(handle))
                ++failures;
        }
    };

    // Counts live readers, so the re-registration loop below keeps racing with them until both
    // finish.
    std::atomic<int> running{2};
    auto run = [&](u32 chunkSize)
    {
        reader(chunkSize, 4);
        --running;
    };
    std::thread first(run, 1000u);
    std::thread second(run, 4096u);

    // Meanwhile the story manager registers and mounts further chunks.
    for (u32 id = 1; id <= 6; ++id)
    {
        String name;
        name.format("file%u.txt", id);
        nfs.registerFile(name.c_str(), 3, id);
        // Each new chunk holds one 3-byte file under its own id; mounting it must leave big.bin in
        // chunk 0 visible.
        EXPECT_TRUE(nfs.mountArchive(makeChunk(id, {{name.c_str(), "abc"}}).c_str(), id));
        EXPECT_TRUE(nfs.isFileMounted(name.c_str()));
        EXPECT_EQ(nfs.exists("big.bin"), 1);
    }
    // This churn on the record the readers query is why they accept size 0.
    while (running.load() > 0)
    {
        nfs.unregisterFile("other.bin");
        nfs.registerFile("other.bin", 4096, 0);
    }

    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(NetworkFileSystemConcurrency, RemountAndDeleteCacheWhileReading)
{
    const std::string big = test::patternBytes(100000, 11);
    NetworkFileSystem nfs;
    nfs.registerFile("big.bin", static_cast<u32>(big.size()), 0);
    ASSERT_TRUE(nfs.mountArchive(makeChunk(0, {{"big.bin", big}}).c_str(), 0));
    // A second archive with the same bytes, copied before each remount.
    const std::string spare = m_dir + "/spare.zip";
    ASSERT_TRUE(writeZip(spare, {{"big.bin", big}}));

    std::atomic<bool> stop{false};
    std::atomic<int> corrupt{0};
    std::thread reader(
        [&]
        {
            while (!stop.load())
            {
                const FileHandle handle = nfs.open("big.bin", "rb");
                if (handle == 0)
                    continue; // between a delete and the next mount
                // Whatever is read must be the file's bytes, at the right offsets.
                char buffer[3000];
                u32 offset = 0;
                for (;;)
                {
                    const u32 n = nfs.read(buffer, 1, sizeof(buffer), handle);
                    if (n == 0)
                        break;
                    // Each piece of up to 3000 bytes is compared at its running offset, so bytes
                    // from the wrong position count as corrupt.
                    if (big.compare(offset, n, buffer, n) != 0)
                        ++corrupt;
                    offset += n;
                }
                nfs.close(handle); // may already be gone after a deleteCache
            }
        });

    for (int i = 0; i < 20; ++i)
    {
        // Remount from a fresh copy each time: deleteCache removes the mounted file, and an
        // archive still being read must not be rewritten under its reader.
        const std::string copy = m_dir + "/copy" + std::to_string(i) + ".zip";
        std::filesystem::copy_file(spare, copy, std::filesystem::copy_options::overwrite_existing);
        EXPECT_TRUE(nfs.mountArchive(copy.c_str(), 0));
        // Rounds 3, 7, 11, 15 and 19 delete the cache, then re-register big.bin so the next mount
        // serves it again; opens fail in between.
        if (i % 4 == 3)
        {
            nfs.deleteCache();
            nfs.registerFile("big.bin", static_cast<u32>(big.size()), 0);
        }
    }
    // The reader stops after the pass it is in.
    stop = true;
    reader.join();
    EXPECT_EQ(corrupt.load(), 0);
}
