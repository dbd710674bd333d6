/*
 * Tests the pooled block allocator that backs Lua states, and the plain system-heap allocator
 * behind the same __lalloc contract: a null block with a size allocates, a zero new size frees and
 * returns null, and anything else resizes. The fixture builds one LBlockAllocator from
 * POOL_COUNTS, so each test starts with every class full. The tests read each block's header to
 * check which class a request lands in, that freed blocks are reused last in, first out, and that
 * requests fall back to new heap regions when no class fits or a class runs dry. The last test
 * runs a whole Lua state on the pool and checks that it returns everything on close.
 */
#include "engine/lua/LAllocator.h"
#include "engine/lua/LBlockAllocator.h"
#include "engine/lua/LuaHeaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace ZORBEL::test
{
namespace
{
// The application's pool: blocks per class, 32 bytes up to 128 KiB.
const size_t POOL_COUNTS[LBlockAllocator::CLASS_COUNT] = {25000, 10000, 8192, 8192, 1024, 1024, 256,
                                                          64,    32,    10,   4,    3,    1};

class LuaBlockAllocator : public ::testing::Test
{
protected:
    // gtest builds a new fixture for every test, so free counts and region totals never carry over
    // from one test to the next.
    LBlockAllocator m_allocator{POOL_COUNTS, LBlockAllocator::CLASS_COUNT};
};

TEST_F(LuaBlockAllocator, OnePoolCarvedIntoTheThirteenClasses)
{
    // Matches each block's payload plus 24 bytes per block: the 13 classes hold 7,829,760 payload
    // bytes in 53,802 blocks, and 7,829,760 + 53,802 × 24 = 9,121,008.
    EXPECT_EQ(m_allocator.getPoolSize(), 9121008u);
    // The whole pool is a single region; each oversize or overflow allocation in the later tests
    // adds another.
    EXPECT_EQ(m_allocator.getRegionCount(), 1u);
    for (u32 k = 0; k < LBlockAllocator::CLASS_COUNT; ++k)
        EXPECT_EQ(m_allocator.getFreeCount(k), POOL_COUNTS[k]) << k;
    EXPECT_STREQ(m_allocator.getRTTI()->getName(), "LBlockAllocator");
    EXPECT_STREQ(m_allocator.getRTTI()->getParent()->getName(), "LAllocator");
}

TEST_F(LuaBlockAllocator, RequestsGoToThePowerOfTwoClassAtLeast32)
{
    // Requests round up to a power of two no smaller than 32, and class k holds 32 << k bytes. So
    // 200 lands in 256 (class 3) and 131072 in the last class, 12. 200000 fits no class and gets a
    // 262144-byte block tagged with class -1.
    const struct
    {
        size_t request;
        u32 size;
        i32 classIndex;
    } cases[] = {{1, 32, 0},    {32, 32, 0},          {33, 64, 1},
                 {200, 256, 3}, {131072, 131072, 12}, {200000, 262144, -1}};
    for (const auto& c : cases)
    {
        void* block = m_allocator.__lalloc(nullptr, 0, c.request);
        ASSERT_NE(block, nullptr);
        const LBlockAllocator::BlockHeader* header = LBlockAllocator::headerOf(block);
        EXPECT_EQ(header->magic, LBlockAllocator::MAGIC);
        EXPECT_EQ(header->size, c.size) << c.request;
        EXPECT_EQ(header->classIndex, c.classIndex) << c.request;
        // Writing the full request proves the block holds that many bytes before it is freed under
        // its old size.
        std::memset(block, 0xAB, c.request);
        m_allocator.__lalloc(block, c.request, 0);
    }
}

TEST_F(LuaBlockAllocator, FreedBlocksAreReusedLastInFirstOutAndOversizeOnesStay)
{
    void* a = m_allocator.__lalloc(nullptr, 0, 20);
    void* b = m_allocator.__lalloc(nullptr, 0, 20);
    // Freeing returns null and pushes b onto class 0's free list, so the next class-0 request, 30
    // bytes here, gets b back first.
    EXPECT_EQ(m_allocator.__lalloc(b, 20, 0), nullptr);
    EXPECT_EQ(m_allocator.__lalloc(nullptr, 0, 30), b);
    m_allocator.__lalloc(a, 20, 0);
    m_allocator.__lalloc(b, 30, 0);

    // No class fits 200000 bytes, so the block takes a region of its own.
    void* big = m_allocator.__lalloc(nullptr, 0, 200000);
    EXPECT_EQ(m_allocator.getRegionCount(), 2u);
    m_allocator.__lalloc(big, 200000, 0);
    void* again = m_allocator.__lalloc(nullptr, 0, 200000);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(m_allocator.getRegionCount(), 3u); // the freed one is not reused before destruction
}

TEST_F(LuaBlockAllocator, GrowingCopiesIntoANewBlockAndShrinkingKeepsIt)
{
    char* block = static_cast<char*>(m_allocator.__lalloc(nullptr, 0, 40));
    std::memcpy(block, "0123456789012345678901234567890123456789", 40);
    // 50 bytes would still fit the 64-byte block, yet the grown block sits at a new address with
    // the first 40 bytes copied over.
    char* grown = static_cast<char*>(m_allocator.__lalloc(block, 40, 50));
    EXPECT_NE(grown, block);
    EXPECT_EQ(LBlockAllocator::headerOf(grown)->size, 64u);
    EXPECT_EQ(std::memcmp(grown, "0123456789012345678901234567890123456789", 40), 0);
    // Shrinking returns the same pointer without moving the block.
    EXPECT_EQ(m_allocator.__lalloc(grown, 50, 10), grown);
    // 40 bytes already took a 64-byte block; only the grown one is still in use.
    EXPECT_EQ(m_allocator.getFreeCount(1), POOL_COUNTS[1] - 1);
    // A zero-byte request with no block allocates nothing.
    EXPECT_EQ(m_allocator.__lalloc(nullptr, 0, 0), nullptr);
}

TEST_F(LuaBlockAllocator, AnEmptyClassBorrowsFromTheHeapAndKeepsTheBlock)
{
    // 8 bytes round up to class 0, so this loop drains every 32-byte block.
    for (size_t i = 0; i < POOL_COUNTS[0]; ++i)
        ASSERT_NE(m_allocator.__lalloc(nullptr, 0, 8), nullptr);
    EXPECT_EQ(m_allocator.getFreeCount(0), 0u);
    // With class 0 empty, the block comes from a new heap region but is still tagged class 0.
    void* extra = m_allocator.__lalloc(nullptr, 0, 8);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(LBlockAllocator::headerOf(extra)->classIndex, 0);
    EXPECT_EQ(m_allocator.getRegionCount(), 2u);
    // Freeing the borrowed block puts it on class 0's list, so the free count goes from 0 to 1 and
    // the next 16-byte request gets it back.
    m_allocator.__lalloc(extra, 8, 0);
    EXPECT_EQ(m_allocator.getFreeCount(0), 1u);
    EXPECT_EQ(m_allocator.__lalloc(nullptr, 0, 16), extra);
}

TEST(LuaAllocator, TheSystemHeapBehindLuasContract)
{
    // Works straight on the system heap and needs no pool sizes.
    LAllocator allocator;
    char* block = static_cast<char*>(allocator.__lalloc(nullptr, 0, 16));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abcdefghijklmno", 16);
    // Growing from 16 to 4096 keeps all 16 copied bytes, the terminator included, so the string
    // still compares equal.
    block = static_cast<char*>(allocator.__lalloc(block, 16, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abcdefghijklmno");
    EXPECT_EQ(allocator.__lalloc(block, 4096, 0), nullptr);
    EXPECT_EQ(allocator.__lalloc(nullptr, 0, 0), nullptr);
    // The counters belong to the Memory module and nothing here moves them.
    EXPECT_EQ(allocator.getCurrentBytesAllocated(), 0u);
    EXPECT_EQ(allocator.getTotalBlocksAllocated(), 0u);
}

TEST(LuaAllocator, AStateRunsOnTheBlockAllocator)
{
    // Lua's own contract through luaAlloc: a whole state on the pool, built and torn down.
    auto allocator = std::make_unique<LBlockAllocator>(POOL_COUNTS, LBlockAllocator::CLASS_COUNT);
    // Lua passes allocator.get() back to luaAlloc as its user data, so every allocation the state
    // makes goes through the pool.
    lua_State* L = lua_newstate(&LAllocator::luaAlloc, allocator.get());
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    // Builds 20000 strings of a few hundred bytes at most and joins them, so the state makes many
    // requests across the small classes and the joined length is well over 20000.
    const char* script = "local t = {} for i = 1, 20000 do t[i] = tostring(i) .. string.rep('x', i % 300) end"
                         " return #table.concat(t)";
    ASSERT_EQ(luaL_loadstring(L, script), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    EXPECT_GT(lua_tonumber(L, -1), 20000);
    lua_close(L);
    // Everything the state took came back to its class.
    for (u32 k = 0; k < LBlockAllocator::CLASS_COUNT; ++k)
        EXPECT_GE(allocator->getFreeCount(k), POOL_COUNTS[k]) << k;
}
} // namespace
} // namespace ZORBEL::test
