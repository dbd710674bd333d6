#include "core/Log.h"
#include "engine/render/RadixSort64.h"
#include "engine/render/RenderDispatcher.h"
#include "render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// Each batch draws with a start that names it, so the device's log shows the execution order.
class RenderDispatcherTest : public ::testing::Test
{
protected:
    void record(RenderDispatcher::CommandBuffer& commands, u32 name)
    {
        DrawPrimitiveState* draw = commands.add<DrawPrimitiveState>();
        ASSERT_NE(nullptr, draw);
        draw->type = PT_TRIANGLES;
        draw->start = name;
        draw->count = 3;
    }
    void submitDraw(u64 key, u32 name)
    {
        RenderDispatcher::CommandBuffer commands = m_dispatcher.beginCommands();
        record(commands, name);
        m_dispatcher.submit(key, commands);
    }
    std::vector<u32> drawn() const
    {
        std::vector<u32> names;
        for (const std::string& line : m_device.m_log)
            names.push_back(u32(std::stoul(line.substr(std::string("draw 0 arrays ").size()))));
        return names;
    }

    LoggingRenderDevice m_device;
    RenderDispatcher m_dispatcher{&m_device};
};
} // namespace

TEST(SortKeyTest, FieldsLandInTheirBits)
{
    struct Case
    {
        u32 group;
        bool blend;
        bool alphaTest;
        f32 depth;
        u32 id;
        u64 key;
    };
    const Case cases[] = {
        {0, false, false, 0.0f, 0, 0},
        {3, false, false, 0.5f, 0x12, (u64(3) << 32) | (0x12u << 15) | 16383},
        {300, false, false, 0.0f, 0, u64(255) << 32},
        {255, false, false, 0.0f, 0, u64(255) << 32},
        {0, false, false, 1.7f, 0, 32767},
        {0, false, false, -0.2f, 0, 0},
        {0, false, false, 0.0f, 0xFFFF8001u, u64(1) << 15},
        {1, true, false, 0.25f, 0x7, (u64(1) << 32) | (u64(1) << 31) | (u64(32767 - 8191) << 15) | 7},
        {0, false, true, 1.0f, 0x7, (u64(1) << 30) | 7},
        {0, true, true, 0.0f, 0x7FFF, (u64(3) << 30) | (u64(32767) << 15) | 0x7FFF},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.key, RenderDispatcher::makeSortKey(c.group, c.blend, c.alphaTest, c.depth, c.id))
            << "group " << c.group << " blend " << c.blend << " alpha " << c.alphaTest << " depth "
            << c.depth;
    }
    // Nothing is ever set above the group.
    EXPECT_EQ(0u, RenderDispatcher::makeSortKey(0xFFFFFFFFu, true, true, 1e9f, 0xFFFFFFFFu) >> 40);
}

TEST(SortKeyTest, AscendingKeysGiveTheDrawingOrder)
{
    auto key = [](u32 group, bool blend, f32 depth, u32 id)
    { return RenderDispatcher::makeSortKey(group, blend, false, depth, id); };
    // Groups first; opaque before blended; opaque grouped by material, near before far;
    // blended far before near.
    EXPECT_LT(key(0, true, 0.9f, 9), key(1, false, 0.1f, 1));
    EXPECT_LT(key(0, false, 0.9f, 9), key(0, true, 0.1f, 1));
    EXPECT_LT(key(0, false, 0.9f, 1), key(0, false, 0.1f, 2));
    EXPECT_LT(key(0, false, 0.1f, 1), key(0, false, 0.9f, 1));
    EXPECT_LT(key(0, true, 0.9f, 1), key(0, true, 0.1f, 1));
}

