// The flipbook reader over untrusted files, without a flipbook manager or a device: whatever it
// accepts has at least one frame, a decode buffer its rules know, and every frame decodes into
// that buffer without writing past it (a damaged block shows as zeros). Whatever it refuses
// holds nothing.

#include "FuzzSupport.h"

#include "core/MemoryStream.h"
#include "engine/flipbooks/Flipbook.h"

#include <memory>
#include <new>

#include <cstdint>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    MemoryStream in;
    if (size > 0)
        in.writeBuffer(data, 1, u32(size));
    in.setPosition(0);
    Flipbook flipbook;
    if (!flipbook.read(&in, "fuzz.fbk", (size & 1) != 0))
    {
        FUZZ_CHECK(flipbook.getFrameCount() == 0);
        FUZZ_CHECK(flipbook.getPool().getBufferSize() == 0);
        return 0;
    }
    const u64 bytes = flipbook.getPool().getBufferSize();
    FUZZ_CHECK(flipbook.getFrameCount() > 0);
    FUZZ_CHECK(bytes == FlipbookTexturePool::frameSize(flipbook.getFormat(), flipbook.getWidth(),
                                                       flipbook.getHeight()));
    // An exact-size buffer of its own, so that a write past the end shows.
    std::unique_ptr<u8[]> buffer(new (std::nothrow) u8[bytes]);
    if (!buffer)
        return 0;
    for (u32 i = 0; i < flipbook.getFrameCount() && i < 64; ++i)
    {
        flipbook.decodeFrame(i, buffer.get(), bytes);
        FUZZ_CHECK(flipbook.getScaleBias(i) != nullptr);
    }
    (void)flipbook.exposureToFrameIndex(u32(size));
    return 0;
}
