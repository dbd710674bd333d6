#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"

#include <atomic>
#include <new>

namespace ZORBEL
{
// Lock-free queue for exactly one producer thread and one consumer thread.
//
// The nodes form one list first -> ... -> divider -> ... -> last. Nodes up to divider have been
// consumed and wait for the producer to recycle them; the nodes after divider hold queued values,
// so the queue is empty when divider has no successor. The producer owns first, last and the
// node cache and recycles consumed nodes inside enqueue, keeping up to N of them, so the steady
// state allocates nothing; with preallocate set the cache starts full.
//
// The two hand-overs are a release store matched by an acquire load: a node linked by the producer
// (its value written before the link) and divider moved by the consumer (the value read out
// before the move, so that the producer may recycle the node). Each pointer has one writer, and
// nothing else is ordered between the two sides, so a full barrier per link would buy nothing.
// The fill level is two running totals, each written by one side only, so neither side writes a
// cache line the other one writes.
template <typename T, u32 N = 128, bool preallocate = false> class TSPSCQueue : public NonCopyable
{
public:
    TSPSCQueue()
    {
        Node* dummy = allocNode();
        m_first = dummy;
        m_last = dummy;
        m_divider.store(dummy);
        if constexpr (preallocate)
        {
            for (u32 i = 0; i < N; ++i)
            {
                Node* node = allocNode();
                if (!node)
                    break;
                m_cache[m_cacheCount++] = node;
            }
        }
    }

    ~TSPSCQueue()
    {
        Node* node = m_first;
        while (node)
        {
            Node* next = node->next.load(std::memory_order_relaxed);
            delete node;
            node = next;
        }
        for (u32 i = 0; i < m_cacheCount; ++i)
            delete m_cache[i];
    }

    // Producer only. False when no node could be had.
    bool enqueue(const T& value)
    {
        if (!m_last) // the dummy node could not be made
            return false;
        Node* divider = m_divider.load(std::memory_order_acquire);
        while (m_first != divider)
        {
            Node* consumed = m_first;
            m_first = consumed->next.load(std::memory_order_relaxed);
            delNode(consumed);
        }
        Node* node = newNode(value);
        if (!node)
            return false;
        m_last->next.store(node, std::memory_order_release);
        m_last = node;
        // Counted once linked, so a consumer that sees the count can always take the value; the
        // consumed total may pass the queued one for a moment, which count() reads as empty.
        m_enqueued.store(m_enqueued.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        return true;
    }

    // Consumer only. False (out untouched) when empty.
    bool dequeue(T* out)
    {
        Node* divider = m_divider.load(std::memory_order_relaxed);
        if (!divider)
            return false;
        Node* next = divider->next.load(std::memory_order_acquire);
        if (!next)
            return false;
        if (out)
            *out = next->value;
        m_divider.store(next, std::memory_order_release);
        m_dequeued.store(m_dequeued.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        // The new divider is a consumed node; drop what it held now rather than at recycling.
        next->value = T();
        return true;
    }

    // Consumer only. The next value without taking it, or null when empty.
    T* peek()
    {
        Node* divider = m_divider.load(std::memory_order_relaxed);
        if (!divider)
            return nullptr;
        Node* next = divider->next.load(std::memory_order_acquire);
        return next ? &next->value : nullptr;
    }

    // Exact on either side while the other is idle; otherwise an approximate fill level.
    u32 count() const
    {
        // Consumed first: it never passes the queued total read after it.
        const u32 dequeued = m_dequeued.load(std::memory_order_acquire);
        const u32 enqueued = m_enqueued.load(std::memory_order_acquire);
        const i32 difference = static_cast<i32>(enqueued - dequeued);
        return difference > 0 ? static_cast<u32>(difference) : 0;
    }
    // Producer or consumer only: another thread could see the divider node recycled under it.
    bool isEmpty() const
    {
        Node* divider = m_divider.load(std::memory_order_acquire);
        return !divider || divider->next.load(std::memory_order_acquire) == nullptr;
    }

    // Producer-side figures (read only while the producer is idle): free nodes kept for reuse,
    // and nodes the queue owns in all (list and cache).
    u32 cachedNodes() const { return m_cacheCount; }
    u32 allocatedNodes() const { return m_allocated; }
    static constexpr u32 cacheSize() { return N; }

private:
    struct Node
    {
        std::atomic<Node*> next{nullptr};
        T value{};
    };

    Node* allocNode()
    {
        Node* node = new (std::nothrow) Node;
        if (node)
            ++m_allocated;
        return node;
    }

    Node* newNode(const T& value)
    {
        Node* node = m_cacheCount > 0 ? m_cache[--m_cacheCount] : allocNode();
        if (!node)
            return nullptr;
        node->next.store(nullptr, std::memory_order_relaxed);
        node->value = value;
        return node;
    }

    void delNode(Node* node)
    {
        if (m_cacheCount < N)
        {
            m_cache[m_cacheCount++] = node;
            return;
        }
        delete node;
        --m_allocated;
    }

    // Producer side.
    Node* m_cache[N]{};
    u32 m_cacheCount = 0;
    u32 m_allocated = 0;
    Node* m_first = nullptr;
    Node* m_last = nullptr;
    alignas(64) std::atomic<u32> m_enqueued{0};
    // Consumer side.
    alignas(64) std::atomic<Node*> m_divider{nullptr};
    std::atomic<u32> m_dequeued{0};
};
} // namespace ZORBEL
