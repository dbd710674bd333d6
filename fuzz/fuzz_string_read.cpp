// String::read over untrusted records (a u32 length, then the bytes): the declared length is
// trusted only as far as bytes arrive.

#include "FuzzSupport.h"

#include "core/MemoryStream.h"
#include "core/String.h"

#include <cstring>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryStream stream;
    if (size > 0 && stream.writeBuffer(data, 1, static_cast<u32>(size)) != size)
        return 0;
    stream.setPosition(0);

    // One string reads record after record, so each read also replaces earlier text.
    String text;
    for (int records = 0; records < 16; ++records)
    {
        const u32 start = stream.getPosition();
        if (size - start < 4)
            break;
        u32 declared;
        std::memcpy(&declared, data + start, 4);
        const u32 available = static_cast<u32>(size) - start - 4;
        const u32 expected = declared < available ? declared : available;

        const u32 got = text.read(&stream);
        FUZZ_CHECK(got == expected);
        FUZZ_CHECK(stream.getPosition() == start + 4 + got);
        // The text is the bytes read, up to the first NUL among them.
        const char* bytes = reinterpret_cast<const char*>(data + start + 4);
        FUZZ_CHECK(text.length() == strnlen(bytes, got));
        FUZZ_CHECK(std::memcmp(text.c_str(), bytes, text.length()) == 0);
        FUZZ_CHECK(text.length() <= text.capacity());

        // Written again it reads back the same.
        MemoryStream again;
        text.write(&again);
        again.setPosition(0);
        String back;
        FUZZ_CHECK(back.read(&again) == text.length());
        FUZZ_CHECK(back == text);
    }
    return 0;
}
