/*
 * Turns stored hits into form-encoded parameter strings and wraps them in HTTP requests for the
 * collector. parametersForHit runs the hit's '&'-prefixed parameters through a Writer that
 * percent-encodes by a byte table, then appends ht, qt and the cache buster last. requestPostUrl
 * and requestGetUrl start from baseRequest's headers. POST may compress its body through
 * m_compress, which the constructor binds to QRWCompressionUtil at its default level.
 */
#include "libanalytics/QRWRequestBuilder.h"

#include "libanalytics/QRWFields.h"
#include "libanalytics/QRWHitUtil.h"
#include "libanalytics/QRWLogger.h"
#include "libanalytics/QRWStringUtil.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

namespace ZORBEL
{

std::string QRWRequest::header(const std::string& name) const
{
    // Returns the first header whose name matches exactly, or "" when none does.
    for (const auto& [key, value] : headers)
    {
        if (key == name)
            return value;
    }
    return std::string();
}

QRWRequestBuilder::QRWRequestBuilder()
    : m_userAgent(QRWHitUtil::userAgentString()),
      m_compress(
          [](std::string_view data, QRWCompressionUtil::EMode mode)
          { return QRWCompressionUtil::dataByCompressing(data, QRWCompressionUtil::DEFAULT_LEVEL, mode); })
{
}

std::string QRWRequestBuilder::encodeParameter(const std::string& name, const std::string& value)
{
    std::string item = QRWStringUtil::percentEncode(QRWStringUtil::stripLeadingAmpersand(name));
    if (!value.empty())
        item += "=" + QRWStringUtil::percentEncode(value);
    return item;
}

std::vector<std::string> QRWRequestBuilder::encodeParameters(const QRWHitParameters& parameters)
{
    std::vector<std::string> items;
    for (const auto& [name, value] : parameters)
    {
        // Only names that start with '&' are kept, and the cache buster is left out. Example:
        // "&cid" is encoded, "cid" is skipped.
        if (name.empty() || name.front() != '&' || name == kQRWCacheBuster)
            continue;
        items.push_back(encodeParameter(name, value));
    }
    return items;
}

namespace
{
// QRWStringUtil::percentEncode's rules in one pass into a reserved buffer: a batch encodes hundreds
// of short items, and per-item temporaries or appends cost more than the compression after them.
// Every byte has its substitute in a table (itself, "+" for the blank, or "%XX") with the
// substitute's length in the fourth byte; all four bytes are stored and the length is stepped.
struct Substitutes
{
    // Four bytes per input byte; the unused ones stay zero.
    char of[256][4] = {};
    constexpr Substitutes()
    {
        constexpr char HEX[] = "0123456789ABCDEF";
        for (int c = 0; c < 256; ++c)
        {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '-' || c == '.' || c == '_' || c == '~' || c == '\'';
            // The blank becomes '+', one byte long.
            if (plain || c == ' ')
            {
                of[c][0] = plain ? static_cast<char>(c) : '+';
                of[c][3] = 1;
            }
            else
            {
                of[c][0] = '%';
                of[c][1] = HEX[c >> 4];
                of[c][2] = HEX[c & 0xF];
                of[c][3] = 3;
            }
        }
    }
};
// Built at compile time, so encoding never builds the table.
constexpr Substitutes SUBSTITUTES;

// Writes into a string's own storage, growing it when an item could overflow; finish() cuts it to
// what was written.
class Writer
{
public:
    // Starts with 512 bytes. m_at and m_limit were already set from m_out's data, because they are
    // declared after m_out.
    explicit Writer(std::string& out) : m_out(out) { grow(512); }

    // "&name=value" (without the "&" for the first item); a name without its leading "&"; the
    // bare name for an empty value.
    void item(std::string_view name, std::string_view value)
    {
        if (!name.empty() && name.front() == '&')
            name.remove_prefix(1);
        // Three bytes per input byte at most, the separators, and the table's fourth byte.
        room(3 * (name.size() + value.size()) + 3);
        // Only the first item finds m_at at the buffer start, so it alone gets no '&'.
        if (m_at != m_out.data())
            *m_at++ = '&';
        encode(name);
        if (!value.empty())
        {
            *m_at++ = '=';
            encode(value);
        }
    }

    void finish() { m_out.resize(static_cast<size_t>(m_at - m_out.data())); }

private:
    void encode(std::string_view text)
    {
        char* at = m_at;
        for (char c : text)
        {
            const char* substitute = SUBSTITUTES.of[static_cast<u8>(c)];
            // Always copies four bytes, then advances by the stored length. Bytes past the advance
            // are overwritten by the next write or cut off by finish().
            std::memcpy(at, substitute, 4);
            at += substitute[3];
        }
        m_at = at;
    }

