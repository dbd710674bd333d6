/*
 * Tests the byte buffer and the three stream kinds built on it or on a file system. The Buffer
 * tests check capacity rounding, the terminator behind the capacity, zero fill, alignment padding,
 * size limits and moves. The MemoryStream tests check whole-item reads and writes and how the
 * position follows the content. The FileStream tests run against a LocalFileSystem, or against a
 * subclass that reports a chosen status and counts open, close and flush calls. The
 * MemoryMappedFile tests compare mapped windows at offsets around page boundaries with the bytes
 * written to a temporary file.
 */
#include "core/Buffer.h"
#include "core/FileStream.h"
#include "core/LocalFileSystem.h"
#include "core/MemoryMappedFile.h"
#include "core/MemoryStream.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ZORBEL;

namespace
{
// A fresh directory per test, removed afterwards.
class StreamFiles : public ::testing::Test
{
protected:
    // Each test in this fixture needs the temporary directory, so failing here stops the test
    // before any file is written.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    std::string file(const char* name) const { return m_dir.file(name); }

    // Writes bytes as the whole content of a file in the test directory and returns its full path.
    std::string writeFile(const char* name, const std::string& bytes) const
    {
        const std::string path = file(name);
        test::TempDir::write(path, bytes);
        return path;
    }

    test::TempDir m_dir;
};

// A local file system whose readiness the test controls, and which counts the calls a stream
// makes on its handles.
class ObservedFileSystem : public LocalFileSystem
{
public:
    // Setting m_status to 1 makes FileStream refuse to open and fail its operations, as the
    // not-ready test shows; 0 lets them through.
    int status() override { return m_status; }
    // Each override counts the call and then forwards to LocalFileSystem, so files still behave
    // normally.
    FileHandle open(const char* path, const char* mode) override
    {
        ++m_opens;
        return LocalFileSystem::open(path, mode);
    }
    bool close(FileHandle handle) override
    {
        ++m_closes;
        return LocalFileSystem::close(handle);
    }
    bool flush(FileHandle handle) override
    {
        ++m_flushes;
        return LocalFileSystem::flush(handle);
    }