TEST(RadixSortTest, MatchesAStableSortOnKeysOfEveryWidthAtEverySize)
{
    struct Item
    {
        u64 key;
        u32 order;
    };
    std::mt19937_64 random(7);
    auto sorter = std::make_unique<RadixSort64>();
    // Full 64-bit keys exercise every pass (and leave no room to pack an index beside the key);
    // few distinct keys test stability; 40-bit keys, as a frame's, skip the passes of the high
    // digits; the widest keys that still leave room for the index are packed to their last bit.
    // The sizes take each method and both sides of each switch between them.
    const u64 masks[] = {~u64(0), 0x7, (u64(1) << 40) - 1, (u64(1) << (64 - RadixSort64::INDEX_BITS)) - 1};
    const u32 sizes[] = {0,
                         1,
                         2,
                         RadixSort64::SMALL_SORT_LIMIT,
                         RadixSort64::SMALL_SORT_LIMIT + 1,
                         1000,
                         RadixSort64::COMPARISON_SORT_LIMIT,
                         RadixSort64::COMPARISON_SORT_LIMIT + 1,
                         RadixSort64::NARROW_DIGIT_LIMIT,
                         RadixSort64::NARROW_DIGIT_LIMIT + 1,
                         20000};
    for (u64 mask : masks)
        for (u32 size : sizes)
        {
            SCOPED_TRACE(testing::Message() << "mask " << mask << ", size " << size);
            std::vector<Item> src(size);
            for (u32 i = 0; i < src.size(); ++i)
                src[i] = Item{random() & mask, i};
            std::vector<Item> expected = src;
            std::stable_sort(expected.begin(), expected.end(),
                             [](const Item& a, const Item& b) { return a.key < b.key; });
            std::vector<Item> dst(src.size());
            sorter->sort(dst.data(), src.data(), u32(src.size()), [](const Item& item) { return item.key; });
            for (u32 i = 0; i < expected.size(); ++i)
            {
                ASSERT_EQ(expected[i].key, dst[i].key) << "at " << i;
                ASSERT_EQ(expected[i].order, dst[i].order) << "at " << i;
            }
        }
}

TEST_F(RenderDispatcherTest, BatchesRunInKeyOrderAndEqualKeysInSubmissionOrder)
{
    submitDraw(30, 1);
    submitDraw(10, 2);
    submitDraw(20, 3);
    submitDraw(10, 4);
    submitDraw(u64(200) << 32, 5);
    submitDraw(10, 6);
    m_dispatcher.draw();
    EXPECT_EQ((std::vector<u32>{2, 4, 6, 3, 1, 5}), drawn());
}

TEST_F(RenderDispatcherTest, AFilteredBatchIsSkippedWithoutShiftingTheNext)
{
    m_dispatcher.setRenderGroupFilter(2, 3);
    submitDraw(u64(1) << 32, 1);
    submitDraw(u64(2) << 32, 2);
    submitDraw(u64(4) << 32, 3);
    submitDraw((u64(3) << 32) | 5, 4);
    EXPECT_EQ(2u, m_dispatcher.getBatchCount());
    m_dispatcher.draw();
    EXPECT_EQ((std::vector<u32>{2, 4}), drawn());
}

TEST_F(RenderDispatcherTest, EmptyBatchesSingleBatchesAndSecondDrawsExecuteOnlyWhatWasRecorded)
{
    RenderDispatcher::CommandBuffer empty = m_dispatcher.beginCommands();
    m_dispatcher.submit(0, empty);
    m_dispatcher.draw();
    EXPECT_TRUE(drawn().empty());

    submitDraw(5, 7);
    m_dispatcher.draw();
    EXPECT_EQ((std::vector<u32>{7}), drawn());
    EXPECT_EQ(0u, m_dispatcher.getCommands().size());
    m_dispatcher.draw();
    EXPECT_EQ((std::vector<u32>{7}), drawn());

    // One run with several commands; an unknown id in it is skipped, the rest executes.
    RenderDispatcher::CommandBuffer commands = m_dispatcher.beginCommands();
    record(commands, 8);
    ASSERT_NE(nullptr, commands.allocCommand(77, 16));
    record(commands, 9);
    EXPECT_EQ(3u, commands.count);
    m_dispatcher.submit(1, commands);
    EXPECT_EQ(0u, commands.count);
    EXPECT_EQ(m_dispatcher.getCommands().size(), commands.start);
    m_dispatcher.draw();
    EXPECT_EQ((std::vector<u32>{7, 8, 9}), drawn());
}

TEST_F(RenderDispatcherTest, ADrawWhoseShaderCouldNotBeSetIsSkippedAlone)
{
    // A shader command without a material sets no program.
    RenderDispatcher::CommandBuffer commands = m_dispatcher.beginCommands();
    ASSERT_NE(nullptr, commands.add<SetShaderState>());
    record(commands, 1);
    record(commands, 2);
    m_dispatcher.submit(0, commands);
    ASSERT_NE(nullptr, commands.add<SetShaderState>());
    m_dispatcher.submit(1, commands);
    record(commands, 3);
    m_dispatcher.submit(2, commands);
    m_dispatcher.draw();
    // Draw 1 follows the failed shader; 2 is not a draw of that shader; batch 3 starts afresh.
    EXPECT_EQ((std::vector<u32>{2, 3}), drawn());
}

