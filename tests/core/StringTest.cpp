/*
 * Tests the String class and its free helpers (hashstr, crc32, stripPath, gettime_string). The
 * cases cover buffer growth from 96 characters of storage inside the object to power-of-two heap
 * capacities, and construction and assignment, including from a String that has no buffer. They
 * also cover edits whose argument points into the String's own text, along with splitting, slicing
 * and merging. Serialisation through MemoryStream is checked as a 4-byte length word followed by
 * the raw characters, and the live-object counter is checked against its "numStrings" statistic.
 */
#include "core/MemoryStream.h"
#include "core/String.h"
#include "stattracker/Stat.h"
#include "stattracker/StatTracker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// Builds the serialised image by hand: the length is copied raw in host byte order, then the
// characters follow with no terminator. The length is a separate argument so a test can declare
// more bytes than follow; serialised(7, "name.fx") gives 11 bytes.
std::vector<u8> serialised(u32 length, const std::string& text)
{
    std::vector<u8> bytes(4 + text.size());
    std::memcpy(bytes.data(), &length, 4);
    std::memcpy(bytes.data() + 4, text.data(), text.size());
    return bytes;
}

// Puts the bytes into the stream and rewinds it for reading.
void load(MemoryStream& stream, const std::vector<u8>& bytes)
{
    stream.writeBuffer(bytes.data(), 1, static_cast<u32>(bytes.size()));
    stream.setPosition(0);
}

// True when data() points inside the String object itself, meaning the text uses the object's own
// storage rather than a heap block.
bool usesInlineBuffer(const String& s)
{
    const char* p = s.data();
    const char* object = reinterpret_cast<const char*>(&s);
    return p >= object && p < object + sizeof(String);
}
} // namespace