    int m_status = 0;
    int m_opens = 0;
    int m_closes = 0;
    int m_flushes = 0;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Buffer

TEST(BufferTest, ReserveRoundsUpToPowersOfTwoFromThirtyTwo)
{
    struct Case
    {
        u32 request;
        u32 capacity;
    };
    // Capacity is the smallest power of two that is at least the request and at least 32. So 33
    // gives 64, 1000 gives 1024 and 4097 gives 8192, while a request of 0 still allocates 32.
    const Case cases[] = {{0, 32},  {1, 32},   {32, 32},     {33, 64},
                          {64, 64}, {65, 128}, {1000, 1024}, {4097, 8192}};
    for (const Case& c : cases)
    {
        Buffer buffer;
        ASSERT_TRUE(buffer.reserve(c.request, true)) << c.request;
        EXPECT_EQ(buffer.capacity(), c.capacity) << c.request;
        EXPECT_EQ(buffer.size(), 0u);
        ASSERT_NE(buffer.data(), nullptr);
        // The byte behind the capacity is always a terminator.
        EXPECT_EQ(buffer.data()[buffer.capacity()], 0);
    }
}

// Once 33 has grown the block to 64, requests of 64 and of 1 both fit, and the block pointer and
// capacity stay the same.
TEST(BufferTest, ReserveWithinCapacityKeepsTheBlock)
{
    Buffer buffer;
    ASSERT_TRUE(buffer.reserve(33, true));
    const u8* block = buffer.data();
    EXPECT_TRUE(buffer.reserve(64, true));
    EXPECT_TRUE(buffer.reserve(1, false));
    EXPECT_EQ(buffer.data(), block);
    EXPECT_EQ(buffer.capacity(), 64u);
}

TEST(BufferTest, GrowingKeepsContentOrEveryAllocatedByte)
{
    // Without keepAll only the 4 content bytes are copied; with it, allocated bytes past the size
    // (here XYZ in bytes 4 to 6) come along too. Either way, 100 rounds up to 128 and the size
    // stays 4.
    for (const bool keepAll : {false, true})
    {
        Buffer buffer;
        u8* bytes = static_cast<u8*>(buffer.allocAligned(4, 1));
        ASSERT_NE(bytes, nullptr);
        std::memcpy(bytes, "abcd", 4);
        // Bytes past the content, which only keepAll carries over.
        std::memcpy(buffer.data() + 4, "XYZ", 3);

        ASSERT_TRUE(buffer.reserve(100, keepAll));
        EXPECT_EQ(buffer.capacity(), 128u);
        EXPECT_EQ(buffer.size(), 4u);
        EXPECT_EQ(std::memcmp(buffer.data(), "abcd", 4), 0);
        if (keepAll)
        {
            EXPECT_EQ(std::memcmp(buffer.data() + 4, "XYZ", 3), 0);
        }
    }
}

// This buffer is built with both flags set, and the test expects every byte it hands out to read
// zero.
TEST(BufferTest, ZeroFillClearsEveryNewByte)
{
    Buffer buffer(true, true);
    u8* first = static_cast<u8*>(buffer.allocAligned(8, 1));
    ASSERT_NE(first, nullptr);
    for (u32 i = 0; i < buffer.capacity(); ++i)
        ASSERT_EQ(buffer.data()[i], 0) << i;
    std::memset(first, 0xAB, 8);

    // Reused bytes are cleared again when they are handed out anew, and so is the padding.
    buffer.setSize(3);
    // After setSize(3), a 5-byte request at alignment 4 first pads to an address that is a
    // multiple of 4 and then takes 5 bytes. Every byte from 3 to the new size, padding included,
    // must read zero again, even though it held 0xAB.
    u8* second = static_cast<u8*>(buffer.allocAligned(5, 4));
    ASSERT_NE(second, nullptr);
    for (u32 i = 3; i < buffer.size(); ++i)
        EXPECT_EQ(buffer.data()[i], 0) << i;

    // Growth without keepAll clears what it does not copy.
    std::memset(buffer.data() + buffer.size(), 0xCD, buffer.capacity() - buffer.size());
    ASSERT_TRUE(buffer.reserve(200, false));
    for (u32 i = buffer.size(); i < buffer.capacity(); ++i)
        ASSERT_EQ(buffer.data()[i], 0) << i;
}

TEST(BufferTest, BufferThatIsNotResizableNeverReallocates)
{
    // A buffer built with false never gets a block: data() stays nullptr, and both reserve and
    // allocAligned fail.
    Buffer fixed(false);
    EXPECT_FALSE(fixed.reserve(1, true));
    EXPECT_EQ(fixed.allocAligned(1, 1), nullptr);
    EXPECT_EQ(fixed.data(), nullptr);

    u8 storage[16] = {};
    // Wraps caller storage holding 4 bytes of content, with 16 usable bytes. The buffer does not
    // own it, and allocAligned hands out storage + 4 and raises the size from 4 to 12.
    Buffer external(storage, 4, sizeof(storage));
    EXPECT_FALSE(external.ownsData());
    void* inside = external.allocAligned(8, 1);
    EXPECT_EQ(inside, storage + 4);
    EXPECT_EQ(external.size(), 12u);
    // 12 + 8 would pass the 16 bytes it may use.
    EXPECT_EQ(external.allocAligned(8, 1), nullptr);
    EXPECT_EQ(external.size(), 12u);
    EXPECT_EQ(external.data(), storage);
}

TEST(BufferTest, AllocAlignedPadsToTheAlignment)
{
    // Alignments 0 and 1 add no padding, so the bytes follow right after the 3 already allocated.
    // 3 is not a power of two, yet the test still expects the address to be a multiple of it.
    const u32 alignments[] = {0, 1, 2, 4, 8, 16, 64, 3};
    for (const u32 alignment : alignments)
    {
        Buffer buffer;
        ASSERT_NE(buffer.allocAligned(3, 1), nullptr);
        u8* bytes = static_cast<u8*>(buffer.allocAligned(10, alignment));
        ASSERT_NE(bytes, nullptr) << alignment;
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(bytes);
        if (alignment >= 2)
        {
            EXPECT_EQ(address % alignment, 0u) << alignment;
        }
        else
        {
            EXPECT_EQ(bytes, buffer.data() + 3) << alignment;
        }
        // The content ends right behind the new bytes.
        EXPECT_EQ(buffer.data() + buffer.size(), bytes + 10) << alignment;
        EXPECT_LE(buffer.size(), buffer.capacity());
    }
}

TEST(BufferTest, AppendsKeepEarlierBytesAcrossGrowth)
{
    Buffer buffer;
    std::vector<u8> expected;
    // Round r asks for 1 + 7r bytes, up to 274 in round 39, for 5500 bytes in all, which grows the
    // block several times. Each byte gets (31r + i) mod 256.
    for (u32 round = 0; round < 40; ++round)
    {
        const u32 n = 1 + round * 7;
        u8* bytes = static_cast<u8*>(buffer.allocAligned(n, 1));
        ASSERT_NE(bytes, nullptr);
        for (u32 i = 0; i < n; ++i)
        {
            bytes[i] = static_cast<u8>(round * 31 + i);
            expected.push_back(bytes[i]);
        }
    }
    ASSERT_EQ(buffer.size(), expected.size());
    EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), expected.size()), 0);
}