TEST_F(RenderDispatcherTest, RecordsKeepTheirLayoutAcrossGrowth)
{
    // Far past the initial 128 bytes: the buffer moves while recording, offsets stay valid.
    for (u32 i = 0; i < 500; ++i)
    {
        RenderDispatcher::CommandBuffer commands = m_dispatcher.beginCommands();
        SetBlendPaletteState* palette = commands.add<SetBlendPaletteState>();
        ASSERT_NE(nullptr, palette);
        record(commands, 499 - i);
        m_dispatcher.submit(499 - i, commands);
    }
    const u8* bytes = m_dispatcher.getCommands().data();
    u64 header = 0;
    std::memcpy(&header, bytes, sizeof(header));
    EXPECT_EQ(u64(RC_SET_BLEND_PALETTE) | (u64(3280) << 32), header);
    m_dispatcher.draw();
    const std::vector<u32> names = drawn();
    ASSERT_EQ(500u, names.size());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(SortKeyTest, NamedFieldsMatchTheKeysMade)
{
    using Key = RenderDispatcher::SortKey;
    // Each flag and field of a made key lands in, and only in, its named mask.
    const u64 opaque = RenderDispatcher::makeSortKey(7, false, false, 1.0f, 0x1234);
    EXPECT_EQ(7u, Key::getGroup(opaque));
    EXPECT_EQ(u64(0x1234), (opaque & Key::ORDER_HIGH_MASK) >> Key::ORDER_HIGH_SHIFT);
    EXPECT_EQ(Key::ORDER_MAX, (opaque & Key::ORDER_LOW_MASK) >> Key::ORDER_LOW_SHIFT);
    EXPECT_EQ(0u, opaque & (Key::BLEND_MASK | Key::ALPHA_TEST_MASK | Key::UNUSED_MASK));

    const u64 blended = RenderDispatcher::makeSortKey(300, true, true, 0.0f, 0x1234);
    EXPECT_EQ(u32(Key::GROUP_MAX), Key::getGroup(blended));
    EXPECT_EQ(Key::BLEND_MASK | Key::ALPHA_TEST_MASK, blended & (Key::BLEND_MASK | Key::ALPHA_TEST_MASK));
    EXPECT_EQ(Key::ORDER_MAX, (blended & Key::ORDER_HIGH_MASK) >> Key::ORDER_HIGH_SHIFT);
    EXPECT_EQ(u64(0x1234), (blended & Key::ORDER_LOW_MASK) >> Key::ORDER_LOW_SHIFT);
    // The group is read from its field alone: bits above it do not leak into the filter.
    EXPECT_EQ(5u, Key::getGroup((u64(5) << Key::GROUP_SHIFT) | Key::UNUSED_MASK));
}

// A cursor taken before draw() must not record into, or submit offsets of, the emptied buffer.
TEST_F(RenderDispatcherTest, ACursorTakenBeforeADrawNeverRunsAnotherBatchesCommands)
{
    // Nothing recorded before the draw: the cursor just starts at the new buffer's end.
    RenderDispatcher::CommandBuffer early = m_dispatcher.beginCommands();
    submitDraw(10, 9);
    m_dispatcher.draw();
    m_device.m_log.clear();
    submitDraw(3, 1);
    record(early, 2);
    m_dispatcher.submit(2, early);
    submitDraw(1, 3);
    m_dispatcher.draw();
    EXPECT_EQ((std::vector<u32>{3, 2, 1}), drawn());

    // Commands recorded before the draw are gone with it: the cursor refuses more and its run is
    // dropped with a warning, while the batches around it draw as recorded.
    m_device.m_log.clear();
    RenderDispatcher::CommandBuffer cut = m_dispatcher.beginCommands();
    record(cut, 4);
    m_dispatcher.draw();
    EXPECT_TRUE(drawn().empty()) << "an unsubmitted run is not drawn";
    m_device.m_log.clear();
    submitDraw(1, 5);
    EXPECT_EQ(nullptr, cut.add<DrawPrimitiveState>());
    const unsigned warnings = Log::getWarningCount();
    m_dispatcher.submit(0, cut);
    EXPECT_EQ(warnings + 1, Log::getWarningCount());
    EXPECT_EQ(1u, m_dispatcher.getBatchCount());
    // Submitting moved the cursor on: it records a run of its own again.
    record(cut, 7);
    m_dispatcher.submit(3, cut);
    submitDraw(2, 6);
    m_dispatcher.draw();
    EXPECT_EQ((std::vector<u32>{5, 6, 7}), drawn());
}
