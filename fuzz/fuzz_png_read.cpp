// PNG frames over untrusted bytes: a refused file leaves no pixels; an accepted one has exactly
// width * height RGBA pixels.

#include "FuzzSupport.h"

#include "ferrowe/service/linux/PngFile.h"

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PngImage image;
    std::string error;
    if (!readPngMemory(data, size, image, error))
    {
        FUZZ_CHECK(image.pixels.empty() && !error.empty());
        return 0;
    }
    FUZZ_CHECK(image.pixels.size() == size_t(image.width) * image.height * 4);
    return 0;
}