// Each of these requests would push the size or capacity past 32 bits. All of them fail and leave
// the size at 5 and the capacity at 32.
TEST(BufferTest, RequestsBeyondThirtyTwoBitsFailCleanly)
{
    Buffer buffer;
    ASSERT_NE(buffer.allocAligned(5, 1), nullptr);
    EXPECT_FALSE(buffer.reserve(0x80000001u, true));
    EXPECT_EQ(buffer.allocAligned(0xFFFFFFF0u, 16), nullptr);
    EXPECT_EQ(buffer.allocAligned(0xFFFFFFFFu, 1), nullptr);
    EXPECT_EQ(buffer.size(), 5u);
    EXPECT_EQ(buffer.capacity(), 32u);
}

// The moved-from buffer is left with no block and size 0. Move assignment replaces other's
// 128-byte block with target's block, and capacity 32 comes along with it.
TEST(BufferTest, MoveHandsTheBlockOver)
{
    Buffer source;
    std::memcpy(source.allocAligned(3, 1), "abc", 3);
    const u8* block = source.data();
    Buffer target(std::move(source));
    EXPECT_EQ(target.data(), block);
    EXPECT_EQ(target.size(), 3u);
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(source.size(), 0u);

    Buffer other;
    other.reserve(100, true);
    other = std::move(target);
    EXPECT_EQ(other.data(), block);
    EXPECT_EQ(other.capacity(), 32u);
}

// ---------------------------------------------------------------------------------------------
// MemoryStream

TEST(MemoryStreamTest, ReadsOnlyWholeItems)
{
    // Only whole 4-byte items are read, and the position moves 4 bytes per item read. For example,
    // with 10 bytes left the read starts at 6, takes two items and ends at 14; with 3 left nothing
    // is read and the position stays at 13.
    struct Case
    {
        u32 left;
        u32 items;
        u32 positionAfter;
    };
    // 3 items of 4 bytes asked for with this many bytes left in a 16-byte content.
    const Case cases[] = {{16, 3, 12}, {12, 3, 16}, {10, 2, 14}, {4, 1, 16}, {3, 0, 13}, {0, 0, 16}};
    for (const Case& c : cases)
    {
        MemoryStream stream;
        u8 content[16];
        for (u8 i = 0; i < 16; ++i)
            content[i] = i;
        ASSERT_EQ(stream.writeBuffer(content, 1, 16), 16u);
        ASSERT_TRUE(stream.setPosition(16 - c.left));

        u8 out[12] = {};
        EXPECT_EQ(stream.readBuffer(out, 4, 3), c.items) << c.left;
        EXPECT_EQ(stream.getPosition(), c.positionAfter) << c.left;
        // Each content byte equals its index, so the bytes read must run on from 16 - left.
        for (u32 i = 0; i < c.items * 4; ++i)
            EXPECT_EQ(out[i], 16 - c.left + i);
    }
}