    void room(size_t bytes)
    {
        // Checked once per item, not per byte.
        if (static_cast<size_t>(m_limit - m_at) < bytes)
            grow(bytes);
    }

    void grow(size_t bytes)
    {
        const size_t used = static_cast<size_t>(m_at - m_out.data());
        // Doubles or grows to the exact need, whichever is larger. Example: size 512 with 500 used
        // and 40 needed becomes 1024.
        m_out.resize(std::max(m_out.size() * 2, used + bytes));
        // resize may move the storage, so both pointers are rebuilt from the offset.
        m_at = m_out.data() + used;
        m_limit = m_out.data() + m_out.size();
    }

    std::string& m_out;
    char* m_at = m_out.data();
    char* m_limit = m_at;
};

// A decimal integer item; its digits and sign need no escapes.
template <typename Integer> void numberItem(Writer& writer, std::string_view name, Integer value)
{
    // 24 bytes holds any 64-bit value with its sign.
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof(digits), value);
    writer.item(name, std::string_view(digits, static_cast<size_t>(written.ptr - digits)));
}
} // namespace

std::string QRWRequestBuilder::parametersForHit(const QRWStoredHit& hit, f64 now) const
{
    constexpr std::string_view CACHE_BUSTER = kQRWCacheBuster;
    std::string joined;
    Writer writer(joined);
    const std::string* cacheBuster = nullptr;
    for (const auto& [name, value] : hit.parameters)
    {
        // The same filter as encodeParameters.
        if (name.empty() || name.front() != '&')
            continue;
        // The cache buster is held back and written after ht and qt so it stays last.
        if (name == CACHE_BUSTER)
        {
            cacheBuster = &value;
            continue;
        }
        writer.item(name, value);
    }
    // Seconds become floored milliseconds, never below 0. Example: timestamp 100.5 gives
    // ht=100500.
    f64 hitMilliseconds = std::max(0.0, std::floor(hit.timestamp * 1000.0));
    numberItem(writer, "ht", static_cast<u64>(hitMilliseconds));
    // Example: now 102.25 with timestamp 100.5 gives qt=1750. Under 1 ms, or a timestamp in the
    // future, writes no qt.
    i64 queued = static_cast<i64>((now - hit.timestamp) * 1000.0);
    if (queued >= 1)
        numberItem(writer, "qt", queued);
    if (cacheBuster)
        writer.item(CACHE_BUSTER, *cacheBuster);
    writer.finish();
    return joined;
}

std::string QRWRequestBuilder::parametersForHit(const QRWStoredHit& hit) const
{
    // Seconds since the epoch with a fraction, the same unit as the hit's timestamp.
    f64 now = std::chrono::duration<f64>(std::chrono::system_clock::now().time_since_epoch()).count();
    return parametersForHit(hit, now);
}

QRWRequest QRWRequestBuilder::baseRequest(const std::string& url) const
{
    QRWRequest request;
    request.url = url;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"},
                       {"User-Agent", m_userAgent}};
    return request;
}

QRWRequest QRWRequestBuilder::requestPostUrl(const std::string& url, const std::string& payload,
                                             ECompression compression) const
{
    QRW_LOG_VERBOSE("building URLRequest for %s", url.c_str());
    QRWRequest request = baseRequest(url);
    request.method = "POST";
    request.body = payload;
    // Any other compression sends the payload as is.
    if (compression == COMPRESSION_GZIP || compression == COMPRESSION_DEFLATE)
    {
        bool gzip = compression == COMPRESSION_GZIP;
        std::optional<std::string> packed =
            m_compress(payload, gzip ? QRWCompressionUtil::MODE_GZIP : QRWCompressionUtil::MODE_ZLIB);
        if (packed)
        {
            request.body = std::move(*packed);
            request.headers.emplace_back("Content-Encoding", gzip ? "gzip" : "deflate");
        }
        else
            QRW_LOG_WARNING("compression failed: the payload is sent uncompressed");
    }
    // Counts the final body, compressed or not.
    request.headers.emplace_back("Content-Length", std::to_string(request.body.size()));
    return request;
}

QRWRequest QRWRequestBuilder::requestGetUrl(const std::string& url, const std::string& payload) const
{
    QRW_LOG_VERBOSE("building URLRequest for %s", url.c_str());
    // The "?" is added even for an empty payload; a GET carries no body and no Content-Length.
    QRWRequest request = baseRequest(url + "?" + payload);
    request.method = "GET";
    return request;
}

} // namespace ZORBEL
