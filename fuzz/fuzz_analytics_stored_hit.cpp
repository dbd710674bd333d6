// The analytics store's parameter texts, as read back from disk: current texts and the older
// file's, which are converted. Whatever is accepted is a map of texts that writes back and reads
// again unchanged; and the store's own reader accepts exactly what a full JSON parser reads as an
// object of texts, with the same result.

#include "libanalytics/QRWStoredHit.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace ZORBEL;

namespace
{
void roundTrip(const QRWHitParameters& accepted)
{
    std::string written = QRWStoredHitCodec::encodeParameters(accepted);
    if (written.size() > QRWStoredHitCodec::MAX_PARAMETERS_TEXT)
        return;
    QRWHitParameters again;
    if (!QRWStoredHitCodec::decodeParameters(written, again) || again != accepted)
        std::abort();
}

// The same text read by nlohmann-json: an object whose values are all texts, or nothing.
bool referenceDecode(std::string_view text, QRWHitParameters& out)
{
    nlohmann::json object = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!object.is_object())
        return false;
    for (const auto& [name, value] : object.items())
    {
        if (!value.is_string())
            return false;
        out[name] = value.get_ref<const std::string&>();
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    QRWHitParameters parameters;
    bool current = QRWStoredHitCodec::decodeParameters(text, parameters);
    if (size <= QRWStoredHitCodec::MAX_PARAMETERS_TEXT)
    {
        QRWHitParameters reference;
        if (referenceDecode(text, reference) != current || (current && reference != parameters))
            std::abort();
    }
    if (current)
        roundTrip(parameters);

    QRWHitParameters converted;
    if (QRWStoredHitCodec::convertOlderParameters(text, "http://collector/collect", "3.0", converted))
    {
        if (converted.at("useSecure") != "0" || converted.at("qrwVersion") != "3.0")
            std::abort();
        for (const auto& [name, value] : converted)
        {
            if (name != "useSecure" && name != "qrwVersion" && name.front() != '&')
                std::abort();
        }
        roundTrip(converted);
    }
    else if (current)
        std::abort(); // what the current reader accepts, the older reader converts
    return 0;
}