TEST(MemoryStreamTest, WritesExtendTheContentExactly)
{
    MemoryStream stream;
    EXPECT_EQ(stream.writeBuffer("abc", 1, 3), 3u);
    EXPECT_EQ(stream.size(), 3u);
    // The content ends at the last byte written, not at the next multiple of 4.
    EXPECT_EQ(stream.writeBuffer("defgh", 1, 5), 5u);
    EXPECT_EQ(stream.size(), 8u);

    // Overwriting inside the content does not grow it; crossing its end grows it by the overhang.
    ASSERT_TRUE(stream.setPosition(2));
    EXPECT_EQ(stream.writeBuffer("XY", 2, 1), 1u);
    EXPECT_EQ(stream.size(), 8u);
    ASSERT_TRUE(stream.setPosition(6));
    // Position 6 plus 7 bytes ends at 13, five bytes past the old end of 8, so the size becomes
    // 13.
    EXPECT_EQ(stream.writeBuffer("1234567", 7, 1), 1u);
    EXPECT_EQ(stream.size(), 13u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.data()), stream.size()), "abXYef1234567");
}

// Alternating 1-byte tags and 4-byte values make 5 bytes per record, 5000 for 1000 records.
// Reading back must keep the same boundaries, and one more read at the end returns 0.
TEST(MemoryStreamTest, RoundTripsRecordsAcrossManyWrites)
{
    MemoryStream stream;
    for (u32 i = 0; i < 1000; ++i)
    {
        const u8 tag = static_cast<u8>(i);
        ASSERT_EQ(stream.writeBuffer(&tag, 1, 1), 1u);
        ASSERT_EQ(stream.writeBuffer(&i, sizeof(i), 1), 1u);
    }
    EXPECT_EQ(stream.size(), 5000u);
    ASSERT_TRUE(stream.setPosition(0));
    for (u32 i = 0; i < 1000; ++i)
    {
        u8 tag = 0;
        u32 value = 0;
        ASSERT_EQ(stream.readBuffer(&tag, 1, 1), 1u);
        ASSERT_EQ(stream.readBuffer(&value, sizeof(value), 1), 1u);
        ASSERT_EQ(tag, static_cast<u8>(i));
        ASSERT_EQ(value, i);
    }
    u8 extra;
    EXPECT_EQ(stream.readBuffer(&extra, 1, 1), 0u);
}

TEST(MemoryStreamTest, ReadOnlyStreamRefusesWritesUntilLoaded)
{
    // The constructor argument is a capacity request, rounded from 100 up to 128 with size 0. Once
    // the stream is read-only, it writes nothing and leaves both size and position at 0.
    MemoryStream stream(100);
    EXPECT_EQ(stream.getBuffer().capacity(), 128u);
    EXPECT_EQ(stream.size(), 0u);
    stream.setReadOnly(true);
    EXPECT_EQ(stream.writeBuffer("abc", 1, 3), 0u);
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(stream.getPosition(), 0u);
}

TEST(MemoryStreamTest, DegenerateArgumentsMoveNothing)
{
    MemoryStream stream;
    ASSERT_EQ(stream.writeBuffer("abcd", 1, 4), 4u);
    ASSERT_TRUE(stream.setPosition(0));
    u8 out[4];
    // A zero item size or count, or a null pointer, returns 0 items and moves nothing. setPosition
    // accepts positions up to the end, 4, but not 5.
    EXPECT_EQ(stream.readBuffer(out, 0, 4), 0u);
    EXPECT_EQ(stream.readBuffer(out, 4, 0), 0u);
    EXPECT_EQ(stream.readBuffer(nullptr, 1, 4), 0u);
    EXPECT_EQ(stream.writeBuffer("x", 0, 1), 0u);
    EXPECT_EQ(stream.writeBuffer(nullptr, 1, 1), 0u);
    EXPECT_EQ(stream.getPosition(), 0u);
    EXPECT_EQ(stream.size(), 4u);
    EXPECT_FALSE(stream.setPosition(5));
    EXPECT_TRUE(stream.setPosition(4));
}

