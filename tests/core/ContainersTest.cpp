/*
 * Checks the engine's container templates one behaviour at a time: growth and insertion in TArray,
 * bucket storage and iteration in THashTable, link upkeep in TLinkedList, the bounded TFixedArray
 * and multi-word TBitSet, and single-threaded use of the queues. Helpers in the anonymous
 * namespace copy container contents into std::vector, so a whole container can be compared and
 * printed in one EXPECT_EQ. Several tests read String::getLiveCount before and after a scope, so
 * any element a container fails to destroy shows up as a count mismatch. Each test builds its own
 * containers and shares no state with the others.
 */
#include "core/String.h"
#include "core/TArray.h"
#include "core/TBitSet.h"
#include "core/TFixedArray.h"
#include "core/THashTable.h"
#include "core/TLinkedList.h"
#include "core/TMPMCQueue.h"
#include "core/TSPSCQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// Copies the elements through the array's begin/end iterators, so gtest can print both sides when
// they differ.
template <typename T> std::vector<T> items(const TArray<T>& array)
{
    return std::vector<T>(array.begin(), array.end());
}

// Copies each String's text into a std::string, so arrays of String compare and print as standard
// vectors.
std::vector<std::string> texts(const TArray<String>& array)
{
    std::vector<std::string> out;
    for (const String& s : array)
        out.emplace_back(s.c_str());
    return out;
}

// Fills the array with pushBack, so its capacity follows the pushBack doubling. Two values give a
// full array of capacity 2, and three values give capacity 4 with one spare slot; the insertion
// tests rely on both layouts.
TArray<String> stringArray(std::initializer_list<const char*> values)
{
    TArray<String> array;
    for (const char* v : values)
        array.pushBack(String(v));
    return array;
}

// Collects (key hash, value) pairs in the order the iterator visits them. The loop advances with
// step() until isEnd() and never compares against a separate end iterator.
template <typename T> std::vector<std::pair<u32, T>> walk(THashTable<T>& table)
{
    std::vector<std::pair<u32, T>> out;
    for (auto it = table.begin(); !it.isEnd(); it.step())
        out.emplace_back(it.key(), it.value());
    return out;
}
} // namespace

// ---------------------------------------------------------------- TArray

