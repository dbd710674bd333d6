#pragma once

// Stored hits in the collection protocol's form: "name=value" items joined by "&", with the hit
// time ("ht"), its queue time ("qt") and the cache buster ("z") last; and the HTTP requests that
// carry them (GET for one short hit, POST otherwise, optionally compressed).

#include "libanalytics/QRWCompressionUtil.h"
#include "libanalytics/QRWStoredHit.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ZORBEL
{

struct QRWRequest
{
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The header's value, or "" when the request has none.
    std::string header(const std::string& name) const;
};

class QRWRequestBuilder
{
public:
    enum ECompression : u32
    {
        COMPRESSION_NONE = 0,
        COMPRESSION_DEFLATE = 1,
        COMPRESSION_GZIP = 2,
    };
    using Compressor = std::function<std::optional<std::string>(std::string_view, QRWCompressionUtil::EMode)>;

    QRWRequestBuilder();

    // The hit's sent parameters ("&" names only, "&z" last) with "ht" and, from a millisecond on,
    // "qt" measured to now (seconds since 1970).
    std::string parametersForHit(const QRWStoredHit& hit, f64 now) const;
    std::string parametersForHit(const QRWStoredHit& hit) const;
    // "name=value" (percent-encoded, without the leading "&"); the bare name for an empty value.
    static std::string encodeParameter(const std::string& name, const std::string& value);
    // Every "&" name but "&z", in name order.
    static std::vector<std::string> encodeParameters(const QRWHitParameters& parameters);

    // A POST of payload; compressed with "Content-Encoding" when asked. When compression fails the
    // body goes uncompressed, without "Content-Encoding", rather than empty.
    QRWRequest requestPostUrl(const std::string& url, const std::string& payload,
                              ECompression compression) const;
    QRWRequest requestGetUrl(const std::string& url, const std::string& payload) const;

    const std::string& userAgent() const { return m_userAgent; }
    // Replaces zlib, for tests of a failing compression.
    void setCompressor(Compressor compressor) { m_compress = std::move(compressor); }

private:
    QRWRequest baseRequest(const std::string& url) const;

    std::string m_userAgent;
    Compressor m_compress;
};

} // namespace ZORBEL