TEST(MemoryStreamTest, ContentShrunkUnderThePositionCarriesOnFromItsEnd)
{
    MemoryStream stream;
    ASSERT_EQ(stream.writeBuffer("0123456789abcdef", 1, 16), 16u);
    ASSERT_EQ(stream.getPosition(), 16u);

    // Emptied through the buffer while the position stays at 16: nothing is left to read, and a
    // write lands at the new end instead of past the allocation.
    stream.getBuffer().clear();
    u8 out[8] = {};
    EXPECT_EQ(stream.readBuffer(out, 1, 8), 0u);
    // The read finds position 16 beyond the empty content and pulls it back to the new end, 0.
    EXPECT_EQ(stream.getPosition(), 0u);
    EXPECT_EQ(stream.writeBuffer("xy", 1, 2), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.data()), stream.size()), "xy");

    // Cut to fewer bytes than the position: reads and writes continue from the cut.
    ASSERT_EQ(stream.writeBuffer("zzzzzz", 1, 6), 6u);
    // Cutting the content to 3 while the position is 8 (xy plus six z) makes the next write start
    // at 3. That gives xyzQR with the position at 5.
    stream.getBuffer().setSize(3);
    EXPECT_EQ(stream.writeBuffer("QR", 1, 2), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.data()), stream.size()), "xyzQR");
    EXPECT_EQ(stream.getPosition(), 5u);
}

// load appends the file after the existing content without moving the position, so reading
// continues at 2 with the file's first byte. It clears read-only on success but not when the file
// is missing, and it fails when given no file system.
TEST_F(StreamFiles, MemoryStreamLoadAppendsTheFileAndKeepsThePosition)
{
    // Giving std::string an explicit length keeps the embedded zero byte, so the file has 5 bytes.
    const std::string path = writeFile("data.bin", std::string("\x01\x02\x03\x00\x05", 5));
    LocalFileSystem fs;
    MemoryStream stream;
    ASSERT_EQ(stream.writeBuffer("ab", 1, 2), 2u);
    stream.setReadOnly(true);

    ASSERT_TRUE(stream.load(&fs, path.c_str()));
    EXPECT_FALSE(stream.isReadOnly());
    EXPECT_EQ(stream.getPosition(), 2u);
    ASSERT_EQ(stream.size(), 7u);
    EXPECT_EQ(std::memcmp(stream.data(), "ab\x01\x02\x03\x00\x05", 7), 0);

    u8 rest[5];
    EXPECT_EQ(stream.readBuffer(rest, 5, 1), 1u);
    EXPECT_EQ(rest[4], 5);

    MemoryStream missing;
    missing.setReadOnly(true);
    EXPECT_FALSE(missing.load(&fs, file("missing.bin").c_str()));
    EXPECT_TRUE(missing.isReadOnly());
    EXPECT_FALSE(missing.load(nullptr, path.c_str()));
}

// ---------------------------------------------------------------------------------------------
// FileStream

TEST_F(StreamFiles, FileStreamWritesAndReadsBack)
{
    LocalFileSystem fs;
    const std::string path = file("out.bin");
    {
        // The stream closes when this block ends, so the file is complete before its size is
        // checked below.
        FileStream out(&fs, path.c_str(), "wb");
        ASSERT_TRUE(out.isOpen());
        const u32 values[3] = {1, 2, 0xDEADBEEF};
        EXPECT_EQ(out.writeBuffer(values, sizeof(u32), 3), 3u);
        EXPECT_EQ(out.printf("%s-%d", "line", 42), 7);
        EXPECT_TRUE(out.flush());
    }
    // Three u32 values take 12 bytes and printf writes line-42, 7 bytes, for 19 in all.
    EXPECT_EQ(test::TempDir::read(path).size(), 19u);

    FileStream in;
    EXPECT_FALSE(in.isOpen());
    ASSERT_TRUE(in.open(&fs, path.c_str(), "rb"));
    u32 values[3] = {};
    EXPECT_EQ(in.readBuffer(values, sizeof(u32), 3), 3u);
    EXPECT_EQ(values[2], 0xDEADBEEFu);
    char text[16] = {};
    // read() counts bytes: 7 are left, so only one whole item of 4 arrives.
    EXPECT_EQ(in.read(text, 4, 2), 4u);
    EXPECT_EQ(std::string(text, 4), "line");
    in.close();
    EXPECT_FALSE(in.isOpen());
}

