#pragma once

// zlib compression of request bodies (gzip, zlib stream, raw deflate) and the matching inflaters.
// Every function answers nothing on failure, with a log line saying why.

#include "core/Types.h"

#include <optional>
#include <string>
#include <string_view>

namespace ZORBEL
{

class QRWCompressionUtil
{
public:
    enum EMode : u32
    {
        MODE_ZLIB = 0,
        MODE_GZIP = 1,
        MODE_RAW = 2,
    };
    // zlib's default level; other levels are clamped to 1..9.
    static constexpr int DEFAULT_LEVEL = -1;
    // The most an inflater gives back unless told otherwise: a batch of hits is far smaller.
    static constexpr size_t DEFAULT_INFLATE_LIMIT = 1024 * 1024;

    static std::optional<std::string> dataByGzipping(std::string_view data, int level = DEFAULT_LEVEL);
    static std::optional<std::string> dataByDeflating(std::string_view data, int level = DEFAULT_LEVEL);
    static std::optional<std::string> dataByRawDeflating(std::string_view data, int level = DEFAULT_LEVEL);
    // Nothing for no bytes or more than 4294967295, and when zlib fails or leaves input unused.
    static std::optional<std::string> dataByCompressing(std::string_view data, int level, EMode mode);

    // A zlib or gzip stream (told apart by its header).
    static std::optional<std::string> dataByInflating(std::string_view data,
                                                      size_t limit = DEFAULT_INFLATE_LIMIT);
    static std::optional<std::string> dataByRawInflating(std::string_view data,
                                                         size_t limit = DEFAULT_INFLATE_LIMIT);
    // Nothing when the stream is damaged or cut short, input is left after its end, or the output
    // would exceed limit bytes.
    static std::optional<std::string> dataByInflatingBytes(std::string_view data, bool isRaw, size_t limit);
};

} // namespace ZORBEL
