/*
 * Tests TObjectManager, which hands out 32-bit handles for object addresses and resolves them
 * back. Each handle packs a slot index in the low 16 bits and a serial in the high 16 bits. A
 * handle resolves only while its slot still carries its serial, so a freed slot makes every
 * earlier handle to it stale. Serials come from one counter that onStartup restarts, and freed
 * slots are reused last-freed-first. A handle can own dependents, which are freed with it; the
 * tests check resolution, free counts and which slots come back.
 */
#include "core/TObjectManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace ZORBEL;

namespace
{

using Handle = TObjectHandle<void>;

class ObjectHandleTest : public ::testing::Test
{
protected:
    // Each test starts from a freshly started manager, so its first handle is slot 0 with serial
    // 1.
    void SetUp() override { ASSERT_TRUE(m_manager.onStartup()); }

    // Distinct addresses to hand out; the manager never dereferences them.
    void* object(int i) { return &m_objects[i]; }

    TObjectManager<void> m_manager;
    // Sixteen entries, so object(i) is valid only for i from 0 to 15.
    int m_objects[16] = {};
};

} // namespace

TEST(ObjectHandleValueTest, InvalidHandleNamesNothing)
{
    // Value 0 is reserved for INVALID, and slot 0 is in use from the first handle on, so a live
    // handle can never carry serial 0.
    EXPECT_EQ(Handle::INVALID.getValue(), 0u);
    EXPECT_FALSE(Handle::INVALID.isValid());
    const Handle h(Handle::makeValue(3, 7));
    // makeValue puts the serial above the index: 7 << 16 | 3 gives 0x70003.
    EXPECT_EQ(h.getValue(), 0x70003u);
    EXPECT_EQ(h.getIndex(), 3u);
    EXPECT_EQ(h.getSerial(), 7u);
    EXPECT_TRUE(h.isValid());
}

TEST_F(ObjectHandleTest, HandlesCountSerialsFromStartupAndAnObjectKeepsItsHandle)
{
    const Handle a = m_manager.newHandle(object(0));
    EXPECT_EQ(a.getValue(), 0x10000u); // slot 0, serial 1
    EXPECT_EQ(m_manager.resolve(a), object(0));

    // Asking again for the same object returns its handle and uses no serial.
    EXPECT_EQ(m_manager.newHandle(object(0)).getValue(), 0x10000u);
    const Handle b = m_manager.newHandle(object(1));
    // Slot 1 with serial 2: the repeated request above used no serial, so the counter moved from 1
    // to 2 only once.
    EXPECT_EQ(b.getValue(), 0x20001u);
    // resolveAs returns the same address, typed as int*.
    EXPECT_EQ(m_manager.resolveAs<int>(b), &m_objects[1]);
    EXPECT_EQ(m_manager.getSlotCount(), 2u);

    // onStartup restarts the serials; onShutdown forgets every handle.
    EXPECT_TRUE(m_manager.onShutdown());
    EXPECT_EQ(m_manager.resolve(a), nullptr);
    EXPECT_EQ(m_manager.getSlotCount(), 0u);
    EXPECT_TRUE(m_manager.onStartup());
    // Both slot and serial restart, so this handle has the same value that a had before the
    // shutdown.
    EXPECT_EQ(m_manager.newHandle(object(5)).getValue(), 0x10000u);
}

TEST_F(ObjectHandleTest, FreedHandlesGoStaleAndTheirSlotsAreReusedLastFreedFirst)
{
    const Handle a = m_manager.newHandle(object(0));
    const Handle b = m_manager.newHandle(object(1));
    const Handle c = m_manager.newHandle(object(2));

    EXPECT_TRUE(m_manager.freeHandle(a));
    EXPECT_TRUE(m_manager.freeHandle(c));
    EXPECT_EQ(m_manager.resolve(a), nullptr);
    EXPECT_EQ(m_manager.resolve(c), nullptr);
    EXPECT_EQ(m_manager.resolve(b), object(1));
    EXPECT_FALSE(m_manager.freeHandle(a)); // already freed

    const Handle d = m_manager.newHandle(object(3));
    const Handle e = m_manager.newHandle(object(4));
    EXPECT_EQ(d.getIndex(), c.getIndex());
    EXPECT_EQ(e.getIndex(), a.getIndex());
    // a, b and c took serials 1, 2 and 3, so the counter goes on at 4 and 5 whichever slot is
    // reused; c was freed last and is handed out first.
    EXPECT_EQ(d.getSerial(), 4u);
    EXPECT_EQ(e.getSerial(), 5u);
    // The old handles stay stale although their slots are alive again.
    EXPECT_EQ(m_manager.resolve(a), nullptr);
    EXPECT_EQ(m_manager.resolve(c), nullptr);
    EXPECT_EQ(m_manager.resolve(d), object(3));
    EXPECT_EQ(m_manager.resolve(e), object(4));

    // A freed object gets a new handle when it is asked for again.
    const Handle again = m_manager.newHandle(object(0));
    // The free list is empty again and a's slot is held by e, so the new handle cannot equal a.
    EXPECT_NE(again, a);
    EXPECT_EQ(m_manager.resolve(again), object(0));
}

