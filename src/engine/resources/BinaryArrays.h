#pragma once

#include "core/Stream.h"
#include "core/TArray.h"
#include "core/Types.h"

#include <type_traits>

namespace ZORBEL
{
// Reads and writes of counted plain-data arrays for the asset formats. Counts come from files, so
// an array is never sized from its count alone: it grows as the elements actually arrive, and a
// count larger than the data fails once the stream runs dry.
namespace BinaryArrays
{
// Elements are read in blocks of about this many bytes.
constexpr u32 READ_CHUNK_BYTES = 64 * 1024;

// Replaces out's contents with count elements read from the stream; false (out holding what
// arrived) when the stream ends early or memory runs out.
template <typename T> bool read(Stream* stream, TArray<T>& out, u32 count)
{
    static_assert(std::is_trivially_copyable_v<T>);
    out.clear();
    if (count == 0)
        return true;
    if (!stream)
        return false;
    constexpr u32 CHUNK = READ_CHUNK_BYTES / sizeof(T) > 0 ? READ_CHUNK_BYTES / sizeof(T) : 1;
    u32 done = 0;
    while (done < count)
    {
        const u32 want = count - done < CHUNK ? count - done : CHUNK;
        if (out.capacity() < done + want)
        {
            // Doubling keeps the copies linear; the count bounds the last step.
            u32 grown = out.capacity() * 2;
            if (grown < done + want)
                grown = done + want;
            if (grown > count)
                grown = count;
            out.setCount(done);
            out.reserve(grown, true);
            if (out.capacity() < grown)
                return false;
        }
        out.setCount(done + want);
        const u32 got = stream->readBuffer(out.data() + done, sizeof(T), want);
        done += got < want ? got : want;
        out.setCount(done);
        if (got < want)
            return false;
    }
    return true;
}

// Writes the elements in one call; false when the stream takes fewer.
template <typename T> bool write(Stream* stream, const TArray<T>& in)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (in.isEmpty())
        return true;
    return stream && stream->writeBuffer(in.data(), sizeof(T), in.count()) == in.count();
}

template <typename T> bool readValue(Stream* stream, T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    return stream && stream->readBuffer(&value, sizeof(T), 1) == 1;
}

template <typename T> bool writeValue(Stream* stream, const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    return stream && stream->writeBuffer(&value, sizeof(T), 1) == 1;
}
} // namespace BinaryArrays
} // namespace ZORBEL
