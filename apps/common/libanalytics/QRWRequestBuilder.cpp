#include "libanalytics/QRWRequestBuilder.h"

#include "libanalytics/QRWFields.h"
#include "libanalytics/QRWHitUtil.h"
#include "libanalytics/QRWLogger.h"
#include "libanalytics/QRWStringUtil.h"

#include <chrono>
#include <cmath>

namespace ZORBEL
{

std::string QRWRequest::header(const std::string& name) const
{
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
        if (name.empty() || name.front() != '&' || name == kQRWCacheBuster)
            continue;
        items.push_back(encodeParameter(name, value));
    }
    return items;
}

namespace
{
// QRWStringUtil::percentEncode's rules, appended in place: a batch encodes hundreds of items, and
// the temporaries of item-by-item encoding cost more than the compression after it.
struct PlainTable
{
    bool plain[256] = {};
    PlainTable()
    {
        for (int c = 0; c < 256; ++c)
            plain[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '\'';
    }
};

void appendEncoded(std::string& out, std::string_view text)
{
    static const char* HEX = "0123456789ABCDEF";
    static const PlainTable s_table;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (s_table.plain[byte])
            continue;
        out.append(text.data() + start, i - start);
        start = i + 1;
        if (byte == ' ')
            out.push_back('+');
        else
        {
            const char escape[3] = {'%', HEX[byte >> 4], HEX[byte & 0xF]};
            out.append(escape, 3);
        }
    }
    out.append(text.data() + start, text.size() - start);
}

void appendItem(std::string& out, const std::string& name, const std::string& value)
{
    if (!out.empty())
        out.push_back('&');
    appendEncoded(out, std::string_view(name).substr(!name.empty() && name.front() == '&' ? 1 : 0));
    if (!value.empty())
    {
        out.push_back('=');
        appendEncoded(out, value);
    }
}
} // namespace

std::string QRWRequestBuilder::parametersForHit(const QRWStoredHit& hit, f64 now) const
{
    std::string joined;
    joined.reserve(512);
    for (const auto& [name, value] : hit.parameters)
    {
        if (name.empty() || name.front() != '&' || name == kQRWCacheBuster)
            continue;
        appendItem(joined, name, value);
    }
    f64 hitMilliseconds = std::max(0.0, std::floor(hit.timestamp * 1000.0));
    appendItem(joined, "ht", QRWStringUtil::uintString(static_cast<u64>(hitMilliseconds)));
    i64 queued = static_cast<i64>((now - hit.timestamp) * 1000.0);
    if (queued >= 1)
        appendItem(joined, "qt", QRWStringUtil::intString(queued));
    auto cacheBuster = hit.parameters.find(kQRWCacheBuster);
    if (cacheBuster != hit.parameters.end())
        appendItem(joined, cacheBuster->first, cacheBuster->second);
    return joined;
}

std::string QRWRequestBuilder::parametersForHit(const QRWStoredHit& hit) const
{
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
    request.headers.emplace_back("Content-Length", std::to_string(request.body.size()));
    return request;
}

QRWRequest QRWRequestBuilder::requestGetUrl(const std::string& url, const std::string& payload) const
{
    QRW_LOG_VERBOSE("building URLRequest for %s", url.c_str());
    QRWRequest request = baseRequest(url + "?" + payload);
    request.method = "GET";
    return request;
}

} // namespace ZORBEL