// Null and empty inputs must both give the same starting value, so a missing string hashes like an
// empty one.
TEST(Hashing, HashstrMatchesSignedByteFnv1a)
{
    struct Case
    {
        const char* text;
        u32 expected;
    };
    const Case cases[] = {
        {"abc", 0x1A47E90Bu},
        {"hello", 0x4F9F2CABu},
        {"\xE9", 0xEBF38B44u},        // standard FNV-1a would give 0x6C0B6C44
        {"caf\xC3\xA9", 0x7572C049u}, // UTF-8 bytes above 0x7F all widen as negative
        {"", 0x811C9DC5u},
        {nullptr, 0x811C9DC5u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hashstr(c.text), c.expected) << (c.text ? c.text : "(null)");
}

// "123456789" is the usual check input for CRC variants. A zero length and a null pointer both
// return 0 without reading any data.
TEST(Hashing, Crc32IsIeee)
{
    const u8 abc[] = {'a', 'b', 'c'};
    const char* check = "123456789";
    EXPECT_EQ(crc32(abc, 3), 0x352441C2u);
    EXPECT_EQ(crc32(reinterpret_cast<const u8*>(check), 9), 0xCBF43926u);
    EXPECT_EQ(crc32(abc, 0), 0u);
    EXPECT_EQ(crc32(nullptr, 5), 0u);
}

TEST(StringHelpers, StripPathAndTimeString)
{
    // Both '/' and '\\' count as separators, and the result points just after the last one; a
    // trailing separator leaves an empty result.
    EXPECT_STREQ(stripPath("dir/sub\\file.txt"), "file.txt");
    EXPECT_STREQ(stripPath("a/b/"), "");
    const char* plain = "plain.txt";
    // With no separator the same pointer comes back, not a copy.
    EXPECT_EQ(stripPath(plain), plain);
    EXPECT_EQ(stripPath(nullptr), nullptr);

    // 3723004 ms is 1 h, 2 min, 3 s and 4 ms, giving "01:02:03:004".
    EXPECT_STREQ(gettime_string(3723004), "01:02:03:004");
    // A hundred hours shows as all zeros, so the hours field never grows past two digits.
    EXPECT_STREQ(gettime_string(100u * 3600000u), "00:00:00:000");
    EXPECT_STREQ(gettime_string(0), "00:00:00:000");
}

TEST(StringBuffer, InlineThenPowerOfTwoHeap)
{
    String s;
    // A default String starts with 96 characters of capacity inside the object, and the terminator
    // does not count against it.
    EXPECT_EQ(s.capacity(), 96u);
    EXPECT_TRUE(usesInlineBuffer(s));
    EXPECT_STREQ(s.c_str(), "");

    s.append(std::string(96, 'x').c_str());
    EXPECT_EQ(s.capacity(), 96u);
    EXPECT_TRUE(usesInlineBuffer(s));
    EXPECT_EQ(s.length(), 96u);

    // 97 characters exceed the 96 inline ones, so the capacity rounds up to the next power of two,
    // 128, and the text moves to the heap.
    s.append("y");
    EXPECT_EQ(s.capacity(), 128u);
    EXPECT_FALSE(usesInlineBuffer(s));
    EXPECT_EQ(s.length(), 97u);
    EXPECT_EQ(s.c_str()[96], 'y');

    // It never shrinks or moves back.
    s.copy("short");
    EXPECT_EQ(s.capacity(), 128u);
    EXPECT_STREQ(s.c_str(), "short");

    // A string without a buffer that is first sized for 96 characters goes to the heap.
    String fresh(nullptr);
    fresh.copy(std::string(96, 'z').c_str());
    EXPECT_EQ(fresh.capacity(), 128u);
    EXPECT_EQ(fresh.length(), 96u);

    String formatted;
    // 300 characters round up to the next power of two, 512.
    formatted.format("%s", std::string(300, 'f').c_str());
    EXPECT_EQ(formatted.capacity(), 512u);
    EXPECT_EQ(formatted.length(), 300u);
}

TEST(StringBuffer, ConstructionForms)
{
    // A String built from nullptr has no buffer at all. c_str() still returns "" and length()
    // returns 0, so callers need not test for null.
    String none(nullptr);
    EXPECT_FALSE(none.hasText());
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_STREQ(none.c_str(), "");
    EXPECT_EQ(none.length(), 0u);

    String copyOfNone(none);
    // Copying a String without a buffer does not allocate one.
    EXPECT_EQ(copyOfNone.data(), nullptr);

    String one('q');
    EXPECT_STREQ(one.c_str(), "q");
    // A '\0' character gives empty text but does get the inline buffer, unlike nullptr.
    String nul('\0');
    EXPECT_STREQ(nul.c_str(), "");
    EXPECT_EQ(nul.capacity(), 96u);

    String text("hello");
    String copied(text);
    EXPECT_STREQ(copied.c_str(), "hello");
    // A copy owns separate storage.
    EXPECT_NE(copied.data(), text.data());
}

TEST(StringBuffer, AssignmentAndCopy)
{
    String s("keep");
    // copy(nullptr) does nothing rather than emptying the text.
    s.copy(nullptr);
    EXPECT_STREQ(s.c_str(), "keep");

    const String& alias = s;
    s = alias;
    EXPECT_STREQ(s.c_str(), "keep");
    s = s.c_str();
    EXPECT_STREQ(s.c_str(), "keep");

    // Copying from inside our own text.
    s.copy(s.c_str() + 2);
    // The source starts two characters into the destination, so the copy must cope with
    // overlapping memory.
    EXPECT_STREQ(s.c_str(), "ep");

    // Assigning a string without text leaves both equal.
    String none(nullptr);
    s = none;
    // Equality is by text, so a String with an empty buffer equals one with none.
    EXPECT_TRUE(s == none);
    EXPECT_STREQ(s.c_str(), "");

    String big(std::string(200, 'b').c_str());
    String moved(std::move(big));
    EXPECT_EQ(moved.length(), 200u);
    // A moved-from String still reads as empty text and stays usable as a move target.
    EXPECT_STREQ(big.c_str(), "");
    big = std::move(moved);
    EXPECT_EQ(big.length(), 200u);
    EXPECT_STREQ(moved.c_str(), "");
}

TEST(StringBuffer, AppendAndFormatOwnText)
{
    // Both reallocate while their argument still points at the old buffer.
    String s(std::string(90, 'a').c_str());
    // 90 characters fit inline, but 180 need a heap buffer, so the argument points into storage
    // being replaced while it is read.
    s.append(s.c_str());
    EXPECT_EQ(s.length(), 180u);
    EXPECT_EQ(std::string(s.c_str()), std::string(180, 'a'));

    String path("root");
    // format reads path.c_str() as an argument while it writes into path.
    path.format("%s/%s/%d", path.c_str(), "sub", 7);
    EXPECT_STREQ(path.c_str(), "root/sub/7");

    String longPath(std::string(100, 'p').c_str());
    // Both arguments point at the 100-character heap text, and the 200-character result outgrows
    // that buffer.
    longPath.format("%s%s", longPath.c_str(), longPath.c_str());
    EXPECT_EQ(std::string(longPath.c_str()), std::string(200, 'p'));

    String none(nullptr);
    // Appending to a String without a buffer allocates one.
    none.append("x");
    EXPECT_STREQ(none.c_str(), "x");
    // Null and empty arguments to append and format leave the text unchanged.
    none.append(nullptr);
    none.append("");
    EXPECT_STREQ(none.c_str(), "x");
    none.format(nullptr);
    EXPECT_STREQ(none.c_str(), "x");
}

TEST(StringBuffer, ComparisonsAreByText)
{
    String a("abc");
    String b("abc");
    String none(nullptr);
    String empty;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == "abc");
    EXPECT_TRUE(a != "abd");
    // A String with no buffer compares as empty text, against Strings, "" and a null pointer
    // alike.
    EXPECT_TRUE(none == empty);
    EXPECT_TRUE(none == "");
    EXPECT_TRUE(none == static_cast<const char*>(nullptr));
    EXPECT_TRUE(a != none);
}

