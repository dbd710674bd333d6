// Uri::read over untrusted serialised records: a record is taken only when it is exactly what
// writing its URI gives, and a refused one leaves the URI as it was.

#include "FuzzSupport.h"

#include "core/MemoryStream.h"
#include "core/Uri.h"

#include <cstring>
#include <string>

using namespace ZORBEL;

namespace
{
struct Snapshot
{
    std::string text;
    bool valid;
    u32 hash, kind, length, bufferSize;

    explicit Snapshot(const Uri& uri)
        : text(uri.text()), valid(uri.isValid()), hash(uri.hash()), kind(uri.kind()), length(uri.length()),
          bufferSize(uri.bufferSize())
    {
    }
    bool operator==(const Snapshot&) const = default;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryStream stream;
    if (size > 0 && stream.writeBuffer(data, 1, static_cast<u32>(size)) != size)
        return 0;
    stream.setPosition(0);

    // Records follow one another; reading stops at the first refused one.
    Uri uri;
    for (int records = 0; records < 16; ++records)
    {
        const u32 start = stream.getPosition();
        const Snapshot before(uri);
        if (uri.read(&stream) != 1)
        {
            FUZZ_CHECK(Snapshot(uri) == before);
            break;
        }
        const u32 end = stream.getPosition();

        // Taken records hold together: writing the URI again gives the same bytes.
        MemoryStream again;
        FUZZ_CHECK(uri.write(&again) == 1);
        FUZZ_CHECK(again.size() == end - start);
        FUZZ_CHECK(std::memcmp(again.data(), data + start, end - start) == 0);

        // And the text parses to the same URI.
        const Uri parsed(uri.text());
        FUZZ_CHECK(parsed.isValid() == uri.isValid() && parsed.hash() == uri.hash() &&
                   parsed.kind() == uri.kind());
        FUZZ_CHECK(std::strlen(uri.text()) == uri.length());
        const Uri copy(uri);
        FUZZ_CHECK(std::strcmp(copy.text(), uri.text()) == 0);
    }
    return 0;
}
