#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/SPSCCircularBuffer.h"
#include "core/SPSCCircularBufferTestSupport.h"

using ZORBEL::SPSCCircularBuffer;
using ZORBEL::u32;
using ZORBEL::u64;
using ZORBEL::u8;
using ZORBEL::test::fillPattern;
using ZORBEL::test::patternAt;

namespace
{
// Writes `size` bytes of the pattern; returns false when the ring had no span of that size.
bool writeBytes(SPSCCircularBuffer& ring, u32 size, u64& position)
{
    u32 span = 0;
    char* out = ring.lockWrite(span);
    if (!out || span < size)
        return false;
    fillPattern(out, size, position);
    ring.unlockWrite(size);
    position += size;
    return true;
}
} // namespace

TEST(SPSCCircularBuffer, MinimumCapacity)
{
    struct Case
    {
        u32 overlap, minChunk, wanted, expected;
    };
    const Case cases[] = {
        {512, 256, 4096, 4608}, {0, 0, 1, 2},
        {1, 0, 0, 2},      // an overlap of 1 counts as none, a minimum chunk of 0 as 1
        {0, 100, 50, 200}, // twice the chunk beats the wanted size
        {64, 16, 1000, 1064},   {0xFFFFFFFFu, 0xFFFFFFFFu, 5, 0xFFFFFFFFu}, // saturates instead of wrapping
    };
    for (const Case& c : cases)
        EXPECT_EQ(SPSCCircularBuffer::getMinimumCapacity(c.overlap, c.minChunk, c.wanted), c.expected)
            << c.overlap << "/" << c.minChunk << "/" << c.wanted;
}

TEST(SPSCCircularBuffer, TooSmallCapacityIsUnusable)
{
    SPSCCircularBuffer ring(1000, nullptr, 600, 1);
    EXPECT_EQ(ring.getCapacity(), 0u);
    u32 size = 7;
    EXPECT_EQ(ring.lockWrite(size), nullptr);
    EXPECT_EQ(size, 0u);
    ring.unlockWrite(10);
    size = 7;
    EXPECT_EQ(ring.lockRead(size), nullptr);
    EXPECT_EQ(size, 0u);
    ring.unlockRead(10);
    EXPECT_EQ(ring.getUsed(), 0u);
    EXPECT_EQ(ring.getFree(), 0u);

    // Exactly 2 x (minChunk + overlap) is enough.
    SPSCCircularBuffer smallest(1202, nullptr, 600, 1);
    EXPECT_EQ(smallest.getCapacity(), 1202u);
    EXPECT_EQ(smallest.getUsable(), 602u);
}

TEST(SPSCCircularBuffer, MemoryIsOwnedOrBorrowed)
{
    std::vector<char> memory(256, 'x');
    SPSCCircularBuffer borrowed(256, memory.data(), 0, 1);
    u32 size = 0;
    char* span = borrowed.lockWrite(size);
    EXPECT_EQ(span, memory.data());
    EXPECT_EQ(size, 256u);
    EXPECT_EQ(memory[0], 'x'); // borrowed memory is not cleared

    SPSCCircularBuffer owned(256, nullptr, 16, 1);
    span = owned.lockWrite(size);
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(size, 240u);
    for (u32 i = 0; i < size; ++i)
        ASSERT_EQ(span[i], 0) << i;
}