TEST(StringEdit, MergeJoinsParts)
{
    String parts[] = {String("a"), String(nullptr), String("c")};
    String out("old text");
    // A part without text still adds its separators, giving the empty slot between ", ".
    out.merge(parts, 3, ", ");
    EXPECT_STREQ(out.c_str(), "a, , c");
    // A null separator joins the parts directly.
    out.merge(parts, 3, nullptr);
    EXPECT_STREQ(out.c_str(), "ac");
    // With zero parts the old text is replaced by an empty string.
    out.merge(parts, 0, "-");
    EXPECT_STREQ(out.c_str(), "");

    // Merging a list that contains the target itself.
    String self[] = {String("x"), String("y")};
    // The target is also the first element read, so its text must be taken before it is
    // overwritten.
    self[0].merge(self, 2, "+");
    EXPECT_STREQ(self[0].c_str(), "x+y");
}

TEST(StringEdit, SplitLikeStrtok)
{
    struct Case
    {
        const char* text;
        const char* delimiters;
        std::vector<std::string> tokens;
    };
    // Runs of delimiters collapse and leading or trailing delimiters add nothing, so there are no
    // empty tokens.
    const Case cases[] = {
        {"a,,b", ",", {"a", "b"}},
        {",,,", ",", {}},
        {"  one two\tthree ", " \t", {"one", "two", "three"}},
        {"whole", ",", {"whole"}},
    };
    for (const Case& c : cases)
    {
        String s(c.text);
        String* out = nullptr;
        const u32 n = s.split(c.delimiters, &out);
        // Even when there are no tokens the array is allocated; the caller owns it and frees it
        // with delete[].
        ASSERT_NE(out, nullptr) << c.text;
        ASSERT_EQ(n, c.tokens.size()) << c.text;
        for (u32 i = 0; i < n; ++i)
            EXPECT_STREQ(out[i].c_str(), c.tokens[i].c_str());
        EXPECT_STREQ(s.c_str(), c.text) << "the source text must not change";
        delete[] out;
    }

    String none(nullptr);
    // 0x1 is a sentinel that is never dereferenced; it shows that split leaves the out pointer
    // unwritten for a String without text.
    String* untouched = reinterpret_cast<String*>(0x1);
    EXPECT_EQ(none.split(",", &untouched), 0u);
    EXPECT_EQ(untouched, reinterpret_cast<String*>(0x1));
}

