/*
 * Wraps zlib's deflate and inflate over whole in-memory buffers. The three compressors differ only
 * in the window bits that dataByCompressing passes to zlib, and it grows the output in fixed steps
 * until deflate reports the end of the stream. The two inflaters share dataByInflatingBytes, which
 * grows its output the same way but never past the caller's limit. A zlib failure, leftover input,
 * or an input larger than 32 bits yields no result after a log line.
 */
#include "libanalytics/QRWCompressionUtil.h"

#include "libanalytics/QRWLogger.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace ZORBEL
{

namespace
{
// The amount an output buffer grows by each time a pass fills it.
constexpr size_t STEP = 1024;
// zlib's memLevel, where 8 is its default memory use for the compression state.
constexpr int MEMORY_LEVEL = 8;
} // namespace

std::optional<std::string> QRWCompressionUtil::dataByGzipping(std::string_view data, int level)
{
    return dataByCompressing(data, level, MODE_GZIP);
}

std::optional<std::string> QRWCompressionUtil::dataByDeflating(std::string_view data, int level)
{
    return dataByCompressing(data, level, MODE_ZLIB);
}

std::optional<std::string> QRWCompressionUtil::dataByRawDeflating(std::string_view data, int level)
{
    return dataByCompressing(data, level, MODE_RAW);
}

std::optional<std::string> QRWCompressionUtil::dataByCompressing(std::string_view data, int level, EMode mode)
{
    // avail_in is a 32-bit uInt, so a larger input cannot be fed in one call; such inputs are
    // refused along with empty ones.
    if (data.empty() || data.size() > UINT32_MAX)
        return std::nullopt;
    // DEFAULT_LEVEL (-1) passes through as Z_DEFAULT_COMPRESSION, and other levels are clamped, so
    // 0 becomes 1 and 12 becomes 9.
    if (level != DEFAULT_LEVEL)
        level = std::clamp(level, 1, 9);
    // For window bits, 31 (15 plus 16) writes a gzip header, -15 writes raw deflate with no
    // header, and 15 writes a zlib stream.
    int windowBits = mode == MODE_GZIP ? 31 : mode == MODE_RAW ? -15 : 15;
    z_stream stream = {};
    int rc = deflateInit2(&stream, level == DEFAULT_LEVEL ? Z_DEFAULT_COMPRESSION : level, Z_DEFLATED,
                          windowBits, MEMORY_LEVEL, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK)
    {
        QRW_LOG_ERROR("Failed to init for deflate w/ level %d, error %d", level, rc);
        return std::nullopt;
    }
    // The first guess is a quarter of the input, at least one byte, so 1000 input bytes start with
    // 250.
    std::string out(std::max<size_t>(data.size() / 4, 1), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    do
    {
        // The buffer grows only when the previous pass filled it; total_out counts every byte
        // written so far, so it also serves as the write offset.
        if (stream.total_out >= out.size())
            out.resize(out.size() + STEP);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        // All input is given with Z_FINISH, so Z_OK or Z_BUF_ERROR only mean more output room is
        // needed; the loop grows the buffer and retries until Z_STREAM_END or a real error.
        rc = deflate(&stream, Z_FINISH);
    } while (rc == Z_OK || rc == Z_BUF_ERROR);
    // These are read before deflateEnd frees the stream's state.
    uInt left = stream.avail_in;
    size_t written = stream.total_out;
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
    {
        QRW_LOG_ERROR("Error trying to deflate some of the payload, error %d", rc);
        return std::nullopt;
    }
    // A stream that ended before all input was read is not the payload: never sent as if whole.
    if (left > 0)
    {
        QRW_LOG_ERROR("finished deflate w/o using all input, %u bytes left", left);
        return std::nullopt;
    }
    out.resize(written);
    return out;
}

std::optional<std::string> QRWCompressionUtil::dataByInflating(std::string_view data, size_t limit)
{
    return dataByInflatingBytes(data, false, limit);
}

std::optional<std::string> QRWCompressionUtil::dataByRawInflating(std::string_view data, size_t limit)
{
    return dataByInflatingBytes(data, true, limit);
}

std::optional<std::string> QRWCompressionUtil::dataByInflatingBytes(std::string_view data, bool isRaw,
                                                                    size_t limit)
{
    if (data.empty() || data.size() > UINT32_MAX || limit == 0)
        return std::nullopt;
    z_stream stream = {};
    // 47 is 15 window bits plus 32, which has zlib detect a zlib or a gzip header by itself.
    int rc = inflateInit2(&stream, isRaw ? -15 : 47);
    if (rc != Z_OK)
    {
        QRW_LOG_ERROR("Failed to init for inflate, error %d", rc);
        return std::nullopt;
    }
    // The buffer starts at four times the input, at least STEP, and never above limit: 100 bytes
    // with the default limit start at 1024.
    std::string out(std::min(std::max(data.size() * 4, STEP), limit), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::optional<std::string> result;
    for (;;)
    {
        // A full buffer that is already at limit means any further output would exceed it, so
        // result stays empty.
        if (stream.total_out >= out.size())
        {
            if (out.size() >= limit)
            {
                QRW_LOG_ERROR("Inflated payload exceeds %zu bytes", limit);
                break;
            }
            out.resize(std::min(out.size() + STEP, limit));
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        // Z_SYNC_FLUSH hands back whatever output fits, so the loop keeps calling until the stream
        // ends or an error occurs.
        rc = inflate(&stream, Z_SYNC_FLUSH);
        if (rc == Z_STREAM_END)
        {
            if (stream.avail_in > 0)
                QRW_LOG_ERROR("tfinished inflate w/o using all input, %u bytes left", stream.avail_in);
            else
            {
                out.resize(stream.total_out);
                result = std::move(out);
            }
            break;
        }
        // Out of input before the stream's end: the payload was cut short.
        bool truncated = rc == Z_BUF_ERROR && stream.avail_in == 0;
        // Z_BUF_ERROR with input still left only means the buffer filled up, so the loop grows it
        // and goes on.
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || truncated)
        {
            QRW_LOG_ERROR("Error trying to inflate some of the payload, error %d: %s", rc,
                          stream.msg ? stream.msg : (truncated ? "unexpected end of data" : "unknown"));
            break;
        }
    }
    // This runs on every exit path, and result is set only when the stream ended with all of its
    // input consumed.
    inflateEnd(&stream);
    return result;
}

} // namespace ZORBEL
