#include "core/Buffer.h"
#include "core/String.h"
#include "core/ZipArchive.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
using test::writeZip;
using Member = test::ZipMember;

std::string readAll(ZipEntry& entry, size_t chunk)
{
    std::string out;
    std::vector<char> buffer(chunk);
    for (;;)
    {
        const u64 got = entry.read(buffer.data(), chunk);
        if (got == 0)
            break;
        out.append(buffer.data(), static_cast<size_t>(got));
    }
    return out;
}

class ZipFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char base[] = "/tmp/zorbel-zip-XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        m_dir = base;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string path(const char* name) const { return m_dir + "/" + name; }

    std::string m_dir;
};

const std::string TEXT = "hello from inside the archive\n";
const std::string BIG = test::patternBytes(20000, 1);
} // namespace

// ---------------------------------------------------------------------------------------------

using ZipArchiveTest = ZipFixture;

TEST_F(ZipArchiveTest, FindsMembersByExactNameWithTheirSizes)
{
    const std::string file = path("a.zip");
    ASSERT_TRUE(writeZip(file, {{"a.txt", TEXT},
                                {"dir/", "", true, true},
                                {"dir/big.bin", BIG, true},
                                {"stored.bin", BIG, false},
                                {"empty.txt", ""}}));

    ZipArchive archive;
    ASSERT_TRUE(archive.open(file.c_str()));
    EXPECT_TRUE(archive.isOpen());
    EXPECT_EQ(archive.getCount(), 5u);

    struct Case
    {
        const char* name;
        bool found;
        u64 size;
    } cases[] = {
        {"a.txt", true, TEXT.size()},
        {"dir/", true, 0}, // a directory member is an entry of its own
        {"dir/big.bin", true, BIG.size()},
        {"stored.bin", true, BIG.size()},
        {"empty.txt", true, 0},
        {"A.TXT", false, 0}, // names are case-sensitive
        {"big.bin", false, 0},
        {"dir", false, 0},
        {"", false, 0},
        {nullptr, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        ZipEntry* entry = archive.getEntryByName(c.name);
        ASSERT_EQ(entry != nullptr, c.found);
        if (entry)
        {
            EXPECT_EQ(entry->getName(), c.name);
            EXPECT_EQ(entry->getSize(), c.size);
            EXPECT_EQ(archive.getEntry(static_cast<u32>(entry->getIndex())), entry);
        }
    }
}

TEST_F(ZipArchiveTest, RefusesWhatIsNotAReadableArchive)
{
    const std::string garbage = path("garbage.zip");
    std::ofstream(garbage) << "this is not a zip archive at all";

    // A real archive cut short: its central directory is gone.
    const std::string whole = path("whole.zip");
    const std::string truncated = path("truncated.zip");
    ASSERT_TRUE(writeZip(whole, {{"a.txt", BIG}}));
    {
        std::ifstream in(whole, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }

    for (const std::string& file : {path("missing.zip"), garbage, truncated, m_dir})
    {
        SCOPED_TRACE(file);
        ZipArchive archive;
        EXPECT_FALSE(archive.open(file.c_str()));
        EXPECT_FALSE(archive.isOpen());
        EXPECT_EQ(archive.getCount(), 0u);
        EXPECT_EQ(archive.getEntryByName("a.txt"), nullptr);
    }
    ZipArchive archive;
    EXPECT_FALSE(archive.open(nullptr));
}

TEST_F(ZipArchiveTest, OpeningAnotherArchiveForgetsTheFirst)
{
    const std::string first = path("first.zip");
    const std::string second = path("second.zip");
    ASSERT_TRUE(writeZip(first, {{"one.txt", "1"}, {"shared.txt", "from first"}}));
    ASSERT_TRUE(writeZip(second, {{"shared.txt", "from second"}}));

    ZipArchive archive;
    ASSERT_TRUE(archive.open(first.c_str()));
    ZipEntry* open = archive.getEntryByName("one.txt");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->open()); // an open member is closed with its archive

    ASSERT_TRUE(archive.open(second.c_str()));
    EXPECT_EQ(archive.getEntryByName("one.txt"), nullptr);
    String text;
    ASSERT_NE(archive.getEntryByName("shared.txt"), nullptr);
    EXPECT_TRUE(archive.getEntryByName("shared.txt")->readTextFile(text));
    EXPECT_EQ(text, "from second");

    // A failed open leaves nothing of the earlier archive behind.
    EXPECT_FALSE(archive.open(path("missing.zip").c_str()));
    EXPECT_EQ(archive.getEntryByName("shared.txt"), nullptr);

    ASSERT_TRUE(archive.open(second.c_str()));
    archive.close();
    EXPECT_FALSE(archive.isOpen());
    EXPECT_EQ(archive.getEntryByName("shared.txt"), nullptr);
}

TEST_F(ZipArchiveTest, NamesSharingAHashServeTheirOwnBytes)
{
    // Two short names with the same hash: a lookup by hash alone would mix them up.
    const char* first = "yaczy.txt";
    const char* second = "glbpo.txt";
    ASSERT_EQ(hashstr(first), hashstr(second));

    const std::string both = path("both.zip");
    ASSERT_TRUE(writeZip(both, {{first, "first member"}, {second, "second member, longer"}}));
    ZipArchive archive;
    ASSERT_TRUE(archive.open(both.c_str()));
    for (const auto& [name, text] :
         {std::pair{first, "first member"}, std::pair{second, "second member, longer"}})
    {
        ZipEntry* entry = archive.getEntryByName(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->getName(), name);
        String read;
        EXPECT_TRUE(entry->readTextFile(read));
        EXPECT_EQ(read, text);
    }

    // The other name of the pair is not found in an archive holding only one of them.
    const std::string one = path("one.zip");
    ASSERT_TRUE(writeZip(one, {{first, "first member"}}));
    ASSERT_TRUE(archive.open(one.c_str()));
    EXPECT_NE(archive.getEntryByName(first), nullptr);
    EXPECT_EQ(archive.getEntryByName(second), nullptr);
}

// ---------------------------------------------------------------------------------------------

class ZipEntryTest : public ZipFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        ZipFixture::SetUp();
        const std::string file = path("entry.zip");
        ASSERT_TRUE(writeZip(
            file,
            {{"big.bin", BIG, GetParam()}, {"text.txt", TEXT, GetParam()}, {"empty.txt", "", GetParam()}}));
        ASSERT_TRUE(m_archive.open(file.c_str()));
        m_big = m_archive.getEntryByName("big.bin");
        ASSERT_NE(m_big, nullptr);
    }

    // The next n bytes read from the entry.
    std::string next(size_t n)
    {
        std::string out(n, '\0');
        out.resize(static_cast<size_t>(m_big->read(out.data(), n)));
        return out;
    }

    ZipArchive m_archive;
    ZipEntry* m_big = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Compression, ZipEntryTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param)
                         { return param.param ? "Deflated" : "Stored"; });

