#include "libanalytics/QRWStoredHit.h"

#include <nlohmann/json.hpp>

namespace ZORBEL
{

std::string QRWStoredHitCodec::encodeParameters(const QRWHitParameters& parameters)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, value] : parameters)
        object[name] = value;
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool QRWStoredHitCodec::decodeParameters(std::string_view text, QRWHitParameters& out)
{
    if (text.size() > MAX_PARAMETERS_TEXT)
        return false;
    nlohmann::json object = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!object.is_object())
        return false;
    QRWHitParameters result;
    for (const auto& [name, value] : object.items())
    {
        if (!value.is_string())
            return false;
        result[name] = value.get_ref<const std::string&>();
    }
    out = std::move(result);
    return true;
}

bool QRWStoredHitCodec::convertOlderParameters(std::string_view text, const std::string& dispatchUrl,
                                               const std::string& version, QRWHitParameters& out)
{
    QRWHitParameters stored;
    if (!decodeParameters(text, stored))
        return false;
    QRWHitParameters result;
    for (auto& [name, value] : stored)
        result["&" + name] = std::move(value);
    if (dispatchUrl.rfind("http:", 0) == 0)
        result[kQRWUseSecure] = std::string(1, '0'); // moved in: g++ 12 warns falsely (-Wrestrict) on = "0"
    result[kQRWVersionKey] = version;
    out = std::move(result);
    return true;
}

} // namespace ZORBEL