// size reports 10 bytes while the position stays at 3. ORIGIN_END with -2 then lands at 8, and
// ORIGIN_CURRENT with -1 at 7.
TEST_F(StreamFiles, FileStreamSizeLeavesThePositionAlone)
{
    LocalFileSystem fs;
    const std::string path = writeFile("ten.bin", "0123456789");
    FileStream stream(&fs, path.c_str(), "rb");
    ASSERT_TRUE(stream.isOpen());
    ASSERT_TRUE(stream.seek(3, FileSystem::ORIGIN_START));
    EXPECT_EQ(stream.size(), 10u);
    EXPECT_EQ(stream.tell(), 3u);
    char c = 0;
    ASSERT_EQ(stream.readBuffer(&c, 1, 1), 1u);
    EXPECT_EQ(c, '3');

    ASSERT_TRUE(stream.seek(-2, FileSystem::ORIGIN_END));
    EXPECT_EQ(stream.tell(), 8u);
    ASSERT_TRUE(stream.seek(-1, FileSystem::ORIGIN_CURRENT));
    EXPECT_EQ(stream.tell(), 7u);
}

// A failed open leaves the stream closed. Every operation then returns its failure value: 0
// counts, false, INVALID_POSITION from tell, and size 0.
TEST_F(StreamFiles, ClosedFileStreamFailsEveryOperation)
{
    LocalFileSystem fs;
    FileStream stream;
    EXPECT_FALSE(stream.open(&fs, file("missing.bin").c_str(), "rb"));
    EXPECT_FALSE(stream.open(nullptr, file("missing.bin").c_str(), "rb"));

    u8 bytes[4] = {};
    EXPECT_EQ(stream.readBuffer(bytes, 1, 4), 0u);
    EXPECT_EQ(stream.writeBuffer(bytes, 1, 4), 0u);
    EXPECT_EQ(stream.read(bytes, 1, 4), 0u);
    EXPECT_FALSE(stream.seek(0, FileSystem::ORIGIN_START));
    EXPECT_EQ(stream.tell(), FileSystem::INVALID_POSITION);
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_FALSE(stream.flush());
    EXPECT_EQ(stream.printf("%d", 1), 0);
    stream.close();
}

// A status of 1 stops the constructor before any open reaches the file system, so m_opens stays 0.
// An open stream also fails read, tell, size, seek and flush while the status is 1. Once the
// status is back to 0 it reads normally from its unchanged position 0.
TEST_F(StreamFiles, FileStreamOnAFileSystemThatIsNotReady)
{
    const std::string path = writeFile("data.bin", "abcdef");
    ObservedFileSystem fs;
    fs.m_status = 1;
    FileStream refused(&fs, path.c_str(), "rb");
    EXPECT_FALSE(refused.isOpen());
    EXPECT_EQ(fs.m_opens, 0);

    fs.m_status = 0;
    FileStream stream(&fs, path.c_str(), "rb");
    ASSERT_TRUE(stream.isOpen());
    fs.m_status = 1;
    char c = 0;
    EXPECT_EQ(stream.readBuffer(&c, 1, 1), 0u);
    EXPECT_EQ(stream.tell(), FileSystem::INVALID_POSITION);
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_FALSE(stream.seek(1, FileSystem::ORIGIN_START));
    EXPECT_FALSE(stream.flush());
    fs.m_status = 0;
    EXPECT_EQ(stream.readBuffer(&c, 1, 1), 1u);
    EXPECT_EQ(c, 'a');
}

// Two opens, two closes and two flushes in all: one close comes from reopening and the other from
// the destructor when the block ends.
TEST_F(StreamFiles, FileStreamClosesEveryHandleItOpened)
{
    const std::string first = writeFile("a.txt", "a");
    const std::string second = writeFile("b.txt", "b");
    ObservedFileSystem fs;
    {
        FileStream stream(&fs, first.c_str(), "rb");
        ASSERT_TRUE(stream.isOpen());
        // Reopening closes the earlier file instead of leaking it.
        ASSERT_TRUE(stream.open(&fs, second.c_str(), "rb"));
        EXPECT_EQ(fs.m_closes, 1);
        char c = 0;
        ASSERT_EQ(stream.readBuffer(&c, 1, 1), 1u);
        EXPECT_EQ(c, 'b');
    }
    EXPECT_EQ(fs.m_opens, 2);
    EXPECT_EQ(fs.m_closes, 2);
    // Each close flushes first.
    EXPECT_EQ(fs.m_flushes, 2);
}

// ---------------------------------------------------------------------------------------------
// MemoryMappedFile