TEST_P(ZipEntryTest, ReadsTheWholeMemberInAnyChunkSize)
{
    for (size_t chunk : {1000u, 2048u, 4099u, 65536u})
    {
        SCOPED_TRACE(chunk);
        ASSERT_TRUE(m_big->open());
        EXPECT_EQ(readAll(*m_big, chunk), BIG);
        EXPECT_EQ(m_big->getOffset(), BIG.size());
    }
    // A closed member reads nothing.
    m_big->close();
    char byte;
    EXPECT_EQ(m_big->read(&byte, 1), 0u);
}

TEST_P(ZipEntryTest, SeeksForwardBackwardAndFromTheEnd)
{
    ASSERT_TRUE(m_big->open());
    struct Step
    {
        i64 offset;
        FileSystem::EOrigin origin;
        u64 position; // expected position after the seek
    } steps[] = {
        {5000, FileSystem::ORIGIN_START, 5000},   // skips 2048 + 2048 + 904
        {4096, FileSystem::ORIGIN_CURRENT, 9106}, // after the 10 bytes read below
        {100, FileSystem::ORIGIN_START, 100},     // backward: reopens and skips
        {0, FileSystem::ORIGIN_CURRENT, 110},     // no move
        {-60, FileSystem::ORIGIN_CURRENT, 60},    // backward relative
        {19990, FileSystem::ORIGIN_START, 19990}, // 10 bytes before the end
        {0, FileSystem::ORIGIN_START, 0},
        {2048, FileSystem::ORIGIN_START, 2048},           // exactly one skip chunk
        {123, static_cast<FileSystem::EOrigin>(3), 2058}, // unknown origin keeps the position
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.position);
        ASSERT_TRUE(m_big->seek(step.offset, step.origin));
        EXPECT_TRUE(m_big->isOk());
        ASSERT_EQ(m_big->getOffset(), step.position);
        const size_t n = std::min<size_t>(10, BIG.size() - step.position);
        EXPECT_EQ(next(n), BIG.substr(step.position, n));
    }
}

TEST_P(ZipEntryTest, SeekToTheEndClosesAndASeekBackReopens)
{
    ASSERT_TRUE(m_big->open());
    ASSERT_TRUE(m_big->seek(1234, FileSystem::ORIGIN_START));

    // Origin 2 means the end whatever the offset.
    ASSERT_TRUE(m_big->seek(-50, FileSystem::ORIGIN_END));
    EXPECT_EQ(m_big->getOffset(), BIG.size());
    EXPECT_FALSE(m_big->isOpen());
    EXPECT_EQ(next(16), "");

    ASSERT_TRUE(m_big->seek(0, FileSystem::ORIGIN_START));
    EXPECT_TRUE(m_big->isOpen());
    EXPECT_EQ(next(32), BIG.substr(0, 32));

    // Reading up to the end and seeking to it is no move at all.
    ASSERT_TRUE(m_big->seek(BIG.size() - 5, FileSystem::ORIGIN_START));
    EXPECT_EQ(next(100), BIG.substr(BIG.size() - 5));
    EXPECT_TRUE(m_big->seek(0, FileSystem::ORIGIN_END));
    EXPECT_EQ(m_big->getOffset(), BIG.size());
}