TEST_F(ObjectHandleTest, FreeingAHandleFreesItsDependentsDepthFirst)
{
    const Handle parent = m_manager.newHandle(object(0));
    const Handle child = m_manager.newHandle(object(1), parent);
    const Handle grandchild = m_manager.newHandle(object(2), child);
    const Handle sibling = m_manager.newHandle(object(3), parent);
    const Handle unrelated = m_manager.newHandle(object(4));

    EXPECT_TRUE(m_manager.freeHandle(parent));
    for (const Handle& h : {parent, child, grandchild, sibling})
        EXPECT_EQ(m_manager.resolve(h), nullptr) << std::hex << h.getValue();
    EXPECT_EQ(m_manager.resolve(unrelated), object(4));

    // Dependents are freed before their owner, so the owner's slot is reused first.
    std::vector<u32> reused;
    // Reuse runs last-freed-first, so this order shows the freeing order: grandchild, child,
    // sibling, then parent, a post-order walk of the dependents in the order they were attached.
    for (int i = 0; i < 4; ++i)
        reused.push_back(m_manager.newHandle(object(5 + i)).getIndex());
    EXPECT_EQ(reused, (std::vector<u32>{parent.getIndex(), sibling.getIndex(), child.getIndex(),
                                        grandchild.getIndex()}));
}

TEST_F(ObjectHandleTest, DependenciesCanBeAddedAndRemoved)
{
    const Handle a = m_manager.newHandle(object(0));
    const Handle b = m_manager.newHandle(object(1));
    const Handle c = m_manager.newHandle(object(2));

    // The first argument is the owner: freeing a later frees c, which is still listed, but not b.
    m_manager.makeDependency(a, b);
    m_manager.makeDependency(a, c);
    m_manager.removeDependency(a, b);
    m_manager.removeDependency(a, b); // no longer listed: nothing
    EXPECT_TRUE(m_manager.freeHandle(a));
    EXPECT_EQ(m_manager.resolve(b), object(1));
    EXPECT_EQ(m_manager.resolve(c), nullptr);

    // Stale handles on either side change nothing.
    m_manager.makeDependency(a, b);
    m_manager.makeDependency(b, a);
    m_manager.makeDependency(Handle::INVALID, b);
    // d lands in a's freed slot under a new serial; if the stale makeDependency(a, b) had been
    // recorded against that slot, freeing d would take b with it.
    const Handle d = m_manager.newHandle(object(3));
    EXPECT_TRUE(m_manager.freeHandle(d));
    EXPECT_EQ(m_manager.resolve(b), object(1));
}

