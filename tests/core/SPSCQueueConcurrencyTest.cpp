/*
 * Runs TSPSCQueue and TMPMCQueue under real threads. One producer and one consumer check order,
 * heap-owning String values cross threads, and several producers and consumers check that each
 * value arrives exactly once. A last test has a consumer trust count() before dequeueing. Each
 * side yields when the queue refuses an operation, and every test joins its threads before
 * checking results.
 */
#include "core/String.h"
#include "core/TMPMCQueue.h"
#include "core/TSPSCQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace ZORBEL;

namespace
{
// Values 0 to total-1 are sent in order, so a single consumer can check order against a running
// counter; a refused enqueue is retried until it succeeds.
template <typename TQueue> void moveInOrder(TQueue& queue, u32 total)
{
    std::thread producer(
        [&]
        {
            for (u32 i = 0; i < total; ++i)
            {
                while (!queue.enqueue(i))
                    std::this_thread::yield();
            }
        });
    u32 expected = 0;
    u32 value = 0;
    bool inOrder = true;
    while (expected < total)
    {
        if (queue.dequeue(&value))
        {
            inOrder = inOrder && value == expected;
            ++expected;
        }
        else
        {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    // Once every value is taken, the queue must report empty both by count and by dequeue.
    EXPECT_EQ(queue.count(), 0u);
    EXPECT_FALSE(queue.dequeue(&value));
}

// The text of item i; every seventh is too long for the inline buffer.
void describeItem(String& out, int i)
{
    out.format("item %d %s", i,
               i % 7 == 0
                   ? "with a long tail that does not fit the inline buffer of ninety-six characters at all"
                   : "");
}
} // namespace

TEST(SPSCQueueConcurrency, MovesItemsInOrder)
{
    TSPSCQueue<u32> queue;
    moveInOrder(queue, 200000);
    // Whatever the interleaving, the producer keeps at most 128 free nodes besides the live ones.
    EXPECT_LE(queue.cachedNodes(), 128u);
}

TEST(SPSCQueueConcurrency, PreallocatedMovesItemsInOrder)
{
    TSPSCQueue<u32, 128, true> queue;
    moveInOrder(queue, 200000);
}

TEST(SPSCQueueConcurrency, OwningValuesCrossThreads)
{
    // Values with heap buffers: the consumer clears consumed nodes while the producer recycles.
    TSPSCQueue<String> queue;
    constexpr int total = 20000;
    std::thread producer(
        [&]
        {
            String text;
            for (int i = 0; i < total; ++i)
            {
                describeItem(text, i);
                queue.enqueue(text);
            }
        });
    int received = 0;
    int mismatches = 0;
    String out;
    String expected;
    while (received < total)
    {
        if (!queue.dequeue(&out))
        {
            std::this_thread::yield();
            continue;
        }
        // The expected text is rebuilt from the receive count, so this also checks that items
        // arrive in order.
        describeItem(expected, received);
        mismatches += out == expected ? 0 : 1;
        ++received;
    }
    producer.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(MPMCQueueConcurrency, EveryItemArrivesOnce)
{
    TMPMCQueue<u32> queue;
    constexpr u32 producers = 4;
    constexpr u32 consumers = 3;
    constexpr u32 perProducer = 20000;
    constexpr u32 total = producers * perProducer;
    // Producer p sends p * perProducer up to p * perProducer + perProducer - 1, so the values
    // cover 0 to total-1 without overlap and can index seen directly.
    std::vector<std::atomic<u32>> seen(total);
    std::atomic<u32> received{0};

    std::vector<std::thread> threads;
    for (u32 p = 0; p < producers; ++p)
    {
        threads.emplace_back(
            [&, p]
            {
                for (u32 i = 0; i < perProducer; ++i)
                    queue.enqueue(p * perProducer + i);
            });
    }
    for (u32 c = 0; c < consumers; ++c)
    {
        threads.emplace_back(
            [&]
            {
                u32 value = 0;
                // Each consumer stops once the consumers together have taken total values.
                while (received.load() < total)
                {
                    if (queue.dequeue(&value))
                    {
                        seen[value].fetch_add(1);
                        received.fetch_add(1);
                    }
                    else
                    {
                        std::this_thread::yield();
                    }
                }
            });
    }
    for (auto& thread : threads)
        thread.join();

    // A value seen zero times was lost and one seen twice was handed out twice; both count as
    // wrong.
    u32 wrong = 0;
    for (u32 i = 0; i < total; ++i)
        wrong += seen[i].load() == 1 ? 0 : 1;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(queue.count(), 0u);
}

// A consumer that polls the fill level (as the job queues' result collectors do) must always
// find a value behind a non-zero count.
TEST(SPSCQueueConcurrency, ACountedValueCanAlwaysBeTaken)
{
    TSPSCQueue<u32> queue;
    constexpr u32 total = 100000;
    std::thread producer(
        [&]
        {
            for (u32 i = 0; i < total; ++i)
            {
                while (!queue.enqueue(i))
                    std::this_thread::yield();
            }
        });
    u32 taken = 0;
    u32 emptyAfterCount = 0;
    u32 value = 0;
    while (taken < total)
    {
        // Spins without yielding while the count is 0; a dequeue is tried only after a non-zero
        // count.
        if (queue.count() == 0)
            continue;
        if (queue.dequeue(&value))
            ++taken;
        else
            ++emptyAfterCount;
    }
    producer.join();
    // A failed dequeue after a non-zero count would mean count() ran ahead of the values the
    // consumer can take.
    EXPECT_EQ(emptyAfterCount, 0u);
}
