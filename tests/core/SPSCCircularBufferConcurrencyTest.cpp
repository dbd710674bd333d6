/*
 * Runs a writer thread and a reader thread against one SPSCCircularBuffer for each configuration,
 * each side picking random span sizes from its own seeded generator, so lock boundaries on the two
 * sides rarely line up. The writer fills positions with fillPattern and the reader compares each
 * byte with patternAt, so a lost, repeated or misplaced byte shows up. Both sides fold the same
 * first total bytes into a running checksum.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "core/SPSCCircularBuffer.h"
#include "core/SPSCCircularBufferTestSupport.h"

using ZORBEL::SPSCCircularBuffer;
using ZORBEL::u32;
using ZORBEL::u64;
using ZORBEL::u8;
using ZORBEL::test::fillPattern;
using ZORBEL::test::patternAt;

// Two threads move tens of MiB through rings with and without an overlap; the reader checks every
// byte's position and a checksum of the stream.
TEST(SPSCCircularBufferConcurrency, TwoThreadsMoveTheStreamIntact)
{
    struct Config
    {
        u32 capacity, overlap, minChunk;
        u64 total;
    };
    // 24 MiB (24 << 20) goes through a 64 KiB ring with no overlap and a minimum chunk of 1, then
    // through a 16 KiB ring with a 256-byte overlap and a 128-byte minimum chunk.
    const Config configs[] = {{64 * 1024, 0, 1, 24ull << 20}, {16 * 1024, 256, 128, 24ull << 20}};
    for (const Config& config : configs)
    {
        SCOPED_TRACE(testing::Message()
                     << config.capacity << "/" << config.overlap << "/" << config.minChunk);
        SPSCCircularBuffer ring(config.capacity, nullptr, config.overlap, config.minChunk);
        const u32 nodes = ring.getRangeNodes();
        // The last bytes are read only once at least `overlap` bytes are there: pad the stream.
        const u64 padded = config.total + config.overlap;
        u64 writerSum = 0;

        std::thread writer(
            [&]
            {
                std::mt19937 random(7);
                u64 position = 0;
                while (position < padded)
                {
                    u32 size = 0;
                    char* out = ring.lockWrite(size);
                    if (!out)
                    {
                        std::this_thread::yield();
                        continue;
                    }
                    u32 amount = 1 + random() % size;
                    if (amount > padded - position)
                        amount = static_cast<u32>(padded - position);
                    fillPattern(out, amount, position);
                    // Only the first total bytes enter the checksum: the padding is never read, so
                    // counting it would make the two sums differ.
                    for (u32 i = 0; i < amount; ++i)
                        if (position + i < config.total)
                            writerSum = writerSum * 31 + static_cast<u8>(out[i]);
                    ring.unlockWrite(amount);
                    position += amount;
                }
            });

        std::mt19937 random(11);
        u64 position = 0;
        u64 readerSum = 0;
        u64 misplaced = 0;
        while (position < config.total)
        {
            u32 size = 0;
            const char* in = ring.lockRead(size);
            if (!in)
            {
                std::this_thread::yield();
                continue;
            }
            u32 amount = 1 + random() % size;
            if (amount > config.total - position)
                amount = static_cast<u32>(config.total - position);
            for (u32 i = 0; i < amount; ++i)
            {
                const u8 byte = static_cast<u8>(in[i]);
                misplaced += byte != patternAt(position + i);
                readerSum = readerSum * 31 + byte;
            }
            ring.unlockRead(amount);
            position += amount;
        }
        // Joining before the checks also makes writerSum, which the writer thread wrote, visible
        // to this thread.
        writer.join();

        EXPECT_EQ(misplaced, 0u);
        EXPECT_EQ(readerSum, writerSum);
        // An unchanged node count shows the ring's range bookkeeping allocated nothing during the
        // run.
        EXPECT_EQ(ring.getRangeNodes(), nodes);
    }
}
