/*
 * Tests `Uri` parsing, storage, copying, moving and its binary record. The parsing tests split a
 * text at its first ':' and at the first '#' after it, and check scheme, path, fragment, kind,
 * hash and buffer size. `serialise` writes a URI into a `MemoryStream`, and `readsBack` reads
 * those bytes into a URI that already holds other text. The damage tests patch single fields with
 * `putU32` or a byte write, then check that a refused read leaves the target unchanged.
 * `MeasuringStream` serves fixed bytes and records the largest single read requested, which bounds
 * what a reader of an oversized claim allocates.
 */
#include "core/MemoryStream.h"
#include "core/String.h"
#include "core/Uri.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// Maps null to a marker text, so both sides of each string comparison are printable and a missing
// part shows by name in a failure.
const char* orNull(const char* text)
{
    return text ? text : "(null)";
}

// Copies out every byte the stream holds after the write, giving the exact record that `readsBack`
// and the byte patches work on.
std::vector<u8> serialise(const Uri& uri)
{
    MemoryStream stream;
    uri.write(&stream);
    return std::vector<u8>(stream.data(), stream.data() + stream.size());
}

// Reads a record into a URI that already holds other text, so a refused read shows as that text
// left untouched.
bool readsBack(const std::vector<u8>& bytes, Uri& target)
{
    MemoryStream stream;
    // An empty record writes nothing, so the read meets an empty stream; this is the zero-length
    // truncation case.
    if (!bytes.empty())
        stream.writeBuffer(bytes.data(), 1, static_cast<u32>(bytes.size()));
    // The write leaves the position at the end; rewinding is needed or the read would find no
    // bytes.
    stream.setPosition(0);
    return target.read(&stream) != 0;
}

// Little-endian: 0x01020304 written at 5 puts 04, 03, 02, 01 into bytes 5 to 8. The caller must
// leave room for four bytes at `at`.
void putU32(std::vector<u8>& bytes, size_t at, u32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<u8>(value >> (8 * i));
}

// A stream over fixed bytes that remembers the largest read asked of it: a reader asks for no
// more than it has room for, so that is a floor under the memory the reader took.
class MeasuringStream : public Stream
{
public:
    explicit MeasuringStream(const std::vector<u8>& bytes) : m_bytes(bytes) {}

    // Records the request before clamping, so a reader that asks for a huge block is seen even
    // though it gets only what remains.
    u32 readBuffer(void* dst, u32 size, u32 count) override
    {
        // Widened to 64 bits so a product such as 0x10000 * 0x10000 cannot wrap to a small value
        // and hide a large request.
        const u64 asked = static_cast<u64>(size) * count;
        if (asked > m_largestRead)
            m_largestRead = asked;
        const u64 left = m_bytes.size() - m_position;
        // Copies whole items only; a zero item size returns 0 instead of dividing by zero.
        const u32 items = size ? static_cast<u32>(std::min<u64>(count, left / size)) : 0;
        std::memcpy(dst, m_bytes.data() + m_position, static_cast<size_t>(items) * size);
        m_position += static_cast<size_t>(items) * size;
        return items;
    }
    u32 writeBuffer(const void*, u32, u32) override { return 0; }

    u64 largestRead() const { return m_largestRead; }

private:
    std::vector<u8> m_bytes;
    size_t m_position = 0;
    u64 m_largestRead = 0;
};
} // namespace

