// The animation file format: round trips through the reader, and damaged files.
#include "engine/resources/AnimResource.h"
#include "scene/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace ZORBEL::test
{
namespace
{
// Reads the four bytes at offset as one u32 in host byte order; memcpy needs no alignment, and the
// caller must keep offset + 4 inside the vector.
u32 u32At(const std::vector<u8>& bytes, size_t offset)
{
    u32 value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Builds 30 frames at 15 a second starting at frame 7, with three tracks: "root" with keys at
// frames 0, 10 and 29, "root/tip" with one key, and "short".
void makeWalk(AnimResource& anim)
{
    anim.setFrameCount(30);
    anim.setFrameRate(15);
    anim.setFirstFrame(7);
    addMovingTrack(anim, "root", {{0, 0.0f}, {10, 1.0f}, {29, 2.0f}},
                   {{0, Quaternion()}, {29, Quaternion(0, 0, 1, 0)}});
    addMovingTrack(anim, "root/tip", {{0, 5.0f}});
    // A fifth channel nothing samples, and a track of two channels only.
    anim.getTracks()[0].channels.pushBack(
        AnimResource::Channel{77, arrayOf<AnimResource::Key>({{3, 0}}), false});
    // "short" gets only two channels, the first with a single Vector3 key, so the reader must
    // accept tracks with fewer channels.
    addTrack(anim, "short", {{{0, valueBytes(Vector3(1, 2, 3))}}, {}});
}

TEST(AnimationFileTest, WrittenAnimationsReadBackAndWriteAgainByteForByte)
{
    AnimResource anim;
    makeWalk(anim);
    bool written = false;
    const std::vector<u8> first = bytesOf(anim, &written);
    ASSERT_TRUE(written);
    // The header is six words: the magic, the type's name hash, 1, frame count, frame rate, then
    // the track count; the first frame is the file's last word.
    EXPECT_EQ(u32At(first, 0), Resource::ASSET_MAGIC);
    EXPECT_EQ(u32At(first, 4), hashstr("AnimResource"));
    EXPECT_EQ(u32At(first, 8), 1u);
    EXPECT_EQ(u32At(first, 12), 30u);
    EXPECT_EQ(u32At(first, 16), 15u);
    EXPECT_EQ(u32At(first, 20), 3u);
    EXPECT_EQ(u32At(first, first.size() - 4), 7u);

    AnimResource read;
    ASSERT_TRUE(readBytes(read, first));
    // Writing what was read must give the same bytes, so a round trip loses and reorders nothing.
    EXPECT_EQ(bytesOf(read), first);
    ASSERT_EQ(read.getTrackCount(), 3u);
    const AnimResource::Track* root = read.getTrack(0);
    EXPECT_EQ(root->nameHash, hashstr("root"));
    // Four channels from addMovingTrack plus the extra one added in makeWalk.
    ASSERT_EQ(root->channels.count(), 5u);
    EXPECT_EQ(root->channels[0].keys[2].frame, 29u);
    // Position values come first in the block, 12 bytes apart.
    EXPECT_EQ(root->channels[0].keys[1].offset, 12u);
    EXPECT_EQ(root->channels[4].word, 77u);
    EXPECT_TRUE(root->hasValues(AnimResource::CHANNEL_ROTATION));
    // The extra channel holds one key but reports no values.
    EXPECT_FALSE(root->hasValues(4));
    EXPECT_FALSE(read.getTrack(2)->hasValues(AnimResource::CHANNEL_ROTATION));

    // Unload and load give the same tracks again.
    read.onUnload();
    // onUnload drops the tracks, and the same object then reads the file again.
    EXPECT_EQ(read.getTrackCount(), 0u);
    ASSERT_TRUE(readBytes(read, first));
    EXPECT_EQ(bytesOf(read), first);
}

TEST(AnimationFileTest, NoTracksReadsTheFirstFrameRightAfterTheCount)
{
    AnimResource anim;
    anim.setFrameCount(4);
    anim.setFrameRate(30);
    anim.setFirstFrame(1000);
    const std::vector<u8> bytes = bytesOf(anim);
    // Six header words (24 bytes) and the first-frame word make 28 bytes, so with no tracks the
    // first frame sits at offset 24.
    ASSERT_EQ(bytes.size(), 28u);
    EXPECT_EQ(u32At(bytes, 24), 1000u);
    AnimResource read;
    ASSERT_TRUE(readBytes(read, bytes));
    EXPECT_EQ(read.getTrackCount(), 0u);
    EXPECT_EQ(read.getFirstFrame(), 1000u);
}

TEST(AnimationFileTest, KeysOfATrackWithoutDataLoadButCannotBeSampled)
{
    AnimResource anim;
    addTrack(anim, "empty", {{{0, {}}, {5, {}}}, {}, {}, {}});
    AnimResource read;
    ASSERT_TRUE(readBytes(read, bytesOf(anim)));
    ASSERT_EQ(read.getTrack(0)->channels[0].keys.count(), 2u);
    // The keys load, but their track's block is empty.
    EXPECT_TRUE(read.getTrack(0)->data.isEmpty());
    EXPECT_FALSE(read.getTrack(0)->hasValues(AnimResource::CHANNEL_POSITION));
}

TEST(AnimationFileTest, DamagedAnimationsFailToReadAndLeaveNoTracks)
{
    AnimResource anim;
    makeWalk(anim);
    const std::vector<u8> bytes = bytesOf(anim);
    // Every prefix, from empty to one byte short, must fail and leave no tracks, so a failed read
    // keeps no partial state.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        AnimResource read;
        EXPECT_FALSE(readBytes(read, std::vector<u8>(bytes.begin(), bytes.begin() + long(length)))) << length;
        EXPECT_EQ(read.getTrackCount(), 0u) << length;
    }

    // Offsets past the block, and counts far larger than the data.
    const std::vector<std::pair<const char*, std::function<void(std::vector<u8>&)>>> cases = {
        {"key offset past the block",
         [](std::vector<u8>& b)
         {
             // Track 0: name (4 + 4), D, block, C, channel 0's word and K, then key 0.
             const u32 d = u32At(b, 24 + 8);
             // "root" has a four-byte name, so d is read at 32 and key 0 starts at 24 + 8 + 4 + d
             // + 4 + 8 = 48 + d; its offset is the word after its frame.
             const size_t key0 = 24 + 8 + 4 + d + 4 + 8;
             // d + 1 points one byte past the end of the block.
             const u32 past = d + 1;
             std::memcpy(b.data() + key0 + 4, &past, 4);
         }},
        {"track count beyond the data", [](std::vector<u8>& b) { std::memset(b.data() + 20, 0xFF, 4); }},
        {"block size beyond the data", [](std::vector<u8>& b) { std::memset(b.data() + 32, 0xFF, 4); }},
        {"name length beyond the data", [](std::vector<u8>& b) { std::memset(b.data() + 24, 0xFF, 4); }},
        {"name holding a zero byte", [](std::vector<u8>& b) { b[28 + 1] = 0; }},
    };
    for (const auto& [what, damage] : cases)
    {
        // Each case damages a fresh copy, so no case sees another's damage.
        std::vector<u8> damaged = bytes;
        damage(damaged);
        AnimResource read;
        EXPECT_FALSE(readBytes(read, damaged)) << what;
        EXPECT_EQ(read.getTrackCount(), 0u) << what;
    }

    // The writer refuses a key it could not write back.
    AnimResource bad;
    makeWalk(bad);
    // Track 1's block holds far fewer than 1000 bytes, so this offset points outside it.
    bad.getTracks()[1].channels[0].keys[0].offset = 1000;
    MemoryStream out;
    EXPECT_FALSE(bad.write(&out));
}
} // namespace
} // namespace ZORBEL::test