TEST_F(ObjectHandleTest, HandlesThatNameNoLiveSlotAreRejected)
{
    const Handle live = m_manager.newHandle(object(0));
    const Handle freed = m_manager.newHandle(object(1));
    ASSERT_TRUE(m_manager.freeHandle(freed)); // its slot is free, with serial 0

    const struct
    {
        const char* what;
        Handle handle;
    } cases[] = {
        {"invalid handle", Handle::INVALID},
        {"serial 0 on a free slot", Handle(Handle::makeValue(freed.getIndex(), 0))},
        {"serial 0 on a live slot", Handle(Handle::makeValue(live.getIndex(), 0))},
        {"slot beyond the table", Handle(Handle::makeValue(5000, 1))},
        {"last possible slot", Handle(0xFFFFFFFFu)},
        {"wrong serial", Handle(Handle::makeValue(live.getIndex(), live.getSerial() + 1))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each call must refuse the handle; the dependency calls are checked afterwards through
        // live surviving, the free count and the distinct slots below.
        EXPECT_FALSE(m_manager.isCurrent(c.handle));
        EXPECT_EQ(m_manager.resolve(c.handle), nullptr);
        EXPECT_FALSE(m_manager.freeHandle(c.handle));
        m_manager.makeDependency(c.handle, live);
        m_manager.removeDependency(c.handle, live);
    }
    EXPECT_EQ(m_manager.resolve(live), object(0));
    // Only freed's slot is on the free list; an accepted bogus free would have pushed a second
    // entry.
    EXPECT_EQ(m_manager.getFreeCount(), 1u);

    // None of the rejected frees put a slot on the free list twice: new handles get distinct slots.
    std::set<u32> indexes{live.getIndex()};
    // Five new handles plus live must occupy six different slots: the first takes freed's slot and
    // the others grow the table.
    for (int i = 2; i < 7; ++i)
        indexes.insert(m_manager.newHandle(object(i)).getIndex());
    EXPECT_EQ(indexes.size(), 6u);
}

TEST_F(ObjectHandleTest, OnlyACurrentParentAdoptsANewHandle)
{
    const Handle parent = m_manager.newHandle(object(0));
    // Each orphan names parent's slot with a serial that is not current (0 or one too high), or a
    // slot that does not exist; the handle is still created, only without an owner.
    const Handle orphans[] = {
        m_manager.newHandle(object(1), Handle(Handle::makeValue(parent.getIndex(), 0))),
        m_manager.newHandle(object(2), Handle(Handle::makeValue(parent.getIndex(), parent.getSerial() + 1))),
        m_manager.newHandle(object(3), Handle(Handle::makeValue(60000, 1))),
    };
    const Handle child = m_manager.newHandle(object(4), parent);

    // Only child was adopted, so freeing parent leaves the three orphans resolvable.
    EXPECT_TRUE(m_manager.freeHandle(parent));
    EXPECT_EQ(m_manager.resolve(child), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_manager.resolve(orphans[i]), object(i + 1)) << i;
}

TEST_F(ObjectHandleTest, AStaleParentDoesNotAdoptIntoTheSlotsNewOwner)
{
    const Handle oldParent = m_manager.newHandle(object(0));
    ASSERT_TRUE(m_manager.freeHandle(oldParent));
    const Handle newOwner = m_manager.newHandle(object(1));
    // The slot now carries serial 2, while oldParent still holds serial 1.
    ASSERT_EQ(newOwner.getIndex(), oldParent.getIndex());

    // oldParent is stale, so child gets no owner and survives when newOwner is freed.
    const Handle child = m_manager.newHandle(object(2), oldParent);
    EXPECT_TRUE(m_manager.freeHandle(newOwner));
    EXPECT_EQ(m_manager.resolve(child), object(2));
}

TEST_F(ObjectHandleTest, DependencyCyclesAreFreedOnce)
{
    const Handle a = m_manager.newHandle(object(0));
    const Handle b = m_manager.newHandle(object(1), a);
    // b now owns a as well as being owned by it, and a owns itself, so the graph holds two cycles.
    m_manager.makeDependency(b, a);
    m_manager.makeDependency(a, a);

    EXPECT_TRUE(m_manager.freeHandle(a));
    EXPECT_EQ(m_manager.resolve(a), nullptr);
    EXPECT_EQ(m_manager.resolve(b), nullptr);
    // Two entries on the free list: each slot was freed once despite the cycles, and the next two
    // handles take them as distinct slots.
    EXPECT_EQ(m_manager.getFreeCount(), 2u);
    const Handle c = m_manager.newHandle(object(2));
    const Handle d = m_manager.newHandle(object(3));
    EXPECT_NE(c.getIndex(), d.getIndex());
}

TEST_F(ObjectHandleTest, LongDependencyChainsAreFreed)
{
    // Each handle depends on the one before: freeing the first frees them all.
    constexpr int LENGTH = 50000;
    std::vector<char> objects(LENGTH);
    // first is kept because previous moves on to the tail of the chain.
    Handle previous = m_manager.newHandle(&objects[0]);
    const Handle first = previous;
    for (int i = 1; i < LENGTH; ++i)
        previous = m_manager.newHandle(&objects[i], previous);
    EXPECT_TRUE(m_manager.freeHandle(first));
    EXPECT_EQ(m_manager.resolve(previous), nullptr);
    // All 50000 slots end up on the free list after a single free at the head.
    EXPECT_EQ(m_manager.getFreeCount(), static_cast<u32>(LENGTH));
}

TEST_F(ObjectHandleTest, ObjectsWhoseAddressKeysCollideKeepTheirOwnHandles)
{
    // Search a range of addresses for two with the same 32-bit key.
    std::unordered_map<u32, std::uintptr_t> seen;
    std::uintptr_t first = 0;
    std::uintptr_t second = 0;
    // Steps of 16 over 64 MiB give 4,194,304 candidate addresses; the loop stops at the first
    // repeated key.
    for (std::uintptr_t address = 0x100000; address < 0x100000 + (std::uintptr_t(1) << 26); address += 16)
    {
        const auto [it, inserted] =
            seen.emplace(TObjectManager<void>::addressKey(reinterpret_cast<void*>(address)), address);
        if (!inserted)
        {
            first = it->second;
            second = address;
            break;
        }
    }
    ASSERT_NE(second, 0u) << "no colliding addresses found";
    void* a = reinterpret_cast<void*>(first);
    void* b = reinterpret_cast<void*>(second);
    ASSERT_EQ(TObjectManager<void>::addressKey(a), TObjectManager<void>::addressKey(b));

    // Equal keys must not merge the two objects: each address gets its own slot, and asking again
    // finds the right one.
    const Handle ha = m_manager.newHandle(a);
    const Handle hb = m_manager.newHandle(b);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(m_manager.resolve(ha), a);
    EXPECT_EQ(m_manager.resolve(hb), b);
    EXPECT_EQ(m_manager.newHandle(a), ha);
    EXPECT_EQ(m_manager.newHandle(b), hb);

    // Freeing either one leaves the other findable under its own handle.
    EXPECT_TRUE(m_manager.freeHandle(ha));
    EXPECT_EQ(m_manager.newHandle(b), hb);
    // a was freed, so it gets a new handle, which must still differ from b's.
    const Handle ha2 = m_manager.newHandle(a);
    EXPECT_NE(ha2, hb);
    EXPECT_TRUE(m_manager.freeHandle(hb));
    EXPECT_EQ(m_manager.newHandle(a), ha2);
}

TEST_F(ObjectHandleTest, SerialsSkipZeroWhenTheyWrap)
{
    // No other handle is created, so every handle below comes back on this same slot through the
    // free list and takes the next serial.
    const u32 slot = m_manager.newHandle(object(0)).getIndex();
    for (u32 i = 1; i < 65535; ++i)
    {
        // The handle is rebuilt from slot and serial i, because each round's live handle carries
        // serial i.
        ASSERT_TRUE(m_manager.freeHandle(Handle(Handle::makeValue(slot, i))));
        ASSERT_EQ(m_manager.newHandle(object(0)).getSerial(), i + 1);
    }
    // After serial 65535 the next 16-bit value would be 0, which marks a free slot, so the serial
    // wraps to 1 instead.
    ASSERT_TRUE(m_manager.freeHandle(Handle(Handle::makeValue(slot, 65535))));
    const Handle wrapped = m_manager.newHandle(object(0));
    EXPECT_EQ(wrapped.getSerial(), 1u);
    EXPECT_EQ(m_manager.resolve(wrapped), object(0));
}

TEST_F(ObjectHandleTest, TheTableStopsGrowingBeforeSlotIndexesOverflow)
{
    std::vector<char> objects(70000);
    std::vector<Handle> handles;
    Handle h;
    // h keeps the last result, so after a break it is the first refused request.
    for (size_t i = 0; i < objects.size(); ++i)
    {
        h = m_manager.newHandle(&objects[i]);
        if (!h.isValid())
            break;
        handles.push_back(h);
    }
    EXPECT_EQ(h, Handle::INVALID);
    // The slot list grows from 4000 by doubling and may not grow once its storage reaches 65536.
    EXPECT_EQ(handles.size(), 64001u);
    std::set<u32> indexes;
    for (const Handle& handle : handles)
        indexes.insert(handle.getIndex());
    // Every index handed out is distinct, so no slot was given twice while the table grew.
    EXPECT_EQ(indexes.size(), handles.size());
    EXPECT_EQ(m_manager.resolve(handles.back()), &objects[handles.size() - 1]);

    // A freed slot can be handed out again.
    ASSERT_TRUE(m_manager.freeHandle(handles[10]));
    // objects[69999] never got a handle, and handles[10]'s slot is the only free one, so even the
    // full table can serve it.
    const Handle reused = m_manager.newHandle(&objects[69999]);
    EXPECT_EQ(reused.getIndex(), handles[10].getIndex());
}