TEST(UriTest, SplitsSchemePathAndFragment)
{
    struct Case
    {
        const char* text;
        bool valid;
        const char* scheme;
        const char* path;
        const char* fragment;
        u32 kind;
    };
    // The scheme ends at the first ':', even past a '#' ("a#b:c" gives scheme "a#b"). The fragment
    // starts at the first '#' after that colon ("a:b:c#d#e" gives path "b:c" and fragment "d#e").
    // Kind matching ignores case, as "FiLe" shows. A text with no ':' is invalid.
    const Case cases[] = {
        {"common:textures/sky.dds", true, "common", "textures/sky.dds", nullptr, Uri::KIND_OTHER},
        {"HTTPS://host/a#b", true, "HTTPS", "//host/a", "b", Uri::KIND_HTTPS},
        {"file:///abs/path.lua", true, "file", "///abs/path.lua", nullptr, Uri::KIND_FILE},
        {"FiLe:x", true, "FiLe", "x", nullptr, Uri::KIND_FILE},
        {"http:x#", true, "http", "x", "", Uri::KIND_HTTP},
        {"*:anything", true, "*", "anything", nullptr, Uri::KIND_ANY},
        {"a:b:c#d#e", true, "a", "b:c", "d#e", Uri::KIND_OTHER},
        {"a#b:c", true, "a#b", "c", nullptr, Uri::KIND_OTHER},
        {":rest", true, "", "rest", nullptr, Uri::KIND_OTHER},
        {"https", false, nullptr, nullptr, nullptr, Uri::KIND_OTHER},
        {"no/scheme#here", false, nullptr, nullptr, nullptr, Uri::KIND_OTHER},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const Uri uri(c.text);
        EXPECT_EQ(uri.isValid(), c.valid);
        EXPECT_STREQ(uri.text(), c.text);
        EXPECT_EQ(uri.length(), std::strlen(c.text));
        // The buffer holds a split copy and the whole text, each with a terminator: "ab:c#d" takes
        // 7 + 7 = 14 bytes.
        EXPECT_EQ(uri.bufferSize(), 2 * std::strlen(c.text) + 2);
        EXPECT_EQ(uri.hash(), hashstr(c.text));
        EXPECT_EQ(uri.kind(), c.kind);
        EXPECT_STREQ(orNull(uri.scheme()), orNull(c.scheme));
        EXPECT_STREQ(orNull(uri.path()), orNull(c.path));
        EXPECT_STREQ(orNull(uri.fragment()), orNull(c.fragment));
    }
}

TEST(UriTest, EmptyTextGivesAnEmptyUri)
{
    // Default, empty and null texts must all give the same empty state, with no buffer and no
    // scheme or path.
    for (const Uri& uri : {Uri(), Uri(""), Uri(nullptr)})
    {
        EXPECT_FALSE(uri.isValid());
        EXPECT_TRUE(uri.isEmpty());
        EXPECT_STREQ(uri.text(), "");
        EXPECT_EQ(uri.hash(), 0u);
        EXPECT_EQ(uri.kind(), static_cast<u32>(Uri::KIND_OTHER));
        EXPECT_EQ(uri.bufferSize(), 0u);
        EXPECT_EQ(uri.scheme(), nullptr);
        EXPECT_EQ(uri.path(), nullptr);
    }
}

TEST(UriTest, LengthTakesAPrefixOfTheText)
{
    // Only the first 9 characters are taken, so "#part" is cut off and no fragment exists.
    const Uri uri("pkg:a.bin#part", 9);
    EXPECT_STREQ(uri.text(), "pkg:a.bin");
    EXPECT_STREQ(uri.path(), "a.bin");
    EXPECT_EQ(uri.fragment(), nullptr);
    EXPECT_EQ(uri.hash(), hashstr("pkg:a.bin"));
    // A length past the terminator stops at the terminator.
    const char text[] = "pkg:x\0junk";
    EXPECT_EQ(Uri(text, sizeof(text) - 1).length(), 5u);
}