TEST(StringEdit, SliceReplaceRemove)
{
    const String s("abcdef");
    struct Case
    {
        i32 start, end;
        const char* expected;
    };
    // The start is inclusive and the end exclusive, and -1 means the end of the text. An end past
    // the length is clamped, and a start at or beyond the end gives "". For example, (2, 100)
    // gives "cdef" and (4, 2) gives "".
    const Case cases[] = {
        {2, -1, "cdef"},
        {2, 100, "cdef"},
        {4, 2, ""},
        {0, 3, "abc"},
        {5, 6, "f"},
        {6, -1, ""},
        {-3, 2, "ab"}, // a negative start reads from the beginning, not
                       // before it
        {50, -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(s.slice(c.start, c.end).c_str(), c.expected) << c.start << ".." << c.end;

    String path("\\dir\\file");
    path.replaceChar('\\', '/');
    EXPECT_STREQ(path.c_str(), "/dir/file");

    String spaced(" a b  c ");
    EXPECT_EQ(spaced.removeChar(' '), 3u);
    EXPECT_STREQ(spaced.c_str(), "abc");

    // None of these edits allocates a buffer for a String that has none.
    String none(nullptr);
    none.replaceChar('a', 'b');
    EXPECT_EQ(none.removeChar('a'), 0u);
    EXPECT_EQ(none.data(), nullptr);
    none.clear();
    EXPECT_EQ(none.data(), nullptr);
}

TEST(StringSerialise, RoundTripAndLayout)
{
    MemoryStream stream;
    String out("name.fx");
    EXPECT_EQ(out.write(&stream), 7u);
    ASSERT_EQ(std::vector<u8>(stream.data(), stream.data() + stream.size()), serialised(7, "name.fx"));

    String none(nullptr);
    // Even with no text a zero length word is written. The second read below finds it and empties
    // its text, whereas a missing length word leaves the text as it was.
    EXPECT_EQ(none.write(&stream), 0u);

    stream.setPosition(0);
    String first("previous");
    // read returns the number of characters read and replaces the previous text.
    EXPECT_EQ(first.read(&stream), 7u);
    EXPECT_STREQ(first.c_str(), "name.fx");
    String second("previous");
    EXPECT_EQ(second.read(&stream), 0u);
    EXPECT_STREQ(second.c_str(), "");

    std::string longText(70000, 'L'); // longer than one read step
    MemoryStream longStream;
    load(longStream, serialised(70000, longText));
    String big;
    EXPECT_EQ(big.read(&longStream), 70000u);
    EXPECT_EQ(std::string(big.c_str()), longText);
    // 70000 characters round up to the next power of two, 131072.
    EXPECT_EQ(big.capacity(), 131072u);
}

TEST(StringSerialise, ReadGrowsPastAFullFirstStep)
{
    // A buffer of exactly one read step whose byte behind the step is not a terminator, as a
    // fresh heap block may hold: growing for the second step must not copy the text by a
    // terminator that was never written (ASan reports the over-read).
    String s;
    s.expand(64 * 1024, false);
    ASSERT_EQ(s.capacity(), 64u * 1024u);
    // The fill covers capacity plus one bytes, so the buffer has a byte beyond its capacity for
    // the terminator. Clearing the first byte then leaves empty text whose remaining bytes are
    // unterminated.
    std::memset(s.data(), 'x', 64 * 1024 + 1);
    s.data()[0] = '\0';

    const std::string text(70000, 'L');
    MemoryStream stream;
    load(stream, serialised(70000, text));
    EXPECT_EQ(s.read(&stream), 70000u);
    EXPECT_EQ(std::string(s.c_str()), text);
}

TEST(StringSerialise, LengthBeyondTheDataFailsCleanly)
{
    // Declared 1000, ten bytes present: the ten bytes are kept, terminated, and the short count returned.
    MemoryStream truncated;
    load(truncated, serialised(1000, "0123456789"));
    String s("x");
    // The return value is the count actually read, not the declared length.
    EXPECT_EQ(s.read(&truncated), 10u);
    EXPECT_STREQ(s.c_str(), "0123456789");

    // A corrupt length near 4 GiB must neither overflow the size nor reserve gigabytes.
    MemoryStream huge;
    load(huge, serialised(0xFFFFFFFFu, "abc"));
    String h;
    EXPECT_EQ(h.read(&huge), 3u);
    EXPECT_STREQ(h.c_str(), "abc");
    // The capacity stays near the data that arrived, so read grows by steps as bytes come in
    // rather than reserving the declared length.
    EXPECT_LE(h.capacity(), 128u * 1024u);

    // Not even a whole length word: nothing read, text unchanged.
    MemoryStream partial;
    // Only two of the four length bytes are present.
    load(partial, {1, 0});
    String kept("kept");
    EXPECT_EQ(kept.read(&partial), 0u);
    EXPECT_STREQ(kept.c_str(), "kept");
    // A null stream returns 0.
    EXPECT_EQ(kept.read(nullptr), 0u);
}

TEST(StringLiveCount, ConstructionAndDestructionBalance)
{
    const int before = String::getLiveCount();
    {
        String a;
        String b("text");
        String c(b);
        String d(std::move(c));
        String e('x');
        EXPECT_EQ(String::getLiveCount(), before + 5);
        String* parts = nullptr;
        // The temporary String("a b c") is destroyed at the end of this statement, so only the
        // five named Strings and the n split results remain. Here n is 3, so the count is before +
        // 8.
        const u32 n = String("a b c").split(" ", &parts);
        EXPECT_EQ(String::getLiveCount(), before + 5 + static_cast<int>(n));
        delete[] parts;
    }
    EXPECT_EQ(String::getLiveCount(), before);
}

TEST(StringLiveCount, StatisticReadsTheCounter)
{
    // The statistic is registered under "numStrings" and must not be reset each frame, since it
    // reports a running total.
    Stat* stat = StatTracker::findStat("numStrings");
    ASSERT_NE(stat, nullptr);
    EXPECT_FALSE(stat->getResetEachFrame());
    // An extra live String makes sure the compared count includes one created in this test.
    String extra("one more");
    const int live = String::getLiveCount();
    EXPECT_EQ(stat->get()->getType(), u32(CSV::TYPE_INT));
    EXPECT_EQ(stat->get()->getInt(), live);
}
