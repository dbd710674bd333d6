// The byte ring driven by one thread through a sequence of writer and reader calls decoded from
// the input, against a model of the byte stream: every span read must hold exactly the bytes
// written at those stream positions, in order, none lost, none repeated.
//
// Input: capacity (u16), overlap (u16), minimum chunk (u8), then operations of one byte each,
// followed by a u16 size for the commits and releases.

#include "FuzzSupport.h"

#include "core/SPSCCircularBuffer.h"

#include <algorithm>
#include <memory>

using namespace ZORBEL;
using namespace ZORBEL::fuzz;

namespace
{
constexpr int MAX_OPS = 4096;

// The byte the stream holds at a position, so a misplaced, repeated or lost byte shows.
u8 streamByte(u64 position, u32 salt)
{
    const u64 mixed = (position + 1 + salt) * 0x9E3779B97F4A7C15ull;
    return static_cast<u8>(mixed >> 56);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const u32 capacity = in.u16() % 8192;
    const u32 overlap = in.u16() % 1024;
    const u32 minChunk = in.u8();
    const u32 salt = capacity * 31 + overlap;

    // Memory of exactly the ring's capacity, handed to it, so a span past either end is caught.
    std::unique_ptr<char[]> memory(new char[capacity ? capacity : 1]);
    SPSCCircularBuffer ring(capacity, memory.get(), overlap, minChunk);
    const u32 usable = ring.getUsable();
    const u32 effectiveOverlap = ring.getOverlap();
    const u32 effectiveChunk = ring.getMinChunk();
    if (ring.getCapacity() == 0)
    {
        u32 span = 1;
        FUZZ_CHECK(ring.lockWrite(span) == nullptr && span == 0);
        FUZZ_CHECK(ring.lockRead(span) == nullptr && span == 0);
        return 0;
    }
    const char* base = memory.get();

    u64 written = 0;   // stream position of the next byte committed
    u64 read = 0;      // stream position of the next byte released
    u32 writeLeft = 0; // bytes of the last write span not yet committed
    u32 readLeft = 0;  // bytes of the last read span not yet released

    for (int op = 0; op < MAX_OPS && !in.empty(); ++op)
    {
        const u8 code = in.u8();
        switch (code % 5)
        {
        case 0:
        {
            u32 span = 0;
            char* out = ring.lockWrite(span);
            if (!out)
            {
                FUZZ_CHECK(span == 0);
                writeLeft = 0;
                break;
            }
            // Spans lie in the usable part: the writer never reaches into the margin.
            FUZZ_CHECK(span >= effectiveChunk);
            FUZZ_CHECK(out >= base && out + span <= base + usable);
            FUZZ_CHECK(written - read + span <= usable);
            for (u32 i = 0; i < span; ++i)
                out[i] = static_cast<char>(streamByte(written + i, salt));
            writeLeft = span;
            break;
        }
        case 1:
        {
            // Commits beyond the span are cut to it.
            const u32 amount = in.u16();
            ring.unlockWrite(amount);
            const u32 committed = std::min(amount, writeLeft);
            writeLeft -= committed;
            written += committed;
            break;
        }
        case 2:
        {
            u32 span = 0;
            const char* at = ring.lockRead(span);
            if (!at)
            {
                FUZZ_CHECK(span == 0);
                // Without an overlap a read is refused only when nothing is committed.
                if (effectiveOverlap == 0)
                    FUZZ_CHECK(read == written);
                readLeft = 0;
                break;
            }
            FUZZ_CHECK(span >= std::max<u32>(effectiveOverlap, 1));
            FUZZ_CHECK(at >= base && at + span <= base + ring.getCapacity());
            FUZZ_CHECK(read + span <= written);
            for (u32 i = 0; i < span; ++i)
            {
                if (static_cast<u8>(at[i]) != streamByte(read + i, salt))
                {
                    std::fprintf(stderr, "byte %llu of the stream read wrong\n",
                                 static_cast<unsigned long long>(read + i));
                    __builtin_trap();
                }
            }
            readLeft = span;
            break;
        }
        case 3:
        {
            const u32 amount = in.u16();
            ring.unlockRead(amount);
            const u32 released = std::min(amount, readLeft);
            readLeft -= released;
            read += released;
            break;
        }
        default:
            // Only while neither side holds a span.
            if ((code & 0xF0) == 0xF0)
            {
                ring.reset();
                read = written;
                writeLeft = readLeft = 0;
            }
            break;
        }

        // The levels the ring reports follow the model.
        const u64 used = written - read;
        FUZZ_CHECK(used <= usable);
        FUZZ_CHECK(ring.getUsed() == (used < effectiveOverlap ? 0 : used));
        const u64 free = usable - used;
        FUZZ_CHECK(ring.getFree() == (free < effectiveChunk ? 0 : free));
    }
    return 0;
}