TEST(UriTest, LongTextsMoveToTheHeap)
{
    const std::string base = "scheme:" + std::string(200, 'p') + "#frag";
    // 126 is the last inline length and 127 the first heap length; both are "scheme:" plus 'p's
    // with no '#'. 212 is the whole base, so that case has a fragment.
    for (const u32 length : {126u, 127u, 212u})
    {
        SCOPED_TRACE(length);
        const std::string text = base.substr(0, length);
        auto uri = std::make_unique<Uri>(text.c_str());
        EXPECT_EQ(uri->isInline(), length < 127);
        EXPECT_STREQ(uri->text(), text.c_str());

        // Copies own their bytes: they outlive the original, whichever buffer it used.
        Uri copied(*uri);
        Uri assigned("other:text");
        assigned = *uri;
        Uri viaCopyFrom;
        viaCopyFrom.copyFrom(*uri);
        // Destroys the original first, so any copy still pointing into its buffer would read freed
        // memory.
        uri.reset();
        for (const Uri* copy : {&copied, &assigned, &viaCopyFrom})
        {
            EXPECT_EQ(copy->isInline(), length < 127);
            EXPECT_STREQ(copy->text(), text.c_str());
            EXPECT_STREQ(copy->scheme(), "scheme");
            EXPECT_EQ(copy->hash(), hashstr(text.c_str()));
            // Path and fragment joined with '#' must rebuild everything after "scheme:".
            EXPECT_EQ(std::string(copy->path()) +
                          (copy->fragment() ? std::string("#") + copy->fragment() : ""),
                      text.substr(7));
        }
    }
}

TEST(UriTest, MovesLeaveTheSourceEmptyAndTakeAHeapBlockWhole)
{
    const std::string base = "scheme:" + std::string(200, 'p') + "#frag";
    for (const u32 length : {126u, 127u, 212u})
    {
        SCOPED_TRACE(length);
        const std::string text = base.substr(0, length);
        Uri source(text.c_str());
        const char* block = source.text();
        // Moving through both the constructor and assignment makes `assigned` hold whatever the
        // two moves passed along.
        Uri constructed(std::move(source));
        Uri assigned("other:text");
        assigned = std::move(constructed);
        // Only a heap block keeps its address; an inline text lives in each URI's own buffer.
        EXPECT_EQ(assigned.text() == block, length >= 127);
        EXPECT_EQ(assigned.isInline(), length < 127);
        EXPECT_STREQ(assigned.text(), text.c_str());
        EXPECT_STREQ(assigned.scheme(), "scheme");
        EXPECT_TRUE(assigned.isValid());
        EXPECT_EQ(assigned.hash(), hashstr(text.c_str()));
        EXPECT_EQ(std::string(assigned.path()) +
                      (assigned.fragment() ? std::string("#") + assigned.fragment() : ""),
                  text.substr(7));
        for (const Uri* moved : {&source, &constructed})
        {
            EXPECT_TRUE(moved->isEmpty());
            EXPECT_FALSE(moved->isValid());
            EXPECT_STREQ(moved->text(), "");
        }
        // A moved-from URI takes new text like any other.
        source = Uri("a:b");
        EXPECT_STREQ(source.path(), "b");
    }
    // Self-move through a reference must keep the text instead of emptying it.
    Uri self("a:b");
    Uri& alias = self;
    self = std::move(alias);
    EXPECT_STREQ(self.text(), "a:b");
}

TEST(UriTest, CopyPointsIntoItsOwnBuffer)
{
    const Uri original("http://host/x#y");
    const Uri copy(original);
    EXPECT_NE(copy.scheme(), original.scheme());
    EXPECT_NE(copy.text(), original.text());
    // The parts point into each URI's own buffer at the same offsets, so the distances between
    // them match.
    EXPECT_EQ(copy.fragment() - copy.scheme(), original.fragment() - original.scheme());

    Uri self("a:b");
    self = self;
    EXPECT_STREQ(self.text(), "a:b");
    EXPECT_STREQ(self.path(), "b");

    Uri emptied("x:y");
    emptied.copyFrom(Uri());
    EXPECT_TRUE(emptied.isEmpty());
    EXPECT_FALSE(emptied.isValid());
}

