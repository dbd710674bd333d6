#pragma once

#include "core/Stream.h"
#include "core/Types.h"

namespace ZORBEL
{
// Passes reads and writes through to another stream and remembers whether any of them moved
// fewer items than asked. Readers of records made of many small fields (strings, handles) use it
// to tell a whole record from a cut one without checking every field.
class CheckedStream : public Stream
{
public:
    explicit CheckedStream(Stream* inner) : m_inner(inner) {}

    u32 readBuffer(void* dst, u32 size, u32 count) override
    {
        const u32 done = m_inner ? m_inner->readBuffer(dst, size, count) : 0;
        if (done != count)
            m_short = true;
        return done;
    }
    u32 writeBuffer(const void* src, u32 size, u32 count) override
    {
        const u32 done = m_inner ? m_inner->writeBuffer(src, size, count) : 0;
        if (done != count)
            m_short = true;
        return done;
    }

    // True once a transfer came up short (or there is no stream underneath).
    bool isShort() const { return m_short || !m_inner; }

private:
    Stream* m_inner; // not owned
    bool m_short = false;
};
} // namespace ZORBEL
