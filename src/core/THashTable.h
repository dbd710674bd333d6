#pragma once

#include "core/TArray.h"
#include "core/Types.h"

#include <new>

namespace ZORBEL
{
// Hash table keyed by a 32-bit hash (usually hashstr of a name). Fixed bucket count, chosen
// at the first insertion or by init(); never rehashes. Each bucket is a TArray searched linearly.
// Tables of owned pointers do not delete them: owners walk the table first.
template <typename T> class THashTable
{
public:
    static constexpr u32 DEFAULT_BUCKETS = 257;

    struct Key
    {
        u32 hash;
    };

    struct Entry
    {
        Key key{0};
        T value{};
    };

    using Bucket = TArray<Entry>;

    // Walks the entries bucket by bucket, each bucket in insertion order. A null table is the end.
    class Iterator
    {
    public:
        Iterator() = default;
        Iterator(THashTable* table, u32 bucket, u32 index) : m_table(table), m_bucket(bucket), m_index(index)
        {
        }

        bool isEnd() const { return m_table == nullptr; }
        explicit operator bool() const { return m_table != nullptr; }

        void step()
        {
            if (!m_table)
                return;
            ++m_index;
            if (m_bucket < m_table->m_bucketCount && m_index < m_table->m_buckets[m_bucket].count())
                return;
            m_index = 0;
            for (++m_bucket; m_bucket < m_table->m_bucketCount; ++m_bucket)
            {
                if (m_table->m_buckets[m_bucket].count() > 0)
                    return;
            }
            m_table = nullptr;
            m_bucket = 0;
        }

        Entry& entry() const { return m_table->m_buckets[m_bucket][m_index]; }
        u32 key() const { return entry().key.hash; }
        T& value() const { return entry().value; }
        u32 bucket() const { return m_bucket; }
        u32 index() const { return m_index; }

    private:
        THashTable* m_table = nullptr;
        u32 m_bucket = 0;
        u32 m_index = 0;
    };

    THashTable() = default;
    explicit THashTable(u32 buckets) { init(buckets); }
    THashTable(const THashTable& other) { copy(other); }
    ~THashTable() { deallocate(); }

    THashTable& operator=(const THashTable& other)
    {
        copy(other);
        return *this;
    }

    // Makes nextPrime(n) empty buckets; only for a table without buckets.
    void init(u32 n)
    {
        if (n == 0 || m_buckets)
            return;
        const u32 count = nextPrime(n);
        m_buckets = new (std::nothrow) Bucket[count];
        m_bucketCount = m_buckets ? count : 0;
    }

    void insert(const Key& key, const T& value) { insert(key.hash, value); }
    void insert(u32 hash, const T& value)
    {
        if (!m_buckets)
            init(DEFAULT_BUCKETS);
        if (!m_buckets)
            return;
        if (T* existing = get(hash))
        {
            *existing = value;
            return;
        }
        m_buckets[hash % m_bucketCount].pushBack(Entry{{hash}, value});
    }

    bool find(const Key& key, T* out) const { return find(key.hash, out); }
    bool find(u32 hash, T* out) const
    {
        const Entry* entry = lookup(hash);
        if (!entry)
            return false;
        if (out)
            *out = entry->value;
        return true;
    }

    // Pointer to the stored value, or null; valid until the table changes.
    T* get(u32 hash) { return const_cast<T*>(lookupValue(hash)); }
    const T* get(u32 hash) const { return lookupValue(hash); }

    void remove(const Key& key) { remove(key.hash); }
    void remove(u32 hash)
    {
        if (!m_buckets)
            return;
        Bucket& bucket = m_buckets[hash % m_bucketCount];
        const u32 n = bucket.count();
        for (u32 i = 0; i < n; ++i)
        {
            if (bucket[i].key.hash == hash)
            {
                bucket.remove(i);
                return;
            }
        }
    }

    // Empties every bucket; the buckets stay.
    void clear()
    {
        for (u32 i = 0; i < m_bucketCount; ++i)
            m_buckets[i].clear();
    }

    void copy(const THashTable& other)
    {
        if (&other == this)
            return;
        deallocate();
        if (!other.m_buckets)
            return;
        m_buckets = new (std::nothrow) Bucket[other.m_bucketCount];
        if (!m_buckets)
            return;
        m_bucketCount = other.m_bucketCount;
        for (u32 i = 0; i < m_bucketCount; ++i)
            m_buckets[i].copy(other.m_buckets[i]);
    }

    void deallocate()
    {
        delete[] m_buckets;
        m_buckets = nullptr;
        m_bucketCount = 0;
    }

    Iterator begin()
    {
        if (!m_buckets)
            return Iterator();
        Iterator it(this, 0, 0);
        // An empty first bucket: step on to the first entry of a later one.
        if (m_buckets[0].count() == 0)
            it.step();
        return it;
    }

    // Number of entries over all buckets.
    u32 count() const
    {
        u32 total = 0;
        for (u32 i = 0; i < m_bucketCount; ++i)
            total += m_buckets[i].count();
        return total;
    }
    u32 bucketCount() const { return m_bucketCount; }
    const Bucket& bucket(u32 index) const { return m_buckets[index]; }

    // Smallest prime at or above n (0, 1 and 2 are returned as they are).
    static u32 nextPrime(u32 n)
    {
        if (n < 3)
            return n;
        if ((n & 1) == 0)
            ++n;
        if (n < 9)
            return n;
        for (;;)
        {
            bool composite = false;
            for (u32 d = 3;; d += 2)
            {
                const u32 q = n / d;
                if (q < d)
                    break;
                if (q * d == n)
                {
                    composite = true;
                    break;
                }
            }
            if (!composite)
                return n;
            n += 2;
        }
    }

private:
    const Entry* lookup(u32 hash) const
    {
        if (!m_buckets)
            return nullptr;
        const Bucket& bucket = m_buckets[hash % m_bucketCount];
        const u32 n = bucket.count();
        for (u32 i = 0; i < n; ++i)
        {
            if (bucket[i].key.hash == hash)
                return &bucket[i];
        }
        return nullptr;
    }
    const T* lookupValue(u32 hash) const
    {
        const Entry* entry = lookup(hash);
        return entry ? &entry->value : nullptr;
    }

    Bucket* m_buckets = nullptr;
    u32 m_bucketCount = 0;
};
} // namespace ZORBEL