TEST(UriTest, SerialisedLayoutIsLittleEndianFields)
{
    const Uri uri("ab:c#d");
    const std::vector<u8> bytes = serialise(uri);
    const u32 hash = hashstr("ab:c#d");
    // The leading 1 is the valid flag. Then come the hash, buffer size 14, length 6 and kind, each
    // as four little-endian bytes.
    std::vector<u8> expected = {1};
    for (const u32 value : {hash, 14u, 6u, static_cast<u32>(Uri::KIND_OTHER)})
        for (int i = 0; i < 4; ++i)
            expected.push_back(static_cast<u8>(value >> (8 * i)));
    const char buffer[] = "ab\0c\0d\0ab:c#d"; // split copy, then the whole text
    expected.insert(expected.end(), buffer, buffer + 14);
    // Scheme, path and fragment are stored as offsets into the split copy: "ab" at 0, "c" at 3,
    // "d" at 5.
    for (const u32 offset : {0u, 3u, 5u})
        for (int i = 0; i < 4; ++i)
            expected.push_back(static_cast<u8>(offset >> (8 * i)));
    EXPECT_EQ(bytes, expected);
}

TEST(UriTest, WriteThenReadGivesTheSameUri)
{
    const std::string longText = "https://" + std::string(300, 'z') + "#end";
    // Its buffer is read in more than one step.
    const std::string hugeText = "file:" + std::string(100000, 'p') + "#frag";
    const char* texts[] = {"common:textures/sky.dds", "HTTPS://a#b",   "noscheme", "x:", "*:all#", "",
                           longText.c_str(),          hugeText.c_str()};
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        const Uri original(text);
        Uri restored("placeholder:value#f");
        ASSERT_TRUE(readsBack(serialise(original), restored));
        EXPECT_EQ(restored.isValid(), original.isValid());
        EXPECT_STREQ(restored.text(), original.text());
        EXPECT_EQ(restored.hash(), original.hash());
        EXPECT_EQ(restored.kind(), original.kind());
        EXPECT_EQ(restored.length(), original.length());
        EXPECT_EQ(restored.isInline(), original.isInline());
        EXPECT_STREQ(orNull(restored.scheme()), orNull(original.scheme()));
        EXPECT_STREQ(orNull(restored.path()), orNull(original.path()));
        EXPECT_STREQ(orNull(restored.fragment()), orNull(original.fragment()));
    }
}

TEST(UriTest, DamagedRecordsAreRefusedAndChangeNothing)
{
    const std::vector<u8> good = serialise(Uri("ab:c#d"));
    // Field positions in that record.
    const size_t HASH = 1, BUFFER_SIZE = 5, LENGTH = 9, KIND = 13, BUFFER = 17, SCHEME = 31, PATH = 35,
                 FRAGMENT = 39;
    // 1 + 16 + 14 + 12 = 43 bytes, so the fragment offset is the last word.
    ASSERT_EQ(good.size(), FRAGMENT + 4);

    struct Damage
    {
        const char* what;
        size_t at;
        u32 value;
        bool wholeWord;
    };
    // Each damage changes one field of an otherwise good record. `wholeWord` chooses a four-byte
    // write over a single-byte one.
    const Damage damages[] = {
        {"valid flag other than 0 or 1", 0, 2, false},
        {"valid flag cleared on a text with a scheme", 0, 0, false},
        {"hash that does not match the text", HASH, 12345, true},
        {"buffer size that does not match the length", BUFFER_SIZE, 16, true},
        {"huge buffer size", BUFFER_SIZE, 0xFFFFFFFFu, true},
        {"huge length", LENGTH, 0x7FFFFFFFu, true},
        {"length with matching buffer size missing", LENGTH, 7, true},
        {"unknown kind", KIND, 9, true},
        {"kind that does not match the scheme", KIND, Uri::KIND_HTTP, true},
        {"split copy without terminator", BUFFER + 6, 'x', false},
        {"text copy without terminator", BUFFER + 13, 'x', false},
        {"split copy differing from the text", BUFFER + 1, 'q', false},
        {"scheme offset not at the start", SCHEME, 1, true},
        {"path offset past the text", PATH, 200, true},
        {"path offset zero on a valid URI", PATH, 0, true},
        {"path offset not after the colon", PATH, 2, true},
        {"fragment offset past the text", FRAGMENT, 7, true},
        {"fragment offset before the path", FRAGMENT, 2, true},
        {"fragment offset not after a #", FRAGMENT, 4, true},
        {"fragment offset dropped", FRAGMENT, 0, true},
    };
    for (const Damage& d : damages)
    {
        SCOPED_TRACE(d.what);
        std::vector<u8> bytes = good;
        if (d.wholeWord)
            putU32(bytes, d.at, d.value);
        else
            bytes[d.at] = static_cast<u8>(d.value);
        // The text must survive every refused read, along with its parts and hash.
        Uri target("keep:me#intact");
        EXPECT_FALSE(readsBack(bytes, target));
        EXPECT_STREQ(target.text(), "keep:me#intact");
        EXPECT_STREQ(target.path(), "me");
        EXPECT_STREQ(target.fragment(), "intact");
        EXPECT_EQ(target.hash(), hashstr("keep:me#intact"));
    }

    // Every truncation of the record fails as well.
    for (size_t keep = 0; keep < good.size(); ++keep)
    {
        // `keep` runs from 0, the empty stream, to one byte short of the whole record.
        Uri target("keep:me");
        EXPECT_FALSE(readsBack(std::vector<u8>(good.begin(), good.begin() + keep), target)) << keep;
        EXPECT_STREQ(target.text(), "keep:me");
    }
}

