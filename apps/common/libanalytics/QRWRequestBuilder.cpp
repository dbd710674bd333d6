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

std::string QRWRequestBuilder::parametersForHit(const QRWStoredHit& hit, f64 now) const
{
    std::vector<std::string> items = encodeParameters(hit.parameters);
    f64 hitMilliseconds = std::max(0.0, std::floor(hit.timestamp * 1000.0));
    items.push_back("ht=" + QRWStringUtil::uintString(static_cast<u64>(hitMilliseconds)));
    i64 queued = static_cast<i64>((now - hit.timestamp) * 1000.0);
    if (queued >= 1)
        items.push_back("qt=" + QRWStringUtil::intString(queued));
    auto cacheBuster = hit.parameters.find(kQRWCacheBuster);
    if (cacheBuster != hit.parameters.end())
        items.push_back(encodeParameter(cacheBuster->first, cacheBuster->second));
    std::string joined;
    for (const std::string& item : items)
    {
        if (!joined.empty())
            joined += "&";
        joined += item;
    }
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