TEST_P(ZipEntryTest, RefusesSeeksOutsideTheMember)
{
    ASSERT_TRUE(m_big->open());
    ASSERT_TRUE(m_big->seek(300, FileSystem::ORIGIN_START));

    // Before the first byte: refused without moving.
    EXPECT_FALSE(m_big->seek(-1, FileSystem::ORIGIN_START));
    EXPECT_FALSE(m_big->isOk());
    EXPECT_FALSE(m_big->seek(-301, FileSystem::ORIGIN_CURRENT));
    EXPECT_EQ(m_big->getOffset(), 300u);
    // A relative target past what 64 bits hold is refused too, without wrapping around.
    EXPECT_FALSE(m_big->seek(INT64_MAX, FileSystem::ORIGIN_CURRENT));
    EXPECT_FALSE(m_big->isOk());
    EXPECT_EQ(m_big->getOffset(), 300u);
    EXPECT_EQ(next(8), BIG.substr(300, 8));

    // Past the end: the skip runs out of bytes.
    EXPECT_FALSE(m_big->seek(BIG.size() + 1, FileSystem::ORIGIN_START));
    EXPECT_FALSE(m_big->isOk());

    // A good seek clears the flag again.
    EXPECT_TRUE(m_big->seek(10, FileSystem::ORIGIN_START));
    EXPECT_TRUE(m_big->isOk());
    EXPECT_EQ(next(8), BIG.substr(10, 8));

    // A member never opened has nothing to skip through.
    ZipEntry* text = m_archive.getEntryByName("text.txt");
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->seek(4, FileSystem::ORIGIN_START));
}

