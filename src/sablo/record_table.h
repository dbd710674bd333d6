#pragma once

#include "core/String.h"
#include "core/THashTable.h"
#include "core/Types.h"

#include <memory>
#include <vector>

namespace sablo
{
// What every story component's native record carries so that it can be destroyed from inside a
// script callback of its own update: the count of updates of it running, and whether it was
// destroyed meanwhile.
struct StoryRecord
{
    ZORBEL::u32 busy = 0;
    bool destroyed = false;
};

// The records of one kind of component, keyed by the hashstr of the component's name, owned here.
// A record destroyed while one of its updates runs (further up the stack) leaves the index at once
// but is freed only when the outermost of those updates ends (RecordUse).
template <typename T> class RecordUse;

template <typename T> class RecordTable
{
public:
    T* find(const char* name) const
    {
        T* record = nullptr;
        m_index.find(ZORBEL::hashstr(name), &record);
        return record;
    }
    T* findOrCreate(const char* name)
    {
        if (T* existing = find(name))
            return existing;
        m_owned.push_back(std::make_unique<T>());
        T* record = m_owned.back().get();
        m_index.insert(ZORBEL::hashstr(name), record);
        return record;
    }
    // The record held for the caller's scope (see RecordUse): what a native function works on
    // while it reads a script's table, whose metamethods may destroy the record meanwhile.
    RecordUse<T> use(const char* name) { return RecordUse<T>(this, find(name)); }
    RecordUse<T> useOrCreate(const char* name) { return RecordUse<T>(this, findOrCreate(name)); }
    // unlink(record) is called first, so that nothing else keeps pointing at it.
    template <typename Unlink> void destroy(const char* name, Unlink unlink)
    {
        T* record = find(name);
        if (!record)
            return;
        m_index.remove(ZORBEL::hashstr(name));
        retire(record, unlink);
    }
    template <typename Unlink> void destroyAll(Unlink unlink)
    {
        for (auto it = m_index.begin(); !it.isEnd(); it.step())
            retire(it.value(), unlink);
        m_index.clear();
    }
    // Frees a destroyed record once nothing runs it any more.
    void collect(T* record)
    {
        if (record->busy != 0 || !record->destroyed)
            return;
        for (size_t i = 0; i < m_owned.size(); ++i)
        {
            if (m_owned[i].get() == record)
            {
                m_owned.erase(m_owned.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }
    // Every record still alive, destroyed ones that are still running included: links to a record
    // going away must be cleared in those too.
    template <typename F> void forEach(F f)
    {
        for (const std::unique_ptr<T>& record : m_owned)
            f(record.get());
    }

private:
    template <typename Unlink> void retire(T* record, Unlink unlink)
    {
        if (record->destroyed)
            return;
        record->destroyed = true;
        unlink(record);
        collect(record);
    }

    ZORBEL::THashTable<T*> m_index{ZORBEL::THashTable<T*>::DEFAULT_BUCKETS};
    std::vector<std::unique_ptr<T>> m_owned;
};

// Marks a record as running for the scope; the record is freed at the end of the outermost use
// when it was destroyed meanwhile. A use of no record (null) holds nothing. Writes to a record
// destroyed meanwhile are lost with it.
template <typename T> class RecordUse
{
public:
    RecordUse(RecordTable<T>* table, T* record) : m_table(table), m_record(record)
    {
        if (m_record)
            ++m_record->busy;
    }
    ~RecordUse()
    {
        if (!m_record)
            return;
        --m_record->busy;
        if (m_table)
            m_table->collect(m_record);
    }
    RecordUse(const RecordUse&) = delete;
    RecordUse& operator=(const RecordUse&) = delete;

    T* get() const { return m_record; }
    T* operator->() const { return m_record; }
    T& operator*() const { return *m_record; }
    explicit operator bool() const { return m_record != nullptr; }

private:
    RecordTable<T>* m_table;
    T* m_record;
};
} // namespace sablo
