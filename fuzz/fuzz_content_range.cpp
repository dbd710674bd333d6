// Content-Range field values as a server sends them with a 206 or a 416: whatever parses is a
// byte range inside its total (or a bare total), and parsing never reads past the given length.

#include "FuzzSupport.h"

#include "core/network/ContentRange.h"

#include <cstring>
#include <memory>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that a read past the length is caught.
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    if (size > 0)
        std::memcpy(text.get(), data, size);
    ContentRange range;
    if (!ContentRange::parse(text.get(), size, range))
        return 0;
    if (range.hasRange)
    {
        FUZZ_CHECK(range.first <= range.last);
        FUZZ_CHECK(range.total == ContentRange::UNKNOWN_TOTAL || range.last < range.total);
    }
    else
    {
        FUZZ_CHECK(range.total != ContentRange::UNKNOWN_TOTAL);
    }
    return 0;
}