TEST_P(ZipEntryTest, ReadsWholeMembersAsTextAndBinary)
{
    ZipEntry* text = m_archive.getEntryByName("text.txt");
    ZipEntry* empty = m_archive.getEntryByName("empty.txt");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(empty, nullptr);

    String out("stale");
    EXPECT_TRUE(text->readTextFile(out));
    EXPECT_EQ(out, TEXT.c_str());
    EXPECT_FALSE(text->isOpen());

    // Binary reads append to what the buffer holds.
    Buffer buffer;
    ASSERT_NE(buffer.allocAligned(3, 1), nullptr);
    std::memcpy(buffer.data(), "xyz", 3);
    EXPECT_TRUE(m_big->readBinaryFile(buffer));
    ASSERT_EQ(buffer.size(), 3 + BIG.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()), "xyz" + BIG);

    // An empty member reads as a failure and leaves the outputs empty or as they were.
    out = "stale";
    EXPECT_FALSE(empty->readTextFile(out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(empty->readBinaryFile(buffer));
    EXPECT_EQ(buffer.size(), 3 + BIG.size());
}

// ---------------------------------------------------------------------------------------------

using ZipDamageTest = ZipFixture;

TEST_F(ZipDamageTest, AMemberFailingItsChecksumIsNotServed)
{
    // A stored member whose bytes were changed on disk: only the checksum can tell.
    const std::string file = path("damaged.zip");
    const std::string original = "0123456789abcdefghijklmnopqrstuvwxyz";
    ASSERT_TRUE(writeZip(file, {{"data.bin", original, false}}));
    {
        std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
        const size_t at = bytes.find(original);
        ASSERT_NE(at, std::string::npos);
        io.clear();
        io.seekp(static_cast<std::streamoff>(at + 5));
        io.put('#');
    }

    ZipArchive archive;
    ASSERT_TRUE(archive.open(file.c_str()));
    ZipEntry* entry = archive.getEntryByName("data.bin");
    ASSERT_NE(entry, nullptr);

    Buffer buffer;
    EXPECT_FALSE(entry->readBinaryFile(buffer));
    EXPECT_EQ(buffer.size(), 0u); // the space taken for the bytes is given back
    String text;
    EXPECT_FALSE(entry->readTextFile(text));
    EXPECT_EQ(text, "");
}

namespace
{
// Rewrites the uncompressed size that the local and the central header of an archive's only
// member give, as a hostile or damaged archive would; both agree, so libzip's consistency check
// lets the archive open.
bool claimSize(const std::string& file, u32 size)
{
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    const size_t local = bytes.find(std::string("PK\x03\x04", 4));
    const size_t central = bytes.find(std::string("PK\x01\x02", 4));
    if (local != 0 || central == std::string::npos)
        return false;
    const char little[4] = {static_cast<char>(size), static_cast<char>(size >> 8),
                            static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
    io.clear();
    io.seekp(static_cast<std::streamoff>(local + 22));
    io.write(little, 4);
    io.seekp(static_cast<std::streamoff>(central + 24));
    io.write(little, 4);
    return static_cast<bool>(io);
}
} // namespace

TEST_F(ZipDamageTest, AClaimedSizeTakesNoMemoryTheBytesDoNotBackUp)
{
    // Several read steps' worth of bytes, so room is taken more than once before they run out.
    const std::string data = test::patternBytes(3 * ZipEntry::READ_CHUNK / 2 + 17, 3);
    // Whatever the headers claim, the room taken stays in proportion to the bytes present.
    const u32 roomBound = 8 * static_cast<u32>(data.size());

    const u32 claims[] = {
        static_cast<u32>(data.size()) + 1, // one byte more than the member holds
        0x7FFFFF00u,                       // just under 2 GiB
        0x80000000u,                       // 2 GiB
        0xC0000000u,                       // 3 GiB
        0xFFFFFFFEu,                       // the largest size that needs no zip64 record
    };
    for (const bool deflate : {true, false})
    {
        for (const u32 claim : claims)
        {
            SCOPED_TRACE(testing::Message() << (deflate ? "deflated" : "stored") << ", claiming " << claim);
            const std::string file = path("claim.zip");
            ASSERT_TRUE(writeZip(file, {{"data.bin", data, deflate}}));
            ASSERT_TRUE(claimSize(file, claim));

            ZipArchive archive;
            ASSERT_TRUE(archive.open(file.c_str()));
            ZipEntry* entry = archive.getEntryByName("data.bin");
            ASSERT_NE(entry, nullptr);
            ASSERT_EQ(entry->getSize(), claim);

            // The read fails like any member that stops short of its size, and gives back what
            // it took.
            Buffer buffer;
            ASSERT_NE(buffer.allocAligned(3, 1), nullptr);
            EXPECT_FALSE(entry->readBinaryFile(buffer));
            EXPECT_EQ(buffer.size(), 3u);
            EXPECT_LE(buffer.capacity(), roomBound);
            EXPECT_FALSE(entry->isOpen());

            String text("stale");
            EXPECT_FALSE(entry->readTextFile(text));
            EXPECT_EQ(text, "");
            EXPECT_LE(text.capacity(), roomBound);
            EXPECT_FALSE(entry->isOpen());

            // The member still streams the bytes it really has.
            ASSERT_TRUE(entry->open());
            EXPECT_TRUE(readAll(*entry, 4099) == data);
        }
    }
}

TEST_P(ZipEntryTest, WholeMembersSpanningSeveralReadStepsArriveIntact)
{
    // Without NUL bytes, so the text read holds every byte too.
    std::string data = test::patternBytes(2 * ZipEntry::READ_CHUNK + 5, 7);
    std::replace(data.begin(), data.end(), '\0', '0');
    const std::string file = path("steps.zip");
    ASSERT_TRUE(writeZip(file, {{"data.bin", data, GetParam()},
                                {"exact.bin", data.substr(0, ZipEntry::READ_CHUNK), GetParam()}}));
    ZipArchive archive;
    ASSERT_TRUE(archive.open(file.c_str()));

    for (const char* name : {"data.bin", "exact.bin"})
    {
        SCOPED_TRACE(name);
        ZipEntry* entry = archive.getEntryByName(name);
        ASSERT_NE(entry, nullptr);
        const std::string expected = data.substr(0, static_cast<size_t>(entry->getSize()));

        Buffer grown;
        ASSERT_NE(grown.allocAligned(2, 1), nullptr);
        std::memcpy(grown.data(), "<<", 2);
        ASSERT_TRUE(entry->readBinaryFile(grown));
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(grown.data()), grown.size()) ==
                    "<<" + expected);

        // A buffer over fixed memory takes the member when it has room for it and its terminator,
        // whatever steps the read goes in, and is left as it was when it has not.
        std::vector<u8> memory(expected.size() + 1);
        Buffer fixed(memory.data(), 0, static_cast<u32>(memory.size()));
        ASSERT_TRUE(entry->readBinaryFile(fixed));
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(memory.data()), expected.size()) == expected);
        Buffer tooSmall(memory.data(), 0, static_cast<u32>(expected.size()));
        EXPECT_FALSE(entry->readBinaryFile(tooSmall));
        EXPECT_EQ(tooSmall.size(), 0u);

        String text("stale");
        ASSERT_TRUE(entry->readTextFile(text));
        EXPECT_EQ(text.length(), expected.size());
        EXPECT_TRUE(std::string(text.c_str()) == expected);
    }
}