namespace
{
// Byte i is (7i + i/251) mod 256; for example, byte 1 is 7 and byte 251 is 1758 mod 256 = 222.
std::string patternBytes(size_t n)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

struct Record
{
    u32 id;
    u16 a;
    u16 b;
};
} // namespace

// The file spans three pages plus 100 bytes, and getPageMask clears the bits below the page size;
// a 4096-byte page, for instance, gives a mask with the low 12 bits clear. Each window is unmapped
// before the next, so the mapping count goes to 1 and back to 0.
TEST_F(StreamFiles, MappedWindowsMatchTheFileAtAnyOffset)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    const std::string bytes = patternBytes(static_cast<size_t>(page) * 3 + 100);
    const std::string path = writeFile("face.mvc", bytes);

    MemoryMappedFile mapped;
    ASSERT_TRUE(mapped.open(path.c_str()));
    EXPECT_EQ(mapped.getPageMask(), ~static_cast<u64>(page - 1));
    EXPECT_EQ(mapped.getFileSize(), bytes.size());

    // Windows at page starts, inside pages, across page boundaries and up to the last byte.
    const u64 offsets[] = {0,
                           1,
                           static_cast<u64>(page) - 3,
                           static_cast<u64>(page),
                           static_cast<u64>(page) * 2 + 17,
                           bytes.size() - 10};
    for (const u64 offset : offsets)
    {
        const void* window = mapped.map(offset, 10);
        ASSERT_NE(window, nullptr) << offset;
        EXPECT_EQ(mapped.getMappingCount(), 1u);
        EXPECT_EQ(std::memcmp(window, bytes.data() + offset, 10), 0) << offset;
        EXPECT_TRUE(mapped.unmap(window, 10)) << offset;
        EXPECT_EQ(mapped.getMappingCount(), 0u);
    }

    Record records[2] = {};
    // Two 8-byte Records starting at page - 4 cover 16 bytes that cross into the second page; read
    // leaves no mapping behind.
    const u64 at = static_cast<u64>(page) - 4;
    ASSERT_TRUE(mapped.read(records, at, 2));
    EXPECT_EQ(std::memcmp(records, bytes.data() + at, sizeof(records)), 0);
    EXPECT_EQ(mapped.getMappingCount(), 0u);
}

// A file not yet open, a missing path and a directory all fail. Once the file is open, any window
// that is not wholly inside the 10 bytes, or that has length 0, returns nullptr.
TEST_F(StreamFiles, MappingRefusesWindowsItCannotServe)
{
    const std::string path = writeFile("small.bin", "0123456789");
    MemoryMappedFile mapped;
    EXPECT_EQ(mapped.map(0, 4), nullptr);
    EXPECT_FALSE(mapped.open(file("missing.bin").c_str()));
    EXPECT_FALSE(mapped.open(m_dir.path().c_str()));
    EXPECT_FALSE(mapped.isOpen());

    ASSERT_TRUE(mapped.open(path.c_str()));
    // Past the end of the file a window would fault on access instead of failing here.
    EXPECT_EQ(mapped.map(8, 3), nullptr);
    EXPECT_EQ(mapped.map(11, 1), nullptr);
    EXPECT_EQ(mapped.map(~0ull, 1), nullptr);
    EXPECT_EQ(mapped.map(0, 0), nullptr);
    Record record;
    // A Record at offset 4 needs bytes 4 to 11, which runs past the 10-byte file.
    EXPECT_FALSE(mapped.read(&record, 4, 1));
    EXPECT_FALSE(mapped.unmap(nullptr, 4));
    EXPECT_EQ(mapped.getMappingCount(), 0u);

    // A window outlives close(); the file can be opened again afterwards.
    const void* window = mapped.map(6, 4);
    ASSERT_NE(window, nullptr);
    mapped.close();
    EXPECT_FALSE(mapped.isOpen());
    EXPECT_EQ(mapped.map(0, 1), nullptr);
    EXPECT_EQ(std::memcmp(window, "6789", 4), 0);
    // unmap still succeeds on a window taken before close, and the next open then reads byte 0
    // normally.
    EXPECT_TRUE(mapped.unmap(window, 4));
    ASSERT_TRUE(mapped.open(path.c_str()));
    char first = 0;
    ASSERT_TRUE(mapped.read(&first, 0, 1));
    EXPECT_EQ(first, '0');
}