TEST(UriTest, DamagedRecordsWithoutSchemeOrTextAreRefused)
{
    std::vector<u8> plain = serialise(Uri("plain"));
    Uri target("keep:me");
    ASSERT_TRUE(readsBack(plain, target));
    EXPECT_FALSE(target.isValid());

    // A record that claims a scheme offset for a text without ":".
    putU32(plain, plain.size() - 8, 3);
    Uri refused("keep:me");
    EXPECT_FALSE(readsBack(plain, refused));
    EXPECT_STREQ(refused.text(), "keep:me");

    // An empty record with bytes or a hash is no empty URI.
    std::vector<u8> empty = serialise(Uri());
    // An empty URI writes 1 + 16 + 0 + 12 = 29 bytes: a flag, four words, no buffer and three
    // offsets.
    ASSERT_EQ(empty.size(), 29u);
    // Hash 7 on a record with no text cannot match, so the read is refused.
    putU32(empty, 1, 7);
    EXPECT_FALSE(readsBack(empty, refused));
    EXPECT_STREQ(refused.text(), "keep:me");
}

TEST(UriTest, ARecordClaimingMoreThanItsStreamHoldsTakesNoRoomForTheClaim)
{
    const std::vector<u8> good = serialise(Uri("ab:c#d"));
    const size_t BUFFER_SIZE = 5, LENGTH = 9;
    // Lengths whose buffer sizes (twice the length and two terminators) agree with them, so only
    // the bytes that fail to arrive can refuse the record.
    const u32 lengths[] = {0x7FFFFFFEu, 0x40000000u, 0x00800000u};
    for (const u32 length : lengths)
    {
        SCOPED_TRACE(length);
        std::vector<u8> bytes = good;
        putU32(bytes, LENGTH, length);
        // For 0x00800000 this gives 0x01000002, so size and length agree and only the shortage of
        // bytes can refuse the record.
        putU32(bytes, BUFFER_SIZE, 2 * length + 2);
        MeasuringStream stream(bytes);
        Uri target("keep:me#intact");
        // A refused read returns 0, and the target keeps its text and fragment.
        EXPECT_EQ(target.read(&stream), 0u);
        EXPECT_STREQ(target.text(), "keep:me#intact");
        EXPECT_STREQ(target.fragment(), "intact");
        // The claim is megabytes to gigabytes; the stream holds a few dozen bytes.
        EXPECT_LE(stream.largestRead(), 1u << 20);
    }
}
