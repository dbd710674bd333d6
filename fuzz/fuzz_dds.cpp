// The DDS reader over untrusted files, from memory: whatever it accepts must describe a data
// block that holds every level it records, and whatever it refuses leaves no image behind.

#include "FuzzSupport.h"

#include "graphics/PixelFormat.h"
#include "graphics/Surface.h"

#include <cstdint>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    Surface surface;
    if (!surface.loadUsingInternalFormats("fuzz.dds", data, u32(size)))
    {
        FUZZ_CHECK(surface.getData() == nullptr);
        return 0;
    }
    FUZZ_CHECK(surface.getData() != nullptr && surface.ownsData());
    FUZZ_CHECK(surface.getWidth() > 0 && surface.getHeight() > 0);
    FUZZ_CHECK(PixelFormat::info(surface.getPixelFormat()) != nullptr);
    FUZZ_CHECK(surface.getFaceCount() >= 1 && surface.getFaceCount() <= 6);
    u64 end = 0;
    for (u32 face = 0; face < surface.getFaceCount(); ++face)
    {
        for (u32 level = 0; level < surface.getMipCount(); ++level)
        {
            const ImageDesc* desc = surface.getImageDesc(face, level);
            FUZZ_CHECK(desc != nullptr && desc->width >= 1 && desc->height >= 1 && desc->size > 0);
            // Levels follow each other without gaps, inside the block.
            FUZZ_CHECK(desc->offset == end);
            end += desc->size;
            FUZZ_CHECK(end <= surface.getSize());
        }
    }
    FUZZ_CHECK(end == surface.getSize());
    // Touch every byte so that a block shorter than its size shows under the sanitizer.
    unsigned sum = 0;
    for (u32 i = 0; i < surface.getSize(); ++i)
        sum += surface.getData()[i];
    (void)sum;
    surface.release();
    FUZZ_CHECK(surface.getData() == nullptr);
    return 0;
}