TEST(TArray, GrowthSequences)
{
    TArray<int> appended;
    std::vector<u32> capacities;
    for (int i = 0; i < 9; ++i)
    {
        appended.pushBack(i);
        capacities.push_back(appended.capacity());
    }
    // Growth happens only when the array is full. The fifth push finds count 4 equal to capacity 4
    // and grows to 8, and the ninth push grows from 8 to 16.
    EXPECT_EQ(capacities, (std::vector<u32>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ(items(appended), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    TArray<int> prepended;
    capacities.clear();
    for (int i = 0; i < 6; ++i)
    {
        // Each value goes in before index 0, which reverses the order, so the final contents are 5
        // down to 0.
        prepended.insertBefore(i, 0);
        capacities.push_back(prepended.capacity());
    }
    // Insertion regrows by a different rule than pushBack. The first insert allocates 2, and later
    // regrows give 5 and then 11, which is twice the old capacity plus one. Each regrow happens
    // only when the array is full, at 2 and then 5 elements.
    EXPECT_EQ(capacities, (std::vector<u32>{2, 2, 5, 5, 5, 11}));
    EXPECT_EQ(items(prepended), (std::vector<int>{5, 4, 3, 2, 1, 0}));
}

TEST(TArray, InsertPositions)
{
    TArray<int> array;
    array.insertAfter(7, 0);
    EXPECT_EQ(items(array), (std::vector<int>{7}));

    TArray<int> abc;
    for (int v : {1, 2, 3})
        abc.pushBack(v);
    // insertAfter puts the value at index + 1, so 9 follows the element at index 0.
    abc.insertAfter(9, 0);
    EXPECT_EQ(items(abc), (std::vector<int>{1, 9, 2, 3}));
    abc.insertBefore(8, 0);
    EXPECT_EQ(items(abc), (std::vector<int>{8, 1, 9, 2, 3}));
    // An index equal to the count is also accepted by insertBefore, and it appends.
    abc.insertBefore(6, 5);
    EXPECT_EQ(items(abc), (std::vector<int>{8, 1, 9, 2, 3, 6}));

    // Indices past the count are ignored.
    abc.insertAfter(0, 7);
    // Index 7 is past the count of 6, so both calls leave the array unchanged.
    abc.insertBefore(0, 7);
    EXPECT_EQ(abc.count(), 6u);
    TArray<int> empty;
    // On an empty array, index 3 is past the count, so nothing is inserted.
    empty.insertAfter(1, 3);
    EXPECT_EQ(empty.count(), 0u);
}

TEST(TArray, InsertAfterIndexEqualToCountAppends)
{
    // With spare capacity (in place) and with full storage (regrow); neither may write
    // past the end of the block.
    for (u32 fill : {3u, 4u})
    {
        TArray<String> array;
        for (u32 i = 0; i < fill; ++i)
            array.pushBack(String(std::to_string(i).c_str()));
        // Both fills share capacity 4, so the two rounds differ only in whether a spare slot
        // exists: fill 3 inserts in place and fill 4 regrows.
        ASSERT_EQ(array.capacity(), 4u);
        array.insertAfter(String("end"), array.count());
        ASSERT_EQ(array.count(), fill + 1);
        EXPECT_STREQ(array[fill].c_str(), "end");
        // The element before the appended one must keep its text, which shows the append did not
        // overwrite the old last slot.
        EXPECT_STREQ(array[fill - 1].c_str(), std::to_string(fill - 1).c_str());
    }
}

TEST(TArray, InsertingOwnElement)
{
    // The referenced element moves (in place) or is freed (regrow) during the insertion.
    TArray<String> full = stringArray({"a", "b"});
    // Two pushBacks fill capacity 2, so this insertion regrows while the source reference points
    // into the old block.
    ASSERT_EQ(full.count(), full.capacity());
    full.insertBefore(full[1], 0);
    EXPECT_EQ(texts(full), (std::vector<std::string>{"b", "a", "b"}));

    TArray<String> spare = stringArray({"a", "b", "c"});
    ASSERT_LT(spare.count(), spare.capacity());
    // With capacity 4 the insertion shifts in place, and the referenced "b" moves from index 1 to
    // index 2. The expected result shows the inserted copy is still "b".
    spare.insertBefore(spare[1], 0);
    EXPECT_EQ(texts(spare), (std::vector<std::string>{"b", "a", "b", "c"}));
}

TEST(TArray, RegrowKeepsAnOwnElementThatLiesBeforeTheInsertionPoint)
{
    // Heap strings are emptied when moved into the new block, so an element moved before the
    // value is read would be inserted as "".
    const std::string big(120, 'L');
    struct Case
    {
        const char* form;
        void (*insert)(TArray<String>&);
        std::vector<std::string> expected;
    };
    // In all three forms the source is element 0, which lies at or before the insertion point, so
    // it is among the elements carried into the new block. insertBefore at index 2 equals the
    // count and therefore appends. Each expected list holds the full 120-character text twice.
    const Case cases[] = {
        {"pushBack(a[0])", [](TArray<String>& a) { a.pushBack(a[0]); }, {big, "b", big}},
        {"insertAfter(a[0], 0)", [](TArray<String>& a) { a.insertAfter(a[0], 0); }, {big, big, "b"}},
        {"insertBefore(a[0], 2)", [](TArray<String>& a) { a.insertBefore(a[0], 2); }, {big, "b", big}},
    };
    for (const Case& c : cases)
    {
        TArray<String> array = stringArray({big.c_str(), "b"});
        // Two elements fill capacity 2, so every form must regrow.
        ASSERT_EQ(array.count(), array.capacity()) << c.form;
        c.insert(array);
        EXPECT_EQ(texts(array), c.expected) << c.form;
    }
}

TEST(TArray, RemovalForms)
{
    TArray<String> array = stringArray({"a", "b", "c"});
    // Index 5 is past the count, so remove does nothing.
    array.remove(5);
    EXPECT_EQ(texts(array), (std::vector<std::string>{"a", "b", "c"}));
    array.remove(0);
    EXPECT_EQ(texts(array), (std::vector<std::string>{"b", "c"}));
    // After the shift-down, slot 2 still lies inside the storage but past the count. It must hold
    // an empty String, not a stale "c".
    EXPECT_STREQ(array.data()[2].c_str(), "") << "the vacated slot is reset";

    struct Case
    {
        u32 index;
        std::vector<std::string> expected;
    };
    // swapRemove moves the last element into the gap: removing index 0 gives c, b. Removing the
    // last index just drops it. Index 3 is past the count and changes nothing.
    for (const Case& c :
         {Case{0, {"c", "b"}}, Case{1, {"a", "c"}}, Case{2, {"a", "b"}}, Case{3, {"a", "b", "c"}}})
    {
        TArray<String> s = stringArray({"a", "b", "c"});
        s.swapRemove(c.index);
        EXPECT_EQ(texts(s), c.expected) << c.index;
        // Slot 2 is vacated, and therefore reset, only when an element was actually removed.
        if (c.index < 3)
        {
            EXPECT_STREQ(s.data()[2].c_str(), "");
        }
    }

    TArray<String> two = stringArray({"a", "b"});
    EXPECT_STREQ(two.popBack().c_str(), "b");
    EXPECT_EQ(texts(two), (std::vector<std::string>{"a"}));
    EXPECT_STREQ(two.popBack().c_str(), "a");
    // popBack on an empty array returns a default-constructed String, and the count stays at 0.
    EXPECT_STREQ(two.popBack().c_str(), "") << "popping an empty array gives a default value";
    EXPECT_EQ(two.count(), 0u);
}

TEST(TArray, ClearAndDestroyRangeKeepStorage)
{
    TArray<String> array = stringArray({"a", "b", "c", "d"});
    const String* storage = array.data();
    // The range clears indices 1 and 2 but not 3, so the second argument acts as an exclusive end.
    // The elements are reset in place, and the count stays 4.
    array.destroyRange(1, 3);
    EXPECT_EQ(texts(array), (std::vector<std::string>{"a", "", "", "d"}));
    // A start past the end forms an empty range, so "d" is left alone.
    array.destroyRange(3, 1);
    EXPECT_STREQ(array[3].c_str(), "d");
    // clear resets the elements and the count but keeps the block, so the same pointer and
    // capacity 4 remain.
    array.clear();
    EXPECT_EQ(array.count(), 0u);
    EXPECT_EQ(array.capacity(), 4u);
    EXPECT_EQ(array.data(), storage);
    EXPECT_STREQ(array.data()[3].c_str(), "");

    TArray<int> none;
    // On an array with no storage, both calls do nothing and allocate nothing.
    none.destroyRange(0, 5);
    none.clear();
    EXPECT_EQ(none.data(), nullptr);
}

TEST(TArray, ReserveResetsCountForTheCaller)
{
    TArray<int> array;
    for (int v : {1, 2, 3})
        array.pushBack(v);
    // Three pushBacks gave capacity 4, which already covers 2, so reserve returns without touching
    // the count.
    array.reserve(2, true);
    EXPECT_EQ(array.count(), 3u) << "enough room: nothing changes";

    // When reserve does regrow, the capacity becomes exactly 10 and the count drops to 0. The old
    // elements are carried over, though, so setCount(3) brings 1, 2, 3 back into view.
    array.reserve(10, true);
    EXPECT_EQ(array.capacity(), 10u);
    EXPECT_EQ(array.count(), 0u);
    array.setCount(3);
    EXPECT_EQ(items(array), (std::vector<int>{1, 2, 3}));
    // setCount clamps its argument to the capacity, so 50 becomes 10.
    array.setCount(50);
    EXPECT_EQ(array.count(), 10u) << "the count never exceeds the storage";
}

TEST(TArray, CopyIsDeepAndExact)
{
    TArray<String> source = stringArray({"a", "b", "c"});
    TArray<String> target = stringArray({"x"});
    // The target's capacity of 1 is too small for three elements, so copy reallocates to exactly 3
    // rather than applying the doubling rule.
    target.copy(source);
    EXPECT_EQ(target.capacity(), 3u) << "regrown to exactly the source's count";
    EXPECT_EQ(texts(target), texts(source));
    // Changing the copy leaves the source untouched, which shows the Strings were duplicated, not
    // shared.
    target[0].copy("changed");
    EXPECT_STREQ(source[0].c_str(), "a");

    // Five pushBacks give capacity 8, which already holds three elements, so the storage is kept
    // and only the contents and count change.
    TArray<String> wide = stringArray({"1", "2", "3", "4", "5"});
    wide.copy(source);
    EXPECT_EQ(wide.capacity(), 8u);
    EXPECT_EQ(texts(wide), texts(source));
    EXPECT_STREQ(wide.data()[3].c_str(), "") << "slots past the new count hold nothing stale";

    // Copying an array onto itself leaves its contents as they were.
    wide.copy(wide);
    EXPECT_EQ(texts(wide), texts(source));
}

TEST(TArray, StringArrayMergeAndFind)
{
    TArray<String> array = stringArray({"a", "b"});
    const String more[] = {String("c"), String("b")};
    array.merge(more, 2);
    EXPECT_EQ(texts(array), (std::vector<std::string>{"a", "b", "c", "b"}));
    // findIndex returns the first match, so the duplicate "b" at index 3 is not reported.
    EXPECT_EQ(array.findIndex(String("b")), 1u);
    EXPECT_EQ(array.findIndex(String("z")), TArray<String>::INVALID_INDEX);
    // INVALID_INDEX is the all-ones u32, and an empty array returns it.
    EXPECT_EQ(TArray<String>().findIndex(String("a")), 0xFFFFFFFFu);

    // Merging the array's own elements (the storage grows underneath them).
    array.merge(array.data(), array.count());
    // Each of the four original elements is appended once, so the sequence appears twice.
    EXPECT_EQ(texts(array), (std::vector<std::string>{"a", "b", "c", "b", "a", "b", "c", "b"}));
}

TEST(TArray, ElementsAreDestroyedWithTheStorage)
{
    const int before = String::getLiveCount();
    {
        TArray<String> array = stringArray({"a", "b", "c"});
        // The copy, the move and deallocate each hand over or release Strings. The live count
        // checked after the scope shows that none were leaked or destroyed twice.
        TArray<String> copy(array);
        TArray<String> moved(std::move(copy));
        // deallocate releases both the block and its elements, leaving a null pointer and zero
        // capacity.
        moved.deallocate();
        EXPECT_EQ(moved.data(), nullptr);
        EXPECT_EQ(moved.capacity(), 0u);
    }
    EXPECT_EQ(String::getLiveCount(), before);
}

// ---------------------------------------------------------------- THashTable

TEST(THashTable, NextPrime)
{
    // nextPrime returns n itself when n is prime and otherwise the next larger prime. For example,
    // 4 becomes 5, 258 becomes 263 and 65536 becomes 65537. Both 0 and 1 come back unchanged.
    const std::pair<u32, u32> cases[] = {
        {0, 0},   {1, 1},     {2, 2},     {3, 3},       {4, 5},       {8, 11},        {9, 11},
        {25, 29}, {257, 257}, {258, 263}, {1000, 1009}, {7919, 7919}, {65536, 65537}, {1u << 20, 1048583}};
    for (const auto& [n, expected] : cases)
        EXPECT_EQ(THashTable<int>::nextPrime(n), expected) << n;
}

TEST(THashTable, TableWithoutBuckets)
{
    THashTable<int> table;
    EXPECT_EQ(table.bucketCount(), 0u);
    // A failed find leaves the output untouched, so out still holds -1 afterwards.
    int out = -1;
    EXPECT_FALSE(table.find(hashstr("a"), &out));
    EXPECT_EQ(out, -1);
    // Removing, clearing and iterating on a table with no buckets are all harmless.
    table.remove(hashstr("a"));
    table.clear();
    EXPECT_TRUE(table.begin().isEnd());

    table.insert(hashstr("a"), 1);
    // The first insert creates the buckets, using the default count of 257.
    EXPECT_EQ(table.bucketCount(), 257u);

    THashTable<int> sized(10);
    // A requested size goes through nextPrime, so 10 becomes 11 buckets.
    EXPECT_EQ(sized.bucketCount(), 11u);
}

TEST(THashTable, InsertFindReplaceRemove)
{
    THashTable<String> table;
    const THashTable<String>::Key key{hashstr("shader")};
    table.insert(key, String("first"));
    // Inserting an existing key replaces its value, so the count stays at 1.
    table.insert(key, String("second"));
    EXPECT_EQ(table.count(), 1u);
    String out;
    ASSERT_TRUE(table.find(key, &out));
    EXPECT_STREQ(out.c_str(), "second");
    // Passing a null output only tests whether the key is present.
    EXPECT_TRUE(table.find(hashstr("shader"), nullptr));
    ASSERT_NE(table.get(hashstr("shader")), nullptr);
    EXPECT_EQ(table.get(hashstr("other")), nullptr);

    // Keys sharing a bucket keep insertion order and stay independent.
    const u32 base = 5;
    // With 257 buckets, 5, 262 and 519 all leave remainder 5, so the bucket(base) check below
    // expects all three in one bucket.
    for (u32 k : {base, base + 257, base + 514})
        table.insert(k, String(std::to_string(k).c_str()));
    const auto& bucket = table.bucket(base);
    ASSERT_EQ(bucket.count(), 3u);
    EXPECT_EQ(bucket[0].key.hash, base);
    EXPECT_EQ(bucket[2].key.hash, base + 514);

    table.remove(base + 257);
    table.remove(12345); // absent
    EXPECT_FALSE(table.find(base + 257, nullptr));
    ASSERT_TRUE(table.find(base + 514, &out));
    // "519" is the text stored for base + 514. It is still found after its bucket neighbour 262
    // was removed from before it.
    EXPECT_STREQ(out.c_str(), "519");
    // The three remaining entries are "shader", 5 and 519.
    EXPECT_EQ(table.count(), 3u);

    table.clear();
    EXPECT_EQ(table.count(), 0u);
    // clear drops every entry but keeps the 257 buckets.
    EXPECT_EQ(table.bucketCount(), 257u);
    EXPECT_FALSE(table.find(key, nullptr));
}

TEST(THashTable, IterationVisitsBucketsInOrder)
{
    THashTable<int> table;
    table.insert(200, 2);
    table.insert(0, 0);
    table.insert(257 + 200, 3);
    // The iterator visits buckets in index order, and entries within a bucket in insertion order.
    // Key 0 is in bucket 0, and keys 200 and 457 both fall in bucket 200, in that order.
    EXPECT_EQ(walk(table), (std::vector<std::pair<u32, int>>{{0, 0}, {200, 2}, {457, 3}}));

    auto it = table.begin();
    for (int i = 0; i < 3; ++i)
        it.step();
    EXPECT_TRUE(it.isEnd());
    // The end position reports bucket 0 and index 0.
    EXPECT_EQ(it.bucket(), 0u);
    EXPECT_EQ(it.index(), 0u);
    it.step(); // stepping the end stays at the end
    EXPECT_TRUE(it.isEnd());

    // Starting in a later bucket when bucket 0 is empty.
    table.remove(0u);
    EXPECT_EQ(walk(table), (std::vector<std::pair<u32, int>>{{200, 2}, {457, 3}}));

    // Removing the current entry shifts the rest of its bucket down onto the iterator.
    it = table.begin();
    ASSERT_EQ(it.key(), 200u);
    // Removing 200 shifts 457 down to index 0 of bucket 200, which is the iterator's position, so
    // the iterator reads 457 without stepping.
    table.remove(it.key());
    EXPECT_EQ(it.key(), 457u);
}

TEST(THashTable, CopyIsIndependent)
{
    THashTable<String> table(13);
    for (const char* name : {"alpha", "beta", "gamma", "delta", "epsilon"})
        table.insert(hashstr(name), String(name));
    // The second entry's hash differs from alpha's by 13, the bucket count, so copy is exercised
    // on a bucket that can hold more than one entry.
    table.insert(hashstr("alpha") + 13, String("same bucket as alpha"));

    THashTable<String> copy;
    copy.insert(1, String("dropped"));
    // copy replaces the target's 257 buckets and its "dropped" entry with the source's 13-bucket
    // layout.
    copy.copy(table);
    EXPECT_EQ(copy.bucketCount(), 13u);
    for (u32 b = 0; b < 13; ++b)
    {
        // The copy must match bucket by bucket and in order, not just hold the same keys.
        ASSERT_EQ(copy.bucket(b).count(), table.bucket(b).count()) << b;
        for (u32 i = 0; i < table.bucket(b).count(); ++i)
        {
            EXPECT_EQ(copy.bucket(b)[i].key.hash, table.bucket(b)[i].key.hash);
            EXPECT_TRUE(copy.bucket(b)[i].value == table.bucket(b)[i].value);
        }
    }
    EXPECT_FALSE(copy.find(1, nullptr));

    copy.remove(hashstr("beta"));
    copy.insert(hashstr("zeta"), String("zeta"));
    *copy.get(hashstr("alpha")) = "changed";
    EXPECT_TRUE(table.find(hashstr("beta"), nullptr));
    EXPECT_FALSE(table.find(hashstr("zeta"), nullptr));
    EXPECT_STREQ(table.get(hashstr("alpha"))->c_str(), "alpha");

    THashTable<String> empty;
    // Copying a table with no buckets leaves the target with none.
    copy.copy(empty);
    EXPECT_EQ(copy.bucketCount(), 0u);
    EXPECT_TRUE(copy.begin().isEnd());
}

// ---------------------------------------------------------------- TLinkedList

namespace
{
// Walks the list both ways so that broken prev links show as well as broken next links.
std::vector<int> forwardAndCheckBackward(const TLinkedList<int>& list)
{
    std::vector<int> forward;
    // Builds the forward order from head to tail.
    for (auto* node = list.head(); node; node = node->next)
        forward.push_back(node->value);
    std::vector<int> backward;
    // Builds the backward walk in reverse, so that both walks should produce the same vector.
    for (auto* node = list.tail(); node; node = node->prev)
        backward.insert(backward.begin(), node->value);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(forward.size(), list.count());
    return forward;
}
} // namespace

TEST(TLinkedList, InsertAndRemoveKeepLinks)
{
    TLinkedList<int> list;
    // With a null position on an empty list, the new node becomes both head and tail.
    auto* one = list.insertAfter(1, nullptr);
    EXPECT_EQ(list.head(), one);
    EXPECT_EQ(list.tail(), one);
    // With a null position on a non-empty list, the value is appended at the tail, giving 1, 3,
    // and then 2 goes in after 1.
    auto* three = list.insertAfter(3, nullptr);
    list.insertAfter(2, one);
    auto* four = list.insertAfter(4, three);
    EXPECT_EQ(list.tail(), four);
    EXPECT_EQ(forwardAndCheckBackward(list), (std::vector<int>{1, 2, 3, 4}));

    // The three removals cover a middle node, the head and then the tail, and each one re-checks
    // the links in both directions.
    list.remove(three);
    EXPECT_EQ(forwardAndCheckBackward(list), (std::vector<int>{1, 2, 4}));
    list.remove(one);
    EXPECT_EQ(forwardAndCheckBackward(list), (std::vector<int>{2, 4}));
    list.remove(four);
    EXPECT_EQ(forwardAndCheckBackward(list), (std::vector<int>{2}));
    // Removing a null node does nothing.
    list.remove(nullptr);
    EXPECT_EQ(list.count(), 1u);

    // The copy is taken before clear, and it keeps its own node holding 2.
    TLinkedList<int> copy(list);
    list.clear();
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);
    EXPECT_EQ(forwardAndCheckBackward(list), std::vector<int>{});
    EXPECT_EQ(forwardAndCheckBackward(copy), (std::vector<int>{2}));
}

// ---------------------------------------------------------------- TFixedArray and TBitSet

TEST(TFixedArray, BoundedInsertion)
{
    TFixedArray<int, 4> array;
    array.pushBack(1);
    array.pushBack(3);
    // insertAfter index 0 places 2 between 1 and 3.
    array.insertAfter(2, 0);
    // Index 5 is past the count of 2, so nothing is inserted.
    array.insertAfter(9, 5); // past the count
    EXPECT_EQ(array.count(), 3u);
    array.insertAfter(4, 3); // equal to the count: appends
    ASSERT_EQ(array.count(), 4u);
    EXPECT_EQ((std::vector<int>(array.data(), array.data() + 4)), (std::vector<int>{1, 2, 3, 4}));

    // The array is at its fixed capacity of 4, so this pushBack and the next insertAfter are both
    // ignored, and index 3 still holds 4.
    array.pushBack(5);
    array.insertAfter(5, 0);
    EXPECT_EQ(array.count(), 4u);
    EXPECT_EQ(array[3], 4);

    // remove shifts the later elements down by one.
    array.remove(0);
    EXPECT_EQ((std::vector<int>(array.data(), array.data() + 3)), (std::vector<int>{2, 3, 4}));
}

TEST(TBitSet, SetResetCountAcrossWords)
{
    TBitSet<70> bits;
    // 70 bits need three 32-bit words.
    EXPECT_EQ(bits.wordCount(), 3u);
    // These bits sit on both sides of each word boundary: 31 and 32, 63 and 64.
    for (u32 i : {0u, 31u, 32u, 63u, 64u, 69u})
        bits.set(i);
    bits.set(70); // out of range
    EXPECT_EQ(bits.count(), 6u);
    EXPECT_TRUE(bits.test(32));
    EXPECT_FALSE(bits.test(33));
    EXPECT_FALSE(bits.test(70));
    bits.reset(31);
    bits.set(5, true);
    bits.set(0, false);
    // Bit 31 was reset and bit 0 cleared, while bit 5 was added. That leaves 5, 32, 63, 64 and 69.
    EXPECT_EQ(bits.count(), 5u);
    // Word 0 now holds only bit 5.
    EXPECT_EQ(bits.word(0), 1u << 5);
    bits.clear();
    EXPECT_EQ(bits.count(), 0u);
}

// ---------------------------------------------------------------- TSPSCQueue (one thread)

TEST(TSPSCQueue, FifoPeekAndEmpty)
{
    TSPSCQueue<int> queue;
    int out = 42;
    // dequeue on an empty queue returns false and leaves out untouched.
    EXPECT_FALSE(queue.dequeue(&out));
    EXPECT_EQ(out, 42);
    EXPECT_EQ(queue.peek(), nullptr);

    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(queue.enqueue(i));
    EXPECT_EQ(queue.count(), 3u);
    ASSERT_NE(queue.peek(), nullptr);
    EXPECT_EQ(*queue.peek(), 1);
    // peek returns the front element without removing it.
    EXPECT_EQ(queue.count(), 3u);

    // A null output discards the front element, here 1.
    EXPECT_TRUE(queue.dequeue(nullptr));
    std::vector<int> seen;
    while (queue.dequeue(&out))
        seen.push_back(out);
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    EXPECT_EQ(queue.count(), 0u);
    EXPECT_TRUE(queue.isEmpty());
}

TEST(TSPSCQueue, RecyclesNodesWithinTheCacheBound)
{
    TSPSCQueue<int, 128> queue;
    // A new queue allocates only the dummy node.
    EXPECT_EQ(queue.allocatedNodes(), 1u) << "only the dummy";
    EXPECT_EQ(queue.cachedNodes(), 0u);

    for (int i = 0; i < 10; ++i)
        queue.enqueue(i);
    // Ten queued elements need ten nodes beyond the dummy.
    EXPECT_EQ(queue.allocatedNodes(), 11u);
    while (queue.dequeue(nullptr))
    {
    }
    // Steady state: every further element reuses a consumed node.
    for (int round = 0; round < 1000; ++round)
    {
        queue.enqueue(round);
        queue.dequeue(nullptr);
    }
    // Each enqueue takes a node freed by the previous dequeue, so the total stays at 11.
    EXPECT_EQ(queue.allocatedNodes(), 11u);

    // A burst larger than the cache: at most 128 free nodes stay.
    for (int i = 0; i < 300; ++i)
        queue.enqueue(i);
    while (queue.dequeue(nullptr))
    {
    }
    queue.enqueue(0);
    // Draining the 300 keeps at most 128 free nodes and releases the rest. The following enqueue
    // takes one of them, leaving 127 cached.
    EXPECT_EQ(queue.cachedNodes(), 127u);
    EXPECT_EQ(queue.allocatedNodes(), 129u) << "divider, the new element and 127 cached";
}

TEST(TSPSCQueue, PreallocatedQueueNeverAllocatesUpToN)
{
    TSPSCQueue<int, 128, true> queue;
    // With preallocation, all 128 cache nodes plus the dummy exist from construction.
    EXPECT_EQ(queue.allocatedNodes(), 129u);
    EXPECT_EQ(queue.cachedNodes(), 128u);
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE(queue.enqueue(i));
    EXPECT_EQ(queue.allocatedNodes(), 129u);
    EXPECT_EQ(queue.cachedNodes(), 0u);

    TSPSCQueue<int, 4, true> small;
    // A capacity of 4 gives 4 cached nodes plus the dummy.
    EXPECT_EQ(small.allocatedNodes(), 5u);
}

TEST(TSPSCQueue, ConsumedValuesAreReleased)
{
    // The queue keeps no copy of a value once it is dequeued, so shared owners see it go.
    auto shared = std::make_shared<int>(7);
    TSPSCQueue<std::shared_ptr<int>> queue;
    queue.enqueue(shared);
    queue.enqueue(shared);
    // Each queued element holds its own reference, on top of the local shared pointer.
    EXPECT_EQ(shared.use_count(), 3);
    {
        std::shared_ptr<int> out;
        ASSERT_TRUE(queue.dequeue(&out));
        EXPECT_EQ(out.get(), shared.get());
    }
    // After out goes out of scope, only the still-queued element and shared remain as owners.
    EXPECT_EQ(shared.use_count(), 2);
    // A null output still releases the discarded value.
    queue.dequeue(nullptr);
    EXPECT_EQ(shared.use_count(), 1);
}

TEST(TSPSCQueue, DestructionReleasesEverything)
{
    const int before = String::getLiveCount();
    {
        TSPSCQueue<String, 8> queue;
        for (int i = 0; i < 20; ++i)
            queue.enqueue(String("queued"));
        // Twelve dequeues leave 8 elements queued and freed nodes in the cache, which is capped at
        // 8.
        for (int i = 0; i < 12; ++i)
            queue.dequeue(nullptr);
        // This enqueue reuses a cached node. Destruction must then release both queued and cached
        // Strings for the live count to return.
        queue.enqueue(String("after recycling"));
    }
    EXPECT_EQ(String::getLiveCount(), before);
}

TEST(TMPMCQueue, ClearDropsQueuedValues)
{
    TMPMCQueue<int> queue;
    for (int i = 0; i < 5; ++i)
        queue.enqueue(i);
    EXPECT_EQ(queue.count(), 5u);
    // clear empties the queue, and the queue stays usable for later enqueue and dequeue.
    queue.clear();
    EXPECT_EQ(queue.count(), 0u);
    int out = -1;
    EXPECT_FALSE(queue.dequeue(&out));
    queue.enqueue(9);
    ASSERT_TRUE(queue.dequeue(&out));
    EXPECT_EQ(out, 9);
}