TEST(SPSCCircularBuffer, WrittenBytesReadBackOnce)
{
    SPSCCircularBuffer ring(1024, nullptr, 0, 1);
    u64 position = 0;
    ASSERT_TRUE(writeBytes(ring, 100, position));
    EXPECT_EQ(ring.getUsed(), 100u);
    EXPECT_EQ(ring.getFree(), 924u);

    u32 size = 0;
    const char* in = ring.lockRead(size);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(size, 100u);
    for (u32 i = 0; i < size; ++i)
        ASSERT_EQ(static_cast<u8>(in[i]), patternAt(i)) << i;
    ring.unlockRead(100);
    EXPECT_EQ(ring.lockRead(size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(ring.getUsed(), 0u);

    // Committing nothing changes nothing.
    ring.lockWrite(size);
    ring.unlockWrite(0);
    EXPECT_EQ(ring.lockRead(size), nullptr);
}

TEST(SPSCCircularBuffer, ReportedLevelsHideAmountsBelowTheMinimums)
{
    SPSCCircularBuffer ring(400, nullptr, 64, 32);
    ASSERT_EQ(ring.getUsable(), 336u);
    u64 position = 0;
    ASSERT_TRUE(writeBytes(ring, 40, position));
    EXPECT_EQ(ring.getUsed(), 0u); // 40 used, below the overlap
    u32 size = 0;
    EXPECT_EQ(ring.lockRead(size), nullptr);
    ASSERT_TRUE(writeBytes(ring, 280, position));
    EXPECT_EQ(ring.getUsed(), 320u);
    EXPECT_EQ(ring.getFree(), 0u); // 16 free, below the minimum chunk
    EXPECT_EQ(ring.lockWrite(size), nullptr);
    EXPECT_EQ(size, 0u);
}

// The writer wraps with 40 bytes left unread at the end; the reader gets one 64-byte span made of
// those 40 and the first 24 bytes written after the wrap.
TEST(SPSCCircularBuffer, ReadAcrossTheWrapUsesTheMargin)
{
    SPSCCircularBuffer ring(320, nullptr, 64, 16);
    ASSERT_EQ(ring.getUsable(), 256u);
    u64 position = 0;
    ASSERT_TRUE(writeBytes(ring, 256, position));

    u32 size = 0;
    const char* in = ring.lockRead(size);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(size, 256u);
    ring.unlockRead(216);

    // A read now would hand out only the 40-byte tail, below the overlap.
    EXPECT_EQ(ring.lockRead(size), nullptr);

    u32 span = 0;
    char* out = ring.lockWrite(span);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out, ring.lockWrite(span)); // restarted at the start of the ring
    ASSERT_EQ(span, 216u);
    fillPattern(out, 30, position);
    ring.unlockWrite(30);
    position += 30;

    in = ring.lockRead(size);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(size, 64u);
    for (u32 i = 0; i < size; ++i)
        ASSERT_EQ(static_cast<u8>(in[i]), patternAt(216 + i)) << i;

    ring.unlockRead(64);
    EXPECT_EQ(ring.getUsed(), 0u); // 6 left, below the overlap
    // The read span is now 24 bytes past the start: the next bytes follow on.
    ASSERT_TRUE(writeBytes(ring, 100, position));
    in = ring.lockRead(size);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(size, 106u);
    EXPECT_EQ(static_cast<u8>(in[0]), patternAt(280));
    EXPECT_EQ(static_cast<u8>(in[105]), patternAt(385));
}

TEST(SPSCCircularBuffer, MarginReadReleasedInParts)
{
    SPSCCircularBuffer ring(320, nullptr, 64, 16);
    u64 position = 0;
    ASSERT_TRUE(writeBytes(ring, 256, position));
    u32 size = 0;
    ring.lockRead(size);
    ring.unlockRead(216);
    ASSERT_TRUE(writeBytes(ring, 100, position));

    ASSERT_NE(ring.lockRead(size), nullptr);
    ASSERT_EQ(size, 64u);
    ring.unlockRead(30);  // within the tail
    ring.unlockRead(20);  // the rest of the tail and 10 bytes at the start
    ring.unlockRead(100); // only 14 of the handed span remain
    const char* in = ring.lockRead(size);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(size, 76u);
    EXPECT_EQ(static_cast<u8>(in[0]), patternAt(280));
}

// Commits and releases beyond what was handed are cut to it, so nothing is read twice, lost or
// written past the span.
TEST(SPSCCircularBuffer, OversizedCommitsAndReleasesAreBounded)
{
    SPSCCircularBuffer ring(128, nullptr, 0, 1);
    u32 span = 0;
    char* out = ring.lockWrite(span);
    ASSERT_EQ(span, 128u);
    fillPattern(out, span, 0);
    ring.unlockWrite(5000);
    EXPECT_EQ(ring.getUsed(), 128u);
    EXPECT_EQ(ring.lockWrite(span), nullptr);

    u32 size = 0;
    ASSERT_NE(ring.lockRead(size), nullptr);
    ASSERT_EQ(size, 128u);
    ring.unlockRead(10);
    ring.unlockRead(5000); // 118 remain of the handed span
    EXPECT_EQ(ring.getUsed(), 0u);
    ring.unlockRead(50); // nothing handed any more
    EXPECT_EQ(ring.getUsed(), 0u);
    EXPECT_EQ(ring.getFree(), 128u);

    // A refused lockWrite hands out nothing, so a commit after it adds no unwritten bytes, even
    // though a few free bytes (fewer than the minimum chunk) lie ahead of the writer.
    SPSCCircularBuffer chunked(256, nullptr, 0, 32);
    u64 position = 0;
    ASSERT_TRUE(writeBytes(chunked, 200, position));
    ASSERT_TRUE(writeBytes(chunked, 40, position)); // the next lock wraps
    ASSERT_NE(chunked.lockRead(size), nullptr);
    chunked.unlockRead(10); // 10 bytes free at the start
    EXPECT_EQ(chunked.lockWrite(span), nullptr);
    chunked.unlockWrite(10);
    EXPECT_EQ(chunked.getUsed(), 230u);
    const char* in = chunked.lockRead(size);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(size, 230u);
    EXPECT_EQ(static_cast<u8>(in[0]), patternAt(10));
    chunked.unlockRead(230);
    EXPECT_EQ(chunked.lockRead(size), nullptr);
    EXPECT_EQ(chunked.getUsed(), 0u);
}

// Thousands of tiny commits without a reader, and thousands of tiny releases without a writer,
// never grow the range queues beyond their preallocated nodes; the bytes still arrive in order
// and every released byte comes back to the writer.
TEST(SPSCCircularBuffer, TinyStepsStayWithinThePreallocatedNodes)
{
    SPSCCircularBuffer ring(4096, nullptr, 0, 1);
    const u32 nodes = ring.getRangeNodes();
    u64 written = 0;
    u64 read = 0;
    for (int round = 0; round < 16; ++round)
    {
        const u64 before = written;
        const u32 chunk = round % 2 ? 29 : 1;
        while (writeBytes(ring, chunk, written))
        {
        }
        ASSERT_GT(written, before) << "round " << round;
        ASSERT_EQ(ring.getRangeNodes(), nodes) << "round " << round;

        for (;;)
        {
            u32 size = 0;
            const char* in = ring.lockRead(size);
            if (!in)
                break;
            ASSERT_EQ(static_cast<u8>(in[0]), patternAt(read));
            ring.unlockRead(1);
            ++read;
        }
        ASSERT_EQ(read, written) << "round " << round;
        ASSERT_EQ(ring.getRangeNodes(), nodes) << "round " << round;
    }
    EXPECT_GT(written, 3u * 4096u);
}

TEST(SPSCCircularBuffer, ResetEmptiesBothSides)
{
    SPSCCircularBuffer ring(512, nullptr, 32, 8);
    u64 position = 0;
    ASSERT_TRUE(writeBytes(ring, 300, position));
    u32 size = 0;
    ring.lockRead(size);
    ring.unlockRead(100);
    ASSERT_TRUE(writeBytes(ring, 150, position));

    ring.reset();
    EXPECT_EQ(ring.getUsed(), 0u);
    EXPECT_EQ(ring.lockRead(size), nullptr);
    u32 span = 0;
    char* out = ring.lockWrite(span);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(span, 480u);
}

// One thread, many laps: random commit and release sizes against a model of the byte stream,
// for several overlap and chunk settings.
TEST(SPSCCircularBuffer, RandomStepsKeepTheStreamIntact)
{
    struct Config
    {
        u32 capacity, overlap, minChunk;
    };
    const Config configs[] = {{1000, 0, 1}, {1024, 64, 16}, {777, 100, 33}, {4608, 512, 256}, {300, 50, 100}};
    for (const Config& config : configs)
    {
        SCOPED_TRACE(testing::Message()
                     << config.capacity << "/" << config.overlap << "/" << config.minChunk);
        SPSCCircularBuffer ring(config.capacity, nullptr, config.overlap, config.minChunk);
        ASSERT_EQ(ring.getCapacity(), config.capacity);
        std::mt19937 random(config.capacity);
        u64 written = 0;
        u64 read = 0;
        for (int step = 0; step < 20000; ++step)
        {
            u32 size = 0;
            if (random() % 2)
            {
                char* out = ring.lockWrite(size);
                if (!out)
                    continue;
                ASSERT_GE(size, config.minChunk);
                const u32 amount = 1 + random() % size;
                fillPattern(out, amount, written);
                ring.unlockWrite(amount);
                written += amount;
            }
            else
            {
                const char* in = ring.lockRead(size);
                if (!in)
                {
                    // Without an overlap, nothing is handed out only when nothing is there.
                    if (config.overlap == 0)
                    {
                        ASSERT_EQ(read, written);
                    }
                    continue;
                }
                ASSERT_GE(size, std::max<u32>(config.overlap, 1u));
                ASSERT_LE(read + size, written);
                for (u32 i = 0; i < size; ++i)
                    ASSERT_EQ(static_cast<u8>(in[i]), patternAt(read + i)) << "byte " << read + i;
                const u32 amount = 1 + random() % size;
                ring.unlockRead(amount);
                read += amount;
            }
            ASSERT_LE(written - read, config.capacity);
        }
        EXPECT_GT(read, 20u * config.capacity) << "the stream should have lapped the ring many times";
    }
}
