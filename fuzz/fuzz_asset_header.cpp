// The 12-byte asset header over untrusted bytes: the reader takes at most three words, answers
// the third (0 when the stream ends before it) and never fails; what it reads back from a header
// the writer made is the version written.

#include "FuzzSupport.h"

#include "core/MemoryStream.h"
#include "engine/resources/Resource.h"

#include <cstdint>
#include <cstring>

using namespace ZORBEL;

namespace
{
class HeaderResource : public Resource
{
    ZORBEL_RTTI(HeaderResource, Resource)

public:
    bool onLoad(const char*, u32) override { return false; }
    void onUnload() override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x7FFFFFFF)
        return 0;
    MemoryStream stream;
    if (size && stream.writeBuffer(data, 1, u32(size)) != size)
        return 0;
    stream.setPosition(0);
    HeaderResource resource;
    const u32 version = resource.readBinaryHeader(&stream, 0, 0xFFFFFFFF);
    u32 expected = 0;
    if (size >= 12)
        std::memcpy(&expected, data + 8, 4);
    FUZZ_CHECK(version == expected);
    FUZZ_CHECK(stream.getPosition() == (size >= 12 ? 12u : u32(size / 4 * 4)));
    FUZZ_CHECK(resource.getStatus() == Resource::STATUS_UNLOADED);

    MemoryStream written;
    FUZZ_CHECK(resource.writeBinaryHeader(&written, version));
    FUZZ_CHECK(written.size() == Resource::ASSET_HEADER_SIZE);
    u32 magic = 0;
    std::memcpy(&magic, written.data(), 4);
    FUZZ_CHECK(magic == Resource::ASSET_MAGIC);
    written.setPosition(0);
    FUZZ_CHECK(resource.readBinaryHeader(&written, version, version) == version);
    return 0;
}
