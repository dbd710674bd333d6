// The analytics inflaters on arbitrary bytes, under a 1 MiB cap: nothing beyond the cap comes back,
// and what is accepted compresses and inflates back to itself.

#include "libanalytics/QRWCompressionUtil.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t limit = QRWCompressionUtil::DEFAULT_INFLATE_LIMIT;
    for (bool raw : {false, true})
    {
        std::optional<std::string> inflated = QRWCompressionUtil::dataByInflatingBytes(bytes, raw, limit);
        if (!inflated)
            continue;
        if (inflated->size() > limit)
            std::abort();
        if (inflated->empty())
            continue;
        std::optional<std::string> packed = raw ? QRWCompressionUtil::dataByRawDeflating(*inflated)
                                                : QRWCompressionUtil::dataByGzipping(*inflated);
        if (!packed || QRWCompressionUtil::dataByInflatingBytes(*packed, raw, limit) != inflated)
            std::abort();
    }
    return 0;
}
