#pragma once

#include "core/Types.h"

#include <cstddef>

namespace ZORBEL
{
// The value of a reply's Content-Range field in its byte form: "bytes FIRST-LAST/TOTAL", where
// TOTAL may be "*" (unknown), or "bytes */TOTAL" (the answer to a range that cannot be served).
struct ContentRange
{
    static constexpr u64 UNKNOWN_TOTAL = ~u64(0);

    bool hasRange = false; // false for "bytes */TOTAL"
    u64 first = 0;
    u64 last = 0;
    u64 total = UNKNOWN_TOTAL;

    // Parses `length` bytes of field value (surrounding white space allowed). False, leaving
    // `out` unspecified, for anything else: another unit, a last byte before the first, a range
    // that does not lie inside a known total, numbers beyond 64 bits.
    static bool parse(const char* text, std::size_t length, ContentRange& out);
};
} // namespace ZORBEL
